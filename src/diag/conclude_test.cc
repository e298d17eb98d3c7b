/*
 * Feeds hand-built reports to Conclude and checks the items it adds, in order, and the overall
 * state it settles on. Small builders make hops, results and paths from counts or percentages;
 * further ones wrap a result so that only TCP measured it or no route led to it. The tables of
 * reports pair each one with its expected items and share one checker. Expected texts are English
 * sentences, so they depend on the language in force; the last test, which changes it, puts
 * English back when it ends.
 */
#include "diag/conclude.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "diag/classify.h"
#include "diag/codes.h"
#include "diag/i18n.h"
#include "diag/test.h"
#include "diag/wording.h"

namespace diag {
namespace {

using test::Counted;
using test::FindingAt;
using test::Pinged;
using test::Silent;

// A hop that lost |lost| of |sent| echoes, with |jitter| ms of jitter.
Hop jittery(int64_t index, std::string ip, int64_t lost, int64_t sent,
            double jitter) {
  // Counted fills in the loss figures; the jitter is set afterwards, so the hop differs from a
  // plain counted one in that field alone. The cases use it to show that 20 ms of jitter on a hop
  // with 1 of 30 echoes lost brings no item of its own.
  Hop h = Counted(index, std::move(ip), lost, sent);
  h.JitterMs = jitter;
  return h;
}

// A result of |site| with the loss as given, out of |sent| echoes: by
// default a series so long that the percentage alone decides.
Result res(std::string ip, std::string site, double loss,
           int64_t sent = 10000) {
  // The lost count is worked back from the percentage: 0.5 % of 10000 gives 50, and 12.5 % gives
  // 1250. With |sent| at 0 it gives 0 whatever the loss, which is how the cases write an address
  // that was never measured. Short series round to whole echoes, so 30 % of 5 would become 2; use
  // counted() where the exact count matters.
  const int64_t lost = std::llround(static_cast<double>(sent) * loss / 100);
  // The percentage goes in as the caller gave it, not recomputed from the counts. The fifth and
  // sixth arguments are sent and received, not sent and lost: 10000 echoes at 1.0 % pass 10000,
  // 9900 and 1.0.
  return test::MeasuredResult(std::move(ip), std::move(site), "", "", sent,
                              sent - lost, loss, 0, 0);
}

// A result that lost |lost| of |sent| echoes.
Result counted(std::string ip, std::string site, int64_t lost, int64_t sent) {
  // Here the counts lead and the percentage follows, so a case can state the few echoes that
  // separate a loss from chance: 4 of 20 gives 20 %, 2 of 6 a rounded third. The cast comes before
  // the division to keep the fraction. |sent| must be above 0, since it divides; an address
  // without echoes is written with res() instead.
  return test::MeasuredResult(
      std::move(ip), std::move(site), "", "", sent, sent - lost,
      Round(1, static_cast<double>(lost) * 100 / sent), 0, 0);
}

// A control target with its resolver's label.
Result ctrl(std::string ip, double loss, int64_t sent = 10000) {
  // |ip| is copied into res(), not moved, because the label below still reads it.
  Result r = res(ip, "control", loss, sent);
  r.Label = ip == "1.1.1.1"   ? "Cloudflare"
            : ip == "8.8.8.8" ? "Google"
                              : "Quad9";
  return r;
}

// A result whose only news is its reply TTLs. Zero echoes sent keeps it out of the loss figures:
// ConcludeSites skips it as unmeasured, so a report with nothing else gets no site item, while
// ConcludeTTL looks at the flag alone and still warns. The values reappear in the text, as in
// "between 57 and 58".
Result unstable(std::string ip, std::vector<int64_t> ttls) {
  Result r = res(std::move(ip), "miami", 0, 0);
  r.Ping.TTLs = std::move(ttls);
  r.Ping.TTLUnstable = true;
  return r;
}

// Builds a measured path that names a suspect segment. The outcome keeps its default, which must
// be the measured one, since ConcludePaths passes over paths with another outcome. The cases write
// |c| as hop, address, previous address, loss per cent and segment, with the hop where the trace
// stopped as a sixth value when the hop is 0. Hops may be left out; previousHopMeans then words
// the previous hop as silent.
Path culpritPath(std::string target, Culprit c,
                 std::vector<Finding> findings = {},
                 std::vector<Hop> hops = {}) {
  Path p;
  p.Target = std::move(target);
  p.Findings = std::move(findings);
  p.Culprit = std::move(c);
  p.Hops = std::move(hops);
  return p;
}

// A path to 203.0.113.10 whose culprit is hop 3 (10.0.0.3, 20 %) after the
// hops given for hops 1 and 2.
Path thirdHopCulprit(Hop first, Hop second,
                     std::vector<Finding> findings = {}) {
  // The culprit's own finding goes last, after those given for the earlier hops, which keeps the
  // findings in hop order. ConcludePaths takes the first rate-limit finding it meets as the
  // earliest such hop, so a list out of order would change which hops count as lying after it.
  findings.push_back(FindingAt(3, FindingType::kRealLoss));
  return culpritPath(
      "203.0.113.10", {3, "10.0.0.3", "10.0.0.2", 20, "10.0.0.2 -> 10.0.0.3"},
      std::move(findings),
      {std::move(first), std::move(second), Pinged(3, "10.0.0.3", 20)});
}

// Expected item; a null text is not checked.
struct WantItem {
  // Level, confidence and title are compared without a null check, so each expected item must give
  // all three; only the texts from |measured| on may be null.
  const char* level;
  const char* confidence;
  const char* title;
  const char* measured;
  const char* means = nullptr;
  const char* action = nullptr;
  const char* reason = nullptr;
};

// One report and what Conclude must make of it. |items| is the whole list in order, not a
// selection: an extra or a missing item fails the case, so an empty list asserts that the report
// gives rise to nothing. |state| is checked as well, even when no item is expected.
struct ConcludeCase {
  const char* name;
  Report report;
  std::vector<WantItem> items;
  const char* state;
};

// Fields not passed here keep their defaults: the run is neither interrupted nor marked as one
// where ping is blocked, and there are no conclusions yet. Cases that need one of these set it on
// the report that comes back.
Report with(std::vector<Result> control, std::vector<Result> targets,
            std::vector<Path> paths = {}) {
  Report r;
  r.Control = std::move(control);
  r.Targets = std::move(targets);
  r.Paths = std::move(paths);
  return r;
}

const char* const kCtrlOkTitle =
    "This machine's Internet connection is healthy";
const char* const kCtrlOkMeasured =
    "Cloudflare (1.1.1.1), Google (8.8.8.8) and Quad9 (9.9.9.9) all answered "
    "with no loss.";
const char* const kCtrlBadTitle =
    "This machine is losing packets to the Internet in general";

// Concludes |c|'s report and checks its items and state against |c|.
void expectItems(const ConcludeCase& c) {
  SCOPED_TRACE(c.name);
  // Conclude writes its items and the state into the report it is given, so it works on a copy and
  // the table stays const.
  Report r = c.report;
  Conclude(r);
  // ASSERT rather than EXPECT because the loop indexes the report's items by the expected count.
  // It leaves only this function, so the remaining cases of the table still run.
  ASSERT_EQ(r.Conclusions.size(), c.items.size());
  for (size_t i = 0; i < c.items.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i));
    const Conclusion& got = r.Conclusions[i];
    const WantItem& w = c.items[i];
    EXPECT_STREQ(LevelCode(got.Level), w.level);
    EXPECT_STREQ(ConfidenceCode(got.Confidence), w.confidence);
    // Tell turns the stored wording into a sentence in the language set at the moment of the call,
    // so these comparisons need English to be in force.
    EXPECT_EQ(Tell(got.Title), w.title);
    if (w.measured) {
      EXPECT_EQ(Tell(got.Measured), w.measured);
    }
    if (w.means) {
      EXPECT_EQ(Tell(got.Means), w.means);
    }
    if (w.action) {
      EXPECT_EQ(Tell(got.Action), w.action);
    }
    if (w.reason) {
      EXPECT_EQ(Tell(got.ConfidenceReason), w.reason);
    }
  }
  // Outside the loop, so that a report without items has its state checked too: no items means OK.
  EXPECT_STREQ(StateCode(r.OverallState), c.state);
}

