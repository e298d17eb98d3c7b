#include "diag/run.h"

namespace diag {

std::string DefaultBasename(std::string_view, const std::tm&) { return ""; }
WrittenReports WriteReports(const std::string&, const Report&) { return {}; }

}  // namespace diag
