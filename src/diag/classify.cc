#include "diag/classify.h"

#include <algorithm>
#include <map>
#include <string>

#include "diag/decimal.h"
#include "diag/evidence.h"
#include "diag/latency.h"
#include "diag/wording.h"

namespace diag {
namespace {

constexpr double kJitterMs = 15.0;

Finding makeFinding(const Hop& h, FindingType type, Wording note,
                    double value) {
  return Finding{h.Index, h.IP, type, std::move(note), value};
}

// A router rations its ping replies when the loss after it falls below
// this line. The margin keeps ordinary variation between hops from passing
// for a rate limit: below 10 % loss it is half the loss, from there 5
// points less.
bool rateLimited(double loss, double lowestAfter) {
  return lowestAfter < std::max(loss - 5, loss * 0.5);
}

bool isLossy(const Ping& p) { return EvidenceOf(p) == LossEvidence::kLossy; }
bool isLossy(const Hop& h) { return EvidenceOf(h) == LossEvidence::kLossy; }

// The round trips of a hop that answered. A hop known only by its figures
// (a fixture, a report written without the echoes) has its average alone.
std::vector<double> roundTripsOf(const Hop& h) {
  if (!h.HasData || !h.RespondsICMP) return {};
  std::vector<double> rtts = RoundTrips(h.Samples);
  if (rtts.empty()) rtts.push_back(h.AvgMs);
  return rtts;
}

std::vector<double> roundTripsOf(const Ping& p) {
  if (p.Received == 0) return {};
  std::vector<double> rtts = RoundTrips(p.Samples);
  if (rtts.empty()) rtts.push_back(p.AvgMs);
  return rtts;
}

// Why a hop has no ping data: it gave the trace no address, it repeats a
// router already measured, it is the traced address whose own ping failed
// too (a fault of the measurement, not an answer of the network; its TCP
// handshakes may have measured it instead), or its own measurement gave
// nothing.
Wording silentNote(const Hop& h,
                   const std::map<std::string, const Hop*>& measuredAt,
                   const Ping* target, bool targetPingFailed) {
  if (h.IP.empty()) return Say("find.noicmp.star");
  auto it = measuredAt.find(h.IP);
  if (it != measuredAt.end())
    return Say("find.noicmp.repeat", it->second->Index);
  if (target && h.IP == target->IP) {
    if (!target->Measured()) return Say("find.nodata.target");
    if (targetPingFailed) return Say("find.nodata.target.tcp");
  }
  return Say("find.noicmp");
}

}  // namespace

Classification ClassifyHops(const std::vector<Hop>& hops, const Ping* target,
                            bool targetByTcp, bool targetPingFailed) {
  Classification out;
  const size_t n = hops.size();

  const Hop* lastWithData = nullptr;
  for (size_t i = n; i-- > 0;) {
    if (hops[i].HasData) {
      lastWithData = &hops[i];
      out.ReachedDest = true;
      out.LossAtDest = hops[i].LossPct;
      break;
    }
  }
  const Hop* targetHop = target ? TargetHopIn(hops, target->IP) : nullptr;
  out.TraceReachedTarget = targetHop != nullptr;
  // A trace that stopped short says nothing of what lies past its last
  // answering router, nor a target's hop without ping data of what the
  // target carries; the target's own ping does.
  const bool dataAtTarget =
      lastWithData && target && lastWithData->IP == target->IP;
  const Ping* end =
      target && target->Measured() && !dataAtTarget ? target : nullptr;
  const bool endLossy = end && isLossy(*end);

  // After hop i: the lowest loss among the later hops with data (and the
  // target standing at the end), whether any hop with data follows, and
  // whether every later value is itself loss, so that loss goes on past
  // the hop however much of it the router's own figure overstates.
  std::vector<std::optional<double>> minAfter(n);
  std::vector<char> hopsAfter(n, 0), lossPersists(n, 0);
  std::optional<double> running;
  if (end) running = end->LossPct;
  bool anyHop = false, allLossy = endLossy || !end;
  for (size_t i = n; i-- > 0;) {
    minAfter[i] = running;
    hopsAfter[i] = anyHop;
    lossPersists[i] = running.has_value() && allLossy;
    if (hops[i].HasData) {
      running = running ? std::min(*running, hops[i].LossPct) : hops[i].LossPct;
      anyHop = true;
      allLossy = allLossy && isLossy(hops[i]);
    }
  }

  // The round trips of each hop that answered, and whether any hop after
  // it answered.
  std::vector<std::vector<double>> rtts(n);
  std::vector<char> answeredAfter(n, 0);
  for (size_t i = 0; i < n; ++i) rtts[i] = roundTripsOf(hops[i]);
  for (size_t i = n; i-- > 1;) {
    answeredAfter[i - 1] = answeredAfter[i] || !rtts[i].empty();
  }

  const Hop* prevAnswered = nullptr;
  const Hop* prevWithIP = nullptr;
  std::map<std::string, const Hop*> measuredAt;
  for (size_t i = 0; i < n; ++i) {
    const Hop& h = hops[i];
    if (!h.HasData) {
      out.Findings.push_back(
          makeFinding(h, FindingType::kNoICMPReply,
                      silentNote(h, measuredAt, target, targetPingFailed), 0));
    } else {
      if (isLossy(h)) {
        // Loss at a router that what comes after it does not carry is the
        // router rationing its own ping replies.
        if (minAfter[i] && rateLimited(h.LossPct, *minAfter[i])) {
          Wording note;
          // Past the last hop with data, only the target: where the trace
          // stopped, it is the router the trace ended at.
          if (!hopsAfter[i] && !targetHop) {
            const std::string key =
                std::string(lossPersists[i] ? "find.ratelim.target.persist"
                                            : "find.ratelim.target") +
                (targetByTcp ? ".tcp" : "");
            note = Say(key, h.LossPct, end->IP, end->LossPct);
          } else {
            note =
                Say(lossPersists[i] ? "find.ratelim.persist" : "find.ratelim",
                    h.LossPct, *minAfter[i]);
          }
          out.Findings.push_back(makeFinding(h, FindingType::kICMPRateLimit,
                                             std::move(note), h.LossPct));
        } else {
          out.Findings.push_back(makeFinding(h, FindingType::kRealLoss,
                                             Say("find.realloss", h.LossPct),
                                             h.LossPct));
          if (!out.Culprit) {
            Culprit c;
            c.Hop = h.Index;
            c.IP = h.IP;
            c.Previous = prevWithIP ? prevWithIP->IP : "";
            c.LossPct = h.LossPct;
            c.Segment = (c.Previous.empty() ? std::string("?") : c.Previous) +
                        " -> " + h.IP;
            out.Culprit = std::move(c);
          }
        }
      }
      // Only a hop that answered has a round trip to compare with: one that
      // lost every echo has none, whatever its statistics say. A rise is
      // judged when the fastest echoes rise, so that slow echoes alone
      // (here or at the earlier hop) decide nothing. The later hops must
      // keep it, else it is this router answering late; a rise they keep
      // is a step when the averages rise too, and its value is theirs.
      bool slowReply = false;
      if (prevAnswered) {
        const double rise = h.AvgMs - prevAnswered->AvgMs;
        const double fastestRise =
            Fastest(rtts[i]) - Fastest(rtts[prevAnswered - hops.data()]);
        std::optional<Rise> judged;
        if (fastestRise >= kLatencyStepMs) {
          std::vector<std::vector<double>> after(rtts.begin() + i + 1,
                                                 rtts.end());
          if (end) after.push_back(roundTripsOf(*end));
          judged = JudgeRise(rtts[i], after);
        }
        if (judged && judged->Persists && rise >= kLatencyStepMs) {
          Wording note =
              prevAnswered == &hops[i - 1]
                  ? Say("find.latstep", rise)
                  : Say("find.latstep.from", rise, prevAnswered->Index);
          out.Findings.push_back(makeFinding(h, FindingType::kLatencyStep,
                                             std::move(note), Round(1, rise)));
        } else if (judged && !judged->Persists) {
          // Its fastest reply is this much later than the earlier hop's.
          slowReply = true;
          Wording note;
          if (!answeredAfter[i]) {
            note = Say(targetByTcp ? "find.slowreply.target.tcp"
                                   : "find.slowreply.target",
                       fastestRise, prevAnswered->Index, end->IP,
                       judged->LowestAfterMs);
          } else {
            note = Say("find.slowreply", fastestRise, prevAnswered->Index,
                       judged->LowestAfterMs);
          }
          out.Findings.push_back(makeFinding(h, FindingType::kICMPSlowReply,
                                             std::move(note),
                                             Round(1, fastestRise)));
        }
      }
      if (h.JitterMs >= kJitterMs && !isLossy(h)) {
        // "With no loss" holds only when no echo was lost at all.
        const char* note =
            h.Received < h.Sent ? "find.jitter.little" : "find.jitter";
        out.Findings.push_back(
            makeFinding(h, FindingType::kJitter, Say(note), h.JitterMs));
      }
      // A router slow to answer its own pings is no reference for the rise
      // of the hops after it.
      if (h.RespondsICMP && !slowReply) prevAnswered = &h;
      measuredAt.try_emplace(h.IP, &h);
    }
    if (!h.IP.empty()) prevWithIP = &h;
  }

  // Every hop that answered was clean, or only rationed its replies, but
  // the target lost packets: the loss begins at the target's own hop when
  // the trace reached it, else past the last router that answered.
  if (!out.Culprit && endLossy && targetHop) {
    const Hop* before = nullptr;
    for (const Hop& h : hops) {
      if (&h == targetHop) break;
      if (!h.IP.empty() && h.IP != end->IP) before = &h;
    }
    Culprit c;
    c.Hop = targetHop->Index;
    c.IP = end->IP;
    c.Previous = before ? before->IP : "";
    c.LossPct = end->LossPct;
    c.Segment = (before ? before->IP : std::string("?")) + " -> " + end->IP;
    out.Culprit = std::move(c);
  } else if (!out.Culprit && endLossy && prevWithIP) {
    Culprit c;
    c.Hop = 0;
    c.IP = end->IP;
    c.Previous = prevWithIP->IP;
    c.LossPct = end->LossPct;
    c.Segment = c.Previous + " -> " + end->IP;
    c.AfterHop = prevWithIP->Index;
    out.Culprit = std::move(c);
  }
  return out;
}

std::vector<size_t> FragileHops(const std::vector<Hop>& hops,
                                const Ping* target) {
  const size_t n = hops.size();
  const Hop* last = nullptr;
  for (size_t i = n; i-- > 0 && !last;) {
    if (hops[i].HasData) last = &hops[i];
  }
  const bool useEnd =
      target && target->Measured() && !(last && last->IP == target->IP);
  // The loss a hop would show with |lost| echoes lost.
  const auto lossWith = [](const Hop& h, int64_t lost) {
    return Round(1,
                 static_cast<double>(lost) * 100 / static_cast<double>(h.Sent));
  };
  std::vector<char> fragile(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const Hop& h = hops[i];
    if (!isLossy(h)) continue;
    // The lowest later value, and the hop that gives it (n: the target).
    std::optional<double> low;
    size_t at = n;
    if (useEnd) low = target->LossPct;
    for (size_t j = i + 1; j < n; ++j) {
      if (hops[j].HasData && (!low || hops[j].LossPct < *low)) {
        low = hops[j].LossPct;
        at = j;
      }
    }
    if (!low) continue;
    const bool decided = rateLimited(h.LossPct, *low);
    for (const int64_t step : {-1, 1}) {
      const int64_t lostHere = h.Sent - h.Received + step;
      if (lostHere >= 0 && lostHere <= h.Sent &&
          JudgeLoss(lostHere, h.Sent) == LossEvidence::kLossy &&
          rateLimited(lossWith(h, lostHere), *low) != decided) {
        fragile[i] = 1;
      }
      if (at == n) continue;
      const Hop& j = hops[at];
      const int64_t lostThere = j.Sent - j.Received + step;
      if (lostThere < 0 || lostThere > j.Sent) continue;
      // Another later hop may stand in as the lowest.
      double other = lossWith(j, lostThere);
      if (useEnd) other = std::min(other, target->LossPct);
      for (size_t k = i + 1; k < n; ++k) {
        if (k != at && hops[k].HasData)
          other = std::min(other, hops[k].LossPct);
      }
      if (rateLimited(h.LossPct, other) != decided) fragile[at] = 1;
    }
  }
  std::vector<size_t> out;
  for (size_t i = 0; i < n; ++i) {
    if (fragile[i]) out.push_back(i);
  }
  return out;
}

const Hop* TargetHopIn(const std::vector<Hop>& hops, const std::string& ip) {
  for (size_t i = hops.size(); i-- > 0;) {
    if (hops[i].IP == ip) return &hops[i];
  }
  return nullptr;
}

const Hop* TargetHopOf(const Path& path) {
  return TargetHopIn(path.Hops, path.Target);
}

}  // namespace diag
