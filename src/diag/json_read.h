// A JSON document read safely: parsed whole within bounds of size and
// nesting, then walked member by member against the shape a reader needs,
// keeping the first thing that does not fit as the reason to refuse it.
#ifndef DIAG_JSON_READ_H_
#define DIAG_JSON_READ_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/format.h"
#include "diag/i18n.h"
#include "diag/wording.h"

namespace diag {

using Json = nlohmann::json;

// No document of this program comes near this size; a larger file is
// refused unread.
inline constexpr size_t kMaxReportBytes = size_t{32} << 20;
// Nor this depth of nesting.
inline constexpr size_t kMaxReportDepth = 64;

// Only running out of memory makes a move throw, which reaches the crash
// guard as it should.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct ParsedDocument {
  Json Root;
  // Why |bytes| is no JSON document this program reads: broken, cut, too
  // deep, a member given twice.
  std::optional<Wording> Failure;
};
ParsedDocument ParseDocument(std::string_view bytes);

// A value quoted for an error message: escaped, and cut to a length that
// fits a line.
std::string ShownValue(std::string_view s);

// Walks the document, keeping the first thing that does not fit: every
// reading after it returns an empty value, and the caller returns the
// failure alone.
class DocumentWalker {
 public:
  std::optional<Wording> failure;
  bool storedSentences = false;

  void fail(Wording why) {
    if (!failure) failure = std::move(why);
  }
  void failType(const std::string& path, const char* type) {
    fail(Say("show.bad.type", path, Say(std::string("show.type.") + type)));
  }

  // The member |key| of |o|; null when it is missing (a failure when it is
  // needed).
  const Json* member(const Json& o, const std::string& path, const char* key,
                     bool needed = true) {
    if (failure) return nullptr;
    const auto it = o.find(key);
    if (it == o.end()) {
      if (needed) fail(Say("show.bad.member", at(path, key)));
      return nullptr;
    }
    return &*it;
  }

  const Json* object(const Json& o, const std::string& path, const char* key,
                     bool needed = true) {
    const Json* v = member(o, path, key, needed);
    if (v && !v->is_object()) {
      failType(at(path, key), "object");
      return nullptr;
    }
    return v;
  }

  // A list, or null for one without elements.
  const Json* list(const Json& o, const std::string& path, const char* key,
                   bool nullable) {
    const Json* v = member(o, path, key);
    if (!v || (nullable && v->is_null())) return nullptr;
    if (!v->is_array()) {
      failType(at(path, key), "array");
      return nullptr;
    }
    return v;
  }

  std::string text(const Json& o, const std::string& path, const char* key,
                   bool needed = true) {
    const Json* v = member(o, path, key, needed);
    if (!v) return "";
    if (!v->is_string()) {
      failType(at(path, key), "string");
      return "";
    }
    return v->get<std::string>();
  }

  bool flag(const Json& o, const std::string& path, const char* key,
            bool needed = true) {
    const Json* v = member(o, path, key, needed);
    if (!v) return false;
    if (!v->is_boolean()) {
      failType(at(path, key), "bool");
      return false;
    }
    return v->get<bool>();
  }

  int64_t whole(const Json& o, const std::string& path, const char* key,
                int64_t lo, int64_t hi, bool needed = true) {
    const Json* v = member(o, path, key, needed);
    if (!v) return 0;
    return wholeOf(*v, at(path, key), lo, hi);
  }
  int64_t wholeOf(const Json& v, const std::string& path, int64_t lo,
                  int64_t hi) {
    if (failure) return 0;
    if (!v.is_number_integer()) {
      failType(path, "int");
      return 0;
    }
    if (v.is_number_unsigned() &&
        v.get<uint64_t>() > static_cast<uint64_t>(hi)) {
      fail(Say("show.bad.range", path));
      return 0;
    }
    const int64_t n = v.get<int64_t>();
    if (n < lo || n > hi) {
      fail(Say("show.bad.range", path));
      return 0;
    }
    return n;
  }

  double number(const Json& o, const std::string& path, const char* key,
                double lo, double hi, bool needed = true) {
    const Json* v = member(o, path, key, needed);
    if (!v || failure) return 0;
    if (!v->is_number()) {
      failType(at(path, key), "number");
      return 0;
    }
    const double x = v->get<double>();
    if (!std::isfinite(x) || x < lo || x > hi) {
      fail(Say("show.bad.range", at(path, key)));
      return 0;
    }
    return plainZero(x);
  }
  // -0 read as 0: written back, a negative zero would be read the next time
  // as the whole number 0, and written as 0.
  static double plainZero(double x) { return x == 0 ? 0.0 : x; }