// Each case isolates one rule of the assessment or shows two of them meeting. The order of the
// expected items is part of the check: conclusions already in the report stay in front, then come
// the control group, the datacenter sites and the paths, and after those the warnings on reply
// TTLs or the note on losses too small to count. Silence is a result too: with nothing measured
// and no paths, no item appears and the state is OK.
TEST(ConcludeTest, Blocks) {
  // Where loss begins is pinned from both sides. With 10000 echoes, 1.0 % (100 lost) makes a site
  // lossy and 0.9 % (90 lost) does not. In short series the count decides: 4 of 20 is a loss,
  // while 1 of 10, 2 of 30 and 1 of 15 are too few, although the last is 6.7 %. Resolvers are also
  // summed: 2 of 6 three times is 6 of 18, or 33.3 %, and turns CRITICAL; 1 of 30 three times is 3
  // of 90 and stays OK.
  const ConcludeCase cases[] = {
      {"nothing measured, no paths",
       with({ctrl("1.1.1.1", 0, 0), ctrl("8.8.8.8", 0, 0)},
            {res("203.0.113.10", "orlando", 0, 0)}),
       {},
       "OK"},
      {"healthy control group",
       with({ctrl("1.1.1.1", 0), ctrl("8.8.8.8", 0), ctrl("9.9.9.9", 0)}, {}),
       {{"OK", "HIGH", kCtrlOkTitle, kCtrlOkMeasured,
         "This is the control group: if loss shows up on the datacenter "
         "addresses, it does not come from this machine's link, it is further "
         "along the path.",
         "Nothing to do. This is what gives the rest of the report its "
         "credibility.",
         "Direct measurement against three independent targets."}},
       "OK"},
      {"every control target lossy",
       with({ctrl("1.1.1.1", 100), ctrl("8.8.8.8", 40), ctrl("9.9.9.9", 35)},
            {}),
       {{"CRITICAL", "HIGH", kCtrlBadTitle,
         "Even the public control targets lost packets: 1.1.1.1 (100.0%), "
         "8.8.8.8 (40.0%) and 9.9.9.9 (35.0%).",
         "If even Cloudflare, Google and Quad9 lose packets from this machine, "
         "the problem is likely in the local network, the Wi-Fi or this "
         "machine's Internet provider - not in the datacenter. Any loss "
         "measured further along may simply be a reflection of this.",
         "Try a cable instead of Wi-Fi, restart the local router, and if it "
         "persists contact the local Internet provider before reporting it to "
         "the datacenter.",
         "Three independent targets, on different networks, with the "
         "same symptom."}},
       "CRITICAL"},
      {"two lossy control targets and one clean one: each named for what it did",
       with({ctrl("1.1.1.1", 20), ctrl("8.8.8.8", 0), ctrl("9.9.9.9", 1.0)},
            {}),
       {{"OK", "HIGH", kCtrlOkTitle,
         "Loss towards 1.1.1.1 (20.0%) and 9.9.9.9 (1.0%). No loss at all: Google "
         "(8.8.8.8). At least one control target answered without "
         "significant loss, which shows that this machine's own connection "
         "works: the loss lies on the way to the others, not on this "
         "machine's link."}},
       "OK"},
      {"a resolver's lone lost echo is too little to call, and said so",
       with({ctrl("1.1.1.1", 0), counted("8.8.8.8", "control", 1, 15),
             ctrl("9.9.9.9", 0)},
            {}),
       {{"OK", "HIGH", kCtrlOkTitle,
         "Too few pings lost to count as loss: 8.8.8.8 (1 of 15). No loss at "
         "all: Cloudflare (1.1.1.1) and Quad9 (9.9.9.9)."},
        {"INFO", "MEDIUM", "A few pings were lost: too few to count as loss",
         "Pings lost, including the second, longer measurement: 8.8.8.8 (1 of "
         "15)."}},
       "OK"},
      {"every resolver lost a third, each too few to call: lossy together",
       with({counted("1.1.1.1", "control", 2, 6),
             counted("8.8.8.8", "control", 2, 6),
             counted("9.9.9.9", "control", 2, 6)},
            {res("203.0.113.10", "orlando", 30),
             res("203.0.113.20", "miami", 0)}),
       {{"CRITICAL", "HIGH", kCtrlBadTitle,
         "Even the public control targets lost pings, 6 of 18 together "
         "(33.3%): more than chance explains, although some of them alone "
         "lost too few to count as loss. Each one: 1.1.1.1 (2 of 6), 8.8.8.8 "
         "(2 of 6) and 9.9.9.9 (2 of 6)."},
        {"WARNING", "HIGH", "The loss is isolated to ORLANDO", nullptr,
         "The other datacenter was measured at the same moment and came back "
         "clean, so the path to this datacenter is worse than the rest. But "
         "the control group lost packets too: part of this loss may come "
         "from this machine's connection."}},
       "CRITICAL"},
      {"every resolver lost an echo, the sum still too few to call",
       with({counted("1.1.1.1", "control", 1, 30),
             counted("8.8.8.8", "control", 1, 30),
             counted("9.9.9.9", "control", 1, 30)},
            {}),
       {{"OK", "HIGH", kCtrlOkTitle,
         "Too few pings lost to count as loss: 1.1.1.1 (1 of 30), 8.8.8.8 (1 of "
         "30) and 9.9.9.9 (1 of 30)."},
        {"INFO", "MEDIUM", "A few pings were lost: too few to count as loss",
         "Pings lost, including the second, longer measurement: 1.1.1.1 (1 of "
         "30), 8.8.8.8 (1 of 30) and 9.9.9.9 (1 of 30)."}},
       "OK"},
      {"one resolver lossy, one clean, one too few: the site item agrees",
       with({ctrl("1.1.1.1", 20), ctrl("8.8.8.8", 0),
             counted("9.9.9.9", "control", 1, 15)},
            {res("203.0.113.10", "orlando", 30),
             res("203.0.113.20", "miami", 0)}),
       {{"OK", "HIGH", kCtrlOkTitle, nullptr},
        {"WARNING", "HIGH", "The loss is isolated to ORLANDO", nullptr,
         "Because the other datacenter was measured at the same moment and came "
         "back clean, the problem is not this machine's connection nor the "
         "Internet at large: it is the specific path to that datacenter."},
        {"INFO", "MEDIUM", "A few pings were lost: too few to count as loss",
         "Pings lost, including the second, longer measurement: 9.9.9.9 (1 of "
         "15)."}},
       "DEGRADED"},
      {"an unmeasured control target is neither counted nor listed",
       with({ctrl("1.1.1.1", 0, 0), ctrl("8.8.8.8", 50), ctrl("9.9.9.9", 20)},
            {}),
       {{"CRITICAL", "HIGH", kCtrlBadTitle,
         "Even the public control targets lost packets: 8.8.8.8 (50.0%) and "
         "9.9.9.9 (20.0%)."}},
       "CRITICAL"},
      {"one lossy site, the other clean",
       with({},
            {res("203.0.113.10", "orlando", 3.0),
             res("203.0.113.11", "orlando", 12.5),
             res("203.0.113.12", "orlando", 0.5),
             res("203.0.113.13", "orlando", 0), res("203.0.113.20", "miami", 0),
             res("203.0.113.21", "miami", 0)}),
       {{"WARNING", "HIGH", "The loss is isolated to ORLANDO",
         "Addresses with loss in ORLANDO: 203.0.113.10 and 203.0.113.11 (worst "
         "case 12.5%). No loss towards: MIAMI.",
         "Because the other datacenter was measured at the same moment and came "
         "back clean, the problem is not this machine's connection nor the "
         "Internet at large: it is the specific path to that datacenter.",
         "Send this report to support. The other datacenter works as proof that "
         "the test itself was healthy at the same moment.",
         "Simultaneous comparison of two independent paths."},
        {"INFO", "MEDIUM", "A few pings were lost: too few to count as loss",
         "Pings lost, including the second, longer measurement: 203.0.113.12 "
         "(50 of 10000)."}},
       "DEGRADED"},
      {"one lossy site, the other unmeasured: no extra sentence",
       with({}, {res("203.0.113.10", "orlando", 12.5),
                 res("203.0.113.20", "miami", 0, 0),
                 res("203.0.113.21", "miami", 0, 0)}),
       {{"WARNING", "HIGH", "The loss is isolated to ORLANDO",
         "Addresses with loss in ORLANDO: 203.0.113.10 (worst case 12.5%).",
         "The other datacenter could not be measured, so this loss cannot be "
         "compared with it: it may come from the path to this datacenter as "
         "well as from this machine's connection.",
         "Send this report to support with the exact time."}},
       "DEGRADED"},
      {"a lossy site next to a lossy control group does not clear this machine",
       with({ctrl("1.1.1.1", 10), ctrl("8.8.8.8", 10), ctrl("9.9.9.9", 10)},
            {res("203.0.113.10", "orlando", 30),
             res("203.0.113.20", "miami", 0)}),
       {{"CRITICAL", "HIGH", kCtrlBadTitle, nullptr},
        {"WARNING", "HIGH", "The loss is isolated to ORLANDO", nullptr,
         "The other datacenter was measured at the same moment and came back "
         "clean, so the path to this datacenter is worse than the rest. But "
         "the control group lost packets too: part of this loss may come "
         "from this machine's connection."}},
       "CRITICAL"},
      {"the clean site lost an echo or two: no loss that counts",
       with({}, {res("203.0.113.10", "orlando", 30),
                 counted("203.0.113.20", "miami", 1, 30)}),
       {{"WARNING", "HIGH", "The loss is isolated to ORLANDO",
         "Addresses with loss in ORLANDO: 203.0.113.10 (worst case 30.0%). No "
         "significant loss towards: MIAMI (a few pings lost, too few to count "
         "as loss)."},
        {"INFO", "MEDIUM", "A few pings were lost: too few to count as loss",
         "Pings lost, including the second, longer measurement: 203.0.113.20 (1 "
         "of 30)."}},
       "DEGRADED"},
      {"a worst loss of 1.0% is lossy, 0.9% is clean",
       with({}, {res("203.0.113.10", "orlando", 1.0),
                 res("203.0.113.20", "miami", 0.9)}),
       {{"WARNING", "HIGH", "The loss is isolated to ORLANDO",
         "Addresses with loss in ORLANDO: 203.0.113.10 (worst case 1.0%). No "
         "significant loss towards: MIAMI (a few pings lost, too few to count "
         "as loss)."},
        {"INFO", "MEDIUM", "A few pings were lost: too few to count as loss",
         "Pings lost, including the second, longer measurement: 203.0.113.20 "
         "(90 of 10000)."}},
       "DEGRADED"},
      {"both sites lossy, named in byte order",
       with({}, {res("203.0.113.10", "orlando", 5),
                 res("203.0.113.20", "miami", 2)}),
       {{"WARNING", "MEDIUM",
         "Loss appears towards both datacenters at the same time",
         "Datacenters with loss: MIAMI and ORLANDO.",
         "Two separate paths rarely fail together. This usually means there is "
         "a transit network common to both paths, or that the problem is close "
         "to this machine (its local network or its Internet provider).",
         "Send this report to support with the exact time.",
         "The pattern is clear, but only the path analysis confirms the "
         "cause."}},
       "DEGRADED"},
      {"both sites lossy, paths traced: the path section shows where they meet",
       with({}, {res("203.0.113.10", "orlando", 5),
                 res("203.0.113.20", "miami", 2)},
            {[] {
              // A path without a culprit gives no item of its own, so the list still holds just
              // the sites' item. Yet one traced hop is enough to change that item's advice:
              // ConcludeSites picks the action that points to the path section when |pathTraced|
              // is set, and the plain one in the case above, which has the same losses and no
              // path.
              Path p;
              p.Target = "203.0.113.10";
              p.Hops = {Pinged(1, "10.0.0.1", 0)};
              return p;
            }()}),
       {{"WARNING", "MEDIUM",
         "Loss appears towards both datacenters at the same time",
         "Datacenters with loss: MIAMI and ORLANDO.", nullptr,
         "Send this report to support with the exact time. The path section "
         "shows where the two paths meet."}},
       "DEGRADED"},
      {"no lossy site, below 1% but not nothing",
       with({}, {res("203.0.113.10", "orlando", 0.5),
                 res("203.0.113.20", "miami", 0)}),
       {{"OK", "MEDIUM", "No datacenter address is losing packets right now",
         "No target measured lost more pings than chance explains; these lost a "
         "few, too few to count as loss: 203.0.113.10 (50 of 10000)."},
        {"INFO", "MEDIUM", "A few pings were lost: too few to count as loss",
         nullptr}},
       "OK"},
      {"no lossy site beside a path with a suspect segment",
       with({}, {res("203.0.113.10", "orlando", 0),
                 res("203.0.113.20", "miami", 0)},
            {culpritPath("203.0.113.10",
                         {4, "10.0.0.4", "10.0.0.3", 10, "10.0.0.3 -> 10.0.0.4"})}),
       {{"OK", "MEDIUM", "No datacenter address is losing packets right now",
         "Every target measured stayed below 1.0% loss.",
         "At the time of the test the datacenter addresses themselves answered "
         "without loss, but the path items below show loss seen on the way to "
         "them. This does NOT disprove a problem that happened earlier: "
         "intermittent loss only shows up if the test is running while it "
         "happens."},
        {"CRITICAL", "MEDIUM", "Path to 203.0.113.10: loss starts at hop 4",
         nullptr}},
       "CRITICAL"},
      {"an address not measured: the site item speaks for the measured ones",
       with({}, {res("203.0.113.10", "orlando", 0),
                 res("203.0.113.11", "orlando", 0, 0),
                 res("203.0.113.20", "miami", 0)}),
       {{"OK", "MEDIUM",
         "No datacenter address that was measured is losing packets right now",
         "Every target measured stayed below 1.0% loss."}},
       "OK"},
      {"no lossy site, nothing lost",
       with({}, {res("203.0.113.10", "orlando", 0),
                 res("203.0.113.20", "miami", 0)}),
       {{"OK", "MEDIUM", "No datacenter address is losing packets right now",
         "Every target measured stayed below 1.0% loss.",
         "At the time of the test the path was healthy. This does NOT "
         "disprove a problem that happened earlier: intermittent loss only "
         "shows up if the test is running while it happens.",
         "If the problem comes and goes, run this program again EXACTLY when "
         "it is bad - that is the report that matters.",
         "It is a snapshot, not a film."}},
       "OK"},
      {"a path with a culprit lists every rate-limited hop; the culprit "
       "after them is not clean",
       with({}, {},
            {culpritPath("203.0.113.10",
                         {3, "10.0.0.3", "10.0.0.2", 20, "10.0.0.2 -> 10.0.0.3"},
                         {FindingAt(2, FindingType::kICMPRateLimit),
                          FindingAt(2, FindingType::kLatencyStep), FindingAt(3, FindingType::kRealLoss),
                          FindingAt(4, FindingType::kICMPRateLimit),
                          FindingAt(5, FindingType::kRealLoss)},
                         {Pinged(1, "10.0.0.1", 0), Pinged(2, "10.0.0.2", 60),
                          Pinged(3, "10.0.0.3", 20), Pinged(4, "10.0.0.4", 50),
                          Pinged(5, "10.0.0.5", 20)})}),
       {{"CRITICAL", "MEDIUM", "Path to 203.0.113.10: loss starts at hop 3",
         "20.0% loss appears at hop 3 (10.0.0.3) and continues to the "
         "target. Note: hops 2 and 4 also show loss, higher than the hops "
         "after them - that is a ping reply limit, and their own figures must "
         "not be used as evidence.",
         "Loss that persists to the end of the path is real loss. The previous "
         "hop (10.0.0.2) limits its ping replies, so its own figure cannot "
         "show whether the loss already begins there: the suspect segment is "
         "the one BETWEEN the two, or the link just before that router.",
         "Send this report to support quoting the segment 10.0.0.2 -> 10.0.0.3 "
         "and the time of the test.",
         "Ping measures the round trip; without a test in the opposite "
         "direction we cannot state in which direction packets are being "
         "dropped."}},
       "CRITICAL"},
      {"one rate-limited hop after the culprit, clean after it",
       with({}, {},
            {culpritPath("203.0.113.10",
                         {2, "10.0.0.2", "10.0.0.1", 20, "10.0.0.1 -> 10.0.0.2"},
                         {FindingAt(2, FindingType::kRealLoss),
                          FindingAt(3, FindingType::kICMPRateLimit)},
                         {Pinged(1, "10.0.0.1", 0), Pinged(2, "10.0.0.2", 20),
                          Pinged(3, "10.0.0.3", 60)})}),
       {{"CRITICAL", "MEDIUM", "Path to 203.0.113.10: loss starts at hop 2",
         "20.0% loss appears at hop 2 (10.0.0.2) and continues to the "
         "target. Note: hop 3 also shows loss, but the hops after it are "
         "clean - that is a ping reply limit and must not be used as "
         "evidence."}},
       "CRITICAL"},
      {"the first lossy hop is the target itself",
       with({}, {},
            {culpritPath("203.0.113.10",
                         {3, "203.0.113.10", "10.0.0.2", 40,
                          "10.0.0.2 -> 203.0.113.10"},
                         {FindingAt(3, FindingType::kRealLoss)},
                         {Pinged(1, "10.0.0.1", 0), Pinged(2, "10.0.0.2", 0),
                          Pinged(3, "203.0.113.10", 40)})}),
       {{"CRITICAL", "MEDIUM", "Path to 203.0.113.10: loss starts at hop 3",
         "40.0% loss appears at hop 3, the target itself (203.0.113.10)."}},
       "CRITICAL"},
      {"a culprit without a previous address",
       with({}, {},
            {culpritPath("203.0.113.20",
                         {1, "10.0.0.1", "", 100, "? -> 10.0.0.1"})}),
       {{"CRITICAL", "MEDIUM", "Path to 203.0.113.20: loss starts at hop 1",
         "100.0% loss appears at hop 1 (10.0.0.1) and continues to the "
         "target.",
         "Loss that persists to the end of the path is real loss. It already "
         "shows at the first hop that answered, so the suspect segment is the "
         "start of the path: this machine, its local network or the line to "
         "its Internet provider.",
         "Send this report to support quoting the segment ? -> 10.0.0.1 and the "
         "time of the test."}},
       "CRITICAL"},
      {"the hop before the culprit answered every echo: the fixed text",
       with({}, {}, {thirdHopCulprit(Pinged(1, "10.0.0.1", 0),
                                     Pinged(2, "10.0.0.2", 0))}),
       {{"CRITICAL", "MEDIUM", "Path to 203.0.113.10: loss starts at hop 3",
         nullptr,
         "Loss that persists to the end of the path is real loss. Since the "
         "previous hop (10.0.0.2) is clean, the suspect segment is the one "
         "BETWEEN the two - usually a link or a port, not 'router X'."}},
       "CRITICAL"},
      {"the hop before the culprit answers no ping",
       with({}, {}, {thirdHopCulprit(Pinged(1, "10.0.0.1", 0),
                                     Pinged(2, "10.0.0.2", 100),
                                     {FindingAt(2, FindingType::kICMPRateLimit)})}),
       {{"CRITICAL", "MEDIUM", "Path to 203.0.113.10: loss starts at hop 3",
         nullptr,
         "Loss that persists to the end of the path is real loss. The previous "
         "hop (10.0.0.2) does not answer ping, so it cannot show whether the "
         "loss begins before it or after it: the suspect segment ends at "
         "this hop and may include that router."}},
       "CRITICAL"},
      {"the hop before the culprit repeats a router measured earlier",
       with({}, {}, {thirdHopCulprit(Pinged(1, "10.0.0.2", 0),
                                     Silent(2, "10.0.0.2"))}),
       {{"CRITICAL", "MEDIUM", "Path to 203.0.113.10: loss starts at hop 3",
         nullptr,
         "Loss that persists to the end of the path is real loss. Since the "
         "previous hop (10.0.0.2) is clean, the suspect segment is the one "
         "BETWEEN the two - usually a link or a port, not 'router X'."}},
       "CRITICAL"},
      {"the hop before the culprit lost an echo, too few to call",
       with({}, {}, {thirdHopCulprit(Pinged(1, "10.0.0.1", 0),
                                     Counted(2, "10.0.0.2", 1, 10))}),
       {{"CRITICAL", "MEDIUM", "Path to 203.0.113.10: loss starts at hop 3",
         nullptr,
         "Loss that persists to the end of the path is real loss. The previous "
         "hop (10.0.0.2) lost too few pings to count as loss, so the suspect "
         "segment is the one BETWEEN the two - usually a link or a port, not "
         "'router X'."},
        {"INFO", "MEDIUM", "A few pings were lost: too few to count as loss",
         "Pings lost, including the second, longer measurement: 10.0.0.2 (1 of "
         "10) at hop 2 towards 203.0.113.10."}},
       "CRITICAL"},
      {"a hop that lost an echo, too few to call, is named beside the "
       "addresses; a router on two paths once",
       with({}, {res("203.0.113.10", "orlando", 0),
                 counted("203.0.113.20", "miami", 1, 30)},
            {[] {
               Path p;
               p.Target = "203.0.113.10";
               p.Hops = {Counted(1, "10.0.0.1", 0, 10),
                         jittery(2, "10.0.0.2", 1, 30, 20),
                         Counted(3, "203.0.113.10", 0, 10)};
               return p;
             }(),
             [] {
               Path p;
               p.Target = "203.0.113.11";
               p.Hops = {Counted(1, "10.0.0.1", 0, 10),
                         jittery(2, "10.0.0.2", 1, 30, 20),
                         Counted(3, "10.0.0.3", 2, 30),
                         Counted(4, "203.0.113.11", 0, 10)};
               return p;
             }()}),
       {{"OK", "MEDIUM", "No datacenter address is losing packets right now",
         nullptr},
        {"INFO", "MEDIUM", "A few pings were lost: too few to count as loss",
         "Pings lost, including the second, longer measurement: 203.0.113.20 (1 "
         "of 30), 10.0.0.2 (1 of 30) at hop 2 on each of 2 paths and 10.0.0.3 "
         "(2 of 30) at hop 3 towards 203.0.113.11."}},
       "OK"},
      {"a trace that stopped short says where, and what the target answered",
       with({}, {counted("203.0.113.10", "orlando", 4, 20)},
            {culpritPath("203.0.113.10",
                         {2, "10.0.0.2", "10.0.0.1", 20, "10.0.0.1 -> 10.0.0.2"},
                         {FindingAt(2, FindingType::kRealLoss), FindingAt(3, FindingType::kNoICMPReply)},
                         {Counted(1, "10.0.0.1", 0, 10),
                          Counted(2, "10.0.0.2", 4, 20), Silent(3)})}),
       {{"WARNING", "HIGH", "The loss is isolated to ORLANDO", nullptr},
        {"CRITICAL", "MEDIUM", "Path to 203.0.113.10: loss starts at hop 2",
         "20.0% loss appears at hop 2 (10.0.0.2) and continues to the "
         "target. The trace stopped at hop 2; the target itself, pinged "
         "directly, lost 20.0%."}},
       "CRITICAL"},
      {"loss past the last router that answered the trace",
       with({}, {counted("203.0.113.10", "orlando", 4, 20)},
            {culpritPath("203.0.113.10",
                         {0, "203.0.113.10", "10.0.0.2", 20,
                          "10.0.0.2 -> 203.0.113.10", 2},
                         {FindingAt(2, FindingType::kICMPRateLimit),
                          FindingAt(3, FindingType::kNoICMPReply)},
                         {Counted(1, "10.0.0.1", 0, 10),
                          Counted(2, "10.0.0.2", 5, 10), Silent(3)})}),
       {{"WARNING", "HIGH", "The loss is isolated to ORLANDO", nullptr},
        {"WARNING", "MEDIUM",
         "Path to 203.0.113.10: loss starts after hop 2, where the trace "
         "stopped",
         "The trace stopped at hop 2 (10.0.0.2). The target itself, pinged "
         "directly, lost 20.0%, and no hop that answered shows that loss. "
         "Note: hop 2 also shows loss, higher than the hops after it - that is "
         "a ping reply limit, and its own figure must not be used as "
         "evidence.",
         "The target loses packets but no router before it does, so the loss "
         "begins after hop 2 (10.0.0.2), the last router that answered the "
         "trace: the suspect segment runs from there to the target. The "
         "routers beyond it did not answer the trace, so the segment cannot be "
         "narrowed down further.",
         "Send this report to support quoting the segment 10.0.0.2 -> "
         "203.0.113.10 and the time of the test."}},
       "DEGRADED"},
      {"an interrupted run counts a failed trace as not measured",
       [] {
         // No addresses at all, so the item must count 0 of 0 of them, and with no site measured
         // ConcludeSites adds nothing. Three paths follow: one traced, one failed and one cut
         // short. Only the first counts as measured, giving 1 of 3.
         Report r = with({}, {});
         r.Interrupted = true;
         Path traced;
         traced.Target = "203.0.113.10";
         traced.Hops = {Pinged(1, "10.0.0.1", 0)};
         Path failed;
         failed.Target = "203.0.113.11";
         failed.Outcome = Outcome::kToolFailed;
         failed.Error = "exit status 1";
         Path cut;
         cut.Target = "203.0.113.12";
         cut.Outcome = Outcome::kCut;
         r.Paths = {traced, failed, cut};
         return r;
       }(),
       {{"INFO", "LOW", "The run was interrupted before it finished",
         "Measured before the interruption: 0 of 0 addresses and 1 of 3 "
         "paths."}},
       "OK"},
      {"a path with an error or without a culprit gives no item",
       [] {
         Report r;
         Path failed = culpritPath("203.0.113.10",
                                   {2, "10.0.0.2", "10.0.0.1", 50, "x"});
         // The path carries a full culprit with 50 % loss; this outcome is all that holds its item
         // back, as ConcludePaths turns away a path that was not measured even when it names a
         // culprit.
         failed.Outcome = Outcome::kToolMissing;
         Path clean;
         clean.Target = "203.0.113.11";
         // ConcludePaths uses a rate-limit finding only as a note inside a culprit's item; without
         // a culprit it must not surface by itself.
         clean.Findings = {FindingAt(2, FindingType::kICMPRateLimit)};
         r.Paths = {failed, clean};
         return r;
       }(),
       {},
       "OK"},
      {"a changed reply TTL, measured or not",
       with({}, {unstable("203.0.113.20", {57, 58})}),
       {{"WARNING", "HIGH", "203.0.113.20: the return path split or changed during the test",
         "The reply TTL varied between 57 and 58 within the same series of "
         "pings.",
         "A different TTL means a different number of hops on the way back: "
         "either traffic is being split across two paths, or the path changed "
         "mid-test. If only one of those paths is bad, the loss appears and "
         "disappears on its own.",
         "Mention this to support: they need to check both paths, not only the "
         "one that happens to be active when they look.",
         "TTL is an objective counter, not open to interpretation."}},
       "DEGRADED"},
      {"blocks in order, after the items already there",
       [] {
         Report r = with(
             {ctrl("1.1.1.1", 0)},
             {res("203.0.113.10", "orlando", 10),
              res("203.0.113.20", "miami", 0),
              unstable("203.0.113.21", {50, 51, 52})},
             {culpritPath("203.0.113.10",
                          {4, "10.0.0.4", "10.0.0.3", 10, "10.0.0.3 -> 10.0.0.4"})});
         // Put in before Conclude runs: the expected list starts with it, so new items must be
         // added behind what the report already holds, never in place of it.
         r.Conclusions = {
             {Level::kInfo, "earlier", "", "", "", Confidence::kLow, ""}};
         return r;
       }(),
       {{"INFO", "LOW", "earlier", nullptr},
        {"OK", "HIGH", kCtrlOkTitle, nullptr},
        {"WARNING", "HIGH", "The loss is isolated to ORLANDO", nullptr},
        {"CRITICAL", "MEDIUM", "Path to 203.0.113.10: loss starts at hop 4",
         nullptr},
        {"WARNING", "HIGH",
         "203.0.113.21: the return path split or changed during the test",
         "The reply TTL varied between 50, 51 and 52 within the same series "
         "of pings."}},
       "CRITICAL"},
  };

  for (const ConcludeCase& c : cases) expectItems(c);
}

