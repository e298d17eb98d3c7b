/*
 * Decides from a finished report whether this machine had no route, and builds the item that says
 * so. A predicate judges one address by its ping, its handshakes and the traces towards it; two
 * builders run it over the control group and the targets, one needing it to hold for all of them,
 * the other gathering the addresses where it holds.
 */
#include "diag/conclude_route.h"

#include <algorithm>
#include <string>

#include "diag/conclusion.h"
#include "diag/wording.h"

namespace diag {
namespace {

// The results of |report|, the control group's first.
std::vector<const Result*> resultsOf(const Report& report) {
  std::vector<const Result*> all;
  for (const auto* results : {&report.Control, &report.Targets}) {
    for (const Result& r : *results) all.push_back(&r);
  }
  return all;
}

Conclusion item(Level level, const std::string& prefix, Wording measured) {
  return MakeConclusion(level, Confidence::kHigh, prefix,
                        Say(prefix + ".title"), std::move(measured),
                        Say(prefix + ".means"), Say(prefix + ".action"));
}

}  // namespace

bool NoRouteTo(const Result& r, const std::vector<Path>& paths) {
  const bool tcpMeasured = r.Tcp && r.Tcp->Series.Measured();
  // A series measured by either means settles it, whatever the other or a trace reported.
  if (r.Ping.Measured() || tcpMeasured) return false;
  if (r.Ping.Outcome == Outcome::kNoRoute) return true;
  if (r.Tcp && r.Tcp->Series.Outcome == Outcome::kNoRoute) return true;
  return std::any_of(paths.begin(), paths.end(), [&r](const Path& p) {
    return p.Target == r.IP && p.Outcome == Outcome::kNoRoute;
  });
}

std::optional<Conclusion> NoRouteAnywhere(const Report& report) {
  const std::vector<const Result*> all = resultsOf(report);
  // all_of holds for an empty list, so the empty check keeps a report without addresses from
  // turning CRITICAL.
  if (all.empty() || !std::all_of(all.begin(), all.end(), [&](const Result* r) {
        return NoRouteTo(*r, report.Paths);
      })) {
    return std::nullopt;
  }
  const std::string p = "c.noroute";
  return item(Level::kCritical, p, Say(p + ".measured", all.size()));
}

std::optional<Conclusion> NoRouteToSome(const Report& report) {
  std::vector<Wording> none;
  for (const Result* r : resultsOf(report)) {
    if (NoRouteTo(*r, report.Paths)) none.push_back(r->IP);
  }
  if (none.empty()) return std::nullopt;
  const std::string p = "c.noroute.some";
  return item(Level::kWarning, p,
              Say(p + ".measured", ListWording(std::move(none))));
}

}  // namespace diag