  // Calls |read| with each element of |list| (none for no list), its path
  // and its index, as long as nothing has failed.
  template <class Read>
  void each(const Json* list, const std::string& path, Read read) {
    for (size_t i = 0; list && i < list->size() && !failure; ++i) {
      read((*list)[i], index(path, i), i);
    }
  }
  // The same for a list of objects: an element that is not one fails.
  template <class Read>
  void eachObject(const Json* list, const std::string& path, Read read) {
    each(list, path, [&](const Json& e, const std::string& at, size_t i) {
      if (!e.is_object()) return failType(at, "object");
      read(e, at, i);
    });
  }

  // A code of the report, read with |parse|.
  template <class Parse>
  auto code(const Json& o, const std::string& path, const char* key,
            Parse parse, bool needed = true) -> decltype(parse("")) {
    const Json* v = member(o, path, key, needed);
    if (!v || failure) return std::nullopt;
    if (!v->is_string()) {
      failType(at(path, key), "string");
      return std::nullopt;
    }
    auto c = parse(v->get<std::string>());
    if (!c)
      fail(Say("show.bad.code", at(path, key),
               ShownValue(v->get_ref<const std::string&>())));
    return c;
  }

  // What decided a text: |verb| is the kind of value the text it fills
  // takes, 0 for a whole text.
  Wording wording(const Json& v, const std::string& path, char32_t verb = 0) {
    if (failure) return "";
    switch (verb) {
      case U'd':
        return wholeOf(v, path, std::numeric_limits<int64_t>::min(),
                       std::numeric_limits<int64_t>::max());
      case U'f':
        if (!v.is_number() || !std::isfinite(v.get<double>())) {
          fail(Say("show.bad.values", path));
          return "";
        }
        return plainZero(v.get<double>());
      case 0:
        if (v.is_number_integer()) {
          return wholeOf(v, path, std::numeric_limits<int64_t>::min(),
                         std::numeric_limits<int64_t>::max());
        }
        if (v.is_number()) return wording(v, path, U'f');
        break;
      default:
        break;
    }
    if (v.is_string()) return v.get<std::string>();
    // A list of numbers fills a text as itself (%v) or as words (%s).
    if (v.is_array() && (verb == U'v' || verb == U's' || verb == 0)) {
      std::vector<int64_t> numbers;
      each(&v, path, [&](const Json& e, const std::string& at, size_t) {
        numbers.push_back(wholeOf(e, at, std::numeric_limits<int64_t>::min(),
                                  std::numeric_limits<int64_t>::max()));
      });
      return numbers;
    }
    if (!v.is_object()) {
      fail(Say("show.bad.values", path));
      return "";
    }
    if (v.contains("key") == v.contains("join")) {
      fail(Say("show.bad.values", path));
      return "";
    }
    if (v.contains("join")) {
      Listing l;
      l.Sep = text(v, path, "join");
      const Json* items = list(v, path, "items", false);
      if (!items) return "";
      each(items, at(path, "items"),
           [&](const Json& e, const std::string& where, size_t) {
             l.Items.push_back(wording(e, where));
           });
      return l;
    }
    Words w;
    w.Key = text(v, path, "key");
    const LanguageTable& english = catalogue.at("en");
    const auto row = english.find(w.Key);
    if (failure) return "";
    if (row == english.end()) {
      fail(Say("show.bad.code", at(path, "key"), ShownValue(w.Key)));
      return "";
    }
    const std::vector<char32_t> verbs = FormatVerbs(row->second);
    const Json* args =
        v.contains("args") ? list(v, path, "args", false) : nullptr;
    const size_t given = args ? args->size() : 0;
    if (given != verbs.size()) {
      fail(Say("show.bad.values", path));
      return "";
    }
    each(args, at(path, "args"),
         [&](const Json& e, const std::string& where, size_t i) {
           w.Args.push_back(wording(e, where, verbs[i]));
         });
    return w;
  }

  // The text |key| of |o| with what decided it, from |words| when the
  // report has them; otherwise the text as it was written.
  Wording told(const Json& o, const std::string& path, const char* key,
               const Json* words, const std::string& wordsPath) {
    const std::string stored = text(o, path, key);
    if (!words) {
      storedSentences = true;
      return stored;
    }
    const Json* w = member(*words, wordsPath, key);
    return w ? wording(*w, at(wordsPath, key)) : Wording("");
  }

  static std::string at(const std::string& path, const char* key) {
    return path.empty() ? key : path + "." + key;
  }
  static std::string index(const std::string& path, size_t i) {
    return path + "[" + std::to_string(i) + "]";
  }
};

// The member |key| of |o|, a dotted IPv4 address (or empty, when
// |mayBeEmpty|).
std::string ReadAddress(DocumentWalker& w, const Json& o,
                        const std::string& path, const char* key,
                        bool mayBeEmpty = false);

}  // namespace diag

#endif  // DIAG_JSON_READ_H_
