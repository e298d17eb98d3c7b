// Arbitrary traceroute output through the hop parser: each entry is empty or
// a dotted IPv4 address whose four numbers are at most 255.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diag/trace.h"

namespace {

bool isDottedQuad(const std::string& s) {
  int parts = 0;
  size_t i = 0;
  while (i <= s.size()) {
    size_t j = i;
    int value = 0;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9')
      value = value * 10 + (s[j++] - '0');
    if (j == i || j - i > 3 || value > 255) return false;
    ++parts;
    if (j == s.size()) break;
    if (s[j] != '.') return false;
    i = j + 1;
  }
  return parts == 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view output(reinterpret_cast<const char*>(data), size);
  for (const std::string& hop : diag::ParseTraceHops(output)) {
    if (!hop.empty() && !isDottedQuad(hop)) std::abort();
  }
  return 0;
}
