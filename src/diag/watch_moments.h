// The watch's moment detector: the rule on evidence (watch_rule.h) over
// every stream the watch weighs, and the bad moments, each with its own
// figures. Per second over the last hour it keeps what each target saw,
// and per target a histogram of its round trips for its median; nothing
// per echo, so its memory does not grow with the echoes.
//
// The streams, each weighed every second:
//   the line          a second in which every control address lost all its
//                     echoes: the whole line was down, whatever else shows;
//   the control group its three addresses' echoes together;
//   each site         its datacenter addresses' echoes together (trouble on
//                     the path to a site shows on all of them at once);
//   each address      its own echoes;
//   each address's    its answered echoes, slow or not.
//     round trips
// A second with the whole line down counts for the line alone: it says
// nothing of the paths beyond it.
#ifndef DIAG_WATCH_MOMENTS_H_
#define DIAG_WATCH_MOMENTS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diag/report.h"
#include "diag/watch_rule.h"

namespace diag {

// Echoes lost by an address, a site or the control group. The quiet level
// starts at 1 % (a watch started on a 1 % line must not cry wolf in its
// first hour), weighing half an hour of one echo a second, and is learned
// between 0.5 % and 2 %: a line that loses more all the time is not quiet.
// Two trouble levels are tested at once: five times quiet (2.5 % on an
// ordinary line, just under the mildest trouble to catch, 3 % for an hour)
// and twenty times (10 %: sharp trouble, caught within a minute). A lost
// echo weighs ln 5 = 1.6 or ln 20 = 3.0 nats; an answered one takes 0.02
// or 0.16 away. Raised at 14 nats by the milder level, at 14 + ln 4 = 15.4
// by the sharper one, so that both cross as seldom on a quiet line: once
// in e^(14 - 1.6) = 240 000 runs of evidence each, while an ordinary line
// starts some 45 000 runs a week over the nine streams of loss (about one
// false moment in three weeks by this count; docs/watch.md has what the
// benchmark measures). Cleared at 10 nats for quiet, weighed against half
// the loss seen (kClearShare): a site clears about a minute after 10 %
// loss ends, an address in about four, and a lull in 3 % loss ends the
// moment less than once in a hundred hours.
inline constexpr WatchRule kLossRule{.Floor = 0.005,
                                     .Ceiling = 0.02,
                                     .Prior = 0.01,
                                     .PriorWeight = 1800,
                                     .Ratio = 5,
                                     .SharpRatio = 20,
                                     .MostTrouble = 0.5,
                                     .Raise = 14,
                                     .Clear = 10};
// Seconds with the whole line down. A hiccup of 1 to 3 s (Wi-Fi, a busy
// uplink) is ordinary: the quiet level is learned from 0.5 % of the
// seconds up. Trouble is the line down 80 % of the time: a down second
// weighs ln(0.8 / 0.005) = 5.1 nats and an up one takes 1.6 away, so 8
// down seconds in a row raise at 38 (an outage is noticed within three
// batches), while hiccups, even three close together, lose too much
// between them to get there. Cleared after 5 seconds up.
inline constexpr WatchRule kLineRule{.Floor = 0.005,
                                     .Ceiling = 0.02,
                                     .Prior = 0.005,
                                     .PriorWeight = 1800,
                                     .Ratio = 160,
                                     .MostTrouble = 0.8,
                                     .Raise = 38,
                                     .Clear = 8};
// Slow echoes of an address (answered in at least kSlowMs and kSlowFactor
// times its median so far). A spike to twice the usual round trip on one
// echo in fifty is ordinary (a busy router, Wi-Fi power saving): the quiet
// level starts at 2 %, learned between 1 % and 5 %; trouble is five times
// that. A slow echo weighs ln 5 = 1.6 nats: a slowdown that makes every
// echo slow raises at the ninth (14 nats).
inline constexpr WatchRule kSlowRule{.Floor = 0.01,
                                     .Ceiling = 0.05,
                                     .Prior = 0.02,
                                     .PriorWeight = 1800,
                                     .Ratio = 5,
                                     .MostTrouble = 0.5,
                                     .Raise = 14,
                                     .Clear = 8};

// An echo is slow at kSlowMs or more and kSlowFactor times its address's
// median so far, once the address has been watched for kSlowWarmUpS.
inline constexpr double kSlowMs = 50;
inline constexpr double kSlowFactor = 1.5;
inline constexpr int64_t kSlowWarmUpS = 120;
// A moment names its worst spell of this length.
inline constexpr int64_t kWorstSpanS = 30;
// How far back each second is kept: a moment's start can be found that far
// back, and its figures counted from there.
inline constexpr int64_t kHistoryS = 3600;

// Echoes over a span: sent, lost, slow, and the slowest answer.
struct EchoCount {
  int64_t Sent = 0;
  int64_t Lost = 0;
  int64_t Slow = 0;
  double MaxMs = 0;

