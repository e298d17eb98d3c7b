#include "diag/wrap.h"

#include <algorithm>
#include <vector>

#include "diag/text.h"

namespace diag {
namespace {

// The Unicode white-space set: ASCII blanks and controls \t..\r, NEL,
// no-break space and the White_Space characters above Latin-1. An invalid
// byte is not white space.
bool isSpace(const Rune& r) {
  if (!r.Valid) return false;
  const char32_t cp = r.Code;
  switch (cp) {
    // clang-format off
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    // clang-format on
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

// The last character of |s| (not empty): the rune that ends at its end.
Rune lastRune(std::string_view s) {
  size_t at = s.size() - 1;
  // Back over at most three continuation bytes to where a rune may begin.
  while (at > 0 && s.size() - at < 4 &&
         (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) {
    --at;
  }
  const Rune r = DecodeRune(s.substr(at));
  if (at + r.Len == s.size()) return r;
  return DecodeRune(s.substr(s.size() - 1));
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = std::string_view::npos;
  for (size_t i = 0; i < text.size();) {
    const Rune r = DecodeRune(text.substr(i));
    if (isSpace(r)) {
      if (start != std::string_view::npos) {
        out.push_back(text.substr(start, i - start));
        start = std::string_view::npos;
      }
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += r.Len;
  }
  if (start != std::string_view::npos) out.push_back(text.substr(start));
  return out;
}

// A number, a time or the opening of one: "8", "1.5", "09:26", "(23".
bool isNumber(std::string_view w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == ':' || c == '(';
  });
}

// The pieces no line break may split: the words, with a short unit kept
// after its number when |units| asks.
std::vector<std::string> chunksOf(std::string_view text, Units units) {
  std::vector<std::string> chunks;
  std::string_view last;
  for (std::string_view w : words(text)) {
    if (units == Units::kKept && !chunks.empty() && isNumber(last) &&
        w.size() <= 3 && !(w[0] >= '0' && w[0] <= '9')) {
      chunks.back() += ' ';
      chunks.back() += w;
    } else {
      chunks.emplace_back(w);
    }
    last = w;
  }
  return chunks;
}

}  // namespace

std::string Hanging(std::string_view text, int64_t width,
                    std::string_view first, std::string_view rest,
                    Units units) {
  const std::vector<std::string> chunks = chunksOf(text, units);
  if (chunks.empty()) return "";
  // A head that ends in a blank (or is empty) takes its first word as it
  // is; any other is parted from it by one.
  const auto opens = [](std::string_view head) {
    return head.empty() || isSpace(lastRune(head));
  };
  std::string result;
  std::string line(first);
  bool open = opens(first);
  bool lineHasWord = false;
  for (const std::string& c : chunks) {
    const auto len = static_cast<int64_t>(line.size() + 1 + c.size());
    // A line holds at least one word, however long.
    if (len > width && lineHasWord) {
      result += line;
      result += '\n';
      line = std::string(rest);
      open = opens(rest);
      lineHasWord = false;
    }
    if (lineHasWord || !open) line += ' ';
    line += c;
    lineHasWord = true;
  }
  result += line;
  return result;
}

std::string wrap(std::string_view text, int64_t width,
                 std::string_view indent) {
  return Hanging(text, width, indent, indent, Units::kApart);
}

std::string Cut(std::string_view text, int64_t width) {
  if (static_cast<int64_t>(CodePoints(text)) <= width) return std::string(text);
  std::string out;
  int64_t kept = 0;
  for (size_t i = 0; i < text.size() && kept + 1 < width; ++kept) {
    const Rune r = DecodeRune(text.substr(i));
    out.append(text.substr(i, r.Len));
    i += r.Len;
  }
  // "VANTARIUM Orlando~", not "VANTARIUM Orlando ~".
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (width > 0) out += kCutMark;
  return out;
}

std::vector<std::string> CellLines(std::string_view text, int64_t width) {
  if (static_cast<int64_t>(CodePoints(text)) <= width)
    return {std::string(text)};
  std::vector<std::string> lines;
  const std::string wrapped = Hanging(text, width, "", "", Units::kApart);
  size_t from = 0;
  while (true) {
    const size_t end = wrapped.find('\n', from);
    lines.push_back(
        Cut(std::string_view(wrapped).substr(from, end - from), width));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return lines;
}

}  // namespace diag
