// How far a run is and how long it will still take, from the packet
// schedule: kept up from what the run tells its observer.
#ifndef DIAG_ESTIMATE_H_
#define DIAG_ESTIMATE_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "diag/run.h"

namespace diag {

// Where a run stands; a snapshot taken on the run's own thread.
struct RunProgress {
  diag::Phase Step = diag::Phase::kControl;
  int64_t Done = 0;       // addresses (phases 1 and 2) or hops of the
  int64_t Total = 0;      // current path (phase 3) measured, of so many
  int64_t PathsDone = 0;  // phase 3: paths finished, of so many
  int64_t Paths = 0;
  std::string Tracing;  // phase 3: the address being traced, else empty
  std::chrono::nanoseconds Elapsed{0};
  std::chrono::nanoseconds Left{0};
};

// What a run's schedule asks for: a ping of n echoes takes n echo
// intervals, and Slots pings run side by side.
struct Schedule {
  int64_t Slots = kDefaultParallel;
  int64_t ControlEchoes = kDefaultPackets / 2;
  int64_t TargetEchoes = kDefaultPackets;
  int64_t HopEchoes = kDefaultHopPackets;
  int64_t Controls = 3;
  int64_t Targets = 6;
  int64_t Paths = 6;
  // The hops a path not traced yet counts: most reach a datacenter in a
  // dozen.
  double HopGuess = 12;
};

// The schedule of a run with |options| (defaults applied here) over the
// built-in addresses.
Schedule ScheduleFor(const Options& options);

// The time the schedule still asks for at |p|: what is left of the batch
// under way (a phase, or the hops of one path), which began |inBatch| ago,
// then every batch after it. Paths not traced yet count |hopsPerPath| hops
// each.
std::chrono::nanoseconds ScheduleLeft(const Schedule& s, const RunProgress& p,
                                      std::chrono::nanoseconds inBatch,
                                      double hopsPerPath);

// Where the run stands, kept up on the run's thread as it goes from batch
// to batch; only MeasurementEnded comes from the tasks.
class Estimate {
 public:
  Estimate(const Schedule& schedule,
           std::chrono::steady_clock::time_point start);

  // A new batch of measurements: the control group's or the datacenters'
  // phase with |total| addresses, the trace of one path, or the hops of
  // that path.
  void PhaseBegan(Phase phase, int64_t total);
  void Tracing(const std::string& ip, int64_t pathsDone, int64_t paths);
  void HopsFound(int64_t hops);
  // A scheduled measurement of the batch ended; from any thread.
  void MeasurementEnded() { done_.fetch_add(1); }

  // Where the run stands now.
  RunProgress Now() const;

 private:
  void begin();

  const Schedule schedule_;
  const std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point batchStart_;
  RunProgress progress_;
  std::atomic<int64_t> done_{0};
  int64_t hopsSeen_ = 0;
  int64_t pathsTraced_ = 0;
};

}  // namespace diag

#endif  // DIAG_ESTIMATE_H_
