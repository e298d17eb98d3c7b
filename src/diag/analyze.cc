#include "diag/analyze.h"

#include <algorithm>
#include <map>
#include <string>

#include "diag/decimal.h"
#include "diag/evidence.h"
#include "diag/i18n.h"
#include "diag/outcome_text.h"
#include "diag/text.h"
#include "diag/tool_advice.h"
#include "diag/witness.h"

namespace diag {
namespace {

// Below this loss a hop, a result or a site counts as clean.
constexpr double kLossThreshold = 1.0;
constexpr double kLatencyStepMs = 30.0;
constexpr double kJitterMs = 15.0;

Finding makeFinding(const Hop& h, const char* type, std::string note,
                    double value) {
  return Finding{h.Index, h.IP, type, std::move(note), value};
}

LossEvidence evidenceOf(const Ping& p) {
  return JudgeLoss(p.Sent - p.Received, p.Sent);
}
LossEvidence evidenceOf(const Hop& h) {
  return h.HasData ? JudgeLoss(h.Sent - h.Received, h.Sent)
                   : LossEvidence::kNone;
}
// A router rations its ping replies when the loss after it falls below
// this line. The margin keeps ordinary variation between hops from passing
// for a rate limit: below 10 % loss it is half the loss, from there 5
// points less.
bool rateLimited(double loss, double lowestAfter) {
  return lowestAfter < std::max(loss - 5, loss * 0.5);
}

bool isLossy(const Ping& p) { return evidenceOf(p) == LossEvidence::kLossy; }
bool isLossy(const Hop& h) { return evidenceOf(h) == LossEvidence::kLossy; }

// The series the verdicts on |r| rest on (witness.h): on a network that
// blocks ping, an address that answered neither pings nor handshakes has
// none, and counts as not measured.
const Ping& seriesOf(const Result& r, bool pingBlocked) {
  static const Ping kNone;
  const Ping* p = WitnessOf(r, pingBlocked);
  return p != nullptr ? *p : kNone;
}

// Why a hop has no ping data: it gave the trace no address, it repeats a
// router already measured, it is the traced address whose own ping failed
// too (a fault of the measurement, not an answer of the network), or its
// own measurement gave nothing.
std::string silentNote(const Hop& h,
                       const std::map<std::string, const Hop*>& measuredAt,
                       const Ping* target) {
  if (h.IP.empty()) return T("find.noicmp.star");
  auto it = measuredAt.find(h.IP);
  if (it != measuredAt.end()) return T("find.noicmp.repeat", it->second->Index);
  if (target && h.IP == target->IP && !target->Measured()) {
    return T("find.nodata.target");
  }
  return T("find.noicmp");
}

// The five catalogue texts of an item, from its key prefix. The texts that
// take arguments are passed in already formatted.
Conclusion makeConclusion(const char* level, const char* confidence,
                          const std::string& prefix, std::string title,
                          std::string measured, std::string means,
                          std::string action) {
  return Conclusion{level,
                    std::move(title),
                    std::move(measured),
                    std::move(means),
                    std::move(action),
                    confidence,
                    T(prefix + ".conf")};
}

// What one block of the assessment needs to know of the others, so that
// no item claims what another one contradicts.
struct RunFacts {
  bool pingBlocked = false;   // this network blocks ping (witness.h)
  bool controlLossy = false;  // the control group lost packets (CRITICAL)
  bool pathAlarm = false;     // some path names a suspect segment
  bool pathTraced = false;    // some path has hops to show
};

// The measured resolvers of the control group, taken together. Three
// destinations with one symptom are one piece of evidence: when every one
// of them lost echoes, their sum is judged, so that three losses each too
// small to call on its own still count as the loss they are together.
struct ControlSum {
  int64_t measured = 0, lost = 0, sent = 0;
  bool everyLost = true;   // every measured resolver lost an echo
  bool everyLossy = true;  // each one is lossy on its own
  // The group lost packets: each resolver did, or every one lost echoes
  // and their sum is more than chance gives.
  bool lossy() const {
    if (measured == 0) return false;
    return everyLossy ||
           (everyLost && JudgeLoss(lost, sent) == LossEvidence::kLossy);
  }
};

ControlSum controlSumOf(const std::vector<Result>& control, bool pingBlocked) {
  ControlSum s;
  for (const Result& r : control) {
    const Ping& p = seriesOf(r, pingBlocked);
    if (!p.Measured()) continue;
    ++s.measured;
    s.lost += p.Sent - p.Received;
    s.sent += p.Sent;
    s.everyLost = s.everyLost && p.Received < p.Sent;
    s.everyLossy = s.everyLossy && isLossy(p);
  }
  return s;
}

RunFacts factsOf(const Report& report) {
  RunFacts f;
  f.pingBlocked = NetworkBlocksPing(report.Control);
  f.controlLossy = controlSumOf(report.Control, f.pingBlocked).lossy();
  for (const Path& p : report.Paths) {
    if (p.Outcome != Outcome::kMeasured) continue;
    f.pathAlarm = f.pathAlarm || p.Culprit.has_value();
    f.pathTraced = f.pathTraced || !p.Hops.empty();
  }
  return f;
}

// "8.8.8.8 (1 of 15)": a loss too small to call, with its counts.
std::string countsOf(const Ping& p) {
  return T("c.weak.count", p.IP, p.Sent - p.Received, p.Sent);
}

// The item an interrupted run opens its assessment with: how much it
// measured, and that nothing missing counts as loss. A path counts as
// measured only when its hops were traced and pinged.
void concludeInterruption(const Report& report, std::vector<Conclusion>& out) {
  int64_t addresses = 0, measured = 0, paths = 0, reached = 0;
  for (const auto* results : {&report.Control, &report.Targets}) {
    for (const Result& r : *results) {
      ++addresses;
      if (r.Ping.Measured() || (r.Tcp && r.Tcp->Series.Measured())) ++measured;
    }
  }
  for (const Path& p : report.Paths) {
    ++paths;
    if (p.Outcome == Outcome::kMeasured) ++reached;
  }
  const std::string p = "c.cut";
  out.push_back(
      makeConclusion("INFO", "LOW", p, T(p + ".title"),
                     T(p + ".measured", measured, addresses, reached, paths),
                     T(p + ".means"), T(p + ".action")));
}

// The healthy control item's measured text: the fixed sentence when every
// resolver answered without losing an echo, else what each one did.
std::string controlMeasured(const std::vector<Result>& control,
                            bool pingBlocked) {
  std::vector<std::string> clean, weak, lossy, missing;
  for (const Result& r : control) {
    const std::string name = LabelText(r.Label, r.LabelKey) + " (" + r.IP + ")";
    const Ping& p = seriesOf(r, pingBlocked);
    if (!p.Measured()) {
      missing.push_back(name);
      continue;
    }
    switch (evidenceOf(p)) {
      case LossEvidence::kNone:
        clean.push_back(name);
        break;
      case LossEvidence::kTooLittle:
        weak.push_back(countsOf(p));
        break;
      case LossEvidence::kLossy:
        lossy.push_back(Sprintf("%s (%.1f%%)", r.IP, p.LossPct));
        break;
    }
  }
  if (clean.size() == control.size()) return T("c.ctrl.ok.measured");
  std::vector<std::string> parts;
  if (!lossy.empty()) parts.push_back(T("c.ctrl.mix.lossy", Join(lossy, ", ")));
  if (!weak.empty()) parts.push_back(T("c.ctrl.mix.weak", Join(weak, ", ")));
  if (!clean.empty()) parts.push_back(T("c.ctrl.mix.clean", Join(clean, ", ")));
  if (!missing.empty()) {
    parts.push_back(T("c.ctrl.mix.none", Join(missing, ", ")));
  }
  if (!lossy.empty()) parts.push_back(T("c.ctrl.mix.shows"));
  return Join(parts, " ");
}

// Returns true when the item is the lossy one, which names every measured
// resolver with what it lost.
bool concludeControl(const std::vector<Result>& control, bool interrupted,
                     bool pingBlocked, std::vector<Conclusion>& out) {
  const ControlSum sum = controlSumOf(control, pingBlocked);
  if (sum.measured == 0) return false;
  // Both items speak for the three destinations together: a control group
  // that an interrupt left incomplete vouches for nothing.
  if (interrupted && sum.measured < static_cast<int64_t>(control.size())) {
    return false;
  }
  if (sum.lossy()) {
    // Each resolver lossy on its own: its loss. Lossy only together: the
    // sum, and what each one lost.
    std::vector<std::string> members;
    for (const Result& r : control) {
      const Ping& s = seriesOf(r, pingBlocked);
      if (!s.Measured()) continue;
      members.push_back(sum.everyLossy ? Sprintf("%s (%.1f%%)", r.IP, s.LossPct)
                                       : countsOf(s));
    }
    const std::string p = "c.ctrl.bad";
    const std::string measured =
        sum.everyLossy ? T(p + ".measured", Join(members, ", "))
                       : T("c.ctrl.bad.measured.sum", sum.lost, sum.sent,
                           Round(1, static_cast<double>(sum.lost) * 100 /
                                        static_cast<double>(sum.sent)),
                           Join(members, ", "));
    out.push_back(makeConclusion("CRITICAL", "HIGH", p, T(p + ".title"),
                                 measured, T(p + ".means"), T(p + ".action")));
    return true;
  }
  const std::string p = "c.ctrl.ok";
  out.push_back(makeConclusion("OK", "HIGH", p, T(p + ".title"),
                               controlMeasured(control, pingBlocked),
                               T(p + ".means"), T(p + ".action")));
  return false;
}

void concludeSites(const std::vector<Result>& targets, bool interrupted,
                   const RunFacts& facts, std::vector<Conclusion>& out) {
  struct Site {
    double worst = 0;  // the highest loss among the lossy addresses
    std::vector<std::string> lossyIPs;
    std::vector<std::string> weak;  // losses too small to call
  };
  // std::map keeps the names in ascending byte order.
  std::map<std::string, Site> sites;
  bool everyAddressMeasured = true;
  for (const Result& r : targets) {
    const Ping& p = seriesOf(r, facts.pingBlocked);
    if (!p.Measured()) {
      everyAddressMeasured = false;
      continue;
    }
    Site& s = sites[r.Site];
    switch (evidenceOf(p)) {
      case LossEvidence::kLossy:
        if (s.lossyIPs.empty() || p.LossPct > s.worst) {
          s.worst = p.LossPct;
        }
        s.lossyIPs.push_back(r.IP);
        break;
      case LossEvidence::kTooLittle:
        s.weak.push_back(countsOf(p));
        break;
      case LossEvidence::kNone:
        break;
    }
  }
  if (sites.empty()) return;

  std::vector<std::string> lossy, clean, weak;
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
    out.push_back(makeConclusion(
        "WARNING", "LOW", p, T(p + ".title", name),
        T(p + ".measured", name, Join(s.lossyIPs, ", "), s.worst),
        T(p + ".means"), T(p + ".action")));
  } else if (lossy.size() == 1) {
    const std::string p = "c.site.one";
    const Site& s = sites.at(lossy[0]);
    const std::string name = AsciiUpper(lossy[0]);
    std::string extra;
    if (!clean.empty()) {
      extra =
          T(cleanSiteLostEchoes ? "c.site.one.extra.weak" : "c.site.one.extra",
            AsciiUpper(Join(clean, ", ")));
    }
    // The comparison proves something only when the other site was
    // measured clean, and clears this machine only when the control group
    // did too.
    std::string means = T(p + ".means"), action = T(p + ".action");
    if (clean.empty()) {
      means = T("c.site.one.means.alone");
      action = T("c.site.one.action.alone");
    } else if (facts.controlLossy) {
      means = T("c.site.one.means.ctrl");
    }
    out.push_back(makeConclusion(
        "WARNING", "HIGH", p, T(p + ".title", name),
        T(p + ".measured", name, Join(s.lossyIPs, ", "), s.worst, extra),
        std::move(means), std::move(action)));
  } else if (lossy.size() >= 2) {
    const std::string p = "c.site.both";
    out.push_back(makeConclusion(
        "WARNING", "MEDIUM", p, T(p + ".title"),
        T(p + ".measured", AsciiUpper(Join(lossy, ", "))), T(p + ".means"),
        T(facts.pathTraced ? "c.site.both.action"
                           : "c.site.both.action.nopath")));
  } else if (interrupted && !everySiteMeasured) {
    // "No datacenter address is losing packets" would speak for a site
    // that was never measured.
    return;
  } else {
    const std::string p = "c.site.ok";
    out.push_back(makeConclusion(
        "OK", "MEDIUM", p,
        T(everyAddressMeasured ? "c.site.ok.title" : "c.site.ok.title.part"),
        weak.empty() ? T(p + ".measured", kLossThreshold)
                     : T("c.site.ok.measured.weak", Join(weak, ", ")),
        T(facts.pathAlarm ? "c.site.ok.means.paths" : "c.site.ok.means"),
        T(p + ".action")));
  }
}

// The hop whose figures stand for |ip| at or before position |before|: the
// hop itself, or the earlier one where a repeated router was measured.
const Hop* measuredHop(const Path& path, const std::string& ip, size_t before) {
  const Hop* found = nullptr;
  for (size_t i = 0; i < before && i < path.Hops.size(); ++i) {
    const Hop& h = path.Hops[i];
    if (h.IP == ip && h.HasData) return &h;
    if (h.IP == ip && !found) found = &h;
  }
  return found;
}

bool hasFinding(const Path& path, int64_t hop, const char* type) {
  return std::any_of(
      path.Findings.begin(), path.Findings.end(),
      [&](const Finding& f) { return f.Hop == hop && f.Type == type; });
}

// What the path item says of the hop before the culprit: clean as the
// fixed text has it only when it answered every echo.
std::string previousHopMeans(const Path& path, const Culprit& c) {
  if (c.Previous.empty()) return T("c.path.means.first");
  size_t at = path.Hops.size();
  for (size_t i = 0; i < path.Hops.size(); ++i) {
    if (path.Hops[i].Index == c.Hop) at = i;
  }
  const Hop* prev = measuredHop(path, c.Previous, at);
  if (!prev || !prev->HasData || !prev->RespondsICMP) {
    return T("c.path.means.silent", c.Previous);
  }
  if (hasFinding(path, prev->Index, kICMPRateLimit)) {
    return T("c.path.means.ratelim", c.Previous);
  }
  if (evidenceOf(*prev) != LossEvidence::kNone) {
    return T("c.path.means.weak", c.Previous);
  }
  return T("c.path.means", c.Previous);
}

void concludePaths(const Report& report, const RunFacts& facts,
                   std::vector<Conclusion>& out) {
  const std::string p = "c.path";
  for (const Path& path : report.Paths) {
    if (path.Outcome != Outcome::kMeasured || !path.Culprit) continue;
    const Culprit& c = *path.Culprit;
    // What the target answered directly: its pings, or where they saw
    // nothing, its TCP handshakes.
    const Ping* end = nullptr;
    bool endByTcp = false;
    for (const Result& r : report.Targets) {
      if (r.IP != path.Target) continue;
      end = &seriesOf(r, facts.pingBlocked);
      endByTcp = r.Tcp && end == &r.Tcp->Series;
    }
    // Every rate-limited hop is listed, also those after the culprit: the
    // customer should not quote any of them as evidence. The hops after
    // them are clean only if nothing lossy follows the first of them.
    std::vector<std::string> limited;
    int64_t firstLimited = 0;
    bool lossAfterLimited = c.Hop == 0;
    for (const Finding& f : path.Findings) {
      if (f.Type == kICMPRateLimit) {
        limited.push_back(std::to_string(f.Hop));
        if (firstLimited == 0) firstLimited = f.Hop;
      }
    }
    for (const Finding& f : path.Findings) {
      if ((f.Type == kRealLoss || f.Type == kICMPRateLimit) &&
          firstLimited != 0 && f.Hop > firstLimited) {
        lossAfterLimited = true;
      }
    }
    std::string note;
    if (!limited.empty()) {
      note = T(lossAfterLimited ? "c.path.ratelim.later" : "c.path.ratelim",
               Join(limited, ", "));
    }
    // Loss seen only at the target, past the trace, has no hop of its own
    // to show: a warning that says where to look, beside the site item that
    // already reports the loss.
    if (c.Hop == 0) {
      const std::string after = endByTcp ? "c.path.after.tcp" : "c.path.after";
      out.push_back(makeConclusion(
          "WARNING", "MEDIUM", after,
          T("c.path.after.title", path.Target, c.AfterHop),
          T(after + ".measured", c.AfterHop, c.Previous, c.LossPct, note),
          T("c.path.after.means", c.AfterHop, c.Previous),
          T(p + ".action", c.Segment)));
      continue;
    }
    // A trace that stopped short: say where, and what the target answered.
    if (!ReachedTarget(path)) {
      const Hop* last = nullptr;
      for (const Hop& h : path.Hops) {
        if (!h.IP.empty()) last = &h;
      }
      if (end && end->Measured() && last) {
        note += T(endByTcp ? "c.path.stopped.tcp" : "c.path.stopped",
                  last->Index, end->LossPct);
      }
    }
    out.push_back(makeConclusion(
        "CRITICAL", "MEDIUM", p, T(p + ".title", path.Target, c.Hop),
        T(p + ".measured", c.LossPct, c.Hop, c.IP, note),
        previousHopMeans(path, c), T(p + ".action", c.Segment)));
  }
}

void concludeTTL(const std::vector<Result>& targets,
                 std::vector<Conclusion>& out) {
  const std::string p = "c.ttl";
  for (const Result& r : targets) {
    if (!r.Ping.TTLUnstable) continue;
    out.push_back(makeConclusion("WARNING", "HIGH", p, T(p + ".title", r.IP),
                                 T(p + ".measured", r.Ping.TTLs),
                                 T(p + ".means"), T(p + ".action")));
  }
}

// The counts of a hop's own echoes, as countsOf gives an address's.
std::string hopCountsOf(const Hop& h) {
  Ping p;
  p.IP = h.IP;
  p.Sent = h.Sent;
  p.Received = h.Received;
  return countsOf(p);
}

// Addresses and hops that lost a few echoes, too few to call loss even
// after they were measured again: said at INFO level, so that neither
// "loss" nor "no loss" is claimed for them. The item of a lossy control
// group already names its resolvers with what they lost.
void concludeTooLittle(const Report& report, bool pingBlocked,
                       bool controlNamed, std::vector<Conclusion>& out) {
  std::vector<std::string> weak;
  for (const auto* results : {&report.Control, &report.Targets}) {
    if (results == &report.Control && controlNamed) continue;
    for (const Result& r : *results) {
      const Ping& p = seriesOf(r, pingBlocked);
      if (evidenceOf(p) == LossEvidence::kTooLittle) {
        weak.push_back(countsOf(p));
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
      if (evidenceOf(h) != LossEvidence::kTooLittle) continue;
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
    weak.push_back(w.paths == 1 ? T("c.weak.hop", hopCountsOf(*w.hop),
                                    w.hop->Index, *w.target)
                                : T("c.weak.hop.paths", hopCountsOf(*w.hop),
                                    w.hop->Index, w.paths));
  }
  if (weak.empty()) return;
  const std::string p = "c.weak";
  out.push_back(makeConclusion("INFO", "MEDIUM", p, T(p + ".title"),
                               T(p + ".measured", Join(weak, ", ")),
                               T(p + ".means"), T(p + ".action")));
}

// A run that could not use ping opens with why, what to do about it, and
// what measured instead.
void concludeNoPing(const PingProblem& problem, std::vector<Conclusion>& out) {
  const PingAdvice advice = PingAdviceFor(problem, true);
  const std::string p = "c.noping";
  out.push_back(makeConclusion("INFO", "MEDIUM", p, T(p + ".title"),
                               advice.Cause, T(p + ".means"), advice.Fix));
}

// "1.1.1.1 port 443 (0.0% lost, 12.3 ms)": what a TCP series answered.
std::string tcpFigures(const Result& r) {
  const Ping& p = r.Tcp->Series;
  return T("c.tcp.figures", r.IP, r.Tcp->Port, p.LossPct, p.AvgMs);
}

// On a network that blocks ping, one item says so and says what still
// answered: every figure after it comes from TCP handshakes.
void concludePingBlocked(const Report& report, std::vector<Conclusion>& out) {
  std::vector<std::string> answered;
  for (const Result& r : report.Control) {
    if (r.Tcp && r.Tcp->Series.Received > 0) answered.push_back(tcpFigures(r));
  }
  const std::string p = "c.pingblocked";
  out.push_back(makeConclusion("INFO", "HIGH", p, T(p + ".title"),
                               T(p + ".measured", Join(answered, ", ")),
                               T(p + ".means"), T(p + ".action")));
}

// Where ping works, an address that lost every ping but answered its
// handshakes filters ping: that is no loss, and its figures are TCP's.
void concludePingFiltered(const Report& report, std::vector<Conclusion>& out) {
  std::vector<std::string> filtered;
  for (const auto* results : {&report.Control, &report.Targets}) {
    for (const Result& r : *results) {
      if (r.Tcp && r.Tcp->Series.Received > 0 && PingSawNothing(r.Ping)) {
        filtered.push_back(tcpFigures(r));
      }
    }
  }
  if (filtered.empty()) return;
  const std::string p = "c.pingfiltered";
  out.push_back(makeConclusion("INFO", "HIGH", p, T(p + ".title"),
                               T(p + ".measured", Join(filtered, ", ")),
                               T(p + ".means"), T(p + ".action")));
}

// Why one side of an address that answered neither saw nothing.
std::string silenceOf(const Ping& p) {
  const std::string why = PingErrorText(p);
  return why.empty() ? T("err.noreply") : why;
}

// On a network that blocks ping, an address that answered neither pings
// nor handshakes could not be measured from here: that is no evidence of a
// dead site, only of a filter that lets nothing of it through.
void concludeUnmeasurable(const Report& report, std::vector<Conclusion>& out) {
  std::vector<std::string> lines;
  for (const auto* results : {&report.Control, &report.Targets}) {
    for (const Result& r : *results) {
      if (WitnessOf(r, true) != nullptr) continue;
      const std::string tcp =
          r.Tcp ? silenceOf(r.Tcp->Series) : T("err.noreply");
      lines.push_back(
          T("c.unmeasured.one", r.IP, silenceOf(r.Ping), r.TcpPort, tcp));
    }
  }
  if (lines.empty()) return;
  const std::string p = "c.unmeasured";
  out.push_back(makeConclusion("INFO", "LOW", p, T(p + ".title"),
                               T(p + ".measured", Join(lines, "; ")),
                               T(p + ".means"), T(p + ".action")));
}

}  // namespace

Classification ClassifyHops(const std::vector<Hop>& hops, const Ping* target,
                            bool targetByTcp) {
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
  out.TraceReachedTarget =
      target && lastWithData && lastWithData->IP == target->IP;
  // A trace that stopped short says nothing of what lies past its last
  // answering router; the target's own ping does.
  const Ping* end = target && target->Measured() && !out.TraceReachedTarget
                        ? target
                        : nullptr;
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

  const Hop* prevAnswered = nullptr;
  const Hop* prevWithIP = nullptr;
  std::map<std::string, const Hop*> measuredAt;
  for (size_t i = 0; i < n; ++i) {
    const Hop& h = hops[i];
    if (!h.HasData) {
      out.Findings.push_back(
          makeFinding(h, kNoICMPReply, silentNote(h, measuredAt, target), 0));
    } else {
      if (isLossy(h)) {
        // Loss at a router that what comes after it does not carry is the
        // router rationing its own ping replies.
        if (minAfter[i] && rateLimited(h.LossPct, *minAfter[i])) {
          std::string note;
          if (!hopsAfter[i]) {
            const std::string key =
                std::string(lossPersists[i] ? "find.ratelim.target.persist"
                                            : "find.ratelim.target") +
                (targetByTcp ? ".tcp" : "");
            note = T(key, h.LossPct, end->IP, end->LossPct);
          } else {
            note = T(lossPersists[i] ? "find.ratelim.persist" : "find.ratelim",
                     h.LossPct, *minAfter[i]);
          }
          out.Findings.push_back(
              makeFinding(h, kICMPRateLimit, std::move(note), h.LossPct));
        } else {
          out.Findings.push_back(makeFinding(
              h, kRealLoss, T("find.realloss", h.LossPct), h.LossPct));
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
      // lost every echo has none, whatever its statistics say.
      if (prevAnswered) {
        const double rise = h.AvgMs - prevAnswered->AvgMs;
        if (rise >= kLatencyStepMs) {
          std::string note =
              prevAnswered == &hops[i - 1]
                  ? T("find.latstep", rise)
                  : T("find.latstep.from", rise, prevAnswered->Index);
          out.Findings.push_back(
              makeFinding(h, kLatencyStep, std::move(note), Round(1, rise)));
        }
      }
      if (h.JitterMs >= kJitterMs && !isLossy(h)) {
        // "With no loss" holds only when no echo was lost at all.
        const char* note =
            h.Received < h.Sent ? "find.jitter.little" : "find.jitter";
        out.Findings.push_back(makeFinding(h, kJitter, T(note), h.JitterMs));
      }
      if (h.RespondsICMP) prevAnswered = &h;
      measuredAt.try_emplace(h.IP, &h);
    }
    if (!h.IP.empty()) prevWithIP = &h;
  }

  // Every hop that answered was clean, or only rationed its replies, but
  // the target lost packets: the loss begins past the last router that
  // answered the trace.
  if (!out.Culprit && endLossy && prevWithIP) {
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

bool ReachedTarget(const Path& path) {
  for (size_t i = path.Hops.size(); i-- > 0;) {
    if (path.Hops[i].HasData) return path.Hops[i].IP == path.Target;
  }
  return false;
}

void Conclude(Report& report) {
  const RunFacts facts = factsOf(report);
  std::vector<Conclusion>& out = report.Conclusions;
  if (report.Interrupted) concludeInterruption(report, out);
  // What measured, where ping could not, frames every item after it.
  if (report.PingProblem) concludeNoPing(*report.PingProblem, out);
  if (facts.pingBlocked) concludePingBlocked(report, out);
  const bool controlNamed = concludeControl(report.Control, report.Interrupted,
                                            facts.pingBlocked, out);
  concludeSites(report.Targets, report.Interrupted, facts, out);
  if (facts.pingBlocked) concludeUnmeasurable(report, out);
  concludePaths(report, facts, out);
  concludeTTL(report.Targets, out);
  if (!facts.pingBlocked && !report.PingProblem) {
    concludePingFiltered(report, out);
  }
  concludeTooLittle(report, facts.pingBlocked, controlNamed, out);

  std::string state = "OK";
  for (const Conclusion& c : report.Conclusions) {
    if (c.Level == "CRITICAL") {
      state = "CRITICAL";
    } else if (c.Level == "WARNING" && state == "OK") {
      state = "DEGRADED";
    }
  }
  report.OverallState = state;
}

}  // namespace diag
