#include "diag/conclude_sites.h"

#include <map>
#include <string>

#include "diag/evidence.h"
#include "diag/text.h"
#include "diag/wording.h"

namespace diag {
namespace {

// Below this loss a site counts as clean.
constexpr double kLossThreshold = 1.0;

}  // namespace

void ConcludeSites(Report& report, RunFacts& facts,
                   std::vector<Conclusion>& out) {
  const std::vector<Result>& targets = report.Targets;
  const bool interrupted = report.Interrupted;
  struct Site {
    double worst = 0;  // the highest loss among the lossy addresses
    std::vector<std::string> lossyIPs;
    std::vector<Wording> weak;  // losses too small to call
  };
  // std::map keeps the names in ascending byte order.
  std::map<std::string, Site> sites;
  bool everyAddressMeasured = true;
  for (const Result& r : targets) {
    const Ping& p = SeriesOf(r, facts.pingBlocked);
    if (!p.Measured()) {
      everyAddressMeasured = false;
      continue;
    }
    Site& s = sites[r.Site];
    switch (EvidenceOf(p)) {
      case LossEvidence::kLossy:
        if (s.lossyIPs.empty() || p.LossPct > s.worst) {
          s.worst = p.LossPct;
        }
        s.lossyIPs.push_back(r.IP);
        break;
      case LossEvidence::kTooLittle:
        s.weak.push_back(CountsOf(p));
        break;
      case LossEvidence::kNone:
        break;
    }
  }
  if (sites.empty()) return;

  std::vector<std::string> lossy, clean;
  std::vector<Wording> weak;
  bool cleanSiteLostEchoes = false;
  for (const auto& [name, s] : sites) {
    (s.lossyIPs.empty() ? clean : lossy).push_back(name);
    if (s.lossyIPs.empty() && !s.weak.empty()) cleanSiteLostEchoes = true;
    weak.insert(weak.end(), s.weak.begin(), s.weak.end());
  }
  // A site whose addresses an interrupt kept from being pinged is neither
  // lossy nor clean: it cannot stand as the other half of a comparison.
  bool everySiteMeasured = true;
  for (const Result& r : targets) {
    everySiteMeasured = everySiteMeasured && sites.count(r.Site) > 0;
  }

  if (lossy.size() == 1 && clean.empty() && interrupted && !everySiteMeasured) {
    const std::string p = "c.site.cut";
    const Site& s = sites.at(lossy[0]);
    const std::string name = AsciiUpper(lossy[0]);
    out.push_back(MakeConclusion(
        Level::kWarning, Confidence::kLow, p, Say(p + ".title", name),
        Say(p + ".measured", name, ListOf(s.lossyIPs), s.worst),
        Say(p + ".means"), Say(p + ".action")));
  } else if (lossy.size() == 1) {
    const std::string p = "c.site.one";
    const Site& s = sites.at(lossy[0]);
    const std::string name = AsciiUpper(lossy[0]);
    Wording extra = "";
    if (!clean.empty()) {
      extra = Say(
          cleanSiteLostEchoes ? "c.site.one.extra.weak" : "c.site.one.extra",
          ListOf(UpperNames(clean)));
    }
    // The comparison proves something only when the other site was
    // measured clean, and clears this machine only when the control group
    // did too.
    Wording means = Say(p + ".means"), action = Say(p + ".action");
    if (clean.empty()) {
      means = Say("c.site.one.means.alone");
      action = Say("c.site.one.action.alone");
    } else if (facts.controlLossy) {
      means = Say("c.site.one.means.ctrl");
    }
    out.push_back(MakeConclusion(
        Level::kWarning, Confidence::kHigh, p, Say(p + ".title", name),
        Say(p + ".measured", name, ListOf(s.lossyIPs), s.worst, extra),
        std::move(means), std::move(action)));
  } else if (lossy.size() >= 2) {
    const std::string p = "c.site.both";
    out.push_back(MakeConclusion(
        Level::kWarning, Confidence::kMedium, p, Say(p + ".title"),
        Say(p + ".measured", ListOf(UpperNames(lossy))), Say(p + ".means"),
        Say(facts.pathTraced ? "c.site.both.action"
                             : "c.site.both.action.nopath")));
  } else if (interrupted && !everySiteMeasured) {
    // "No datacenter address is losing packets" would speak for a site
    // that was never measured.
    return;
  } else {
    // Big packets lost beside it have their own item: this one speaks of
    // the ordinary pings.
    const std::string p = "c.site.ok";
    // Figures that are all TCP's are said to be handshakes, not pings.
    const bool byTcp = MeasuredByTcp(targets, facts.pingBlocked);
    const bool big = facts.bigLostOnConnection || facts.bigLostToSite;
    const std::string title = everyAddressMeasured ? ".title" : ".title.part";
    out.push_back(MakeConclusion(
        Level::kOk, Confidence::kMedium, p,
        Say(p + title + (big ? ".big" : "")),
        weak.empty()
            ? Say(byTcp ? "c.site.ok.measured.tcp" : "c.site.ok.measured",
                  kLossThreshold)
            : Say(byTcp ? "c.site.ok.measured.weak.tcp"
                        : "c.site.ok.measured.weak",
                  ListWording(weak)),
        Say(big               ? "c.site.ok.means.big"
            : facts.pathAlarm ? "c.site.ok.means.paths"
                              : "c.site.ok.means"),
        Say(p + ".action")));
  }
}

void ConcludeTTL(Report& report, RunFacts& /*facts*/,
                 std::vector<Conclusion>& out) {
  const std::vector<Result>& targets = report.Targets;
  const std::string p = "c.ttl";
  for (const Result& r : targets) {
    if (!r.Ping.TTLUnstable) continue;
    out.push_back(MakeConclusion(Level::kWarning, Confidence::kHigh, p,
                                 Say(p + ".title", r.IP),
                                 Say(p + ".measured", r.Ping.TTLs),
                                 Say(p + ".means"), Say(p + ".action")));
  }
}

}  // namespace diag
