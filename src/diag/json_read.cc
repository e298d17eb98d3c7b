#include "diag/json_read.h"

#include <utility>

#include "diag/quote.h"

namespace diag {
namespace {

// Builds the document from the parser's events. It stops at a nesting
// deeper than kMaxReportDepth, before the nesting costs anything, and at a
// member given twice, which a writer of reports never gives. Only running
// out of memory throws, and that reaches the crash guard as it should.
// NOLINTNEXTLINE(bugprone-exception-escape)
class DocumentBuilder {
 public:
  Json root;
  bool tooDeep = false;
  std::optional<std::string> twice;  // the member given twice
  std::optional<size_t> brokenAt;    // the byte, from 1, where it breaks

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) {
    return put(Json(v));
  }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return false; }  // never in JSON text
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(std::string& k) {
    if (open_.back()->contains(k)) {
      twice = k;
      return false;
    }
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) {
    brokenAt = position;
    return false;
  }

 private:
  // Only the innermost open container grows, so the pointers to the
  // containers around it stay valid.
  Json* place(Json v) {
    if (open_.empty()) {
      root = std::move(v);
      return &root;
    }
    Json& top = *open_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    Json& slot = top[key_];
    slot = std::move(v);
    return &slot;
  }
  bool put(Json v) {
    place(std::move(v));
    return true;
  }
  bool open(Json v) {
    if (open_.size() >= kMaxReportDepth) {
      tooDeep = true;
      return false;
    }
    open_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::vector<Json*> open_;
  std::string key_;
};

bool dottedQuad(const std::string& s) {
  int parts = 0, digits = 0, value = 0;
  for (const char c : s) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = value = 0;
    } else if (c >= '0' && c <= '9' && digits < 3) {
      value = value * 10 + (c - '0');
      if (++digits > 1 && value < 10) return false;  // no leading zero
      if (value > 255) return false;
    } else {
      return false;
    }
  }
  return parts == 3 && digits > 0;
}

}  // namespace

std::string ShownValue(std::string_view s) {
  constexpr size_t kMax = 40;
  return s.size() > kMax ? Quote(s.substr(0, kMax)) + "..." : Quote(s);
}

ParsedDocument ParseDocument(std::string_view bytes) {
  ParsedDocument out;
  DocumentBuilder doc;
  const bool parsed = Json::sax_parse(bytes.begin(), bytes.end(), &doc);
  if (!parsed || doc.tooDeep || doc.twice) {
    if (doc.tooDeep) {
      out.Failure = Say("show.bad.deep", static_cast<int64_t>(kMaxReportDepth));
    } else if (doc.twice) {
      out.Failure = Say("show.bad.twice", ShownValue(*doc.twice));
    } else if (!doc.brokenAt || *doc.brokenAt > bytes.size()) {
      // The parser counts the bytes from 1 and tells the end of the text as
      // the byte after the last: only there was the document cut short.
      const bool blank = bytes.find_first_not_of(" \t\r\n") == bytes.npos;
      out.Failure = Say(blank ? "show.bad.empty" : "show.bad.cut");
    } else {
      out.Failure = Say("show.bad.json", static_cast<int64_t>(*doc.brokenAt));
    }
    return out;
  }
  out.Root = std::move(doc.root);
  return out;
}

std::string ReadAddress(DocumentWalker& w, const Json& o,
                        const std::string& path, const char* key,
                        bool mayBeEmpty) {
  std::string ip = w.text(o, path, key);
  if (!w.failure && !(mayBeEmpty && ip.empty()) && !dottedQuad(ip)) {
    w.fail(Say("show.bad.range", DocumentWalker::at(path, key)));
  }
  return ip;
}

}  // namespace diag
