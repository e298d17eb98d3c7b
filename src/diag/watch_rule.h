// The watch's rule on evidence: one sequential test per stream of yes-or-no
// observations (an echo lost, a second with the whole line down, an echo
// slow), against the level the stream shows when all is quiet.
//
// Each observation adds its log-likelihood ratio, "trouble" against
// "quiet", to a running sum that never goes below zero (Page's cumulative
// sum): a lost echo adds ln(trouble / quiet), an answered one takes away
// ln((1 - quiet) / (1 - trouble)). Noise the line always has keeps the sum
// near zero; trouble makes it climb, and the stream is raised once it
// reaches the raise level. Two trouble levels can be tested side by side,
// a mild one for long spells and a sharp one for short, each with its own
// sum. Once raised, a second sum weighs "quiet" against the trouble seen,
// and the stream clears once that one reaches the clear level. A quiet
// line crosses the raise level about once in e^(raise - a) runs of
// evidence (a = one lost echo's weight), so the raise level sets the false
// alarms and the trouble levels the speed; docs/watch.md works out the
// figures and bench/watch_rule_bench.cc measures them.
//
// The quiet level is the stream's own: what it lost outside trouble, over
// the whole watch, starting from an assumed level that weighs as much as
// PriorWeight observations (the warm-up). A run of evidence that ends
// without raising was noise and is learned; one that raises was trouble
// and is not.
#ifndef DIAG_WATCH_RULE_H_
#define DIAG_WATCH_RULE_H_

#include <cstdint>

namespace diag {

// While raised, "quiet" is weighed against this share of the loss seen
// since the run of evidence began (never less than the trouble level): a
// stream raised by 10 % loss clears within minutes of its end, yet a lull
// in 3 % loss is not taken for its end.
inline constexpr double kClearShare = 0.5;

// The constants of one kind of stream (watch_moments.h names them).
struct WatchRule {
  double Floor = 0;        // the least quiet level assumed (a share)
  double Ceiling = 0;      // the most quiet level learned
  double Prior = 0;        // the quiet level assumed at the start
  double PriorWeight = 0;  // as many observations as that assumption weighs
  double Ratio = 0;        // trouble is Ratio times the quiet level...
  double SharpRatio = 0;   // ...or, sharper, this many times (0: none)...
  double MostTrouble = 0;  // ...and at most this share
  double Raise = 0;        // nats of evidence that raise the stream
  double Clear = 0;        // nats of evidence for quiet that clear it
};

class WatchEvidence {
 public:
  explicit WatchEvidence(const WatchRule& rule);

  enum class Step { kNone, kRaised, kCleared };
  // Observations over a span of seconds, weighed together: their order
  // within the span is not known (a batch's lost echoes are placed after
  // its answered ones).
  struct Block {
    int64_t FromS = 0;      // the first second observed
    int64_t FirstBadS = 0;  // the first and last seconds with a bad
    int64_t LastBadS = 0;   // observation (when there is one)
    int64_t Count = 0;
    int64_t Bad = 0;
  };
  // Blocks come in order; a span without observations need not be given.
  Step Observe(const Block& block);
  // |bad| of |count| observations made at |second|.
  Step Observe(int64_t second, int64_t count, int64_t bad) {
    return Observe(Block{second, second, second, count, bad});
  }

  // Forgets the evidence gathered so far, raised or not (a moment ended:
  // what the stream saw while it lasted belonged to it).
  void Reset();

  bool Raised() const { return raised_; }
  // Once raised: the first bad second of the run of evidence that raised
  // it, and past the latest second that kept it raised.
  int64_t StartS() const { return startS_; }
  int64_t LastBadS() const { return lastBadS_; }
  // The quiet level now, the (milder) trouble level tested for, the
  // evidence towards a raise (the larger of the two tests') and for quiet.
  double Quiet() const { return quiet_; }
  double Trouble() const { return levels_[0].Trouble; }
  double Sum() const;
  double ClearSum() const { return clearSum_; }

 private:
  // One trouble level tested for, with its sum and the run that built it.
  struct Level {
    double Trouble = 0;
    double LostWeight = 0, KeptWeight = 0;  // of one bad, one good
    double Raise = 0;
    double Sum = 0;
    int64_t StartS = 0, RunCount = 0, RunBad = 0;
  };
  void relearn();

  WatchRule rule_;
  double quiet_ = 0;
  Level levels_[2];
  int levelCount_ = 1;
  double quietCount_ = 0, quietBad_ = 0;  // learned
  int64_t pendingCount_ = 0, pendingBad_ = 0;
  int64_t relearnAt_ = 0;
  double clearSum_ = 0;
  bool raised_ = false;
  int64_t startS_ = 0, lastBadS_ = 0;
  int64_t runCount_ = 0, runBad_ = 0;
  int64_t troubleCount_ = 1, troubleBad_ = 0;  // the run up to LastBadS
};

}  // namespace diag

#endif  // DIAG_WATCH_RULE_H_
