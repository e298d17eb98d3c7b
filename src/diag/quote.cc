/*
 * Turns texts and single characters into quoted, escaped literals. Quote decodes its input one
 * code point at a time and QuoteChar takes one value; both leave the escaping to
 * appendEscapedRune, telling it which delimiter to escape.
 */
#include "diag/quote.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

#include "diag/text.h"

namespace diag {
namespace {

#include "diag/printable.inc"

bool isPrintable(char32_t c) {
  // Finds the first range that starts after c, so the one before it is the only range that can
  // hold c. This needs kPrintable sorted and without overlaps.
  auto it =
      std::upper_bound(std::begin(kPrintable), std::end(kPrintable), c,
                       [](char32_t v, const std::pair<char32_t, char32_t>& r) {
                         return v < r.first;
                       });
  if (it == std::begin(kPrintable)) return false;
  --it;
  return c <= it->second;
}

// Writes the lowest |digits| hex digits, highest first and zero-padded: 0x7 with two digits gives
// 07.
void appendHex(std::string& out, uint32_t v, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i) out += kHex[(v >> (4 * i)) & 0xF];
}

// Appends one code point escaped for a literal delimited by |quote|.
void appendEscapedRune(std::string& out, char32_t r, char quote) {
  if (r == static_cast<char32_t>(quote) || r == U'\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (isPrintable(r)) {
    char buf[4];
    size_t n;
    // UTF-8 by hand: U+00E9 takes two bytes, 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
    if (r < 0x80) {
      buf[0] = static_cast<char>(r);
      n = 1;
    } else if (r < 0x800) {
      buf[0] = static_cast<char>(0xC0 | (r >> 6));
      buf[1] = static_cast<char>(0x80 | (r & 0x3F));
      n = 2;
    } else if (r < 0x10000) {
      buf[0] = static_cast<char>(0xE0 | (r >> 12));
      buf[1] = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
      buf[2] = static_cast<char>(0x80 | (r & 0x3F));
      n = 3;
    } else {
      buf[0] = static_cast<char>(0xF0 | (r >> 18));
      buf[1] = static_cast<char>(0x80 | ((r >> 12) & 0x3F));
      buf[2] = static_cast<char>(0x80 | ((r >> 6) & 0x3F));
      buf[3] = static_cast<char>(0x80 | (r & 0x3F));
      n = 4;
    }
    out.append(buf, n);
    return;
  }
  switch (r) {
    case U'\a':
      out += "\\a";
      return;
    case U'\b':
      out += "\\b";
      return;
    case U'\f':
      out += "\\f";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\v':
      out += "\\v";
      return;
    default:
      break;
  }
  // Code points from 0x80 up never take the \x form, so in Quote's output \x80 to \xff can only
  // mean a raw invalid byte.
  if (r < 0x20 || r == 0x7F) {
    out += "\\x";
    appendHex(out, r, 2);
  } else if (r < 0x10000) {
    out += "\\u";
    appendHex(out, r, 4);
  } else {
    out += "\\U";
    appendHex(out, r, 8);
  }
}

}  // namespace

std::string QuoteChar(char32_t c) {
  // A value that is no code point at all shows as the replacement character.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  std::string out = "'";
  appendEscapedRune(out, c, '\'');
  out += '\'';
  return out;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    Rune r = DecodeRune(s.substr(i));
    if (r.Valid) {
      appendEscapedRune(out, r.Code, '"');
    } else {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
    }
    // An invalid sequence has only its first byte written above, so Len must be 1 there for no
    // byte to be lost.
    i += r.Len;
  }
  out += '"';
  return out;
}

}  // namespace diag