// |r| with pings that all went unanswered and TCP handshakes on port 443
// that lost |lost| of |sent|, answered in 0.2 ms.
Result byTcp(Result r, int64_t lost, int64_t sent) {
  // |Sent| stays as the caller gave it, so the ping series still counts as measured with
  // everything lost; that is what sets a filtered address apart from one whose ping never ran.
  // Taking the result by value leaves the caller's own untouched.
  r.Ping.Received = 0;
  // A series with no echoes sent keeps 0, since there was nothing to lose; with 10 sent and none
  // received it is 100. tcpOnly() passes a fresh Ping through here and relies on the 0.
  r.Ping.LossPct = r.Ping.Sent > 0 ? 100 : 0;
  Ping t;
  t.IP = r.IP;
  t.Sent = sent;
  t.Received = sent - lost;
  // 5 lost of 20 gives 25.0, the worst case expected for ORLANDO below. |sent| divides here, so it
  // must be above 0.
  t.LossPct = Round(1, static_cast<double>(lost) * 100 / sent);
  // No reply means no round trip to average, so a series that lost 10 of 10 carries 0. Otherwise
  // the fixed 0.2 is what appears as "0.2 ms" in the expected texts.
  t.AvgMs = t.Received > 0 ? 0.2 : 0;
  r.Tcp = Handshakes{443, t};
  return r;
}

