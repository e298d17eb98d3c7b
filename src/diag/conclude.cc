#include "diag/conclude.h"

#include <optional>
#include <vector>

#include "diag/bigpacket_verdict.h"
#include "diag/conclude_control.h"
#include "diag/conclude_latency.h"
#include "diag/conclude_method.h"
#include "diag/conclude_paths.h"
#include "diag/conclude_route.h"
#include "diag/conclude_sites.h"
#include "diag/conclude_weak.h"
#include "diag/conclusion.h"
#include "diag/targets.h"

namespace diag {
namespace {

RunFacts factsOf(const Report& report) {
  RunFacts f;
  f.pingBlocked = report.PingBlocked;
  f.controlLossy = ControlLossy(report.Control, f.pingBlocked);
  for (const Path& p : report.Paths) {
    if (p.Outcome != Outcome::kMeasured) continue;
    f.pathAlarm = f.pathAlarm || p.Culprit.has_value();
    f.pathTraced = f.pathTraced || !p.Hops.empty();
  }
  const BigPacketItems big = ConcludeBigPackets(report);
  f.bigLostOnConnection = !big.Control.empty();
  f.bigLostToSite = !big.Sites.empty();
  return f;
}

// A machine without a route lost nothing: nothing could be sent, and no
// item after this one speaks of loss.
void noRouteAnywhere(Report& report, RunFacts& facts,
                     std::vector<Conclusion>& out) {
  if (std::optional<Conclusion> c = NoRouteAnywhere(report)) {
    out.push_back(std::move(*c));
    facts.noRouteAnywhere = true;
  }
}

// The round trips every latency verdict rests on, and where they show this
// machine's own connection queueing, the item the control block tells.
void roundTrips(Report& report, RunFacts& facts,
                std::vector<Conclusion>& /*out*/) {
  facts.roundTrips = RoundTripPictureOf(report, facts.pingBlocked);
  if (LocalQueueing(facts.roundTrips)) {
    facts.localQueueing = LocalQueueingItem(facts.roundTrips);
  }
}

void siteLatency(Report& report, RunFacts& facts,
                 std::vector<Conclusion>& out) {
  ConcludeSiteLatency(report, facts.roundTrips, ExpectedSiteDifferenceMs(),
                      out);
}

// The big packets' items stand in the blocks they speak for: this
// machine's connection, the sites, and the paths that tell a smaller MTU.
void bigPacketsOfConnection(Report& report, RunFacts& /*facts*/,
                            std::vector<Conclusion>& out) {
  const std::vector<Conclusion> items = ConcludeBigPackets(report).Control;
  out.insert(out.end(), items.begin(), items.end());
}

void bigPacketsOfSites(Report& report, RunFacts& /*facts*/,
                       std::vector<Conclusion>& out) {
  const std::vector<Conclusion> items = ConcludeBigPackets(report).Sites;
  out.insert(out.end(), items.begin(), items.end());
}

void bigPacketsTold(Report& report, RunFacts& /*facts*/,
                    std::vector<Conclusion>& out) {
  const std::vector<Conclusion> items = ConcludeBigPackets(report).Told;
  out.insert(out.end(), items.begin(), items.end());
}

void noRouteToSome(Report& report, RunFacts& /*facts*/,
                   std::vector<Conclusion>& out) {
  if (std::optional<Conclusion> c = NoRouteToSome(report)) {
    out.push_back(std::move(*c));
  }
}

// The blocks of the assessment, in the order their items appear. A new
// block is a new row. A block of what was measured is left out where this
// machine had no route at all.
struct Block {
  ConcludeBlock Add;
  bool OfMeasurements;
};
constexpr Block kBlocks[] = {
    // What frames every item after it: an interrupted run, what measured
    // where ping could not, a machine without a route.
    {ConcludeInterruption, false},
    {ConcludeNoPing, false},
    {ConcludePingBlocked, false},
    {noRouteAnywhere, false},
    // This machine's connection, the sites, the paths, and the rest.
    {roundTrips, true},
    {ConcludeControl, true},
    {bigPacketsOfConnection, true},
    {ConcludeSites, true},
    {siteLatency, true},
    {bigPacketsOfSites, true},
    {noRouteToSome, true},
    {ConcludeUnmeasurable, true},
    {ConcludePaths, true},
    {ConcludeTTL, true},
    {ConcludePingFiltered, true},
    {ConcludePingFailed, true},
    {bigPacketsTold, true},
    {ConcludeTooLittle, true},
};

}  // namespace

void Conclude(Report& report) {
  RunFacts facts = factsOf(report);
  std::vector<Conclusion>& out = report.Conclusions;
  for (const Block& block : kBlocks) {
    if (block.OfMeasurements && facts.noRouteAnywhere) continue;
    block.Add(report, facts, out);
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
