/*
 * Adds echoes up per target in spans of fixed width. AddEcho feeds each one to the minutes, to the
 * finer bins if they are kept, and to the moment detector. Minutes and bins use the same counter,
 * Spanned, and differ only in width.
 */
#include "diag/watch_timeline.h"

#include <algorithm>

namespace diag {

double WatchMinute::LossPct() const {
  // Counted as any span's echoes are.
  return EchoCount{Sent, Lost}.LossPct();
}

int64_t FineBinSeconds(int64_t plannedS) {
  for (const int64_t b : {5, 10, 15, 30}) {
    // Rounds the number of bins up: 2401 s needs 481 bins of 5 s, one too many, so 10 s is taken.
    if ((plannedS + b - 1) / b <= kMostFineBins) return b;
  }
  return 60;
}

void WatchTimeline::Spanned::Add(int64_t second, std::optional<double> rttMs) {
  const auto at = static_cast<size_t>(second / Width);
  // Spans skipped over stay at zero sent, which reads as not watched: after minute 1, second 302
  // lands in minute 5 and leaves 2 to 4 empty.
  if (Spans.size() <= at) Spans.resize(at + 1);
  WatchMinute& m = Spans[at];
  ++m.Sent;
  if (!rttMs) {
    ++m.Lost;
    return;
  }
  m.MaxMs = std::max(m.MaxMs, *rttMs);
  // The span's median from its own answers, kept sorted: at most a span's
  // worth of them at a time.
  if (RttSpan != static_cast<int64_t>(at)) {
    Rtts.clear();
    RttSpan = static_cast<int64_t>(at);
  }
  Rtts.insert(std::upper_bound(Rtts.begin(), Rtts.end(), *rttMs), *rttMs);
  const size_t n = Rtts.size();
  m.MedianMs = n % 2 ? Rtts[n / 2] : (Rtts[n / 2 - 1] + Rtts[n / 2]) / 2;
}

// bins_ stays empty unless binS is from 1 to 59, and AddEcho and Bins go by that emptiness.
WatchTimeline::WatchTimeline(std::vector<std::string> sites, int64_t binS)
    : binS_(binS),
      minutes_(sites.size(), Spanned{60, {}, {}, -1}),
      bins_(binS < 60 && binS > 0 ? sites.size() : 0,
            Spanned{binS, {}, {}, -1}),
      moments_(std::move(sites)) {}

void WatchTimeline::AddEcho(size_t target, int64_t second,
                            std::optional<double> rttMs) {
  if (target >= minutes_.size() || second < 0) return;
  minutes_[target].Add(second, rttMs);
  if (!bins_.empty()) bins_[target].Add(second, rttMs);
  moments_.AddEcho(target, second, rttMs);
}

const std::vector<WatchMinute>& WatchTimeline::Bins(size_t target) const {
  static const std::vector<WatchMinute> kNone;
  return bins_.empty() ? kNone : bins_[target].Spans;
}

int64_t WatchTimeline::MinuteCount() const {
  size_t n = 0;
  for (const Spanned& m : minutes_) n = std::max(n, m.Spans.size());
  return static_cast<int64_t>(n);
}

}  // namespace diag
