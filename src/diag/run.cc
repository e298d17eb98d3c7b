#include "diag/run.h"

namespace diag {

Options Options::WithDefaults() const { return *this; }
const std::vector<Target>& controlTargets() {
  static const std::vector<Target> t;
  return t;
}
const std::vector<Target>& datacenterTargets() {
  static const std::vector<Target> t;
  return t;
}
std::string SystemString() { return "linux/amd64"; }
Report Run(const Options&, const ProgressFunc&) { return {}; }
std::vector<Result> measureTargets(const std::vector<Target>&, int64_t,
                                   std::chrono::nanoseconds, int64_t) {
  return {};
}
Path buildPath(const Target&, int64_t, std::chrono::nanoseconds, int64_t,
               int64_t) {
  return {};
}

}  // namespace diag
