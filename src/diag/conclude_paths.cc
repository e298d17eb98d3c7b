#include "diag/conclude_paths.h"

#include <algorithm>
#include <string>

#include "diag/classify.h"
#include "diag/evidence.h"
#include "diag/path_end.h"
#include "diag/witness.h"
#include "diag/wording.h"

namespace diag {
namespace {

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

bool hasFinding(const Path& path, int64_t hop, FindingType type) {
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
  if (hasFinding(path, prev->Index, FindingType::kICMPRateLimit)) {
    return Say("c.path.means.ratelim", c.Previous);
  }
  if (EvidenceOf(*prev) != LossEvidence::kNone) {
    return Say("c.path.means.weak", c.Previous);
  }
  return Say("c.path.means", c.Previous);
}

}  // namespace

void ConcludePaths(Report& report, RunFacts& facts,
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
      end = &SeriesOf(r, facts.pingBlocked);
      endBy = MeasuredByOf(r, end);
    }
    // Every rate-limited hop is listed, also those after the culprit: the
    // customer should not quote any of them as evidence. The hops after
    // them are clean only if nothing lossy follows the first of them.
    std::vector<Wording> limited;
    int64_t firstLimited = 0;
    bool lossAfterLimited = c.Hop == 0;
    for (const Finding& f : path.Findings) {
      if (f.Type == FindingType::kICMPRateLimit) {
        limited.push_back(f.Hop);
        if (firstLimited == 0) firstLimited = f.Hop;
      }
    }
    for (const Finding& f : path.Findings) {
      if ((f.Type == FindingType::kRealLoss ||
           f.Type == FindingType::kICMPRateLimit) &&
          firstLimited != 0 && f.Hop > firstLimited) {
        lossAfterLimited = true;
      }
    }
    std::vector<Wording> notes;
    if (!limited.empty()) {
      const std::string note =
          lossAfterLimited ? "c.path.ratelim.later" : "c.path.ratelim";
      notes.push_back(Say(limited.size() == 1 ? note + ".one" : note,
                          ListWording(limited)));
    }
    // Loss seen only at the target, past the trace, has no hop of its own
    // to show: a warning that says where to look, beside the site item that
    // already reports the loss.
    if (c.Hop == 0) {
      const std::string after =
          endBy != MeasuredBy::kPing ? "c.path.after.tcp" : "c.path.after";
      out.push_back(
          MakeConclusion(Level::kWarning, Confidence::kMedium, after,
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
    // Loss that first shows at the target itself has no hop after it to
    // continue to.
    const std::string measured =
        c.IP == path.Target ? p + ".measured.target" : p + ".measured";
    out.push_back(MakeConclusion(
        Level::kCritical, Confidence::kMedium, p,
        Say(p + ".title", path.Target, c.Hop),
        Say(measured, c.LossPct, c.Hop, c.IP, JoinWording(notes, "")),
        previousHopMeans(path, c), Say(p + ".action", c.Segment)));
  }
}

}  // namespace diag