// |r| measured where ping cannot run: no ping, its handshakes only.
Result tcpOnly(Result r, int64_t lost, int64_t sent) {
  // A fresh Ping drops all the counts that the caller's builder filled in, and the address with
  // them, which is why that is set again on the next line.
  r.Ping = Ping{};
  r.Ping.IP = r.IP;
  // The outcome decides how the address is told: a failed tool leads to the item that blames the
  // ping measurement on this machine, whereas pings sent and lost lead to the one about addresses
  // that answer TCP but not ping.
  r.Ping.Outcome = Outcome::kToolFailed;
  r.Ping.Error = "ping: socket: Operation not permitted";
  return byTcp(std::move(r), lost, sent);
}

// |r| where this machine has no route to it: its ping and its handshakes
// refused at once, nothing sent.
Result noRoute(Result r) {
  // The counts go, so neither series is measured. NoRouteTo looks at that first and would answer
  // false for an address that has figures, whatever its outcome says.
  r.Ping = Ping{};
  r.Ping.IP = r.IP;
  r.Ping.Outcome = Outcome::kNoRoute;
  r.Ping.Error = "ping: connect: Network is unreachable";
  Ping t;
  t.IP = r.IP;
  t.Outcome = Outcome::kNoRoute;
  t.Error = "network is unreachable";
  r.Tcp = Handshakes{443, t};
  return r;
}

