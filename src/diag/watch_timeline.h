// The watch's bookkeeping: per target, per minute, the echoes sent and lost
// and their round trips; over the last 30 s, whether the moment is bad; and
// the bad moments, each with its start, end and reason. Nothing is kept per
// echo beyond the current window, so the memory a watch takes grows with
// its minutes, never with its echoes.
#ifndef DIAG_WATCH_TIMELINE_H_
#define DIAG_WATCH_TIMELINE_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace diag {

// The span the bad-moment rule looks back over, in seconds.
inline constexpr int64_t kWatchWindowS = 30;
// A bad moment: at least this share of the window's echoes lost (percent),
// and at least kBadLostEchoes of them.
inline constexpr int64_t kBadLossPct = 10;
inline constexpr int64_t kBadLostEchoes = 3;
// Or at least kBadSlowEchoes echoes of one datacenter address slow: at
// least kSlowMs and kSlowFactor times its median so far, once it has been
// watched for kSlowWarmUpS.
inline constexpr int64_t kBadSlowEchoes = 10;
inline constexpr double kSlowMs = 50;
inline constexpr double kSlowFactor = 1.5;
inline constexpr int64_t kSlowWarmUpS = 120;

// One target's echoes within one minute of the watch. A minute with no echo
// sent was not watched.
struct WatchMinute {
  int64_t Sent = 0;
  int64_t Lost = 0;
  double SumMs = 0;  // of the answered echoes
  double MaxMs = 0;

  bool Watched() const { return Sent > 0; }
  double LossPct() const;
  // The mean round trip of the answered echoes; 0 without any.
  double AvgMs() const;
};

// Why a moment is bad, as a code; the words are chosen where it is shown.
enum class BadReason {
  kControlLoss,  // the control group together lost too many echoes
  kLoss,         // one datacenter address lost too many echoes
  kSlow,         // one datacenter address answered too many echoes slowly
};
std::string BadReasonCode(BadReason reason);  // "CONTROL_LOSS", "LOSS", "SLOW"

// What the rule found over one window.
struct WindowVerdict {
  bool Bad = false;
  BadReason Reason = BadReason::kLoss;
  size_t Target = 0;  // the datacenter address, for kLoss and kSlow
  double LossPct = 0;
  int64_t Lost = 0;
  int64_t Sent = 0;
  int64_t SlowEchoes = 0;
};

// A bad moment, in seconds since the watch began. While it lasts, End is
// none.
struct BadMoment {
  int64_t StartS = 0;    // the first bad echo of the window that showed it
  int64_t NoticedS = 0;  // when the rule first held
  std::optional<int64_t> EndS;  // past the last bad echo
  WindowVerdict Verdict;        // what the rule found when it first held
  // The capture taken for it (an index into the watch's captures), if any,
  // and why none was when none was.
  std::optional<size_t> Capture;
  std::string NoCapture;  // "COOLDOWN", "LIMIT", "FAILED"; empty otherwise
};

class WatchTimeline {
 public:
  // |control| tells, per target, whether it belongs to the control group;
  // the others are datacenter addresses.
  explicit WatchTimeline(std::vector<bool> control);

  // One echo sent at |second| (since the watch began, not before the
  // latest window): its round trip, or none when it was lost.
  void AddEcho(size_t target, int64_t second, std::optional<double> rttMs);

  // The rule over the window that ends with |now| (the seconds now-29 to
  // now).
  WindowVerdict Judge(int64_t now) const;

  // Judges the window ending at |now| and moves the bad moments on: one
  // begins when the rule holds, and the one that lasts ends once a whole
  // window after its last bad echo, mostly watched, is good again. While
  // it lasts, a lost or slow echo of what set it off (the address, or the
  // control group) is one of its bad echoes even when the window holds too
  // few to meet the rule: after a pause, the moment goes on as long as its
  // trouble does.
  enum class Change { kNone, kBegan, kEnded };
  Change Advance(int64_t now);

  // Ends the moment that still lasts at |now| (the end of the watch).
  void Close(int64_t now);

  size_t Targets() const { return control_.size(); }
  bool Control(size_t target) const { return control_[target]; }
  const std::vector<WatchMinute>& Minutes(size_t target) const {
    return minutes_[target];
  }
  // The minutes the watch has seen so far, watched or not.
  int64_t MinuteCount() const;
  std::vector<BadMoment>& Moments() { return moments_; }
  const std::vector<BadMoment>& Moments() const { return moments_; }
  // The median round trip of |target| so far (within about 1 %); 0 before
  // any answer.
  double MedianMs(size_t target) const;

 private:
  struct Second {
    int64_t At = -1;
    int32_t Sent = 0;
    int32_t Lost = 0;
    int32_t Slow = 0;
  };
  // Round trips from 0.01 ms up in steps of 2 %: the median within 1 %,
  // in a fixed few kilobytes whatever the watch's length.
  static constexpr size_t kBins = 800;
  using Histogram = std::array<uint32_t, kBins>;

  // The counts of |target| within the window ending at |now|.
  Second windowOf(size_t target, int64_t now) const;
  // The first and last second of the window ending at |now| that holds a
  // lost or slow echo of a target |counts|; none when there is none.
  std::optional<std::pair<int64_t, int64_t>> badSpan(
      int64_t now, const std::function<bool(size_t)>& counts) const;
  int64_t watchedSeconds(int64_t now) const;

  std::vector<bool> control_;
  std::vector<std::vector<WatchMinute>> minutes_;
  std::vector<std::array<Second, kWatchWindowS>> window_;
  std::vector<Histogram> rtts_;
  std::vector<uint64_t> answered_;
  std::vector<int64_t> firstSecond_;
  std::vector<BadMoment> moments_;
  int64_t lastBadS_ = 0;
};

}  // namespace diag

#endif  // DIAG_WATCH_TIMELINE_H_
