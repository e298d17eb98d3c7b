/*
 * Decodes UTF-8 strictly, one code point per call, and builds plain strings for case, lists and
 * time spans. The code point count steps through its text by the decoder's lengths, so it relies
 * on them never being zero before the end. The functions keep no state between calls.
 */
#include "diag/text.h"

#include <algorithm>
#include <string>

namespace diag {

Rune DecodeRune(std::string_view s) {
  if (s.empty()) return {0, 0, false};
  const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1, true};
  const Rune bad{c0, 1, false};
  size_t len;
  char32_t min;
  char32_t code;
  // C0 and C1 are left out because they could only start overlong forms.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    len = 2, min = 0x80, code = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    len = 3, min = 0x800, code = c0 & 0x0F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    len = 4, min = 0x10000, code = c0 & 0x07;
  } else {
    return bad;
  }
  if (s.size() < len) return bad;
  for (size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return bad;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    code = (code << 6) | (b(i) & 0x3F);
  }
  // The lead byte alone cannot rule these out: E0 80 80 gives 0, below 0x800, and ED A0 80 gives
  // the surrogate 0xD800.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return bad;
  }
  return {code, len, true};
}

size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += DecodeRune(s.substr(i)).Len) ++n;
  return n;
}

std::string AsciiUpper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

std::string AsciiLower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string Join(const std::vector<std::string>& parts,
                 std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

std::string SpanText(int64_t seconds) {
  // A negative span becomes "0 s"; 3605 gives "1 h", its minutes being zero.
  seconds = std::max<int64_t>(seconds, 0);
  const int64_t hours = seconds / 3600;
  const int64_t minutes = seconds / 60 % 60;
  const int64_t rest = seconds % 60;
  const auto part = [](int64_t n, const char* unit) {
    return std::to_string(n) + " " + unit;
  };
  if (hours > 0) {
    return minutes > 0 ? part(hours, "h") + " " + part(minutes, "min")
                       : part(hours, "h");
  }
  if (minutes > 0) {
    return rest > 0 ? part(minutes, "min") + " " + part(rest, "s")
                    : part(minutes, "min");
  }
  return part(rest, "s");
}

}  // namespace diag