  double LossPct() const;
  void Add(const EchoCount& other);
};

// What one address (or the control group, together) did over a moment.
struct MomentPart {
  std::optional<size_t> Target;  // none: the control group together
  EchoCount Echoes;
  // The kWorstSpanS seconds with the most lost, and where they began.
  EchoCount Worst;
  int64_t WorstStartS = 0;
};

// What set a moment off: the stream that first raised, and what it saw
// from the moment's start up to then.
struct MomentTrigger {
  BadReason Reason = BadReason::kLoss;
  std::optional<size_t> Target;  // kLoss, kSlow
  std::string Site;              // kSiteLoss
  EchoCount Echoes;
  int64_t SpanS = 0;
};

// A bad moment, in seconds since the watch began. While it lasts, EndS is
// none and the parts hold what was seen so far.
struct BadMoment {
  int64_t StartS = 0;    // where the run of evidence that raised it began
  int64_t NoticedS = 0;  // when the rule first held
  // Past the last second that kept it bad, never before it was noticed.
  std::optional<int64_t> EndS;
  bool CutByEnd = false;  // the watch ended while it lasted
  // Where it was bad when the watch stopped pinging (for its full test, or
  // a clock that jumped) and the pings saw the line clean again after
  // that, its end is not known: it was bad at least until here (never
  // before it was noticed), and EndS is where the pings saw it clean.
  std::optional<int64_t> BadUntilS;
  MomentTrigger Trigger;
  // The control group first (when it took part), then the addresses in
  // the targets' order.
  std::vector<MomentPart> Parts;
  // The full test taken for it (an index into the watch's captures), if
  // any, and why none was when none was.
  std::optional<size_t> Capture;
  std::optional<CaptureSkipped> NoCapture;
};

class MomentDetector {
 public:
  // |sites| names, per target, its group: "control" for the control
  // group, otherwise the datacenter site it belongs to.
  explicit MomentDetector(std::vector<std::string> sites);

  // One echo sent at |second| (since the watch began): its round trip, or
  // none when it was lost. An echo of a second already weighed (Advance)
  // counts towards its target's median only.
  void AddEcho(size_t target, int64_t second, std::optional<double> rttMs);

  // Weighs the seconds before |now| not weighed yet, together (the watch
  // calls it after each batch, whose echoes' order is not known), and says
  // whether a moment began or ended (the moment is Moments()[Moment]); call
  // it again until it says kNone. Every echo of a second weighed must be
  // in.
  enum class Change { kNone, kBegan, kEnded };
  struct MomentChange {
    Change Kind = Change::kNone;
    size_t Moment = 0;
  };
  MomentChange Advance(int64_t now);

  // The seconds from |fromS| to |toS| (excluded) were not watched: the
  // watch did not ping while a full test ran, or threw a batch away. A
  // moment that was bad when they began cannot end within them: it lasts
  // until the pings see the line clean after them. Call it before the
  // seconds after them are weighed.
  void NotWatched(int64_t fromS, int64_t toS);
  // The spans not watched, in order, each [from, to).
  const std::vector<std::pair<int64_t, int64_t>>& NotWatchedSpans() const {
    return notWatched_;
  }

