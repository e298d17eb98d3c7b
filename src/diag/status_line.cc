#include "diag/status_line.h"

#include <algorithm>
#include <cmath>

#include "diag/i18n.h"
#include "diag/probe.h"

namespace diag {
namespace {

using std::chrono::nanoseconds;

// "0:07", "2:31", "1:02:03": whole seconds, cut.
std::string clockText(nanoseconds t) {
  const int64_t s =
      std::max<int64_t>(0, std::chrono::floor<std::chrono::seconds>(t).count());
  const auto twoDigits = [](int64_t n) {
    return (n < 10 ? ":0" : ":") + std::to_string(n);
  };
  if (s >= 3600) {
    return std::to_string(s / 3600) + twoDigits(s / 60 % 60) +
           twoDigits(s % 60);
  }
  return std::to_string(s / 60) + twoDigits(s % 60);
}

// A batch of |n| pings of |echoes| each, |slots| at a time.
nanoseconds batch(double n, int64_t echoes, int64_t slots) {
  const double rounds =
      std::ceil(n / static_cast<double>(std::max<int64_t>(slots, 1)));
  return std::chrono::duration_cast<nanoseconds>(
      rounds * static_cast<double>(echoes) * kEchoInterval);
}

}  // namespace

std::string StatusLine(const RunProgress& p) {
  std::string where;
  if (p.Step < 3) {
    where = T("status.addresses", p.Done, p.Total);
  } else if (!p.Tracing.empty()) {
    where = T("status.tracing", p.Tracing, p.PathsDone, p.Paths);
  } else {
    where = T("status.hops", p.Done, p.Total, p.PathsDone, p.Paths);
  }
  return Sprintf("[%d/3] %s | %s", p.Step, where,
                 T("status.time", clockText(p.Elapsed), clockText(p.Left)));
}

nanoseconds ScheduleLeft(const Schedule& s, const RunProgress& p,
                         nanoseconds inBatch, double hopsPerPath) {
  const nanoseconds control =
      batch(static_cast<double>(s.Controls), s.ControlEchoes, s.Slots);
  const nanoseconds targets =
      batch(static_cast<double>(s.Targets), s.TargetEchoes, s.Slots);
  const nanoseconds path = batch(hopsPerPath, s.HopEchoes, s.Slots);
  const auto rest = [&](nanoseconds whole) {
    return std::max(nanoseconds(0), whole - inBatch);
  };
  switch (p.Step) {
    case 1:
      return rest(control) + targets + s.Paths * path;
    case 2:
      return rest(targets) + s.Paths * path;
    case 3: {
      const int64_t after = std::max<int64_t>(0, p.Paths - p.PathsDone - 1);
      const nanoseconds current =
          p.Tracing.empty()
              ? rest(batch(static_cast<double>(p.Total), s.HopEchoes, s.Slots))
              : path;
      return current + after * path;
    }
    default:
      return nanoseconds(0);
  }
}

}  // namespace diag
