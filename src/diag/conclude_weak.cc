#include "diag/conclude_weak.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "diag/evidence.h"
#include "diag/wording.h"

namespace diag {
namespace {

// The counts of a hop's own echoes, as CountsOf gives an address's.
Wording hopCountsOf(const Hop& h) {
  Ping p;
  p.IP = h.IP;
  p.Sent = h.Sent;
  p.Received = h.Received;
  return CountsOf(p);
}

}  // namespace

// Addresses and hops that lost a few echoes, too few to call loss even
// after they were measured again: said at INFO level, so that neither
// "loss" nor "no loss" is claimed for them. The item of a lossy control
// group already names its resolvers with what they lost.
void ConcludeTooLittle(Report& report, RunFacts& facts,
                       std::vector<Conclusion>& out) {
  const bool pingBlocked = facts.pingBlocked;
  const bool controlNamed = facts.controlNamed;
  std::vector<Wording> weak;
  // Whether every count listed is an address's TCP handshakes: then the
  // item speaks of handshakes, not pings.
  bool byTcp = true;
  for (const auto* results : {&report.Control, &report.Targets}) {
    if (results == &report.Control && controlNamed) continue;
    for (const Result& r : *results) {
      const Ping& p = SeriesOf(r, pingBlocked);
      if (EvidenceOf(p) == LossEvidence::kTooLittle) {
        weak.push_back(CountsOf(p));
        byTcp = byTcp && r.Tcp && &p == &r.Tcp->Series;
      }
    }
  }
  // A router that every path crosses is measured on each of them: one
  // entry for the paths where it lost the same echoes at the same hop.
  struct WeakHop {
    const Hop* hop;
    const std::string* target;  // the first path's
    int64_t paths;
  };
  std::vector<WeakHop> hops;
  for (const Path& path : report.Paths) {
    if (path.Outcome != Outcome::kMeasured) continue;
    for (const Hop& h : path.Hops) {
      if (EvidenceOf(h) != LossEvidence::kTooLittle) continue;
      auto same = std::find_if(hops.begin(), hops.end(), [&](const WeakHop& w) {
        return w.hop->IP == h.IP && w.hop->Index == h.Index &&
               w.hop->Sent == h.Sent && w.hop->Received == h.Received;
      });
      if (same != hops.end()) {
        ++same->paths;
      } else {
        hops.push_back({&h, &path.Target, 1});
      }
    }
  }
  for (const WeakHop& w : hops) {
    weak.push_back(w.paths == 1 ? Say("c.weak.hop", hopCountsOf(*w.hop),
                                      w.hop->Index, *w.target)
                                : Say("c.weak.hop.paths", hopCountsOf(*w.hop),
                                      w.hop->Index, w.paths));
  }
  if (weak.empty()) return;
  const std::string p = byTcp && hops.empty() ? "c.weak.tcp" : "c.weak";
  out.push_back(MakeConclusion(Level::kInfo, Confidence::kMedium, p,
                               Say(p + ".title"),
                               Say(p + ".measured", ListWording(weak)),
                               Say(p + ".means"), Say("c.weak.action")));
}

}  // namespace diag
