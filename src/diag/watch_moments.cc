/*
 * Turns single echoes into bad moments. AddEcho files each echo under its target's second in a
 * ring of one hour; Advance gathers the seconds not yet weighed into one block per stream, and the
 * streams' evidence decides whether a moment opens, gains a stream or ends. A moment's figures are
 * counted from the ring and split into a committed part and a tail, which a moment that ends by
 * itself leaves out. A second's echoes must be added before Advance passes it, and Close comes
 * last.
 */
#include "diag/watch_moments.h"

#include <algorithm>
#include <cmath>

namespace diag {
namespace {

constexpr double kLowestMs = 0.01;
constexpr uint64_t kMedianEvery = 30;
// Bins grow by 2 % each, so 800 of them span 0.01 ms to about 76 s with the same relative error
// throughout.
constexpr double kBinStep = 1.02;

size_t binOf(double ms, size_t bins) {
  // Written as a negation so that NaN lands in bin 0 too; the logarithm below then sees only
  // ratios above 1. A round trip of 12 ms gives ln(1200) / ln(1.02) = 358.04, so bin 358.
  if (!(ms > kLowestMs)) return 0;
  const double b = std::floor(std::log(ms / kLowestMs) / std::log(kBinStep));
  return std::min(static_cast<size_t>(b), bins - 1);
}

double pct(int64_t part, int64_t whole) {
  return whole > 0
             ? 100.0 * static_cast<double>(part) / static_cast<double>(whole)
             : 0;
}

}  // namespace

double EchoCount::LossPct() const { return pct(Lost, Sent); }

void EchoCount::Add(const EchoCount& other) {
  Sent += other.Sent;
  Lost += other.Lost;
  Slow += other.Slow;
  MaxMs = std::max(MaxMs, other.MaxMs);
}

void MomentDetector::Tally::Add(const Tally& other) {
  for (size_t i = 0; i < Echoes.size(); ++i) {
    Echoes[i].Add(other.Echoes[i]);
    // Two worst spells cannot be summed, as they may be different stretches of time: the one with
    // more lost wins, and a tie keeps the one already held. A WorstEnd of -1 marks a slot with no
    // spell yet.
    if (other.WorstEnd[i] >= 0 &&
        (WorstEnd[i] < 0 || other.Worst[i].Lost > Worst[i].Lost)) {
      Worst[i] = other.Worst[i];
      WorstEnd[i] = other.WorstEnd[i];
    }
  }
}

MomentDetector::MomentDetector(std::vector<std::string> sites)
    : sites_(std::move(sites)),
      history_(sites_.size(), std::vector<Second>(kHistoryS)),
      rtts_(sites_.size(), Histogram{}),
      answered_(sites_.size(), 0),
      median_(sites_.size(), 0),
      medianAt_(sites_.size(), 0),
      firstSecond_(sites_.size(), -1),
      line_(kLineRule),
      controlGroup_(kLossRule),
      address_(sites_.size(), WatchEvidence(kLossRule)),
      slow_(sites_.size(), WatchEvidence(kSlowRule)) {
  for (const std::string& site : sites_) {
    control_.push_back(site == "control");
    if (site == "control") continue;
    if (std::find(siteNames_.begin(), siteNames_.end(), site) ==
        siteNames_.end()) {
      siteNames_.push_back(site);
    }
  }
  // Control addresses find no name and get the index past the last site, which must not be used on
  // site_: check control_ first.
  for (const std::string& site : sites_) {
    siteOf_.push_back(static_cast<size_t>(
        std::find(siteNames_.begin(), siteNames_.end(), site) -
        siteNames_.begin()));
  }
  site_.assign(siteNames_.size(), WatchEvidence(kLossRule));
  committed_ = tail_ = Tally(sites_.size() + 1);
}

void MomentDetector::AddEcho(size_t target, int64_t second,
                             std::optional<double> rttMs) {
  if (target >= sites_.size() || second < 0) return;
  if (firstSecond_[target] < 0) firstSecond_[target] = second;

  // Slow against the median before this echo: a slow spell must not
  // raise the bar it is measured by before it has been counted.
  bool judged = false, slow = false;
  if (rttMs && second - firstSecond_[target] >= kSlowWarmUpS &&
      answered_[target] > 0) {
    judged = true;
    // The median moves slowly: worked out again every kMedianEvery
    // answers, it costs little more than the histogram's counting.
    if (medianAt_[target] == 0 ||
        answered_[target] >= medianAt_[target] + kMedianEvery) {
      median_[target] = MedianMs(target);
      medianAt_[target] = answered_[target];
    }
    // Both bounds must hold: with a median of 12 ms the factor asks for 18 ms, so kSlowMs decides
    // at 50; with 100 ms the factor decides at 150.
    slow = *rttMs >= kSlowMs && *rttMs >= kSlowFactor * median_[target];
  }
  if (rttMs) {
    ++rtts_[target][binOf(*rttMs, kBins)];
    ++answered_[target];
  }

  if (second < weighed_)
    return;  // weighed already: counted for the median alone
  Second& s = history_[target][static_cast<size_t>(second % kHistoryS)];
  // The slot is empty or holds a second from another hour, whose figures must go before this one
  // counts.
  if (s.At != second) s = Second{static_cast<int32_t>(second)};
  // The counters are one byte wide. Past 255 the whole echo is dropped, so that Lost and Judged
  // never exceed Sent.
  if (s.Sent == UINT8_MAX) return;
  ++s.Sent;
  if (!rttMs) ++s.Lost;
  if (judged) ++s.Judged;
  if (slow) ++s.Slow;
  if (rttMs) s.MaxMs = std::max(s.MaxMs, static_cast<float>(*rttMs));
}

const MomentDetector::Second* MomentDetector::secondOf(size_t target,
                                                       int64_t second) const {
  if (second < 0) return nullptr;
  const Second& s = history_[target][static_cast<size_t>(second % kHistoryS)];
  return s.At == second && s.Sent > 0 ? &s : nullptr;
}

void MomentDetector::count(Tally& tally, int64_t second) const {
  const size_t group = sites_.size();
  std::vector<EchoCount> window(group + 1);
  for (size_t t = 0; t < group; ++t) {
    if (const Second* s = secondOf(t, second)) {
      const EchoCount c{s->Sent, s->Lost, s->Slow, s->MaxMs};
      tally.Echoes[t].Add(c);
      if (control_[t]) tally.Echoes[group].Add(c);
    }
    // The spell is summed anew from the ring for each second, so it may reach back before the
    // moment's start.
    for (int64_t back = 0; back < kWorstSpanS; ++back) {
      if (const Second* s = secondOf(t, second - back)) {
        const EchoCount c{s->Sent, s->Lost, s->Slow, s->MaxMs};
        window[t].Add(c);
        if (control_[t]) window[group].Add(c);
      }
    }
  }
  for (size_t i = 0; i <= group; ++i) {
    // Only more losses replace a spell, so the earliest of equals stays. The second condition
    // records a spell even where nothing was lost, as can happen in a slow moment.
    if (window[i].Lost > tally.Worst[i].Lost ||
        (tally.WorstEnd[i] < 0 && window[i].Sent > 0)) {
      tally.Worst[i] = window[i];
      tally.WorstEnd[i] = second;
    }
  }
}

MomentDetector::MomentChange MomentDetector::Advance(int64_t now) {
  // Nothing new is weighed while changes wait, so a caller that stops before kNone holds the
  // weighing back.
  if (changes_.empty() && weighed_ < now) {
    weigh(weighed_, now);
    weighed_ = now;
  }
  // While the moment lasts its parts include the tail, as trouble may still return; endMoment
  // writes them again without it.
  if (open_) {
    Tally sofar = committed_;
    sofar.Add(tail_);
    syncParts(sofar);
  }
  if (changes_.empty()) return {};
  const MomentChange c = changes_.front();
  changes_.erase(changes_.begin());
  return c;
}

// The seconds from |from| to |now| (excluded) are weighed as one block:
// within a batch the order of its echoes is not known (its lost echoes are
// placed after its answered ones), so a block says only how many of each
// it held, where it began and where its last bad second was.
void MomentDetector::weigh(int64_t from, int64_t now) {
  WatchEvidence::Block line, control;
  std::vector<WatchEvidence::Block> sites(siteNames_.size()),
      addresses(sites_.size()), slow(sites_.size());
  const auto add = [](WatchEvidence::Block& b, int64_t second, int64_t count,
                      int64_t bad) {
    if (count <= 0) return;
    if (b.Count == 0) b.FromS = second;
    if (bad > 0 && b.Bad == 0) b.FirstBadS = second;
    if (bad > 0) b.LastBadS = second;
    b.Count += count;
    b.Bad += bad;
  };
  for (int64_t second = from; second < now; ++second) {
    // The line first: a second with every control address silent is the
    // line's, and counts for nothing else.
    int64_t controlSent = 0, controlLost = 0, controls = 0;
    bool allLost = true;
    for (size_t t = 0; t < sites_.size(); ++t) {
      if (!control_[t]) continue;
      if (const Second* s = secondOf(t, second)) {
        ++controls;
        controlSent += s->Sent;
        controlLost += s->Lost;
        if (s->Lost < s->Sent) allLost = false;
      }
    }
    // One silent control address may be that address's own trouble, so the line is judged only
    // from two up. With one seen, its losses still count for the control group.
    const bool down = controls >= 2 && allLost;
    if (controls >= 2) add(line, second, 1, down ? 1 : 0);
    for (size_t t = 0; t < sites_.size(); ++t) {
      const Second* s = secondOf(t, second);
      if (!s) continue;
      if (!control_[t]) add(slow[t], second, s->Judged, s->Slow);
      if (down || control_[t]) continue;
      add(sites[siteOf_[t]], second, s->Sent, s->Lost);
      add(addresses[t], second, s->Sent, s->Lost);
    }
    if (!down) add(control, second, controlSent, controlLost);
  }

  // Raised streams are collected first and handled once all have taken in the block. The order of
  // the steps picks the trigger when several raise at once: an address goes before its site, and
  // the line before everything.
  std::vector<Raised> raisedNow;
  const auto step = [&](WatchEvidence& e, const WatchEvidence::Block& b,
                        Stream kind, size_t index) {
    if (b.Count > 0 && e.Observe(b) == WatchEvidence::Step::kRaised) {
      raisedNow.push_back({kind, index});
    }
  };
  step(line_, line, Stream::kLine, 0);
  step(controlGroup_, control, Stream::kControl, 0);
  for (size_t t = 0; t < sites_.size(); ++t) {
    if (!control_[t]) step(address_[t], addresses[t], Stream::kAddress, t);
  }
  for (size_t i = 0; i < siteNames_.size(); ++i) {
    step(site_[i], sites[i], Stream::kSite, i);
  }
  for (size_t t = 0; t < sites_.size(); ++t) {
    if (!control_[t]) step(slow_[t], slow[t], Stream::kSlow, t);
  }

  // What the moment that lasted already counts up to its latest bad second
  // (committed) and after it (tail); a moment that begins here counts its
  // seconds from its start as it begins.
  const bool wasOpen = open_;
  for (const Raised& r : raisedNow) raise(r, now);
  if (!open_) return;
  int64_t last = lastBadS_;
  bool any = false;
  for (const Raised& r : raised_) {
    last = std::max(last, evidence(r).LastBadS());
    any = any || evidence(r).Raised();
  }
  if (wasOpen) {
    // Trouble came back, so the tail turned out to lie inside the moment. With last at 106 and a
    // block of 104 to 108, seconds 104 and 105 are committed and 106 to 108 start the new tail.
    if (last > lastBadS_) {
      committed_.Add(tail_);
      tail_ = Tally(sites_.size() + 1);
    }
    for (int64_t second = from; second < now; ++second) {
      count(second < last ? committed_ : tail_, second);
    }
  }
  lastBadS_ = std::max(lastBadS_, last);
  if (!any) endMoment();
}

const WatchEvidence& MomentDetector::evidence(const Raised& r) const {
  switch (r.Kind) {
    case Stream::kLine:
      return line_;
    case Stream::kControl:
      return controlGroup_;
    case Stream::kSite:
      return site_[r.Index];
    case Stream::kAddress:
      return address_[r.Index];
    case Stream::kSlow:
      return slow_[r.Index];
  }
  return line_;
}

void MomentDetector::raise(const Raised& r, int64_t now) {
  const WatchEvidence& e = evidence(r);
  const size_t index = r.Index;
  // The ring holds nothing older: at 5000 the earliest start is 1400.
  const int64_t reach = std::max<int64_t>(0, now - kHistoryS);
  const int64_t start = std::max(e.StartS(), reach);
  const size_t group = sites_.size();
  if (open_) {
    // Another stream joins the moment that lasts; it may show that the
    // trouble began earlier than the moment's first stream found.
    raised_.push_back(r);
    BadMoment& m = moments_.back();
    if (start < m.StartS) {
      // These seconds precede the moment, so they go in front of the committed part; merged in
      // this order, equal worst spells keep the earlier one.
      Tally before(group + 1);
      for (int64_t s = start; s < m.StartS; ++s) count(before, s);
      before.Add(committed_);
      committed_ = before;
      m.StartS = start;
    }
    return;
  }
  open_ = true;
  raised_ = {r};
  committed_ = tail_ = Tally(group + 1);
  lastBadS_ = e.LastBadS();
  // No moment was open to count these seconds as they passed, so they are read back from the ring,
  // the current block included; weigh does not count that block again.
  for (int64_t s = start; s < now; ++s) {
    count(s < lastBadS_ ? committed_ : tail_, s);
  }

  BadMoment m;
  m.StartS = start;
  m.NoticedS = now;
  m.Trigger.SpanS = now - start;
  switch (r.Kind) {
    case Stream::kLine:
    case Stream::kControl:
      m.Trigger.Reason = BadReason::kControlLoss;
      m.Trigger.Echoes = committed_.Echoes[group];
      break;
    case Stream::kSite:
      m.Trigger.Reason = BadReason::kSiteLoss;
      m.Trigger.Site = siteNames_[index];
      for (size_t t = 0; t < group; ++t) {
        if (!control_[t] && siteOf_[t] == index) {
          m.Trigger.Echoes.Add(committed_.Echoes[t]);
        }
      }
      break;
    case Stream::kAddress:
    case Stream::kSlow:
      m.Trigger.Reason =
          r.Kind == Stream::kSlow ? BadReason::kSlow : BadReason::kLoss;
      m.Trigger.Target = index;
      m.Trigger.Echoes = committed_.Echoes[index];
      break;
  }
  moments_.push_back(m);
  syncParts(committed_);
  // Named by index, because a later push_back may move the moments in memory.
  changes_.push_back({Change::kBegan, moments_.size() - 1});
}

void MomentDetector::syncParts(const Tally& tally) {
  const size_t group = sites_.size();
  std::vector<bool> takes(group + 1, false);
  for (const Raised& r : raised_) {
    switch (r.Kind) {
      case Stream::kLine:
      case Stream::kControl:
        takes[group] = true;
        break;
      case Stream::kSite: {
        // The site's addresses that lost anything; all of them when none
        // has yet.
        bool any = false;
        for (size_t t = 0; t < group; ++t) {
          if (!control_[t] && siteOf_[t] == r.Index &&
              tally.Echoes[t].Lost > 0) {
            takes[t] = any = true;
          }
        }
        for (size_t t = 0; t < group && !any; ++t) {
          if (!control_[t] && siteOf_[t] == r.Index) takes[t] = true;
        }
        break;
      }
      case Stream::kAddress:
      case Stream::kSlow:
        takes[r.Index] = true;
        break;
    }
  }
  BadMoment& m = moments_.back();
  m.Parts.clear();
  const auto part = [&](size_t slot, std::optional<size_t> target) {
    MomentPart p;
    p.Target = target;
    p.Echoes = tally.Echoes[slot];
    p.Worst = tally.Worst[slot];
    // WorstEnd is the spell's last second, included: 224 gives 224 - 30 + 1 = 195. Early in the
    // watch the start is held at 0.
    p.WorstStartS =
        tally.WorstEnd[slot] < 0
            ? m.StartS
            : std::max<int64_t>(0, tally.WorstEnd[slot] - kWorstSpanS + 1);
    m.Parts.push_back(p);
  };
  if (takes[group]) part(group, std::nullopt);
  for (size_t t = 0; t < group; ++t) {
    if (takes[t]) part(t, t);
  }
}

const std::pair<int64_t, int64_t>* MomentDetector::pauseWhileBad(
    const BadMoment& m) const {
  const int64_t badUntil = std::max(lastBadS_, m.NoticedS);
  for (const auto& span : notWatched_) {
    // The pause must begin inside the moment, at most one second past its bad time. With that time
    // at 200, a pause from 200 to 225 matches and one from 210 does not.
    if (span.first >= m.StartS && span.first <= badUntil + 1 &&
        span.second > lastBadS_) {
      return &span;
    }
  }
  return nullptr;
}

void MomentDetector::NotWatched(int64_t fromS, int64_t toS) {
  fromS = std::max<int64_t>(fromS, 0);
  if (toS <= fromS) return;
  // Only the last span is compared, so calls must come in order of time. Overlapping or touching
  // spans become one: 200 to 225 and 225 to 230 are kept as 200 to 230.
  if (!notWatched_.empty() && fromS <= notWatched_.back().second) {
    notWatched_.back().second = std::max(notWatched_.back().second, toS);
    return;
  }
  notWatched_.emplace_back(fromS, toS);
}

void MomentDetector::endMoment() {
  BadMoment& m = moments_.back();
  m.EndS = std::max({lastBadS_, m.StartS + 1, m.NoticedS});
  // Bad when the watch stopped pinging, clean once it pinged again: its
  // end lies somewhere in between.
  if (const auto* pause = pauseWhileBad(m)) {
    // Saved before EndS moves on: noticed and last bad at 200, with a pause until 225, gives bad
    // until 200 and an end at 225.
    m.BadUntilS = m.EndS;
    m.EndS = std::max(*m.EndS, pause->second);
  }
  // Leaves out the tail, and must run before raised_ is cleared, as that list picks the parts.
  syncParts(committed_);
  open_ = false;
  raised_.clear();
  // What every stream gathered while the moment lasted belongs to it.
  line_.Reset();
  controlGroup_.Reset();
  for (WatchEvidence& e : site_) e.Reset();
  for (WatchEvidence& e : address_) e.Reset();
  for (WatchEvidence& e : slow_) e.Reset();
  changes_.push_back({Change::kEnded, moments_.size() - 1});
}

void MomentDetector::Close(int64_t now) {
  if (!open_) return;
  // Unlike endMoment, this counts the tail: the evidence had not cleared, so those seconds still
  // belong to the moment. No change is queued for Advance.
  Tally sofar = committed_;
  sofar.Add(tail_);
  syncParts(sofar);
  BadMoment& m = moments_.back();
  m.EndS = std::max(now, m.StartS);
  m.CutByEnd = true;
  // The watch ended while it was not pinging, the moment still bad when it
  // stopped: how long it lasted is not known.
  if (const auto* pause = pauseWhileBad(m); pause && pause->second >= now) {
    m.BadUntilS = std::max({lastBadS_, m.StartS + 1, m.NoticedS});
  }
  open_ = false;
  raised_.clear();
}

double MomentDetector::MedianMs(size_t target) const {
  const uint64_t n = answered_[target];
  if (n == 0) return 0;
  uint64_t seen = 0;
  for (size_t b = 0; b < kBins; ++b) {
    seen += rtts_[target][b];
    // Stops at the first bin that brings the count to half, so the lower of two middle answers is
    // taken: the third of 5, the second of 4.
    if (seen * 2 >= n) {
      // The bin's middle on the logarithmic scale: 12 ms in bin 358 comes back as 12.11.
      return kLowestMs * std::pow(kBinStep, static_cast<double>(b) + 0.5);
    }
  }
  return 0;
}

// A name that is not a site gets the control group's evidence, and not only "control" itself.
const WatchEvidence& MomentDetector::SiteEvidence(
    const std::string& site) const {
  const auto it = std::find(siteNames_.begin(), siteNames_.end(), site);
  return it == siteNames_.end()
             ? controlGroup_
             : site_[static_cast<size_t>(it - siteNames_.begin())];
}

}  // namespace diag
