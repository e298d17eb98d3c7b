/*
 * Renders printf-style layouts into text. Format makes one pass from left to right: it copies
 * literal text, reads the flags, width, precision and verb after a percent sign, and hands the
 * next argument to convert, whose text it then pads. When convert refuses the pairing,
 * kindAndValue renders the same argument for an error note, so a mismatch ends up in the output
 * instead of stopping the call. FormatVerbs walks a layout without arguments and reports which
 * verbs would take one. Nothing is kept between calls.
 */
#include "diag/format.h"

#include <algorithm>
#include <type_traits>

#include "diag/decimal.h"
#include "diag/quote.h"
#include "diag/text.h"

namespace diag {

namespace {

// Widths and precisions beyond these are refused: no layout comes near them,
// and a hostile format must not make the formatter allocate without bound.
constexpr int kMaxWidth = 10000;
constexpr int kMaxPrecision = 1000;

// %v of a list: "[a b c]".
std::string listText(const std::vector<std::string>& parts) {
  return "[" + Join(parts, " ") + "]";
}

std::string intList(const std::vector<int64_t>& l) {
  std::vector<std::string> parts;
  parts.reserve(l.size());
  for (int64_t v : l) parts.push_back(std::to_string(v));
  return listText(parts);
}

// Null decides alone: Fields is not looked at when it is set, and a default RecordRef is null.
std::string refText(const RecordRef& r) {
  if (r.Null) return "<nil>";
  return "&{" + Join(r.Fields, " ") + "}";
}

// The kind name and %v text that the %!verb(kind=value) notation shows.
std::string kindAndValue(const FmtArg::Value& v) {
  // The branches are chosen at compile time for each alternative of the variant. The static_assert
  // in the last one stops the build when FmtArg::Value gains a kind that has no branch here;
  // convert guards itself the same way.
  return std::visit(
      [](const auto& a) -> std::string {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, std::string>) {
          return "string=" + a;
        } else if constexpr (std::is_same_v<A, int64_t>) {
          return "int=" + std::to_string(a);
        } else if constexpr (std::is_same_v<A, double>) {
          return "float64=" + ShortestReal(a);
        } else if constexpr (std::is_same_v<A, std::vector<int64_t>>) {
          return "[]int=" + intList(a);
        } else if constexpr (std::is_same_v<A, std::vector<std::string>>) {
          return "[]string=" + listText(a);
        } else if constexpr (std::is_same_v<A, Error>) {
          return "error=" + ErrorText(a);
        } else if constexpr (std::is_same_v<A, RecordRef>) {
          return "ref=" + refText(a);
        } else if constexpr (std::is_same_v<A, Char>) {
          // The code point is written as a number, so Char{'x'} gives "rune=120".
          return "rune=" + std::to_string(static_cast<uint32_t>(a.Code));
        } else {
          static_assert(std::is_same_v<A, bool>);
          return a ? "bool=true" : "bool=false";
        }
      },
      v);
}

// The text of |verb| applied to |v|, or false when the verb does not apply
// to that kind of value.
bool convert(char32_t verb, int precision, const FmtArg::Value& v,
             std::string* out) {
  // On false |out| is left untouched, and the caller writes the error note from the value itself.
  return std::visit(
      [&](const auto& a) -> bool {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, std::string>) {
          if (verb == U's' || verb == U'v')
            *out = a;
          else if (verb == U'q')
            *out = Quote(a);
          else
            return false;
        } else if constexpr (std::is_same_v<A, int64_t>) {
          if (verb == U'd' || verb == U'v')
            *out = std::to_string(a);
          else
            return false;
        } else if constexpr (std::is_same_v<A, double>) {
          // Only this branch uses the precision. A negative one means the layout gave none and
          // becomes six decimals; with other verbs it is read and has no effect, so "%.2s" does
          // not cut a text.
          if (verb == U'f')
            *out = FixedReal(a, precision < 0 ? 6 : precision);
          else if (verb == U'v')
            *out = ShortestReal(a);
          else
            return false;
        } else if constexpr (std::is_same_v<A, std::vector<int64_t>>) {
          if (verb == U'v' || verb == U'd')
            *out = intList(a);
          else
            return false;
        } else if constexpr (std::is_same_v<A, std::vector<std::string>>) {
          if (verb == U'v' || verb == U's') {
            *out = listText(a);
          } else if (verb == U'q') {
            // Elements are quoted before joining, so {"a", "b c"} shows as ["a" "b c"], where %v
            // would give the ambiguous [a b c].
            std::vector<std::string> quoted;
            quoted.reserve(a.size());
            for (const auto& s : a) quoted.push_back(Quote(s));
            *out = listText(quoted);
          } else {
            return false;
          }
        } else if constexpr (std::is_same_v<A, Error>) {
          if (verb == U'v' || verb == U's')
            *out = ErrorText(a);
          else if (verb == U'q')
            *out = Quote(ErrorText(a));
          else
            return false;
        } else if constexpr (std::is_same_v<A, RecordRef>) {
          if (verb == U'v')
            *out = refText(a);
          else
            return false;
        } else if constexpr (std::is_same_v<A, Char>) {
          if (verb == U'q')
            *out = QuoteChar(a.Code);
          else if (verb == U'v' || verb == U'd')
            *out = std::to_string(static_cast<uint32_t>(a.Code));
          else
            return false;
        } else {
          static_assert(std::is_same_v<A, bool>);
          if (verb == U'v' || verb == U't')
            *out = a ? "true" : "false";
          else
            return false;
        }
        return true;
      },
      v);
}

