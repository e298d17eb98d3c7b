/*
 * Collects echo results per target and decides when a bad moment begins and ends. AddEcho feeds
 * three stores: totals per minute, a ring of recent seconds, and a histogram of answer times from
 * which MedianMs reads. Judge looks only at the ring; Advance calls it to open or end the last
 * entry of moments_, and lastBadS_ carries the latest bad second between calls. Echoes must be
 * added before Advance runs for their second, or its verdict misses them. Close ends a moment
 * still open when the watch stops.
 */
#include "diag/watch_timeline.h"

#include <algorithm>
#include <bitset>
#include <cmath>

namespace diag {
namespace {

constexpr double kLowestMs = 0.01;
constexpr double kBinStep = 1.02;

// Each bin is 2 % wider than the one before, so precision is relative: 10 ms gives log(1000) /
// log(1.02) = 348.8, bin 348 before the cap. The negated comparison also sends NaN to bin 0.
size_t binOf(double ms, size_t bins) {
  if (!(ms > kLowestMs)) return 0;
  const double b = std::floor(std::log(ms / kLowestMs) / std::log(kBinStep));
  return std::min(static_cast<size_t>(b), bins - 1);
}

// Both limits must be met. The share alone would not do: it holds even for 0 lost of 0 sent.
bool tooMany(int64_t lost, int64_t sent) {
  return lost >= kBadLostEchoes && lost * 100 >= kBadLossPct * sent;
}

double pct(int64_t part, int64_t whole) {
  return whole > 0
             ? 100.0 * static_cast<double>(part) / static_cast<double>(whole)
             : 0;
}

}  // namespace

double WatchMinute::LossPct() const { return pct(Lost, Sent); }

double WatchMinute::AvgMs() const {
  const int64_t answered = Sent - Lost;
  return answered > 0 ? SumMs / static_cast<double>(answered) : 0;
}

std::string BadReasonCode(BadReason reason) {
  switch (reason) {
    case BadReason::kControlLoss:
      return "CONTROL_LOSS";
    case BadReason::kLoss:
      return "LOSS";
    case BadReason::kSlow:
      return "SLOW";
  }
  return "";
}

// The other members take their size from control_, so it must stay declared before them. A first
// second of -1 means no echo yet, since 0 is a valid second.
WatchTimeline::WatchTimeline(std::vector<bool> control)
    : control_(std::move(control)),
      minutes_(control_.size()),
      window_(control_.size()),
      rtts_(control_.size(), Histogram{}),
      answered_(control_.size(), 0),
      firstSecond_(control_.size(), -1) {}

void WatchTimeline::AddEcho(size_t target, int64_t second,
                            std::optional<double> rttMs) {
  if (target >= control_.size() || second < 0) return;
  if (firstSecond_[target] < 0) firstSecond_[target] = second;

  const auto minute = static_cast<size_t>(second / 60);
  std::vector<WatchMinute>& minutes = minutes_[target];
  // Skipped minutes are filled with empty entries: a first echo at second 125 goes to minute 2 and
  // leaves 0 and 1 empty.
  if (minutes.size() <= minute) minutes.resize(minute + 1);
  WatchMinute& m = minutes[minute];
  ++m.Sent;
  if (!rttMs) {
    ++m.Lost;
  } else {
    m.SumMs += *rttMs;
    m.MaxMs = std::max(m.MaxMs, *rttMs);
  }

  // Slow against the median before this echo: a slow spell must not
  // raise the bar it is measured by before it has been counted.
  bool slow = false;
  if (rttMs && *rttMs >= kSlowMs &&
      second - firstSecond_[target] >= kSlowWarmUpS && answered_[target] > 0) {
    slow = *rttMs >= kSlowFactor * MedianMs(target);
  }
  if (rttMs) {
    ++rtts_[target][binOf(*rttMs, kBins)];
    ++answered_[target];
  }

  // A second shares its slot with those a whole number of windows away, so the slot is cleared
  // when a newer second claims it.
  Second& s = window_[target][static_cast<size_t>(second % kWatchWindowS)];
  if (s.At > second) return;  // older than the window: the minute has it
  if (s.At != second) s = Second{second};
  ++s.Sent;
  if (!rttMs) ++s.Lost;
  if (slow) ++s.Slow;
}

WatchTimeline::Second WatchTimeline::windowOf(size_t target,
                                              int64_t now) const {
  Second sum;
  for (const Second& s : window_[target]) {
    // Slots are cleared only on reuse, so after a pause they still hold old seconds, and the time
    // test keeps those out.
    if (s.At > now - kWatchWindowS && s.At <= now) {
      sum.Sent += s.Sent;
      sum.Lost += s.Lost;
      sum.Slow += s.Slow;
    }
  }
  return sum;
}

WindowVerdict WatchTimeline::Judge(int64_t now) const {
  WindowVerdict v;
  int64_t controlSent = 0, controlLost = 0;
  for (size_t t = 0; t < control_.size(); ++t) {
    if (!control_[t]) continue;
    const Second w = windowOf(t, now);
    controlSent += w.Sent;
    controlLost += w.Lost;
  }
  // The control group first: when even it loses, the trouble is close to
  // this machine, whatever the datacenter addresses show.
  if (tooMany(controlLost, controlSent)) {
    v.Bad = true;
    v.Reason = BadReason::kControlLoss;
    v.Lost = controlLost;
    v.Sent = controlSent;
    v.LossPct = pct(controlLost, controlSent);
    return v;
  }
  // Slowness is kept aside because loss on any target outranks it. Within each kind the worst
  // target wins, and the strict comparisons leave a tie with the lower index.
  WindowVerdict slow;
  for (size_t t = 0; t < control_.size(); ++t) {
    if (control_[t]) continue;
    const Second w = windowOf(t, now);
    const double loss = pct(w.Lost, w.Sent);
    if (tooMany(w.Lost, w.Sent) && (!v.Bad || loss > v.LossPct)) {
      v = {true, BadReason::kLoss, t, loss, w.Lost, w.Sent, w.Slow};
    }
    if (w.Slow >= kBadSlowEchoes && (!slow.Bad || w.Slow > slow.SlowEchoes)) {
      slow = {true, BadReason::kSlow, t, loss, w.Lost, w.Sent, w.Slow};
    }
  }
  return v.Bad ? v : slow;
}

// Finds the first and last second in the window with a lost or slow echo, among the targets that
// counts accepts. One such echo is enough, even where Judge sees nothing bad.
std::optional<std::pair<int64_t, int64_t>> WatchTimeline::badSpan(
    int64_t now, const std::function<bool(size_t)>& counts) const {
  std::optional<std::pair<int64_t, int64_t>> span;
  for (size_t t = 0; t < window_.size(); ++t) {
    if (!counts(t)) continue;
    for (const Second& s : window_[t]) {
      if (s.At <= now - kWatchWindowS || s.At > now) continue;
      if (s.Lost == 0 && s.Slow == 0) continue;
      if (!span) {
        span = std::make_pair(s.At, s.At);
      } else {
        span->first = std::min(span->first, s.At);
        span->second = std::max(span->second, s.At);
      }
    }
  }
  return span;
}

// A second counts once however many targets were heard in it. The window is as long as the bitset,
// so two of its seconds cannot share a bit.
int64_t WatchTimeline::watchedSeconds(int64_t now) const {
  std::bitset<kWatchWindowS> seen;
  for (const auto& seconds : window_) {
    for (const Second& s : seconds) {
      if (s.At > now - kWatchWindowS && s.At <= now && s.Sent > 0) {
        seen.set(static_cast<size_t>(s.At % kWatchWindowS));
      }
    }
  }
  return static_cast<int64_t>(seen.count());
}

WatchTimeline::Change WatchTimeline::Advance(int64_t now) {
  const WindowVerdict v = Judge(now);
  const bool lasting = !moments_.empty() && !moments_.back().EndS;
  const auto span = badSpan(now, [](size_t) { return true; });
  if (!lasting) {
    if (!v.Bad) return Change::kNone;
    BadMoment m;
    // The start is moved back to the first bad second in the window, because the verdict turns bad
    // only after enough echoes have gone wrong.
    m.StartS = span ? span->first : now;
    m.NoticedS = now;
    m.Verdict = v;
    lastBadS_ = span ? span->second : now;
    moments_.push_back(m);
    return Change::kBegan;
  }
  if (v.Bad) {
    if (span) lastBadS_ = std::max(lastBadS_, span->second);
    return Change::kNone;
  }
  const WindowVerdict& first = moments_.back().Verdict;
  // Once the verdict is good, only the targets that the moment began with can prolong it. A stray
  // loss elsewhere does not keep it open.
  const auto own = badSpan(now, [&](size_t t) {
    return first.Reason == BadReason::kControlLoss ? control_[t]
                                                   : t == first.Target;
  });
  if (own) lastBadS_ = std::max(lastBadS_, own->second);
  // Good again only over a whole window past the last bad echo, and one
  // that was watched: a pause (a capture, a ping restarting) proves
  // nothing.
  if (now - kWatchWindowS >= lastBadS_ &&
      watchedSeconds(now) * 3 >= kWatchWindowS * 2) {
    // The end is exclusive and lies in the past: if the last bad second was 100, the moment ends
    // at 101, though this is known only a full window later.
    moments_.back().EndS = lastBadS_ + 1;
    return Change::kEnded;
  }
  return Change::kNone;
}

void WatchTimeline::Close(int64_t now) {
  // The watch is over, so no good window is required. The maximum keeps the end from falling
  // before the start.
  if (!moments_.empty() && !moments_.back().EndS) {
    moments_.back().EndS = std::max(now, moments_.back().StartS);
  }
}

int64_t WatchTimeline::MinuteCount() const {
  size_t n = 0;
  for (const auto& m : minutes_) n = std::max(n, m.size());
  return static_cast<int64_t>(n);
}

double WatchTimeline::MedianMs(size_t target) const {
  const uint64_t n = answered_[target];
  if (n == 0) return 0;
  uint64_t seen = 0;
  for (size_t b = 0; b < kBins; ++b) {
    seen += rtts_[target][b];
    // Stops at the bin holding the middle answer, the third of 5 or the second of 4, and returns
    // that bin's geometric middle: bin 348 gives about 9.93 ms.
    if (seen * 2 >= n) {
      return kLowestMs * std::pow(kBinStep, static_cast<double>(b) + 0.5);
    }
  }
  return 0;
}

}  // namespace diag
