#include "diag/conclude_latency.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "diag/classify.h"
#include "diag/conclusion.h"
#include "diag/decimal.h"
#include "diag/text.h"
#include "diag/witness.h"
#include "diag/wording.h"

namespace diag {
namespace {

// The round trips of the series that speaks for |r|; none for an address
// the interrupt cut or that nothing of it answered.
std::vector<double> roundTripsOf(const Result& r, bool pingBlocked) {
  const Ping* p = WitnessOf(r, pingBlocked);
  if (p == nullptr || p->Outcome != Outcome::kMeasured) return {};
  return RoundTrips(p->Samples);
}

// A time as the items keep it: to the hundredth of a millisecond, as the
// series' own figures are.
double ms(double v) { return Round(2, v); }

// "ORLANDO 48 ms, MIAMI 3 ms": each group with how its round trips vary.
Wording spreads(const RoundTripPicture& picture, bool withControl) {
  std::vector<Wording> parts;
  if (withControl) {
    parts.push_back(Say("c.lat.spread", Say("c.lat.control"),
                        ms(picture.Control.SpreadMs)));
  }
  for (const auto& s : picture.Sites) {
    parts.push_back(
        Say("c.lat.spread", AsciiUpper(s.Name), ms(s.Queue.SpreadMs)));
  }
  return ListWording(std::move(parts));
}

// The hop of |path| that a rise at position |at| was measured against: the
// nearest earlier one that answered and is not slow to answer pings.
const Hop* referenceOf(const Path& path, size_t at) {
  for (size_t i = at; i-- > 0;) {
    const Hop& h = path.Hops[i];
    if (!h.HasData || !h.RespondsICMP) continue;
    const bool slow = std::any_of(
        path.Findings.begin(), path.Findings.end(), [&](const Finding& f) {
          return f.Hop == h.Index && f.Type == FindingType::kICMPSlowReply;
        });
    if (!slow) return &h;
  }
  return nullptr;
}

size_t positionOf(const Path& path, int64_t index) {
  for (size_t i = 0; i < path.Hops.size(); ++i) {
    if (path.Hops[i].Index == index) return i;
  }
  return path.Hops.size();
}

// Where the slower site's path begins to be slower: its first latency
// step at a router that no path to the faster site crosses.
struct SlowStart {
  int64_t Hop = 0;
  std::string Segment;
  std::string Target;
};

// Tells the steps of the slower site's own routers as the start of its
// slowness, and returns the first of them.
std::optional<SlowStart> tellSlowSteps(Report& report,
                                       const std::string& slower,
                                       const std::string& faster) {
  std::set<std::string> fasterRouters;
  for (const Path& p : report.Paths) {
    if (p.Site != faster) continue;
    for (const Hop& h : p.Hops) fasterRouters.insert(h.IP);
  }
  std::optional<SlowStart> first;
  for (Path& p : report.Paths) {
    if (p.Site != slower || p.Outcome != Outcome::kMeasured) continue;
    for (Finding& f : p.Findings) {
      if (f.Type != FindingType::kLatencyStep || fasterRouters.count(f.IP))
        continue;
      const Hop* ref = referenceOf(p, positionOf(p, f.Hop));
      if (ref == nullptr) continue;
      f.Note = Say("find.latstep.site", f.Value, ref->Index, AsciiUpper(slower),
                   AsciiUpper(faster));
      if (!first) first = SlowStart{f.Hop, ref->IP + " -> " + f.IP, p.Target};
    }
  }
  return first;
}

}  // namespace

RoundTripPicture RoundTripPictureOf(const Report& report, bool pingBlocked) {
  RoundTripPicture picture;
  std::vector<std::vector<double>> control;
  for (const Result& r : report.Control) {
    control.push_back(roundTripsOf(r, pingBlocked));
  }
  picture.Control = JudgeQueueing(control);
  std::vector<std::vector<double>> everything = control;
  // std::map keeps the names in ascending byte order.
  std::map<std::string, std::vector<std::vector<double>>> sites;
  for (const Result& r : report.Targets) {
    std::vector<double> rtts = roundTripsOf(r, pingBlocked);
    if (rtts.empty()) continue;
    everything.push_back(rtts);
    sites[r.Site].push_back(std::move(rtts));
  }
  picture.Everything = JudgeQueueing(everything);
  for (auto& [name, series] : sites) {
    RoundTripPicture::Site s;
    s.Name = name;
    for (const auto& one : series) {
      s.RoundTrips.insert(s.RoundTrips.end(), one.begin(), one.end());
    }
    s.Queue = JudgeQueueing(series);
    picture.Sites.push_back(std::move(s));
  }
  return picture;
}

bool LocalQueueing(const RoundTripPicture& picture) {
  // Each group on its own has few echoes (five a resolver in a quick run):
  // together they say whether the round trips queue, and each must at
  // least not be calm.
  const auto shows = [](const Queueing& q) {
    return q.Verdict == QueueVerdict::kQueueing ||
           q.Verdict == QueueVerdict::kBetween;
  };
  if (picture.Everything.Verdict != QueueVerdict::kQueueing) return false;
  if (!shows(picture.Control) || picture.Sites.size() < 2) return false;
  return std::all_of(
      picture.Sites.begin(), picture.Sites.end(),
      [&](const RoundTripPicture::Site& s) { return shows(s.Queue); });
}

Conclusion LocalQueueingItem(const RoundTripPicture& picture) {
  const std::string p = "c.ctrl.queue";
  return MakeConclusion(Level::kWarning, Confidence::kHigh, p,
                        Say(p + ".title"),
                        Say(p + ".measured", spreads(picture, true)),
                        Say(p + ".means"), Say(p + ".action"));
}

void TellLocalJitter(Report& report) {
  for (Path& path : report.Paths) {
    for (Finding& f : path.Findings) {
      if (f.Type != FindingType::kJitter) continue;
      const size_t at = positionOf(path, f.Hop);
      const bool lost =
          at < path.Hops.size() && path.Hops[at].Received < path.Hops[at].Sent;
      f.Note = Say(lost ? "find.jitter.little.local" : "find.jitter.local");
    }
  }
}

void ConcludeSiteLatency(Report& report, const RoundTripPicture& picture,
                         double expectedMs, std::vector<Conclusion>& out) {
  const bool local = LocalQueueing(picture);
  // The slowest and the fastest site by their medians; nothing to compare
  // with fewer than two sites that answered.
  const RoundTripPicture::Site* slow = nullptr;
  const RoundTripPicture::Site* fast = nullptr;
  for (const auto& s : picture.Sites) {
    const double m = Median(s.RoundTrips);
    if (!slow || m > Median(slow->RoundTrips)) slow = &s;
    if (!fast || m < Median(fast->RoundTrips)) fast = &s;
  }
  std::string queueTold;  // the site whose queueing the slower item tells
  if (slow && fast && slow != fast) {
    const SiteComparison c =
        CompareRoundTrips(slow->RoundTrips, fast->RoundTrips, expectedMs);
    const std::string slower = AsciiUpper(slow->Name);
    const std::string faster = AsciiUpper(fast->Name);
    const auto slowN = static_cast<int64_t>(slow->RoundTrips.size());
    const auto fastN = static_cast<int64_t>(fast->RoundTrips.size());
    if (c.Verdict == SiteVerdict::kSlower) {
      const std::optional<SlowStart> start =
          tellSlowSteps(report, slow->Name, fast->Name);
      Wording from = start ? Say("c.lat.site.from", start->Hop, start->Segment,
                                 start->Target)
                           : Say("c.lat.site.nohop");
      Wording queue = "";
      if (!local && slow->Queue.Verdict == QueueVerdict::kQueueing &&
          fast->Queue.Verdict == QueueVerdict::kCalm &&
          StraysMore(slow->Queue, fast->Queue)) {
        queue = Say("c.lat.site.queue", ms(slow->Queue.SpreadMs));
        queueTold = slow->Name;
      }
      const std::string p = "c.lat.site";
      out.push_back(MakeConclusion(
          Level::kWarning, Confidence::kHigh, p,
          Say(p + ".title", slower, ms(c.SlowerMs - c.FasterMs), faster),
          Say(p + ".measured", slower, ms(c.SlowerMs), slowN, faster,
              ms(c.FasterMs), fastN, from, queue),
          Say(p + ".means", expectedMs, slower),
          start ? Say("c.path.action", start->Segment)
                : Say("c.lat.site.action.nohop")));
    } else if (c.Verdict == SiteVerdict::kTooFew) {
      const std::string p = "c.lat.few";
      out.push_back(MakeConclusion(
          Level::kInfo, Confidence::kLow, p, Say(p + ".title"),
          Say(p + ".measured", slower, ms(c.SlowerMs), slowN, faster,
              ms(c.FasterMs), fastN, kMinEchoesToCompare),
          Say(p + ".means"), Say(p + ".action")));
    }
  }
  if (local) return;

  // A path queues on its own when another, measured at the same moment,
  // stayed calm and strayed steadily less. Every path queueing is said by
  // no item of its own: the control group, measured before them, cannot
  // tell whether this machine's connection queued at their moment.
  const RoundTripPicture::Site* calm = nullptr;
  for (const auto& s : picture.Sites) {
    if (s.Queue.Verdict == QueueVerdict::kCalm && !calm) calm = &s;
  }
  if (!calm) return;
  for (const auto& s : picture.Sites) {
    if (s.Queue.Verdict != QueueVerdict::kQueueing || s.Name == queueTold ||
        !StraysMore(s.Queue, calm->Queue)) {
      continue;
    }
    const std::string p = "c.lat.queue";
    out.push_back(MakeConclusion(
        Level::kWarning, Confidence::kMedium, p,
        Say(p + ".title", AsciiUpper(s.Name)),
        Say(p + ".measured", AsciiUpper(s.Name), ms(s.Queue.SpreadMs),
            AsciiUpper(calm->Name), ms(calm->Queue.SpreadMs)),
        Say(p + ".means"), Say(p + ".action")));
  }
}

}  // namespace diag