  // Ends the moment that still lasts at |now| (the end of the watch).
  void Close(int64_t now);

  size_t Targets() const { return sites_.size(); }
  bool Control(size_t target) const { return control_[target]; }
  const std::string& Site(size_t target) const { return sites_[target]; }
  std::vector<BadMoment>& Moments() { return moments_; }
  const std::vector<BadMoment>& Moments() const { return moments_; }
  // The median round trip of |target| so far (within about 1 %); 0 before
  // any answer.
  double MedianMs(size_t target) const;

  // The streams' tests, for the benchmark and the tests: the line, the
  // control group, each site (in order of first appearance), each address
  // (by target), each address's round trips (by target).
  const WatchEvidence& Line() const { return line_; }
  const WatchEvidence& ControlGroup() const { return controlGroup_; }
  const WatchEvidence& SiteEvidence(const std::string& site) const;
  const WatchEvidence& Address(size_t target) const { return address_[target]; }
  const WatchEvidence& Slow(size_t target) const { return slow_[target]; }

 private:
  struct Second {
    int32_t At = -1;
    uint8_t Sent = 0;
    uint8_t Lost = 0;
    uint8_t Slow = 0;
    uint8_t Judged = 0;  // answered echoes weighed for slowness
    float MaxMs = 0;
  };
  // What a moment counts while it lasts, per target and, in the last slot,
  // for the control group together.
  struct Tally {
    std::vector<EchoCount> Echoes, Worst;
    std::vector<int64_t> WorstEnd;
    explicit Tally(size_t slots = 0)
        : Echoes(slots), Worst(slots), WorstEnd(slots, -1) {}
    void Add(const Tally& other);
  };
  // One stream: which, and of what (the target, or the site's number).
  enum class Stream { kLine, kControl, kSite, kAddress, kSlow };
  struct Raised {
    Stream Kind;
    size_t Index;
  };
  static constexpr size_t kBins = 800;
  using Histogram = std::array<uint32_t, kBins>;

  const Second* secondOf(size_t target, int64_t second) const;
  // Counts |second| into |tally|, with the worst spell ending there.
  void count(Tally& tally, int64_t second) const;
  const WatchEvidence& evidence(const Raised& r) const;
  void weigh(int64_t from, int64_t now);
  void raise(const Raised& r, int64_t now);
  void endMoment();
  void syncParts(const Tally& tally);
  // The span not watched that began while moment |m| was still bad (at its
  // last bad second, or when it was noticed) and that came after its last
  // bad second; none when the pings saw how it ended.
  const std::pair<int64_t, int64_t>* pauseWhileBad(const BadMoment& m) const;

  std::vector<std::string> sites_;
  std::vector<bool> control_;
  std::vector<std::string> siteNames_;
  std::vector<size_t> siteOf_;  // per target; siteNames_.size() for control
  std::vector<std::pair<int64_t, int64_t>> notWatched_;
  std::vector<std::vector<Second>> history_;
  std::vector<Histogram> rtts_;
  std::vector<uint64_t> answered_;
  std::vector<double> median_;  // as of medianAt_ answers
  std::vector<uint64_t> medianAt_;
  std::vector<int64_t> firstSecond_;
  std::vector<BadMoment> moments_;

  WatchEvidence line_, controlGroup_;
  std::vector<WatchEvidence> site_, address_, slow_;
  int64_t weighed_ = 0;  // every second before this one has been
  std::vector<MomentChange> changes_;

  // The moment that lasts: its streams, what it counted up to its latest
  // bad second (EndS so far) and after it.
  bool open_ = false;
  std::vector<Raised> raised_;
  int64_t lastBadS_ = 0;
  Tally committed_, tail_;
};

}  // namespace diag

#endif  // DIAG_WATCH_MOMENTS_H_
