// The JSON report, and the small writer that produces exactly its layout:
// members on their own lines, two spaces per nesting level, the escapes
// support tools expect, shortest round-trip numbers.
#ifndef DIAG_JSON_H_
#define DIAG_JSON_H_

#include <optional>
#include <string>
#include <string_view>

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

// The report as the JSON document: two-space indentation, no final newline.
JSONDocument RenderJSON(const Report& report);

}  // namespace diag

#endif  // DIAG_JSON_H_
