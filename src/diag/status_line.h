// The line a run keeps under its current phase on a terminal: what runs,
// how far the phase is, the time elapsed and an estimate of the time left,
// from the packet schedule.
#ifndef DIAG_STATUS_LINE_H_
#define DIAG_STATUS_LINE_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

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

// Where the run stands, for a status line: called on the run's own thread
// at the start of each batch of measurements and every kTickEvery while one
// runs.
using StatusFunc = std::function<void(const RunProgress& progress)>;

// What a phase's measurements tell the status line as they go: |tick| on
// the run's own thread every kTickEvery while they run, |measured| from the
// task that ends a measurement, |hopsFound| once a path's hops to measure
// are known. Each may be empty.
struct Pulse {
  std::function<void()> tick;
  std::function<void()> measured;
  std::function<void(int64_t hops)> hopsFound;
};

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

// Where the run stands, kept up by the run's thread as it goes from batch
// to batch; the tasks only count up the measurements they end.
class ProgressTracker {
 public:
  // |hopGuess|: the hops a path not traced yet counts.
  ProgressTracker(const StatusFunc& status, const Schedule& schedule,
                  std::chrono::steady_clock::time_point start, double hopGuess);

  // A new batch of measurements: phase 1 or 2 with |total| addresses, the
  // trace of one path, or the hops of that path.
  void phase(int64_t step, int64_t total);
  void tracing(const std::string& ip, int64_t pathsDone, int64_t paths);
  void hopsFound(int64_t hops);

  // The pulse that the phase's measurements feed.
  Pulse pulse();

  // Hands the status function where the run stands now.
  void tick();

 private:
  void begin();

  const StatusFunc& status_;
  const Schedule schedule_;
  const std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point batchStart_;
  RunProgress progress_;
  std::atomic<int64_t> done_{0};
  int64_t hopsSeen_ = 0;
  int64_t pathsTraced_ = 0;
  const double hopGuess_;
};

// The width of the terminal the console writes to, asked again before each
// status line so that a resized window is followed; 0 when it is none.
using TerminalWidth = std::function<int()>;

// The status line on a terminal (none when |columns| is empty or gives 0):
// drawn in place under the current phase, at most once every kTickEvery,
// cut to the terminal's width at that moment, and erased before any regular
// line, so the regular lines stay exactly those of a run without it. It is
// erased too when the display goes, so that a failure's message never
// starts on a half-drawn line.
class StatusDisplay {
 public:
  StatusDisplay(std::ostream& out, TerminalWidth columns)
      : out_(out), columns_(std::move(columns)) {}
  ~StatusDisplay() { clear(); }
  StatusDisplay(const StatusDisplay&) = delete;
  StatusDisplay& operator=(const StatusDisplay&) = delete;
  void show(const RunProgress& progress);
  void clear();

 private:
  std::ostream& out_;
  const TerminalWidth columns_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point drawn_;
};

}  // namespace diag

#endif  // DIAG_STATUS_LINE_H_
