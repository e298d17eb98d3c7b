// A -watch value of any bytes is read without overflow: an accepted one lies
// within the watch's bounds and is made only of digits and the units h, m
// and s; anything else is refused with a message that names it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diag/watch_duration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const diag::WatchDuration d = diag::ParseWatchDuration(text);
  if (d.Problem == diag::WatchDurationProblem::kNone) {
    if (d.Length < diag::kShortestWatch || d.Length > diag::kLongestWatch) {
      std::abort();
    }
    for (char c : text) {
      if (!(c >= '0' && c <= '9') && c != 'h' && c != 'm' && c != 's') {
        std::abort();
      }
    }
  } else if (diag::WatchDurationMessage(text, d.Problem).empty()) {
    std::abort();
  }
  return 0;
}
