#include "diag/json.h"

#include "diag/render.h"

namespace diag {

std::string JSONQuote(std::string_view s) { return "\"" + std::string(s) + "\""; }
std::string JSONNumber(double x) { return std::to_string(x); }

JSONDocument RenderJSON(const Report&) { return {"{}", std::nullopt}; }

}  // namespace diag