// The control group is the same in every case built here: 5 pings lost and 5 handshakes answered
// by each resolver. That fixes the first two items, the note that ping is blocked and the healthy
// control group, so a case differs only in its targets.
Report blocked(std::vector<Result> targets) {
  Report r = with({byTcp(ctrl("1.1.1.1", 100, 5), 0, 5),
                   byTcp(ctrl("8.8.8.8", 100, 5), 0, 5),
                   byTcp(ctrl("9.9.9.9", 100, 5), 0, 5)},
                  std::move(targets));
  // As the run decides it from such a control group.
  r.PingBlocked = true;
  return r;
}

// Here ping never ran, as opposed to being sent and lost. PingBlocked stays unset: the item
// expected first says that this user may not use ping, not that the network blocks it. The figures
// still come from TCP, which is why the expected control and site texts are the same as on a
// network that blocks ping.
Report withoutPing(std::vector<Result> targets) {
  Report r = with({tcpOnly(ctrl("1.1.1.1", 0, 0), 0, 5),
                   tcpOnly(ctrl("8.8.8.8", 0, 0), 0, 5),
                   tcpOnly(ctrl("9.9.9.9", 0, 0), 0, 5)},
                  std::move(targets));
  // The reason for the whole run, beside the error that each result carries. The expected item
  // quotes this text in brackets and, given this fault, words it as a user who may not use the
  // ping command.
  r.PingProblem = PingProblem{PingFault::kNotPermitted,
                              "ping: socket: Operation not permitted", false};
  return r;
}

