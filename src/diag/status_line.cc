#include "diag/status_line.h"

#include <algorithm>
#include <cmath>

#include "diag/i18n.h"
#include "diag/probe.h"
#include "diag/task_pool.h"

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

ProgressTracker::ProgressTracker(const StatusFunc& status,
                                 const Schedule& schedule,
                                 std::chrono::steady_clock::time_point start,
                                 double hopGuess)
    : status_(status),
      schedule_(schedule),
      start_(start),
      batchStart_(start),
      hopGuess_(hopGuess) {}

void ProgressTracker::phase(int64_t step, int64_t total) {
  progress_.Step = step;
  progress_.Total = total;
  progress_.Tracing.clear();
  begin();
}

void ProgressTracker::tracing(const std::string& ip, int64_t pathsDone,
                              int64_t paths) {
  progress_.Step = 3;
  progress_.Tracing = ip;
  progress_.PathsDone = pathsDone;
  progress_.Paths = paths;
  progress_.Total = 0;
  begin();
}

void ProgressTracker::hopsFound(int64_t hops) {
  hopsSeen_ += hops;
  ++pathsTraced_;
  progress_.Tracing.clear();
  progress_.Total = hops;
  begin();
}

Pulse ProgressTracker::pulse() {
  return {[this] { tick(); }, [this] { done_.fetch_add(1); },
          [this](int64_t hops) { hopsFound(hops); }};
}

void ProgressTracker::tick() {
  if (!status_) return;
  const auto now = std::chrono::steady_clock::now();
  RunProgress p = progress_;
  p.Done = done_.load();
  p.Elapsed = now - start_;
  const double perPath =
      pathsTraced_ > 0
          ? static_cast<double>(hopsSeen_) / static_cast<double>(pathsTraced_)
          : hopGuess_;
  p.Left = ScheduleLeft(schedule_, p, now - batchStart_, perPath);
  status_(p);
}

void ProgressTracker::begin() {
  done_ = 0;
  batchStart_ = std::chrono::steady_clock::now();
  tick();
}

void StatusDisplay::show(const RunProgress& progress) {
  const int columns = columns_ ? columns_() : 0;
  if (columns <= 0) return;
  const auto now = std::chrono::steady_clock::now();
  if (shown_ && now - drawn_ < kTickEvery) return;
  // Never as wide as the terminal: a line that wrapped could not be drawn
  // over or erased in place.
  std::string line = "  " + StatusLine(progress);
  const auto room = static_cast<size_t>(columns - 1);
  if (line.size() > room) line.resize(room);
  out_ << "\r" << line << "\x1b[K";
  out_.flush();
  shown_ = true;
  drawn_ = now;
}

void StatusDisplay::clear() {
  if (!shown_) return;
  out_ << "\r\x1b[K";
  out_.flush();
  shown_ = false;
}

}  // namespace diag
