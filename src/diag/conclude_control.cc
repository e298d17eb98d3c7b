#include "diag/conclude_control.h"

#include <cstdint>
#include <optional>
#include <string>

#include "diag/conclude_latency.h"
#include "diag/decimal.h"
#include "diag/evidence.h"
#include "diag/wording.h"

namespace diag {
namespace {

bool isLossy(const Ping& p) { return EvidenceOf(p) == LossEvidence::kLossy; }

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

ControlSum ControlSumOf(const std::vector<Result>& control, bool pingBlocked) {
  ControlSum s;
  for (const Result& r : control) {
    const Ping& p = SeriesOf(r, pingBlocked);
    if (!p.Measured()) continue;
    ++s.measured;
    s.lost += p.Sent - p.Received;
    s.sent += p.Sent;
    s.everyLost = s.everyLost && p.Received < p.Sent;
    s.everyLossy = s.everyLossy && isLossy(p);
  }
  return s;
}

// The healthy control item's measured text: the fixed sentence when every
// resolver answered without losing an echo, else what each one did.
Wording controlMeasured(const std::vector<Result>& control, bool pingBlocked) {
  std::vector<Wording> clean, weak, lossy, missing;
  for (const Result& r : control) {
    const Wording name =
        Say("c.label.ip",
            r.LabelKey.empty() ? Wording(r.Label) : Say(r.LabelKey), r.IP);
    const Ping& p = SeriesOf(r, pingBlocked);
    if (!p.Measured()) {
      missing.push_back(name);
      continue;
    }
    switch (EvidenceOf(p)) {
      case LossEvidence::kNone:
        clean.push_back(name);
        break;
      case LossEvidence::kTooLittle:
        weak.push_back(CountsOf(p));
        break;
      case LossEvidence::kLossy:
        lossy.push_back(LossOf(r.IP, p.LossPct));
        break;
    }
  }
  // Figures that are all TCP's are said to be handshakes, not pings.
  const bool byTcp = MeasuredByTcp(control, pingBlocked);
  if (clean.size() == control.size()) {
    return Say(byTcp ? "c.ctrl.ok.measured.tcp" : "c.ctrl.ok.measured");
  }
  std::vector<Wording> parts;
  if (!lossy.empty()) {
    parts.push_back(Say("c.ctrl.mix.lossy", ListWording(lossy)));
  }
  if (!weak.empty()) {
    parts.push_back(Say(byTcp ? "c.ctrl.mix.weak.tcp" : "c.ctrl.mix.weak",
                        ListWording(weak)));
  }
  if (!clean.empty()) {
    parts.push_back(Say("c.ctrl.mix.clean", ListWording(clean)));
  }
  if (!missing.empty()) {
    parts.push_back(Say("c.ctrl.mix.none", ListWording(missing)));
  }
  if (!lossy.empty()) parts.push_back(Say("c.ctrl.mix.shows"));
  return JoinWording(std::move(parts), " ");
}

}  // namespace

bool ControlLossy(const std::vector<Result>& control, bool pingBlocked) {
  return ControlSumOf(control, pingBlocked).lossy();
}

void ConcludeControl(Report& report, RunFacts& facts,
                     std::vector<Conclusion>& out) {
  const std::vector<Result>& control = report.Control;
  const bool pingBlocked = facts.pingBlocked;
  // The item of this machine's own connection queueing follows the lossy
  // item, and takes the place of the healthy one, which it contradicts.
  const std::optional<Conclusion>& queueing = facts.localQueueing;
  const ControlSum sum = ControlSumOf(control, pingBlocked);
  if (sum.measured == 0) return;
  // Both items speak for the three destinations together: a control group
  // that an interrupt left incomplete vouches for nothing.
  if (report.Interrupted &&
      sum.measured < static_cast<int64_t>(control.size())) {
    return;
  }
  if (sum.lossy()) {
    // Each resolver lossy on its own: its loss. Lossy only together: the
    // sum, and what each one lost.
    std::vector<Wording> members;
    for (const Result& r : control) {
      const Ping& s = SeriesOf(r, pingBlocked);
      if (!s.Measured()) continue;
      members.push_back(sum.everyLossy ? LossOf(r.IP, s.LossPct) : CountsOf(s));
    }
    const std::string p = "c.ctrl.bad";
    Wording measured = sum.everyLossy
                           ? Say(p + ".measured", ListWording(members))
                           : Say("c.ctrl.bad.measured.sum", sum.lost, sum.sent,
                                 Round(1, static_cast<double>(sum.lost) * 100 /
                                              static_cast<double>(sum.sent)),
                                 ListWording(members));
    out.push_back(MakeConclusion(Level::kCritical, Confidence::kHigh, p,
                                 Say(p + ".title"), std::move(measured),
                                 Say(p + ".means"), Say(p + ".action")));
    if (queueing) {
      out.push_back(*queueing);
      TellLocalJitter(report);
    }
    facts.controlNamed = true;
    return;
  }
  if (queueing) {
    out.push_back(*queueing);
    TellLocalJitter(report);
    return;
  }
  // Where big packets vanish on this machine's connection, the item after
  // this one says so: this one speaks of the ordinary pings.
  const std::string p = "c.ctrl.ok";
  const std::string big = facts.bigLostOnConnection ? ".big" : "";
  out.push_back(MakeConclusion(Level::kOk, Confidence::kHigh, p,
                               Say(p + ".title" + big),
                               controlMeasured(control, pingBlocked),
                               Say(p + ".means" + big), Say(p + ".action")));
}

}  // namespace diag