// Where the pings saw nothing, the TCP handshakes decide: a network that
// blocks ping is no loss, an address that answers only TCP filters ping,
// and one that answers neither on such a network could not be measured.
// Everything else is judged as it always was.
TEST(ConcludeTest, WhereThePingsSawNothing) {
  const char* const pingBlocked =
      "This network blocks ping: the figures come from TCP handshakes";
  // The figures follow from blocked(): 0 of 5 handshakes lost gives 0.0 %, and 0.2 ms is the
  // average that byTcp() sets.
  const char* const blockedMeasured =
      "Every ping to the control group was lost, but TCP handshakes with it "
      "were answered: 1.1.1.1 port 443 (0.0% lost, 0.2 ms), 8.8.8.8 port 443 "
      "(0.0% lost, 0.2 ms) and 9.9.9.9 port 443 (0.0% lost, 0.2 ms).";
  // Expected only where every target was measured; with one left out the title reads "address that
  // was measured" instead.
  const char* const siteOk =
      "No datacenter address is losing packets right now";
  // Names handshakes where kCtrlOkMeasured does not, since no answered ping stands behind these
  // figures.
  const char* const ctrlOkByTcp =
      "Cloudflare (1.1.1.1), Google (8.8.8.8) and Quad9 (9.9.9.9) all "
      "answered the TCP handshakes with no loss.";
  const char* const noPing =
      "Ping could not run: the figures come from TCP handshakes";
  // The same silence means different things depending on the rest of the run. An address that
  // answers neither pings nor handshakes is unmeasured, at INFO, on a network that blocks ping,
  // but counts as 100 % loss where ping works. One silent to ping alone is a matter of filtering
  // if its pings were sent, and of the tool if they could not run. Handshakes are weighed like
  // echoes: 5 of 20 lost is a loss, 1 of 20 is too few.
  const ConcludeCase cases[] = {
      {"a network that blocks ping, every address answers TCP",
       blocked({byTcp(res("203.0.113.10", "orlando", 100, 10), 0, 10),
                byTcp(res("203.0.113.20", "miami", 100, 10), 0, 10)}),
       {{"INFO", "HIGH", pingBlocked, blockedMeasured},
        {"OK", "HIGH", kCtrlOkTitle, ctrlOkByTcp},
        {"OK", "MEDIUM", siteOk,
         "Every target measured stayed below 1.0% loss in its TCP "
         "handshakes."}},
       "OK"},
      {"a network that blocks ping, a quarter of Orlando's handshakes lost",
       blocked({byTcp(res("203.0.113.10", "orlando", 100, 20), 5, 20),
                byTcp(res("203.0.113.20", "miami", 100, 20), 0, 20)}),
       {{"INFO", "HIGH", pingBlocked, blockedMeasured},
        {"OK", "HIGH", kCtrlOkTitle, ctrlOkByTcp},
        {"WARNING", "HIGH", "The loss is isolated to ORLANDO",
         "Addresses with loss in ORLANDO: 203.0.113.10 (worst case 25.0%). No "
         "loss towards: MIAMI."}},
       "DEGRADED"},
      // A few handshakes lost are told as handshakes, not as pings.
      {"a network that blocks ping, one Orlando handshake lost",
       blocked({byTcp(res("203.0.113.10", "orlando", 100, 20), 1, 20),
                byTcp(res("203.0.113.20", "miami", 100, 20), 0, 20)}),
       {{"INFO", "HIGH", pingBlocked, blockedMeasured},
        {"OK", "HIGH", kCtrlOkTitle, ctrlOkByTcp},
        {"OK", "MEDIUM", siteOk,
         "No target measured lost more TCP handshakes than chance explains; "
         "these lost a few, too few to count as loss: 203.0.113.10 (1 of "
         "20)."},
        {"INFO", "MEDIUM",
         "A few TCP handshakes were lost: too few to count as loss",
         "TCP handshakes lost, including the second, longer measurement: "
         "203.0.113.10 (1 of 20)."}},
       "OK"},
      // Not a dead site: the filter may stop it as much as the site.
      {"a network that blocks ping, Miami answers neither",
       blocked({byTcp(res("203.0.113.10", "orlando", 100, 10), 0, 10),
                byTcp(res("203.0.113.20", "miami", 100, 10), 10, 10)}),
       {{"INFO", "HIGH", pingBlocked, blockedMeasured},
        {"OK", "HIGH", kCtrlOkTitle, ctrlOkByTcp},
        {"OK", "MEDIUM",
         "No datacenter address that was measured is losing packets right now",
         nullptr},
        {"INFO", "LOW",
         "Some addresses could not be measured from this network",
         "Neither pings nor TCP handshakes were answered: 203.0.113.20 (ping: "
         "no reply; TCP port 443: no reply)."}},
       "OK"},
      {"ping works, one address filters it and answers TCP",
       with({ctrl("1.1.1.1", 0), ctrl("8.8.8.8", 0), ctrl("9.9.9.9", 0)},
            {byTcp(res("203.0.113.10", "orlando", 100, 10), 0, 10),
             res("203.0.113.20", "miami", 0, 10)}),
       {{"OK", "HIGH", kCtrlOkTitle, kCtrlOkMeasured},
        // Some figures by ping, some by TCP: the plain row.
        {"OK", "MEDIUM", siteOk,
         "Every target measured stayed below 1.0% loss."},
        {"INFO", "HIGH", "Some addresses answer TCP but not ping",
         "These addresses lost every ping but answered TCP handshakes: "
         "203.0.113.10 port 443 (0.0% lost, 0.2 ms)."}},
       "OK"},
      // Where ping works, silence on both counts is loss, as it always was.
      {"ping works, an address answers neither",
       with({ctrl("1.1.1.1", 0), ctrl("8.8.8.8", 0), ctrl("9.9.9.9", 0)},
            {res("203.0.113.10", "orlando", 0, 10),
             byTcp(res("203.0.113.20", "miami", 100, 10), 10, 10)}),
       {{"OK", "HIGH", kCtrlOkTitle, kCtrlOkMeasured},
        {"WARNING", "HIGH", "The loss is isolated to MIAMI",
         "Addresses with loss in MIAMI: 203.0.113.20 (worst case 100.0%). No "
         "loss towards: ORLANDO."}},
       "DEGRADED"},
      // A ping that could not measure is the tool's fault, never ping
      // being dropped, and TCP measured the address instead.
      {"ping works, one address's ping failed and it answers TCP",
       with({ctrl("1.1.1.1", 0), ctrl("8.8.8.8", 0), ctrl("9.9.9.9", 0)},
            {tcpOnly(res("203.0.113.10", "orlando", 0, 0), 0, 10),
             res("203.0.113.20", "miami", 0, 10)}),
       {{"OK", "HIGH", kCtrlOkTitle, kCtrlOkMeasured},
        {"OK", "MEDIUM", siteOk, nullptr},
        {"INFO", "HIGH",
         "Ping could not measure some addresses: TCP handshakes did",
         "Ping could not measure these addresses, and TCP handshakes did: "
         "203.0.113.10 port 443 (0.0% lost, 0.2 ms) - ping: measurement "
         "failed: ping: socket: Operation not permitted.",
         "That is a fault of the ping measurement on this machine, not "
         "something the network did: their figures in this report come from "
         "the TCP handshakes."}},
       "OK"},
      // The trace reached a target that answers only TCP: its hop has no
      // ping data, and the loss its handshakes show starts at that hop.
      {"a trace that reached a ping-filtered target lossy by TCP",
       with({ctrl("1.1.1.1", 0), ctrl("8.8.8.8", 0), ctrl("9.9.9.9", 0)},
            {byTcp(res("203.0.113.10", "orlando", 100, 20), 4, 20),
             res("203.0.113.20", "miami", 0, 20)},
            {culpritPath("203.0.113.10",
                         {2, "203.0.113.10", "198.51.100.1", 20,
                          "198.51.100.1 -> 203.0.113.10"},
                         {FindingAt(2, FindingType::kNoICMPReply)},
                         {Counted(1, "198.51.100.1", 0, 10),
                          Silent(2, "203.0.113.10")})}),
       {{"OK", "HIGH", kCtrlOkTitle, kCtrlOkMeasured},
        {"WARNING", "HIGH", "The loss is isolated to ORLANDO", nullptr},
        {"CRITICAL", "MEDIUM", "Path to 203.0.113.10: loss starts at hop 2",
         "20.0% loss appears at hop 2, the target itself (203.0.113.10). The "
         "target answered the trace at hop 2, but not ping; "
         "measured directly with TCP handshakes, it lost 20.0%."},
        {"INFO", "HIGH", "Some addresses answer TCP but not ping", nullptr}},
       "CRITICAL"},
      // No route: nothing could be sent, so nothing was lost.
      {"no route from this machine to any address",
       with({noRoute(ctrl("1.1.1.1", 0)), noRoute(ctrl("8.8.8.8", 0)),
             noRoute(ctrl("9.9.9.9", 0))},
            {noRoute(res("203.0.113.10", "orlando", 0)),
             noRoute(res("203.0.113.20", "miami", 0))}),
       {{"CRITICAL", "HIGH", "This machine has no route to the Internet",
         "This machine itself refused to send to every address before "
         "anything left it (network is unreachable): all 5 of them, the "
         "control group and the datacenters alike.",
         nullptr,
         "Check that the network cable is plugged in or the Wi-Fi is "
         "connected, that a VPN is not holding the connection or left it "
         "without a route, and that this machine has a default route (on "
         "Linux, 'ip route' shows a line that begins with 'default'). Then "
         "run this program again."}},
       "CRITICAL"},
      {"no route from this machine to Miami alone",
       with({ctrl("1.1.1.1", 0), ctrl("8.8.8.8", 0), ctrl("9.9.9.9", 0)},
            {res("203.0.113.10", "orlando", 0, 10),
             noRoute(res("203.0.113.20", "miami", 0)),
             noRoute(res("203.0.113.21", "miami", 0))}),
       {{"OK", "HIGH", kCtrlOkTitle, kCtrlOkMeasured},
        {"OK", "MEDIUM",
         "No datacenter address that was measured is losing packets right now",
         nullptr},
        {"WARNING", "HIGH", "This machine has no route to some addresses",
         "This machine refused at once to send to these addresses (network is "
         "unreachable), so nothing was sent to them and nothing was lost: "
         "203.0.113.20 and 203.0.113.21."}},
       "DEGRADED"},
      {"ping cannot run here: every address measured by TCP",
       withoutPing({tcpOnly(res("203.0.113.10", "orlando", 0, 0), 0, 10),
                    tcpOnly(res("203.0.113.20", "miami", 0, 0), 0, 10)}),
       {{"INFO", "MEDIUM", noPing,
         "This user may not use the ping command (ping: socket: Operation not "
         "permitted). Instead of ping, every address is measured with TCP "
         "handshakes, which need no special rights; without ping, the hops of "
         "the paths cannot be measured."},
        {"OK", "HIGH", kCtrlOkTitle, ctrlOkByTcp},
        {"OK", "MEDIUM", siteOk,
         "Every target measured stayed below 1.0% loss in its TCP "
         "handshakes."}},
       "OK"},
      {"ping cannot run here, and Miami lost every handshake",
       withoutPing({tcpOnly(res("203.0.113.10", "orlando", 0, 0), 0, 10),
                    tcpOnly(res("203.0.113.20", "miami", 0, 0), 10, 10)}),
       {{"INFO", "MEDIUM", noPing, nullptr},
        {"OK", "HIGH", kCtrlOkTitle, ctrlOkByTcp},
        {"WARNING", "HIGH", "The loss is isolated to MIAMI", nullptr}},
       "DEGRADED"},
  };
  // The order of items matters here too: the note on how the run measured comes first when it
  // concerns the whole run, and after the sites when it concerns single addresses.
  for (const ConcludeCase& c : cases) expectItems(c);
}

