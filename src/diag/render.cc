#include "diag/render.h"

namespace diag {

std::string Banner() { return "\n  VANTARIUM\n"; }
std::string wrap(std::string_view text, int64_t, std::string_view) {
  return std::string(text);
}
std::string RenderText(const Report&) { return ""; }
std::string ConsoleSummary(const Report&) { return ""; }

}  // namespace diag
