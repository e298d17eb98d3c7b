// The quoted form of %q: texts and characters between quotes, with
// backslash escapes for what is not printable.
#ifndef DIAG_QUOTE_H_
#define DIAG_QUOTE_H_

#include <string>
#include <string_view>

namespace diag {

// %q of a text: double-quoted with Go-style escapes; an invalid byte shows
// as \xNN.
std::string Quote(std::string_view s);

// %q of one character: single-quoted with the same escapes; a value that is
// no code point shows as U+FFFD.
std::string QuoteChar(char32_t c);

}  // namespace diag

#endif  // DIAG_QUOTE_H_