// Checks how the levels of the items fold into one state: any CRITICAL gives CRITICAL, otherwise
// any WARNING gives DEGRADED, otherwise OK. INFO raises nothing, an empty list is OK, and the
// order of the items makes no difference, as the cases with CRITICAL before and after a WARNING
// show.
TEST(ConcludeTest, OverallStateFold) {
  const struct {
    std::vector<const char*> levels;
    const char* state;
  } cases[] = {
      {{}, "OK"},
      {{"OK", "INFO"}, "OK"},
      {{"OK", "WARNING"}, "DEGRADED"},
      {{"WARNING", "WARNING"}, "DEGRADED"},
      {{"OK", "WARNING", "CRITICAL"}, "CRITICAL"},
      {{"CRITICAL", "OK"}, "CRITICAL"},
      {{"CRITICAL", "WARNING"}, "CRITICAL"},
  };
  for (const auto& c : cases) {
    // No addresses and no paths, so no block has anything to say and the state comes from the
    // levels put in by hand.
    Report r;
    std::string trace;
    for (const char* level : c.levels) {
      // The table may hold only codes that ParseLevel knows, since its result is dereferenced
      // straight away.
      r.Conclusions.push_back(Conclusion{*ParseLevel(level), "t", "", "", "",
                                         Confidence::kHigh, ""});
      trace += std::string(level) + " ";
    }
    SCOPED_TRACE(trace);
    Conclude(r);
    // Confirms that Conclude added nothing; otherwise an item of its own could be what decided the
    // state.
    EXPECT_EQ(r.Conclusions.size(), c.levels.size());
    EXPECT_STREQ(StateCode(r.OverallState), c.state);
  }
}

