#include "diag/json.h"

namespace diag {

std::string JSONQuote(std::string_view s) { return "\"" + std::string(s) + "\""; }
std::string JSONNumber(double x) { return std::to_string(x); }

}  // namespace diag
