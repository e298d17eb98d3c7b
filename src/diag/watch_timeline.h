// The watch's bookkeeping: per target, per minute (and, for a watch short
// enough, per bin of a few seconds), the echoes sent and lost and their
// round trips; and the bad moments those echoes make, found by the moment
// detector (watch_moments.h). Nothing is kept per echo, so the memory a
// watch takes grows with its minutes, never with its echoes.
#ifndef DIAG_WATCH_TIMELINE_H_
#define DIAG_WATCH_TIMELINE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diag/watch_moments.h"

namespace diag {

// Beside its minutes, a watch short enough keeps bins of a few seconds, so
// that its picture shows what a minute would blur: the finest of 5, 10, 15
// and 30 s that keeps a watch of |plannedS| within kMostFineBins of them;
// 60 (minutes only) for a longer watch. 5 s is a batch of echoes, whose
// order within it is not known: nothing finer is.
inline constexpr int64_t kMostFineBins = 480;
int64_t FineBinSeconds(int64_t plannedS);

// One target's echoes within one minute of the watch. A minute with no echo
// sent was not watched.
struct WatchMinute {
  int64_t Sent = 0;
  int64_t Lost = 0;
  double MedianMs = 0;  // of the answered echoes; 0 without any
  double MaxMs = 0;

  bool Watched() const { return Sent > 0; }
  double LossPct() const;
};

class WatchTimeline {
 public:
  // |sites| names, per target, its group: "control" for the control
  // group, otherwise the datacenter site it belongs to. |binS| below 60
  // keeps bins of that many seconds beside the minutes (FineBinSeconds).
  explicit WatchTimeline(std::vector<std::string> sites, int64_t binS = 60);

  // One echo sent at |second| (since the watch began): its round trip, or
  // none when it was lost. Seconds already weighed (Advance) count in the
  // minutes only.
  void AddEcho(size_t target, int64_t second, std::optional<double> rttMs);

  // The moments, as the detector tells them (MomentDetector).
  using Change = MomentDetector::Change;
  using MomentChange = MomentDetector::MomentChange;
  MomentChange Advance(int64_t now) { return moments_.Advance(now); }
  void NotWatched(int64_t fromS, int64_t toS) {
    moments_.NotWatched(fromS, toS);
  }
  const std::vector<std::pair<int64_t, int64_t>>& NotWatchedSpans() const {
    return moments_.NotWatchedSpans();
  }
  void Close(int64_t now) { moments_.Close(now); }
  std::vector<BadMoment>& Moments() { return moments_.Moments(); }
  const std::vector<BadMoment>& Moments() const { return moments_.Moments(); }

  size_t Targets() const { return minutes_.size(); }
  const std::vector<WatchMinute>& Minutes(size_t target) const {
    return minutes_[target].Spans;
  }
  // The bins of BinS seconds of |target| (none for a bin of 60 s).
  int64_t BinS() const { return binS_; }
  const std::vector<WatchMinute>& Bins(size_t target) const;
  // The minutes the watch has seen so far, watched or not.
  int64_t MinuteCount() const;

 private:
  // One target's echoes in spans of |Width| seconds, with the answers of
  // the latest span kept sorted for its median.
  struct Spanned {
    int64_t Width = 60;
    std::vector<WatchMinute> Spans;
    std::vector<double> Rtts;
    int64_t RttSpan = -1;
    void Add(int64_t second, std::optional<double> rttMs);
  };

  int64_t binS_;
  std::vector<Spanned> minutes_, bins_;
  MomentDetector moments_;  // last: it takes the sites the others counted
};

}  // namespace diag

#endif  // DIAG_WATCH_TIMELINE_H_
