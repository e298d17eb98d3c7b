// The JSON report, and the small writer that produces exactly its layout:
// members on their own lines, two spaces per nesting level, the escapes
// support tools expect, shortest round-trip numbers.
#ifndef DIAG_JSON_H_
#define DIAG_JSON_H_

#include <cmath>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/decimal.h"
#include "diag/format.h"
#include "diag/report.h"

namespace diag {

// The JSON string literal for |s| (quotes included).
std::string JSONQuote(std::string_view s);

// The shortest JSON number text for a finite |x|.
std::string JSONNumber(double x);

struct JSONDocument {
  std::string Bytes;
  std::optional<Error>
      Failure;  // set (and Bytes empty) for a non-finite number
};

// Writes the document member by member. Every opener pushes a level; the
// first member of a level starts a new line, the later ones are preceded by
// a comma, and the closer goes on its own line only when the level held
// something, so an empty array stays [].
class JSONWriter {
 public:
  std::string& Out() { return out_; }
  const std::optional<Error>& Failure() const { return error_; }

  void BeginObject(std::string_view key = {}) { open(key, '{'); }
  void EndObject() { close('}'); }
  void BeginArray(std::string_view key = {}) { open(key, '['); }
  void EndArray() { close(']'); }

  void Text(std::string_view key, std::string_view v) {
    member(key);
    out_ += JSONQuote(v);
  }
  void Int(std::string_view key, int64_t v) {
    member(key);
    out_ += std::to_string(v);
  }
  void Real(std::string_view key, double v) {
    member(key);
    if (!std::isfinite(v) && !error_) {
      error_ = Error{ErrorOp::kUnsupportedValue, ShortestReal(v)};
    }
    out_ += JSONNumber(v);
  }
  void Bool(std::string_view key, bool v) {
    member(key);
    out_ += v ? "true" : "false";
  }
  void Null(std::string_view key) {
    member(key);
    out_ += "null";
  }
  // Numbers on one line and without blanks, none as null: [60,59,null,6.5].
  // For long series, where one number per line would multiply the size.
  void NumberList(std::string_view key,
                  const std::vector<std::optional<double>>& values) {
    member(key);
    out_ += '[';
    for (size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_ += ',';
      if (!values[i]) {
        out_ += "null";
        continue;
      }
      if (!std::isfinite(*values[i]) && !error_) {
        error_ = Error{ErrorOp::kUnsupportedValue, ShortestReal(*values[i])};
      }
      out_ += JSONNumber(*values[i]);
    }
    out_ += ']';
  }
  // A list that may hold nothing: null when |items| is empty, else an array
  // with |writeItem| called for each item in order.
  template <class T, class WriteItem>
  void NullOrArray(std::string_view key, const std::vector<T>& items,
                   const WriteItem& writeItem) {
    if (items.empty()) {
      Null(key);
      return;
    }
    BeginArray(key);
    for (const T& item : items) writeItem(item);
    EndArray();
  }

 private:
  // Starts a member (or an array element when |key| is empty).
  void member(std::string_view key) {
    if (!used_.empty()) {
      if (used_.back()) out_ += ',';
      used_.back() = true;
      out_ += '\n';
      out_.append(2 * used_.size(), ' ');
    }
    if (!key.empty()) {
      out_ += JSONQuote(key);
      out_ += ": ";
    }
  }
  void open(std::string_view key, char c) {
    member(key);
    out_ += c;
    used_.push_back(false);
  }
  void close(char c) {
    const bool any = used_.back();
    used_.pop_back();
    if (any) {
      out_ += '\n';
      out_.append(2 * used_.size(), ' ');
    }
    out_ += c;
  }

  std::string out_;
  std::vector<bool> used_;
  std::optional<Error> error_;
};

// When a document's run or watch began, as the reports and the watch's
// record both write it: start_utc, start_local and local_zone, in |zone|
// or, without one, in this machine's.
void WriteStart(JSONWriter& w, std::optional<std::time_t> start,
                const std::optional<Zone>& zone = std::nullopt);

// A Wording as what decided it: a text or a number as itself, a list of
// numbers as an array, a catalogue text as {"key": ..., "args": [...]}
// (args left out when it takes none), texts in a row as {"join": separator,
// "items": [...]}.
void WriteWording(JSONWriter& w, std::string_view key, const Wording& text);

// The report as the JSON document: two-space indentation, no final newline.
JSONDocument RenderJSON(const Report& report);

}  // namespace diag

#endif  // DIAG_JSON_H_
