// The line a run keeps under its current phase on a terminal: what runs,
// how far the phase is, the time elapsed and an estimate of the time left,
// from the packet schedule.
#ifndef DIAG_STATUS_LINE_H_
#define DIAG_STATUS_LINE_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace diag {

// Where a run stands; a snapshot taken on the run's own thread.
struct RunProgress {
  int64_t Step = 0;       // the phase, 1 to 3
  int64_t Done = 0;       // addresses (phases 1 and 2) or hops of the
  int64_t Total = 0;      // current path (phase 3) measured, of so many
  int64_t PathsDone = 0;  // phase 3: paths finished, of so many
  int64_t Paths = 0;
  std::string Tracing;  // phase 3: the address being traced, else empty
  std::chrono::nanoseconds Elapsed{0};
  std::chrono::nanoseconds Left{0};
};

// "[3/3] hops 14/31, paths 2/6 | 1:12 elapsed, about 2:31 left", in the
// current language.
std::string StatusLine(const RunProgress& p);

// What a run's schedule asks for: a ping of n echoes takes n echo
// intervals, and Slots pings run side by side.
struct Schedule {
  int64_t Slots = 8;
  int64_t ControlEchoes = 10;
  int64_t TargetEchoes = 20;
  int64_t HopEchoes = 10;
  int64_t Controls = 3;
  int64_t Targets = 6;
  int64_t Paths = 6;
};

// The time the schedule still asks for at |p|: what is left of the batch
// under way (a phase, or the hops of one path), which began |inBatch| ago,
// then every batch after it. Paths not traced yet count |hopsPerPath| hops
// each.
std::chrono::nanoseconds ScheduleLeft(const Schedule& s, const RunProgress& p,
                                      std::chrono::nanoseconds inBatch,
                                      double hopsPerPath);

}  // namespace diag

#endif  // DIAG_STATUS_LINE_H_