// Reads a run of decimal digits at |i|; false when the number exceeds |max|
// (the digits are consumed either way).
bool readNumber(std::string_view f, size_t& i, int max, int* n) {
  // No digits at all counts as success with 0, which is how "%s" gets width 0 and "%.f" gets
  // precision 0.
  bool ok = true;
  *n = 0;
  while (i < f.size() && f[i] >= '0' && f[i] <= '9') {
    // Adding up stops at the first value over |max|, so |n| cannot overflow: with a limit of 10000
    // it reaches 100009 at most. The remaining digits are still skipped, otherwise they would be
    // taken for the verb. On failure |n| holds the oversized value, which the caller must replace.
    if (ok) {
      *n = *n * 10 + (f[i] - '0');
      if (*n > max) ok = false;
    }
    ++i;
  }
  return ok;
}

}  // namespace

std::string Format(std::string_view f, const std::vector<FmtArg>& args) {
  std::string out;
  out.reserve(f.size() + 16 * args.size());
  size_t next = 0;  // index of the next argument
  size_t i = 0;
  while (i < f.size()) {
    size_t pct = f.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(f.substr(i));
      break;
    }
    out.append(f.substr(i, pct - i));
    i = pct + 1;

    bool left = false;
    // Flags may come in any order and repeat. Since '0' is swallowed here, "%08d" has width 8 and
    // is padded with spaces.
    for (; i < f.size(); ++i) {
      char c = f[i];
      if (c == '-')
        left = true;
      else if (c != '+' && c != ' ' && c != '#' && c != '0')
        break;
    }
    int width = 0;
    bool badWidth = !readNumber(f, i, kMaxWidth, &width);
    // -1 stands for no precision, which differs from an explicit 0.
    int precision = -1;
    bool badPrec = false;
    if (i < f.size() && f[i] == '.') {
      ++i;
      badPrec = !readNumber(f, i, kMaxPrecision, &precision);
    }
    // The scan ends without taking an argument, so unused ones are still listed below: "%-8" with
    // 1 gives "%!(NOVERB)%!(EXTRA int=1)".
    if (i >= f.size()) {
      out += "%!(NOVERB)";
      break;
    }
    // An undecodable verb becomes U+FFFD, which convert accepts for no kind, while |verbText|
    // keeps the original bytes for the note.
    Rune verb = DecodeRune(f.substr(i));
    std::string_view verbText = f.substr(i, verb.Len);
    i += verb.Len;
    char32_t v = verb.Valid ? verb.Code : 0xFFFD;

    // Tested before the width notes and the argument lookup, so a percent sign consumes no
    // argument and drops any width: "%5%" gives "%".
    if (v == U'%') {
      out += '%';
      continue;
    }
    // The note is written and the value still follows, unpadded.
    if (badWidth) {
      out += "%!(BADWIDTH)";
      width = 0;
    }
    if (badPrec) {
      out += "%!(BADPREC)";
      precision = -1;
    }
    if (next >= args.size()) {
      out += "%!";
      out += verbText;
      out += "(MISSING)";
      continue;
    }
    // The argument is used up even if the verb does not fit it, which keeps later verbs paired
    // with their own arguments.
    const FmtArg::Value& arg = args[next++].Get();
    std::string text;
    if (!convert(v, precision, arg, &text)) {
      out += "%!";
      out += verbText;
      out += '(';
      out += kindAndValue(arg);
      out += ')';
      continue;
    }
    // The comparison comes before the subtraction because both are unsigned and a text longer than
    // the width would wrap around. For "%6s" and a three-letter text with two-byte accents, n is 3
    // and pad is 3.
    size_t n = CodePoints(text);
    size_t pad = static_cast<size_t>(width) > n ? width - n : 0;
    if (!left) out.append(pad, ' ');
    out += text;
    if (left) out.append(pad, ' ');
  }
  if (next < args.size()) {
    out += "%!(EXTRA ";
    for (size_t k = next; k < args.size(); ++k) {
      if (k > next) out += ", ";
      out += kindAndValue(args[k].Get());
    }
    out += ')';
  }
  return out;
}

// Entry k belongs to args[k] of a Format call: "%-16s %.1f%%" yields 's' and 'f'.
std::vector<char32_t> FormatVerbs(std::string_view f) {
  std::vector<char32_t> verbs;
  for (size_t i = f.find('%'); i != std::string_view::npos && i < f.size();
       i = f.find('%', i)) {
    ++i;
    while (i < f.size() &&
           std::string_view("-+ #0").find(f[i]) != std::string_view::npos) {
      ++i;
    }
    while (i < f.size() && ((f[i] >= '0' && f[i] <= '9') || f[i] == '.')) ++i;
    // A layout that ends before its verb adds no entry, just as Format takes no argument there.
    if (i >= f.size()) break;
    const Rune verb = DecodeRune(f.substr(i));
    i += verb.Len;
    // An undecodable verb is still listed, since Format spends an argument on it.
    const char32_t v = verb.Valid ? verb.Code : 0xFFFD;
    if (v != U'%') verbs.push_back(v);
  }
  return verbs;
}

}  // namespace diag
