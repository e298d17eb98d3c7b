// A machine name of any bytes becomes a file-name part made only of ASCII
// letters, digits, '-' and '_', one output character per input character.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diag/format.h"
#include "diag/report_files.h"
#include "diag/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view name(reinterpret_cast<const char*>(data), size);
  std::string out = diag::Sanitize(name);
  if (out.empty()) std::abort();
  for (char c : out) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) std::abort();
  }
  if (name.empty() ? out != "machine" : out.size() != diag::CodePoints(name))
    std::abort();
  return 0;
}
