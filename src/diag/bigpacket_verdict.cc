#include "diag/bigpacket_verdict.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "diag/conclusion.h"
#include "diag/text.h"
#include "diag/wording.h"

namespace diag {

BigShape ShapeOf(const BigPackets& b) {
  if (b.Outcome != BigOutcome::kMeasured || b.Largest == 0) {
    return BigShape::kNotMeasured;
  }
  if (b.SmallestLost == 0) return BigShape::kFull;
  return b.Said ? BigShape::kSaysSo : BigShape::kBlackHole;
}

BigShape ShapeOf(const Result& r) {
  return r.Big ? ShapeOf(*r.Big) : BigShape::kNotMeasured;
}

namespace {

// The sizes that decide an item: the full size sent, the largest that
// passed and the smallest lost, over the addresses concerned (the most
// cautious of each).
struct Sizes {
  int64_t full = 0, largest = 0, lost = 0;
  void Add(const BigPackets& b) {
    full = std::max(full, b.Steps.empty() ? int64_t{0} : b.Steps[0].Size);
    largest = largest == 0 ? b.Largest : std::min(largest, b.Largest);
    lost = lost == 0 ? b.SmallestLost : std::min(lost, b.SmallestLost);
  }
  // Every size up to |largest| passed and the next one was lost: "bigger
  // than |largest|" is then exact.
  bool exact() const { return lost == largest + 1; }
};

// The title of a black-hole item: "bigger than N" where the search found
// the exact size, else the smallest size that was lost; |where| follows.
template <class... Where>
Wording titleOf(const std::string& prefix, const Sizes& s,
                const Where&... where) {
  if (s.exact()) return Say(prefix + ".title", s.largest, where...);
  return Say(prefix + ".title.near", s.lost, where...);
}

// Where the big packets stop on the paths to |targets|: after the hops
// that last answered them, as the paths' big-packet pings found; not known
// when no path found it.
Wording stopOf(const Report& report, const std::vector<std::string>& targets) {
  std::vector<Wording> after;
  std::vector<std::string> seen;
  bool first = false;
  for (const Path& p : report.Paths) {
    if (!p.BigStop ||
        std::find(targets.begin(), targets.end(), p.Target) == targets.end()) {
      continue;
    }
    const BigPacketStop& s = *p.BigStop;
    if (s.Previous.empty()) {
      first = true;
      continue;
    }
    if (std::find(seen.begin(), seen.end(), s.Previous) != seen.end()) {
      continue;
    }
    seen.push_back(s.Previous);
    after.push_back(Say("c.mtu.stop.hop", s.Previous, s.PreviousHop));
  }
  // Paths that stop after different hops each have their own last hop.
  if (after.size() > 1) return Say("c.mtu.stop.several", ListWording(after));
  if (!after.empty()) return Say("c.mtu.stop", after[0]);
  if (first) return Say("c.mtu.stop.first");
  return Say("c.mtu.stop.unknown");
}

Wording listOf(const std::vector<std::string>& items) {
  return ListWording(std::vector<Wording>(items.begin(), items.end()));
}

}  // namespace

BigPacketItems ConcludeBigPackets(const Report& report) {
  BigPacketItems out;

  // The control group: every measured address a black hole, and no
  // datacenter address passing the full size, is this machine's
  // connection.
  int64_t controlMeasured = 0, controlHoles = 0;
  bool controlPassed = false;
  Sizes control;
  std::vector<std::string> everyHole;
  for (const Result& r : report.Control) {
    const BigShape shape = ShapeOf(r);
    if (shape == BigShape::kNotMeasured) continue;
    ++controlMeasured;
    if (shape == BigShape::kBlackHole) {
      ++controlHoles;
      control.Add(*r.Big);
    } else {
      controlPassed = true;
    }
  }
  const bool datacenterPassed = std::any_of(
      report.Targets.begin(), report.Targets.end(),
      [](const Result& r) { return ShapeOf(r) == BigShape::kFull; });
  const bool connection = controlMeasured > 0 &&
                          controlHoles == controlMeasured && !datacenterPassed;
  if (connection) {
    for (const Result& r : report.Targets) {
      if (ShapeOf(r) == BigShape::kBlackHole) everyHole.push_back(r.IP);
    }
    const std::string p = "c.mtu.ctrl";
    out.Control.push_back(MakeConclusion(
        Level::kWarning, Confidence::kHigh, p, titleOf(p, control),
        Say(p + ".measured", control.full, control.largest, control.lost,
            stopOf(report, everyHole)),
        Say(p + ".means"), Say(p + ".action", control.largest)));
  }

  // The sites: one item per site with a black hole, unless this machine's
  // connection already explains it.
  if (!connection) {
    std::map<std::string, std::pair<Sizes, std::vector<std::string>>> sites;
    for (const Result& r : report.Targets) {
      if (ShapeOf(r) != BigShape::kBlackHole) continue;
      auto& [sizes, ips] = sites[r.Site];
      sizes.Add(*r.Big);
      ips.push_back(r.IP);
    }
    for (const auto& [site, found] : sites) {
      const auto& [sizes, ips] = found;
      const std::string name = AsciiUpper(site);
      // The comparison clears this machine only when the control group's
      // big packets passed at the same moment.
      const std::string p = "c.mtu.site";
      out.Sites.push_back(MakeConclusion(
          Level::kWarning,
          controlPassed ? Confidence::kHigh : Confidence::kMedium,
          controlPassed ? p : p + ".alone", titleOf(p, sizes, name),
          Say(p + ".measured", sizes.full, listOf(ips), sizes.largest,
              sizes.lost,
              Say(controlPassed ? "c.mtu.site.ctrl" : "c.mtu.site.noctrl"),
              stopOf(report, ips)),
          Say(p + ".means"), Say(p + ".action", sizes.largest)));
    }
  }

  // A smaller MTU that the path tells: no fault, but the tables show it and
  // one item says why that is fine.
  std::vector<Wording> told;
  for (const auto* results : {&report.Control, &report.Targets}) {
    for (const Result& r : *results) {
      if (ShapeOf(r) != BigShape::kSaysSo) continue;
      const BigPackets& b = *r.Big;
      const int64_t mtu = b.ReportedMtu > 0 ? b.ReportedMtu : b.Largest;
      told.push_back(b.ReportedMtu > 0 && b.ReportedBy.empty()
                         ? Say("c.mtu.told.local", r.IP, mtu)
                     : b.ReportedMtu > 0
                         ? Say("c.mtu.told.router", r.IP, mtu, b.ReportedBy)
                         : Say("c.mtu.told.one", r.IP, mtu));
    }
  }
  if (!told.empty()) {
    const std::string p = "c.mtu.told";
    out.Told.push_back(MakeConclusion(Level::kInfo, Confidence::kHigh, p,
                                      Say(p + ".title"),
                                      Say(p + ".measured", ListWording(told)),
                                      Say(p + ".means"), Say(p + ".action")));
  }
  return out;
}

}  // namespace diag
