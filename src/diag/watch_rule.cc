#include "diag/watch_rule.h"

#include <algorithm>
#include <cmath>

namespace diag {
namespace {

// The quiet level is worked out again at most once a minute: it moves
// slowly, and the logarithms are the rule's only real cost.
constexpr int64_t kRelearnEveryS = 60;

}  // namespace

WatchEvidence::WatchEvidence(const WatchRule& rule)
    : rule_(rule), levelCount_(rule.SharpRatio > 0 ? 2 : 1) {
  relearn();
}

void WatchEvidence::relearn() {
  const double level = (quietBad_ + rule_.Prior * rule_.PriorWeight) /
                       (quietCount_ + rule_.PriorWeight);
  quiet_ = std::clamp(level, rule_.Floor, rule_.Ceiling);
  const double ratios[2] = {rule_.Ratio, rule_.SharpRatio};
  for (int i = 0; i < levelCount_; ++i) {
    Level& l = levels_[i];
    l.Trouble = std::min(ratios[i] * quiet_, rule_.MostTrouble);
    l.LostWeight = std::log(l.Trouble / quiet_);
    l.KeptWeight = std::log((1 - quiet_) / (1 - l.Trouble));
    // A quiet line's run crosses a level about once in e^(raise - lost
    // weight) runs: the sharper level raises that much later, so that
    // both cry wolf as seldom.
    l.Raise = rule_.Raise + std::log(ratios[i] / rule_.Ratio);
  }
}

double WatchEvidence::Sum() const {
  double most = 0;
  for (int i = 0; i < levelCount_; ++i) most = std::max(most, levels_[i].Sum);
  return most;
}

WatchEvidence::Step WatchEvidence::Observe(const Block& b) {
  const int64_t count = b.Count;
  if (count <= 0) return Step::kNone;
  const int64_t bad = std::clamp<int64_t>(b.Bad, 0, count);
  const int64_t good = count - bad;

  if (raised_) {
    runCount_ += count;
    runBad_ += bad;
    // The loss seen up to the latest bad second: the quiet seconds since
    // then are what is being weighed, not part of the trouble.
    const double seen =
        static_cast<double>(troubleBad_) / static_cast<double>(troubleCount_);
    const double against = std::min(
        std::max(levels_[0].Trouble, kClearShare * seen), rule_.MostTrouble);
    clearSum_ = std::max(
        0.0,
        clearSum_ +
            static_cast<double>(good) * std::log((1 - quiet_) / (1 - against)) +
            static_cast<double>(bad) * std::log(quiet_ / against));
    if (clearSum_ <= 0) {
      lastBadS_ = b.LastBadS + 1;
      troubleCount_ = runCount_;
      troubleBad_ = runBad_;
    }
    if (clearSum_ < rule_.Clear) return Step::kNone;
    Reset();
    return Step::kCleared;
  }

  bool building = false;
  for (int i = 0; i < levelCount_; ++i) {
    Level& l = levels_[i];
    const double before = l.Sum;
    l.Sum = std::max(0.0, l.Sum + static_cast<double>(bad) * l.LostWeight -
                              static_cast<double>(good) * l.KeptWeight);
    if (before <= 0 && l.Sum > 0) {
      l.StartS = b.FirstBadS;
      l.RunCount = l.RunBad = 0;
    }
    if (l.Sum > 0 || before > 0) {
      l.RunCount += count;
      l.RunBad += bad;
    }
    building = building || l.Sum > 0;
    if (l.Sum >= l.Raise && !raised_) {
      // The run that raised is trouble, not the line's own noise.
      raised_ = true;
      startS_ = l.StartS;
      runCount_ = troubleCount_ = l.RunCount;
      runBad_ = troubleBad_ = l.RunBad;
    }
  }
  if (raised_) {
    clearSum_ = 0;
    lastBadS_ = b.LastBadS + 1;
    pendingCount_ = pendingBad_ = 0;
    for (Level& l : levels_) l.Sum = 0;
    return Step::kRaised;
  }
  if (building) {
    pendingCount_ += count;
    pendingBad_ += bad;
    return Step::kNone;
  }
  // Back at zero: the run was noise, and the line's own.
  quietCount_ += static_cast<double>(pendingCount_ + count);
  quietBad_ += static_cast<double>(pendingBad_ + bad);
  pendingCount_ = pendingBad_ = 0;
  if (b.FromS >= relearnAt_) {
    relearn();
    relearnAt_ = b.FromS + kRelearnEveryS;
  }
  return Step::kNone;
}

void WatchEvidence::Reset() {
  for (Level& l : levels_) l.Sum = 0;
  clearSum_ = 0;
  raised_ = false;
  pendingCount_ = pendingBad_ = 0;
  runCount_ = runBad_ = 0;
}

}  // namespace diag
