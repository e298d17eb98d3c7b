// A small JSON writer that produces exactly the report's layout: members on
// their own lines, two spaces per nesting level, the escapes support tools
// expect, shortest round-trip numbers.
#ifndef DIAG_JSON_H_
#define DIAG_JSON_H_

#include <string>
#include <string_view>

namespace diag {

// The JSON string literal for |s| (quotes included).
std::string JSONQuote(std::string_view s);

// The shortest JSON number text for a finite |x|.
std::string JSONNumber(double x);

}  // namespace diag

#endif  // DIAG_JSON_H_