// The analysis keeps decisions, not sentences: what it decides in
// Portuguese is what it decides in English, and each language tells the
// same records in its own words.
TEST(ConcludeLanguageTest, OneDecisionToldInEachLanguage) {
  // The language outlives the test that sets it, and an ASSERT may leave this one early. A
  // destructor puts English back on every way out; without it, a later test that compares English
  // sentences could run in Portuguese.
  struct RestoreEnglish {
    ~RestoreEnglish() { SetLang("en"); }
  } restore;
  // The language is set before the report is built and concluded, so a sentence made at decision
  // time would come out different in the two reports and be caught below.
  const auto decide = [](const char* lang) {
    SetLang(lang);
    // Chosen to give three kinds of item: a control group with 1 of 15 echoes lost, ORLANDO at 5 %
    // beside a clean MIAMI, and the note on the few pings lost.
    Report r = with(
        {ctrl("1.1.1.1", 0), counted("8.8.8.8", "control", 1, 15),
         ctrl("9.9.9.9", 0)},
        {res("203.0.113.10", "orlando", 5), res("203.0.113.20", "miami", 0)});
    Conclude(r);
    return r;
  };
  const Report en = decide("en");
  const Report pt = decide("pt");
  // Both sizes are asserted, as the loop and the lookups of items 1 and 2 below index without a
  // check.
  ASSERT_EQ(pt.Conclusions.size(), 3u);
  ASSERT_EQ(en.Conclusions.size(), pt.Conclusions.size());
  for (size_t i = 0; i < en.Conclusions.size(); ++i) {
    // Compares the stored wordings without Tell, so the language in force plays no part: a
    // difference would mean that the decision itself had changed with the language.
    EXPECT_EQ(en.Conclusions[i].Title, pt.Conclusions[i].Title) << i;
    EXPECT_EQ(en.Conclusions[i].Measured, pt.Conclusions[i].Measured) << i;
  }
  const Conclusion& site = pt.Conclusions[1];
  EXPECT_EQ(site.Level, Level::kWarning);
  EXPECT_EQ(site.Confidence, Confidence::kHigh);
  EXPECT_EQ(site.Title, Say("c.site.one.title", "ORLANDO"));
  // The record is rebuilt from the parts handed to Say: the site in capitals, the joined
  // addresses, the worst loss and, as a wording within the wording, the sentence on the clean
  // sites. The loss is written 5.0, not 5, to match the double that ConcludeSites passes.
  EXPECT_EQ(
      site.Measured,
      Say("c.site.one.measured", "ORLANDO", JoinWording({"203.0.113.10"}, ", "),
          5.0, Say("c.site.one.extra", JoinWording({"MIAMI"}, ", "))));
  EXPECT_EQ(pt.OverallState, State::kDegraded);

  // The same item, made under Portuguese, is told in English once the language changes: the choice
  // falls when Tell is called, not when Conclude runs.
  SetLang("en");
  EXPECT_EQ(Tell(site.Title), "The loss is isolated to ORLANDO");
  // The counts of a loss too small to count are told in the language of
  // the sentence around them: no English "of" inside a Portuguese line.
  SetLang("pt");
  EXPECT_EQ(Tell(pt.Conclusions[2].Measured),
            "Pings perdidos, somando a segunda medicao: 8.8.8.8 (1 de 15).");
}

}  // namespace
}  // namespace diag
