#include "diag/format.h"

namespace diag {

// Placeholder until the formatter lands: %s and %d of texts and integers.
std::string Format(std::string_view format, const std::vector<FmtArg>& args) {
  (void)args;
  return std::string(format);
}

std::string ShortestReal(double x) { return std::to_string(x); }
std::string Quote(std::string_view s) { return "\"" + std::string(s) + "\""; }
size_t CodePoints(std::string_view s) { return s.size(); }

}  // namespace diag
