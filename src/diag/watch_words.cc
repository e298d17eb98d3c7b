/*
 * Puts a record's bad moments into sentences in the current language. MomentLine builds the
 * fullest one: the clock times, what MomentWhat says, what became of the full test, and what is
 * known of the end. TriggerWhat and MomentWhat share echoesText and so read alike, but one uses
 * the trigger's counts and the other the moment's own, so their figures can differ.
 */
#include "diag/watch_words.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "diag/decimal.h"
#include "diag/format.h"
#include "diag/i18n.h"
#include "diag/start_stamps.h"
#include "diag/text.h"

namespace diag {
namespace {

// A capture taken wins over a reason for skipping one. With neither, the empty result tells
// MomentLine to leave out the comma as well.
std::string momentSuffix(const BadMoment& m) {
  if (m.Capture) return T("watch.m.captured");
  if (m.NoCapture) {
    switch (*m.NoCapture) {
      case CaptureSkipped::kCooldown:
        return T("watch.m.cooldown");
      case CaptureSkipped::kLimit:
        return T("watch.m.limit");
      case CaptureSkipped::kFailed:
        return T("watch.m.failed");
    }
  }
  return "";
}

// Counts all the site's targets in the record, whether or not they lost anything; MomentWhat
// counts only those that took part.
int64_t addressesOf(const WatchRecord& r, const std::string& site) {
  return std::count_if(r.Targets.begin(), r.Targets.end(),
                       [&site](const Target& t) { return t.Site == site; });
}

// "23.2% of 95 pings lost", "14 of 40 pings slow", or both.
std::string echoesText(const EchoCount& c) {
  // With slow echoes and none lost, the loss figure is left out, so the text does not open with
  // 0.0% lost.
  if (c.Slow > 0 && c.Lost == 0) return T("watch.m.slowof", c.Slow, c.Sent);
  std::string text = T("watch.m.lost", Round(1, c.LossPct()), c.Sent);
  if (c.Slow > 0) text += ", " + T("watch.m.slow", c.Slow);
  return text;
}

}  // namespace

std::string GroupName(const std::string& site) {
  return site == "control" ? T("watch.control") : AsciiUpper(site);
}

std::string TriggerWhat(const WatchRecord& r, const MomentTrigger& t) {
  std::string who;
  switch (t.Reason) {
    case BadReason::kControlLoss:
      who = GroupName("control");
      break;
    case BadReason::kSiteLoss: {
      const int64_t n = addressesOf(r, t.Site);
      who = n == 1 ? T("watch.m.address", GroupName(t.Site))
                   : T("watch.m.addresses", GroupName(t.Site), n);
      break;
    }
    case BadReason::kLoss:
    case BadReason::kSlow:
      who = GroupName(SiteOf(r, t.Target)) + " " + AddressOf(r, t.Target);
      break;
  }
  return T("watch.m.over", who + " " + echoesText(t.Echoes), SpanText(t.SpanS));
}

std::string MomentWhat(const WatchRecord& r, const BadMoment& m) {
  // The parts by group, in the order they come (the control group first),
  // a group of several addresses told as one.
  std::vector<std::string> groups;
  // The linear search keeps the groups in order of first appearance, which a sorted set would not.
  for (const MomentPart& p : m.Parts) {
    const std::string site = SiteOf(r, p.Target);
    if (std::find(groups.begin(), groups.end(), site) == groups.end()) {
      groups.push_back(site);
    }
  }
  std::string out;
  for (const std::string& site : groups) {
    EchoCount c;
    int64_t n = 0;
    std::string ip;
    for (const MomentPart& p : m.Parts) {
      if (SiteOf(r, p.Target) != site) continue;
      // Counts are summed before the percentage is taken, so each address weighs by its pings: 10
      // of 40 and 2 of 80 lost make 12 of 120, 10.0%, not the mean of 25% and 2.5%.
      c.Add(p.Echoes);
      ++n;
      // Each part overwrites the address, which is harmless because it is shown only when n is 1.
      ip = AddressOf(r, p.Target);
    }
    std::string who = GroupName(site);
    if (site != "control") {
      who = n == 1 ? who + " " + ip : T("watch.m.addresses", who, n);
    }
    if (!out.empty()) out += "; ";
    out += who + " " + echoesText(c);
  }
  return out;
}

std::string MomentLine(const WatchRecord& r, const BadMoment& m) {
  // A moment without an end runs to the last second watched, so its length is what the record
  // covers of it.
  const int64_t end = m.EndS.value_or(r.WatchedS);
  std::string line = Sprintf(
      "%s-%s (%s) %s", ClockIn(r.Start + m.StartS, r.StartZone, "%H:%M:%S"),
      ClockIn(r.Start + end, r.StartZone, "%H:%M:%S"), SpanText(end - m.StartS),
      MomentWhat(r, m));
  const std::string suffix = momentSuffix(m);
  if (!suffix.empty()) line += ", " + suffix;
  // Still bad at the end of the watch, or, in the record of a watch that
  // goes on, when the record was written.
  if (!m.EndS || m.CutByEnd) {
    const bool goesOn = !r.Finished && !r.Interrupted;
    line += " " + T(goesOn ? "watch.m.ongoing.now" : "watch.m.ongoing");
  }
  // Its end fell in seconds the watch did not ping.
  if (m.BadUntilS) {
    const std::string until =
        ClockIn(r.Start + *m.BadUntilS, r.StartZone, "%H:%M:%S");
    // With a known end, both edges of the doubt are told, such as bad until 09:03:20 and not
    // watched until 09:03:45. If the moment was cut by the end, only the first is given, after the
    // words on still going on.
    line +=
        " " + (m.CutByEnd ? T("watch.m.endunknown.cut", until)
                          : T("watch.m.endunknown", until,
                              ClockIn(r.Start + end, r.StartZone, "%H:%M:%S")));
  }
  return line;
}

}  // namespace diag
