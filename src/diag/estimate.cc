/*
 * Estimates how much time a run still needs, from the number of pings planned and the number that
 * fit side by side. ScheduleFor fixes the plan from the options, and Estimate follows the run
 * through PhaseBegan, Tracing and HopsFound, each of which restarts the clock of the current
 * batch. Now combines both through ScheduleLeft, replacing the guessed hops per path with the mean
 * seen so far.
 */
#include "diag/estimate.h"

#include <algorithm>
#include <cmath>

#include "diag/probe.h"
#include "diag/targets.h"

namespace diag {
namespace {

using std::chrono::nanoseconds;

// A batch of |n| pings of |echoes| each, |slots| at a time.
nanoseconds batch(double n, int64_t echoes, int64_t slots) {
  // A partly filled round takes as long as a full one: 10 pings in 4 slots need 3 rounds, and with
  // 20 echoes each that is 60 echo intervals. At least one slot is assumed, which avoids dividing
  // by zero.
  const double rounds =
      std::ceil(n / static_cast<double>(std::max<int64_t>(slots, 1)));
  return std::chrono::duration_cast<nanoseconds>(
      rounds * static_cast<double>(echoes) * kEchoInterval);
}

}  // namespace

Schedule ScheduleFor(const Options& options) {
  const Options opt = options.WithDefaults();
  Schedule s;
  s.Slots = opt.Parallel;
  // Integer division: 5 packets give 2 control echoes.
  s.ControlEchoes = opt.Packets / 2;
  s.TargetEchoes = opt.Packets;
  s.HopEchoes = opt.HopPackets;
  s.Controls = static_cast<int64_t>(controlTargets().size());
  s.Targets = static_cast<int64_t>(datacenterTargets().size());
  s.Paths = 0;
  for (const Target& t : datacenterTargets()) s.Paths += t.Trace ? 1 : 0;
  // Stands in for the hops per path until a first trace has been counted; it never exceeds the hop
  // limit.
  s.HopGuess = static_cast<double>(std::min<int64_t>(12, opt.MaxHops));
  return s;
}

nanoseconds ScheduleLeft(const Schedule& s, const RunProgress& p,
                         nanoseconds inBatch, double hopsPerPath) {
  const nanoseconds control =
      batch(static_cast<double>(s.Controls), s.ControlEchoes, s.Slots);
  const nanoseconds targets =
      batch(static_cast<double>(s.Targets), s.TargetEchoes, s.Slots);
  const nanoseconds path = batch(hopsPerPath, s.HopEchoes, s.Slots);
  const auto rest = [&](nanoseconds whole) {
    // A batch that overruns its estimate counts as zero, so the excess does not eat into the time
    // of later batches.
    return std::max(nanoseconds(0), whole - inBatch);
  };
  switch (p.Step) {
    case Phase::kControl:
      return rest(control) + targets + s.Paths * path;
    case Phase::kDatacenters:
      return rest(targets) + s.Paths * path;
    case Phase::kPaths: {
      // The path in progress is left out because |current| covers it: with 5 paths and 2 done, 2
      // remain after it.
      const int64_t after = std::max<int64_t>(0, p.Paths - p.PathsDone - 1);
      const nanoseconds current =
          p.Tracing.empty()
              ? rest(batch(static_cast<double>(p.Total), s.HopEchoes, s.Slots))
              : path;
      return current + after * path;
    }
  }
  return nanoseconds(0);
}

Estimate::Estimate(const Schedule& schedule,
                   std::chrono::steady_clock::time_point start)
    : schedule_(schedule), start_(start), batchStart_(start) {}

void Estimate::PhaseBegan(Phase phase, int64_t total) {
  progress_.Step = phase;
  progress_.Total = total;
  progress_.Tracing.clear();
  begin();
}

void Estimate::Tracing(const std::string& ip, int64_t pathsDone,
                       int64_t paths) {
  progress_.Step = Phase::kPaths;
  progress_.Tracing = ip;
  progress_.PathsDone = pathsDone;
  progress_.Paths = paths;
  // The hop count is unknown until HopsFound sets it.
  progress_.Total = 0;
  begin();
}

void Estimate::HopsFound(int64_t hops) {
  // A trace that found no hops still counts as a path and lowers the mean.
  hopsSeen_ += hops;
  ++pathsTraced_;
  // Clearing the address is what switches ScheduleLeft from the average to this path's own hop
  // count.
  progress_.Tracing.clear();
  progress_.Total = hops;
  begin();
}

RunProgress Estimate::Now() const {
  const auto now = std::chrono::steady_clock::now();
  RunProgress p = progress_;
  p.Done = done_.load();
  p.Elapsed = now - start_;
  // Traces of 8 and 11 hops give 9.5, which batch rounds up only after dividing by the slots.
  const double perPath =
      pathsTraced_ > 0
          ? static_cast<double>(hopsSeen_) / static_cast<double>(pathsTraced_)
          : schedule_.HopGuess;
  p.Left = ScheduleLeft(schedule_, p, now - batchStart_, perPath);
  return p;
}

void Estimate::begin() {
  done_ = 0;
  batchStart_ = std::chrono::steady_clock::now();
}

}  // namespace diag
