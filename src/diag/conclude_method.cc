#include "diag/conclude_method.h"

#include <cstdint>
#include <string>

#include "diag/path_end.h"
#include "diag/tool_advice.h"
#include "diag/witness.h"
#include "diag/wording.h"

namespace diag {

// The item an interrupted run opens its assessment with: how much it
// measured, and that nothing missing counts as loss. A path counts as
// measured only when its hops were traced and pinged.
void ConcludeInterruption(Report& report, RunFacts& /*facts*/,
                          std::vector<Conclusion>& out) {
  if (!report.Interrupted) return;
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
      MakeConclusion(Level::kInfo, Confidence::kLow, p, Say(p + ".title"),
                     Say(p + ".measured", measured, addresses, reached, paths),
                     Say(p + ".means"), Say(p + ".action")));
}

// A run that could not use ping opens with why, what to do about it, and
// what measured instead.
void ConcludeNoPing(Report& report, RunFacts& /*facts*/,
                    std::vector<Conclusion>& out) {
  if (!report.PingProblem) return;
  const PingProblem& problem = *report.PingProblem;
  const PingAdvice advice = PingAdviceFor(problem, true);
  const std::string p = "c.noping";
  out.push_back(MakeConclusion(Level::kInfo, Confidence::kMedium, p,
                               Say(p + ".title"), advice.Cause,
                               Say(p + ".means"), advice.Fix));
}

// On a network that blocks ping, one item says so and says what still
// answered: every figure after it comes from TCP handshakes.
void ConcludePingBlocked(Report& report, RunFacts& facts,
                         std::vector<Conclusion>& out) {
  if (!facts.pingBlocked) return;
  std::vector<Wording> answered;
  for (const Result& r : report.Control) {
    if (r.Tcp && r.Tcp->Series.Received > 0) answered.push_back(TcpFigures(r));
  }
  const std::string p = "c.pingblocked";
  out.push_back(MakeConclusion(Level::kInfo, Confidence::kHigh, p,
                               Say(p + ".title"),
                               Say(p + ".measured", ListWording(answered)),
                               Say(p + ".means"), Say(p + ".action")));
}

// On a network that blocks ping, an address that answered neither pings
// nor handshakes could not be measured from here: that is no evidence of a
// dead site, only of a filter that lets nothing of it through.
void ConcludeUnmeasurable(Report& report, RunFacts& facts,
                          std::vector<Conclusion>& out) {
  if (!facts.pingBlocked) return;
  std::vector<Wording> lines;
  for (const auto* results : {&report.Control, &report.Targets}) {
    for (const Result& r : *results) {
      if (WitnessOf(r, true) != nullptr) continue;
      const Wording tcp = r.Tcp ? SilenceOf(r.Tcp->Series) : Say("err.noreply");
      lines.push_back(
          Say("c.unmeasured.one", r.IP, SilenceOf(r.Ping), r.TcpPort, tcp));
    }
  }
  if (lines.empty()) return;
  const std::string p = "c.unmeasured";
  out.push_back(MakeConclusion(Level::kInfo, Confidence::kLow, p,
                               Say(p + ".title"),
                               Say(p + ".measured", JoinWording(lines, "; ")),
                               Say(p + ".means"), Say(p + ".action")));
}

// Where ping works, an address that lost every ping but answered its
// handshakes filters ping: that is no loss, and its figures are TCP's.
void ConcludePingFiltered(Report& report, RunFacts& facts,
                          std::vector<Conclusion>& out) {
  if (facts.pingBlocked || report.PingProblem) return;
  std::vector<Wording> filtered;
  for (const auto* results : {&report.Control, &report.Targets}) {
    for (const Result& r : *results) {
      if (r.Tcp && r.Tcp->Series.Received > 0 &&
          MeasuredByOf(r, &r.Tcp->Series) == MeasuredBy::kTcp &&
          PingSawNothing(r.Ping)) {
        filtered.push_back(TcpFigures(r));
      }
    }
  }
  if (filtered.empty()) return;
  const std::string p = "c.pingfiltered";
  out.push_back(MakeConclusion(Level::kInfo, Confidence::kHigh, p,
                               Say(p + ".title"),
                               Say(p + ".measured", ListWording(filtered)),
                               Say(p + ".means"), Say(p + ".action")));
}

// An address that ping could not measure (its command failed, not its
// echoes), where TCP handshakes then answered: the tool's fault, told as
// such, never as ping being dropped.
void ConcludePingFailed(Report& report, RunFacts& facts,
                        std::vector<Conclusion>& out) {
  if (facts.pingBlocked || report.PingProblem) return;
  std::vector<Wording> failed;
  for (const auto* results : {&report.Control, &report.Targets}) {
    for (const Result& r : *results) {
      if (r.Tcp && r.Tcp->Series.Received > 0 &&
          MeasuredByOf(r, &r.Tcp->Series) == MeasuredBy::kTcpPingFailed &&
          PingSawNothing(r.Ping)) {
        failed.push_back(
            Say("c.pingfailed.one", TcpFigures(r), SilenceOf(r.Ping)));
      }
    }
  }
  if (failed.empty()) return;
  const std::string p = "c.pingfailed";
  out.push_back(MakeConclusion(Level::kInfo, Confidence::kHigh, p,
                               Say(p + ".title"),
                               Say(p + ".measured", JoinWording(failed, "; ")),
                               Say(p + ".means"), Say(p + ".action")));
}

}  // namespace diag
