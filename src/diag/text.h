// The small text helpers that every unit shares. None depends on the locale.
#ifndef DIAG_TEXT_H_
#define DIAG_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace diag {

// The code point that starts |s| and its length in bytes. A byte that does
// not begin a well-formed sequence (truncated, overlong, a surrogate, above
// U+10FFFF) is reported as invalid with length 1, so a scan always advances.
// An empty |s| gives an invalid rune of length 0.
struct Rune {
  char32_t Code = 0;
  size_t Len = 0;
  bool Valid = false;
};
Rune DecodeRune(std::string_view s);

// Number of code points in |s| (an invalid byte counts as one).
size_t CodePoints(std::string_view s);

// |s| with the ASCII letters in upper (lower) case and every other byte as
// it was, whatever locale the process runs in.
std::string AsciiUpper(std::string s);
std::string AsciiLower(std::string s);

// The parts in order with |separator| between each two.
std::string Join(const std::vector<std::string>& parts,
                 std::string_view separator);

// A length of time in whole units, the same in every language, without a
// part that is zero: "40 s", "2 min 28 s", "1 min", "1 h 5 min", "8 h".
// From an hour on, the seconds are left out.
std::string SpanText(int64_t seconds);

}  // namespace diag

#endif  // DIAG_TEXT_H_
