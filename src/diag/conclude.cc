#include "diag/conclude.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

#include "diag/bigpacket_verdict.h"
#include "diag/classify.h"
#include "diag/conclude_latency.h"
#include "diag/conclude_route.h"
#include "diag/decimal.h"
#include "diag/evidence.h"
#include "diag/outcome_text.h"
#include "diag/path_end.h"
#include "diag/targets.h"
#include "diag/text.h"
#include "diag/tool_advice.h"
#include "diag/witness.h"
#include "diag/wording.h"

namespace diag {
namespace {

// Below this loss a hop, a result or a site counts as clean.
constexpr double kLossThreshold = 1.0;

bool isLossy(const Ping& p) { return EvidenceOf(p) == LossEvidence::kLossy; }

// The series the verdicts on |r| rest on (witness.h): on a network that
// blocks ping, an address that answered neither pings nor handshakes has
// none, and counts as not measured.
const Ping& seriesOf(const Result& r, bool pingBlocked) {
  static const Ping kNone;
  const Ping* p = WitnessOf(r, pingBlocked);
  return p != nullptr ? *p : kNone;
}

// An item's texts; the reason for its confidence is the one of its key
// prefix.
Conclusion makeConclusion(Level level, Confidence confidence,
                          const std::string& prefix, Wording title,
                          Wording measured, Wording means, Wording action) {
  return Conclusion{level,
                    std::move(title),
                    std::move(measured),
                    std::move(means),
                    std::move(action),
                    confidence,
                    Say(prefix + ".conf")};
}

// "203.0.113.10 (23.0%)": an address with the loss it showed.
Wording lossOf(const std::string& ip, double lossPct) {
  return Say("c.ip.loss", ip, lossPct);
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

// Addresses or names in a row: "203.0.113.10, 203.0.113.11".
Wording listOf(const std::vector<std::string>& items) {
  return JoinWording(std::vector<Wording>(items.begin(), items.end()), ", ");
}

std::vector<std::string> upper(std::vector<std::string> names) {
  for (std::string& n : names) n = AsciiUpper(n);
  return names;
}

// "8.8.8.8 (1 of 15)": a loss too small to call, with its counts.
Wording countsOf(const Ping& p) {
  return Say("c.weak.count", p.IP, p.Sent - p.Received, p.Sent);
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
      makeConclusion(Level::kInfo, Confidence::kLow, p, Say(p + ".title"),
                     Say(p + ".measured", measured, addresses, reached, paths),
                     Say(p + ".means"), Say(p + ".action")));
}

// The healthy control item's measured text: the fixed sentence when every
// resolver answered without losing an echo, else what each one did.
Wording controlMeasured(const std::vector<Result>& control, bool pingBlocked) {
  std::vector<Wording> clean, weak, lossy, missing;
  for (const Result& r : control) {
    const Wording name =
        Say("c.label.ip",
            r.LabelKey.empty() ? Wording(r.Label) : Say(r.LabelKey), r.IP);
    const Ping& p = seriesOf(r, pingBlocked);
    if (!p.Measured()) {
      missing.push_back(name);
      continue;
    }
    switch (EvidenceOf(p)) {
      case LossEvidence::kNone:
        clean.push_back(name);
        break;
      case LossEvidence::kTooLittle:
        weak.push_back(countsOf(p));
        break;
      case LossEvidence::kLossy:
        lossy.push_back(lossOf(r.IP, p.LossPct));
        break;
    }
  }
  if (clean.size() == control.size()) return Say("c.ctrl.ok.measured");
  std::vector<Wording> parts;
  if (!lossy.empty()) {
    parts.push_back(Say("c.ctrl.mix.lossy", JoinWording(lossy, ", ")));
  }
  if (!weak.empty()) {
    parts.push_back(Say("c.ctrl.mix.weak", JoinWording(weak, ", ")));
  }
  if (!clean.empty()) {
    parts.push_back(Say("c.ctrl.mix.clean", JoinWording(clean, ", ")));
  }
  if (!missing.empty()) {
    parts.push_back(Say("c.ctrl.mix.none", JoinWording(missing, ", ")));
  }
  if (!lossy.empty()) parts.push_back(Say("c.ctrl.mix.shows"));
  return JoinWording(std::move(parts), " ");
}

// Returns true when the item is the lossy one, which names every measured
// resolver with what it lost. |queueing|, when given, is the item of this
// machine's own connection queueing: it follows the lossy item, and takes
// the place of the healthy one, which it contradicts.
bool concludeControl(const std::vector<Result>& control, bool interrupted,
                     bool pingBlocked,
                     const std::optional<Conclusion>& queueing,
                     std::vector<Conclusion>& out) {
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
    std::vector<Wording> members;
    for (const Result& r : control) {
      const Ping& s = seriesOf(r, pingBlocked);
      if (!s.Measured()) continue;
      members.push_back(sum.everyLossy ? lossOf(r.IP, s.LossPct) : countsOf(s));
    }
    const std::string p = "c.ctrl.bad";
    Wording measured = sum.everyLossy
                           ? Say(p + ".measured", JoinWording(members, ", "))
                           : Say("c.ctrl.bad.measured.sum", sum.lost, sum.sent,
                                 Round(1, static_cast<double>(sum.lost) * 100 /
                                              static_cast<double>(sum.sent)),
                                 JoinWording(members, ", "));
    out.push_back(makeConclusion(Level::kCritical, Confidence::kHigh, p,
                                 Say(p + ".title"), std::move(measured),
                                 Say(p + ".means"), Say(p + ".action")));
    if (queueing) out.push_back(*queueing);
    return true;
  }
  if (queueing) {
    out.push_back(*queueing);
    return false;
  }
  const std::string p = "c.ctrl.ok";
  out.push_back(makeConclusion(Level::kOk, Confidence::kHigh, p,
                               Say(p + ".title"),
                               controlMeasured(control, pingBlocked),
                               Say(p + ".means"), Say(p + ".action")));
  return false;
}

void concludeSites(const std::vector<Result>& targets, bool interrupted,
                   const RunFacts& facts, std::vector<Conclusion>& out) {
  struct Site {
    double worst = 0;  // the highest loss among the lossy addresses
    std::vector<std::string> lossyIPs;
    std::vector<Wording> weak;  // losses too small to call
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
    switch (EvidenceOf(p)) {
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
    out.push_back(makeConclusion(
        Level::kWarning, Confidence::kLow, p, Say(p + ".title", name),
        Say(p + ".measured", name, listOf(s.lossyIPs), s.worst),
        Say(p + ".means"), Say(p + ".action")));
  } else if (lossy.size() == 1) {
    const std::string p = "c.site.one";
    const Site& s = sites.at(lossy[0]);
    const std::string name = AsciiUpper(lossy[0]);
    Wording extra = "";
    if (!clean.empty()) {
      extra = Say(
          cleanSiteLostEchoes ? "c.site.one.extra.weak" : "c.site.one.extra",
          listOf(upper(clean)));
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
    out.push_back(makeConclusion(
        Level::kWarning, Confidence::kHigh, p, Say(p + ".title", name),
        Say(p + ".measured", name, listOf(s.lossyIPs), s.worst, extra),
        std::move(means), std::move(action)));
  } else if (lossy.size() >= 2) {
    const std::string p = "c.site.both";
    out.push_back(makeConclusion(
        Level::kWarning, Confidence::kMedium, p, Say(p + ".title"),
        Say(p + ".measured", listOf(upper(lossy))), Say(p + ".means"),
        Say(facts.pathTraced ? "c.site.both.action"
                             : "c.site.both.action.nopath")));
  } else if (interrupted && !everySiteMeasured) {
    // "No datacenter address is losing packets" would speak for a site
    // that was never measured.
    return;
  } else {
    const std::string p = "c.site.ok";
    out.push_back(makeConclusion(
        Level::kOk, Confidence::kMedium, p,
        Say(everyAddressMeasured ? "c.site.ok.title" : "c.site.ok.title.part"),
        weak.empty() ? Say(p + ".measured", kLossThreshold)
                     : Say("c.site.ok.measured.weak", JoinWording(weak, ", ")),
        Say(facts.pathAlarm ? "c.site.ok.means.paths" : "c.site.ok.means"),
        Say(p + ".action")));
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
Wording previousHopMeans(const Path& path, const Culprit& c) {
  if (c.Previous.empty()) return Say("c.path.means.first");
  size_t at = path.Hops.size();
  for (size_t i = 0; i < path.Hops.size(); ++i) {
    if (path.Hops[i].Index == c.Hop) at = i;
  }
  const Hop* prev = measuredHop(path, c.Previous, at);
  if (!prev || !prev->HasData || !prev->RespondsICMP) {
    return Say("c.path.means.silent", c.Previous);
  }
  if (hasFinding(path, prev->Index, kICMPRateLimit)) {
    return Say("c.path.means.ratelim", c.Previous);
  }
  if (EvidenceOf(*prev) != LossEvidence::kNone) {
    return Say("c.path.means.weak", c.Previous);
  }
  return Say("c.path.means", c.Previous);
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
    MeasuredBy endBy = MeasuredBy::kPing;
    for (const Result& r : report.Targets) {
      if (r.IP != path.Target) continue;
      end = &seriesOf(r, facts.pingBlocked);
      endBy = MeasuredByOf(r, end);
    }
    // Every rate-limited hop is listed, also those after the culprit: the
    // customer should not quote any of them as evidence. The hops after
    // them are clean only if nothing lossy follows the first of them.
    std::vector<Wording> limited;
    int64_t firstLimited = 0;
    bool lossAfterLimited = c.Hop == 0;
    for (const Finding& f : path.Findings) {
      if (f.Type == kICMPRateLimit) {
        limited.push_back(f.Hop);
        if (firstLimited == 0) firstLimited = f.Hop;
      }
    }
    for (const Finding& f : path.Findings) {
      if ((f.Type == kRealLoss || f.Type == kICMPRateLimit) &&
          firstLimited != 0 && f.Hop > firstLimited) {
        lossAfterLimited = true;
      }
    }
    std::vector<Wording> notes;
    if (!limited.empty()) {
      notes.push_back(
          Say(lossAfterLimited ? "c.path.ratelim.later" : "c.path.ratelim",
              JoinWording(limited, ", ")));
    }
    // Loss seen only at the target, past the trace, has no hop of its own
    // to show: a warning that says where to look, beside the site item that
    // already reports the loss.
    if (c.Hop == 0) {
      const std::string after =
          endBy != MeasuredBy::kPing ? "c.path.after.tcp" : "c.path.after";
      out.push_back(
          makeConclusion(Level::kWarning, Confidence::kMedium, after,
                         Say("c.path.after.title", path.Target, c.AfterHop),
                         Say(after + ".measured", c.AfterHop, c.Previous,
                             c.LossPct, JoinWording(notes, "")),
                         Say("c.path.after.means", c.AfterHop, c.Previous),
                         Say(p + ".action", c.Segment)));
      continue;
    }
    // A trace that stopped short: say where, and what the target answered;
    // one that reached a target whose hop has no ping data: what the
    // target answered directly.
    if (end && end->Measured()) {
      if (const Wording note = PathEndNote(path, *end, endBy, true);
          note != Wording("")) {
        notes.push_back(note);
      }
    }
    out.push_back(makeConclusion(
        Level::kCritical, Confidence::kMedium, p,
        Say(p + ".title", path.Target, c.Hop),
        Say(p + ".measured", c.LossPct, c.Hop, c.IP, JoinWording(notes, "")),
        previousHopMeans(path, c), Say(p + ".action", c.Segment)));
  }
}

void concludeTTL(const std::vector<Result>& targets,
                 std::vector<Conclusion>& out) {
  const std::string p = "c.ttl";
  for (const Result& r : targets) {
    if (!r.Ping.TTLUnstable) continue;
    out.push_back(makeConclusion(Level::kWarning, Confidence::kHigh, p,
                                 Say(p + ".title", r.IP),
                                 Say(p + ".measured", r.Ping.TTLs),
                                 Say(p + ".means"), Say(p + ".action")));
  }
}

// The counts of a hop's own echoes, as countsOf gives an address's.
Wording hopCountsOf(const Hop& h) {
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
  std::vector<Wording> weak;
  for (const auto* results : {&report.Control, &report.Targets}) {
    if (results == &report.Control && controlNamed) continue;
    for (const Result& r : *results) {
      const Ping& p = seriesOf(r, pingBlocked);
      if (EvidenceOf(p) == LossEvidence::kTooLittle) {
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
  const std::string p = "c.weak";
  out.push_back(makeConclusion(Level::kInfo, Confidence::kMedium, p,
                               Say(p + ".title"),
                               Say(p + ".measured", JoinWording(weak, ", ")),
                               Say(p + ".means"), Say(p + ".action")));
}

// A run that could not use ping opens with why, what to do about it, and
// what measured instead.
void concludeNoPing(const PingProblem& problem, std::vector<Conclusion>& out) {
  const PingAdvice advice = PingAdviceFor(problem, true);
  const std::string p = "c.noping";
  out.push_back(makeConclusion(Level::kInfo, Confidence::kMedium, p,
                               Say(p + ".title"), advice.Cause,
                               Say(p + ".means"), advice.Fix));
}

// "1.1.1.1 port 443 (0.0% lost, 12.3 ms)": what a TCP series answered.
Wording tcpFigures(const Result& r) {
  const Ping& p = r.Tcp->Series;
  return Say("c.tcp.figures", r.IP, r.Tcp->Port, p.LossPct, p.AvgMs);
}

// On a network that blocks ping, one item says so and says what still
// answered: every figure after it comes from TCP handshakes.
void concludePingBlocked(const Report& report, std::vector<Conclusion>& out) {
  std::vector<Wording> answered;
  for (const Result& r : report.Control) {
    if (r.Tcp && r.Tcp->Series.Received > 0) answered.push_back(tcpFigures(r));
  }
  const std::string p = "c.pingblocked";
  out.push_back(
      makeConclusion(Level::kInfo, Confidence::kHigh, p, Say(p + ".title"),
                     Say(p + ".measured", JoinWording(answered, ", ")),
                     Say(p + ".means"), Say(p + ".action")));
}

// Why one side of an address that answered neither saw nothing.
Wording silenceOf(const Ping& p) {
  Wording why = PingErrorWording(p);
  return why == Wording("") ? Say("err.noreply") : why;
}

// Where ping works, an address that lost every ping but answered its
// handshakes filters ping: that is no loss, and its figures are TCP's.
void concludePingFiltered(const Report& report, std::vector<Conclusion>& out) {
  std::vector<Wording> filtered;
  for (const auto* results : {&report.Control, &report.Targets}) {
    for (const Result& r : *results) {
      if (r.Tcp && r.Tcp->Series.Received > 0 &&
          MeasuredByOf(r, &r.Tcp->Series) == MeasuredBy::kTcp &&
          PingSawNothing(r.Ping)) {
        filtered.push_back(tcpFigures(r));
      }
    }
  }
  if (filtered.empty()) return;
  const std::string p = "c.pingfiltered";
  out.push_back(
      makeConclusion(Level::kInfo, Confidence::kHigh, p, Say(p + ".title"),
                     Say(p + ".measured", JoinWording(filtered, ", ")),
                     Say(p + ".means"), Say(p + ".action")));
}

// An address that ping could not measure (its command failed, not its
// echoes), where TCP handshakes then answered: the tool's fault, told as
// such, never as ping being dropped.
void concludePingFailed(const Report& report, std::vector<Conclusion>& out) {
  std::vector<Wording> failed;
  for (const auto* results : {&report.Control, &report.Targets}) {
    for (const Result& r : *results) {
      if (r.Tcp && r.Tcp->Series.Received > 0 &&
          MeasuredByOf(r, &r.Tcp->Series) == MeasuredBy::kTcpPingFailed &&
          PingSawNothing(r.Ping)) {
        failed.push_back(
            Say("c.pingfailed.one", tcpFigures(r), silenceOf(r.Ping)));
      }
    }
  }
  if (failed.empty()) return;
  const std::string p = "c.pingfailed";
  out.push_back(makeConclusion(Level::kInfo, Confidence::kHigh, p,
                               Say(p + ".title"),
                               Say(p + ".measured", JoinWording(failed, "; ")),
                               Say(p + ".means"), Say(p + ".action")));
}

// On a network that blocks ping, an address that answered neither pings
// nor handshakes could not be measured from here: that is no evidence of a
// dead site, only of a filter that lets nothing of it through.
void concludeUnmeasurable(const Report& report, std::vector<Conclusion>& out) {
  std::vector<Wording> lines;
  for (const auto* results : {&report.Control, &report.Targets}) {
    for (const Result& r : *results) {
      if (WitnessOf(r, true) != nullptr) continue;
      const Wording tcp = r.Tcp ? silenceOf(r.Tcp->Series) : Say("err.noreply");
      lines.push_back(
          Say("c.unmeasured.one", r.IP, silenceOf(r.Ping), r.TcpPort, tcp));
    }
  }
  if (lines.empty()) return;
  const std::string p = "c.unmeasured";
  out.push_back(makeConclusion(Level::kInfo, Confidence::kLow, p,
                               Say(p + ".title"),
                               Say(p + ".measured", JoinWording(lines, "; ")),
                               Say(p + ".means"), Say(p + ".action")));
}

// Every item after the framing ones: the control group, the sites, where
// this machine has no route, the paths, the rest.
void concludeMeasured(Report& report, const RunFacts& facts,
                      std::vector<Conclusion>& out) {
  // The big packets' items stand in the blocks they speak for.
  const BigPacketItems big = ConcludeBigPackets(report);
  const RoundTripPicture roundTrips =
      RoundTripPictureOf(report, facts.pingBlocked);
  std::optional<Conclusion> localQueueing;
  if (LocalQueueing(roundTrips)) localQueueing = LocalQueueingItem(roundTrips);
  const bool controlNamed =
      concludeControl(report.Control, report.Interrupted, facts.pingBlocked,
                      localQueueing, out);
  out.insert(out.end(), big.Control.begin(), big.Control.end());
  concludeSites(report.Targets, report.Interrupted, facts, out);
  ConcludeSiteLatency(report, roundTrips, ExpectedSiteDifferenceMs(), out);
  out.insert(out.end(), big.Sites.begin(), big.Sites.end());
  if (std::optional<Conclusion> c = NoRouteToSome(report)) {
    out.push_back(std::move(*c));
  }
  if (facts.pingBlocked) concludeUnmeasurable(report, out);
  concludePaths(report, facts, out);
  concludeTTL(report.Targets, out);
  if (!facts.pingBlocked && !report.PingProblem) {
    concludePingFiltered(report, out);
    concludePingFailed(report, out);
  }
  out.insert(out.end(), big.Told.begin(), big.Told.end());
  concludeTooLittle(report, facts.pingBlocked, controlNamed, out);
}

}  // namespace

void Conclude(Report& report) {
  const RunFacts facts = factsOf(report);
  std::vector<Conclusion>& out = report.Conclusions;
  if (report.Interrupted) concludeInterruption(report, out);
  // What measured, where ping could not, frames every item after it.
  if (report.PingProblem) concludeNoPing(*report.PingProblem, out);
  if (facts.pingBlocked) concludePingBlocked(report, out);
  // A machine without a route lost nothing: nothing could be sent, and no
  // item speaks of loss.
  if (std::optional<Conclusion> c = NoRouteAnywhere(report)) {
    out.push_back(std::move(*c));
  } else {
    concludeMeasured(report, facts, out);
  }

  State state = State::kOk;
  for (const Conclusion& c : report.Conclusions) {
    if (c.Level == Level::kCritical) {
      state = State::kCritical;
    } else if (c.Level == Level::kWarning && state == State::kOk) {
      state = State::kDegraded;
    }
  }
  report.OverallState = state;
}

}  // namespace diag
