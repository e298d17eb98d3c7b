#include "diag/analyze.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "diag/i18n.h"
#include "diag/test.h"

namespace diag {
namespace {

using test::FindingAt;
using test::Pinged;
using test::Silent;

struct WantFinding {
  int64_t hop;
  std::string ip;
  std::string type;
  double value;
  const char* note = nullptr;  // checked when set
};

const char* const kNoICMPNote =
    "this hop does not answer ICMP echo. Very common, and not a problem by "
    "itself.";

struct ClassifyCase {
  const char* name;
  std::vector<Hop> hops;
  std::vector<WantFinding> findings;
  std::optional<Culprit> culprit;
  bool reached;
  double lossAtDest;
};

TEST(ClassifyHopsTest, Table) {
  // clang-format off
  const ClassifyCase cases[] = {
      {"incident: mid-path rate limits, real loss at the destination",
       {Pinged(9, "10.9.0.1", 0, 16.7), Pinged(10, "10.10.0.1", 1.2, 123.9),
        Pinged(11, "10.11.0.1", 23.1, 137.8),
        Pinged(12, "10.12.0.1", 0, 139.2), Pinged(13, "10.13.0.1", 0, 140.6),
        Pinged(14, "10.14.0.1", 61.8, 158.9)},
       {{10, "10.10.0.1", kICMPRateLimit, 1.2,
         "1.2% loss here, but the following hops drop to 0.0%. This is the "
         "router limiting ping replies, not traffic being lost. Do NOT use "
         "this as evidence."},
        {10, "10.10.0.1", kLatencyStep, 107.2},
        {11, "10.11.0.1", kICMPRateLimit, 23.1},
        {14, "10.14.0.1", kRealLoss, 61.8,
         "61.8% loss that persists to the end of the path."}},
       Culprit{14, "10.14.0.1", "10.13.0.1", 61.8, "10.13.0.1 -> 10.14.0.1"},
       true,
       61.8},
      {"loss that starts mid-path and persists: the first hop is the culprit",
       {Pinged(1, "a", 0, 10), Pinged(2, "b", 0, 12), Pinged(3, "c", 0, 14),
        Pinged(4, "d", 20, 40), Pinged(5, "e", 21, 41), Pinged(6, "f", 24, 42)},
       {{4, "d", kRealLoss, 20}, {5, "e", kRealLoss, 21}, {6, "f", kRealLoss, 24}},
       Culprit{4, "d", "c", 20, "c -> d"},
       true,
       24},
      {"1.0% is loss, 0.99% is not",
       {Pinged(1, "a", 0.99), Pinged(2, "b", 1.0)},
       {{2, "b", kRealLoss, 1.0}},
       Culprit{2, "b", "a", 1.0, "a -> b"},
       true,
       1.0},
      {"a rise of exactly 30 ms is a step, 29.9 ms is not",
       {Pinged(1, "a", 0, 10), Pinged(2, "b", 0, 40), Pinged(3, "c", 0, 69.9)},
       {{2, "b", kLatencyStep, 30}},
       std::nullopt,
       true,
       0},
      {"the step value is rounded away from zero, the note is not rounded first",
       {Pinged(1, "a", 0, 10), Pinged(2, "b", 0, 42.25)},
       {{2, "b", kLatencyStep, 32.3,
         "+32.2 ms compared with the previous hop. Normal for a long leg "
         "(another country or continent); a problem only if it varies over "
         "time."}},
       std::nullopt,
       true,
       0},
      {"jitter 15 ms counts below 1% loss only",
       {Pinged(1, "a", 0.5, 10, 15.0), Pinged(2, "b", 1.0, 10, 15.0),
        Pinged(3, "c", 0, 10, 14.9)},
       {{1, "a", kJitter, 15.0,
         "high latency variation with no loss: queueing or congestion along "
         "the path."},
        {2, "b", kICMPRateLimit, 1.0}},
       std::nullopt,
       true,
       0},
      {"a step and jitter on one hop, in that order",
       {Pinged(1, "a", 0, 10), Pinged(2, "b", 0, 50, 20)},
       {{2, "b", kLatencyStep, 40}, {2, "b", kJitter, 20}},
       std::nullopt,
       true,
       0},
      {"10% then 5%: 5 is not below the threshold 5; no earlier address",
       {Silent(1), Pinged(2, "b", 10), Pinged(3, "c", 5)},
       {{1, "", kNoICMPReply, 0, kNoICMPNote},
        {2, "b", kRealLoss, 10},
        {3, "c", kRealLoss, 5}},
       Culprit{2, "b", "", 10, "? -> b"},
       true,
       5},
      {"4% then 1.9%: below the threshold 2.0",
       {Pinged(1, "a", 4), Pinged(2, "b", 1.9)},
       {{1, "a", kICMPRateLimit, 4,
         "4.0% loss here, but the following hops drop to 1.9%. This is the "
         "router limiting ping replies, not traffic being lost. Do NOT use "
         "this as evidence."},
        {2, "b", kRealLoss, 1.9}},
       Culprit{2, "b", "a", 1.9, "a -> b"},
       true,
       1.9},
      {"20% then 14%: from 10% up the threshold is 5 points below, here 15",
       {Pinged(1, "a", 20), Pinged(2, "b", 14)},
       {{1, "a", kICMPRateLimit, 20}, {2, "b", kRealLoss, 14}},
       Culprit{2, "b", "a", 14, "a -> b"},
       true,
       14},
      {"a rate limit after the culprit does not move it",
       {Pinged(1, "a", 0), Pinged(2, "b", 10), Pinged(3, "c", 50),
        Pinged(4, "d", 10)},
       {{2, "b", kRealLoss, 10},
        {3, "c", kICMPRateLimit, 50},
        {4, "d", kRealLoss, 10}},
       Culprit{2, "b", "a", 10, "a -> b"},
       true,
       10},
      {"the previous address may belong to a hop without data",
       {Pinged(1, "a", 0, 10), Silent(2, "b"), Pinged(3, "c", 50, 45)},
       {{2, "b", kNoICMPReply, 0},
        {3, "c", kRealLoss, 50},
        {3, "c", kLatencyStep, 35}},
       Culprit{3, "c", "b", 50, "b -> c"},
       true,
       50},
      {"loss followed only by hops without data is real; they set no destination",
       {Pinged(1, "a", 5), Silent(2), Silent(3, "c")},
       {{1, "a", kRealLoss, 5},
        {2, "", kNoICMPReply, 0},
        {3, "c", kNoICMPReply, 0}},
       Culprit{1, "a", "", 5, "? -> a"},
       true,
       5},
      {"a hop that lost every echo is still the latency reference",
       {Pinged(1, "a", 0, 10), Pinged(2, "b", 100, 0), Pinged(3, "c", 0, 35)},
       {{2, "b", kICMPRateLimit, 100}, {3, "c", kLatencyStep, 35}},
       std::nullopt,
       true,
       0},
      {"100% at the end",
       {Pinged(1, "a", 0, 10), Pinged(2, "b", 100, 0)},
       {{2, "b", kRealLoss, 100}},
       Culprit{2, "b", "a", 100, "a -> b"},
       true,
       100},
      {"no step without an earlier hop with data",
       {Silent(1), Pinged(2, "b", 0, 100)},
       {{1, "", kNoICMPReply, 0}},
       std::nullopt,
       true,
       0},
      {"no hop with data",
       {Silent(1), Silent(2, "x")},
       {{1, "", kNoICMPReply, 0}, {2, "x", kNoICMPReply, 0, kNoICMPNote}},
       std::nullopt,
       false,
       0},
      {"empty list", {}, {}, std::nullopt, false, 0},
  };
  // clang-format on

  for (const ClassifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Classification got = ClassifyHops(c.hops);

    ASSERT_EQ(got.Findings.size(), c.findings.size());
    for (size_t i = 0; i < c.findings.size(); ++i) {
      SCOPED_TRACE("finding " + std::to_string(i));
      const Finding& f = got.Findings[i];
      const WantFinding& w = c.findings[i];
      EXPECT_EQ(f.Hop, w.hop);
      EXPECT_EQ(f.IP, w.ip);
      EXPECT_EQ(f.Type, w.type);
      EXPECT_EQ(f.Value, w.value);
      if (w.note) {
        EXPECT_EQ(f.Note, w.note);
      }
    }

    ASSERT_EQ(got.Culprit.has_value(), c.culprit.has_value());
    if (c.culprit) {
      EXPECT_EQ(got.Culprit->Hop, c.culprit->Hop);
      EXPECT_EQ(got.Culprit->IP, c.culprit->IP);
      EXPECT_EQ(got.Culprit->Previous, c.culprit->Previous);
      EXPECT_EQ(got.Culprit->LossPct, c.culprit->LossPct);
      EXPECT_EQ(got.Culprit->Segment, c.culprit->Segment);
    }
    EXPECT_EQ(got.ReachedDest, c.reached);
    EXPECT_EQ(got.LossAtDest, c.lossAtDest);
  }
}

// ---------------------------------------------------------------------------

// A result of |site| with |sent| echoes and the loss as given.
Result res(std::string ip, std::string site, double loss, int64_t sent = 10) {
  return test::MeasuredResult(std::move(ip), std::move(site), "", "", sent, 0,
                              loss, 0, 0);
}

Result ctrl(std::string ip, double loss, int64_t sent = 10) {
  return res(std::move(ip), "control", loss, sent);
}

Result unstable(std::string ip, std::vector<int64_t> ttls) {
  Result r = res(std::move(ip), "miami", 0, 0);
  r.Ping.TTLs = std::move(ttls);
  r.Ping.TTLUnstable = true;
  return r;
}

Path culpritPath(std::string target, Culprit c,
                 std::vector<Finding> findings = {}) {
  Path p;
  p.Target = std::move(target);
  p.Findings = std::move(findings);
  p.Culprit = std::move(c);
  return p;
}

// Expected item; a null text is not checked.
struct WantItem {
  const char* level;
  const char* confidence;
  const char* title;
  const char* measured;
  const char* means = nullptr;
  const char* action = nullptr;
  const char* reason = nullptr;
};

struct ConcludeCase {
  const char* name;
  Report report;
  std::vector<WantItem> items;
  const char* state;
};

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

TEST(ConcludeTest, Blocks) {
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
         "Direct measurement against three independent destinations."}},
       "OK"},
      {"every control target lossy",
       with({ctrl("1.1.1.1", 100), ctrl("8.8.8.8", 40), ctrl("9.9.9.9", 35)},
            {}),
       {{"CRITICAL", "HIGH", kCtrlBadTitle,
         "The public control targets also lost packets: 1.1.1.1 (100.0%), "
         "8.8.8.8 (40.0%), 9.9.9.9 (35.0%).",
         "If even Cloudflare, Google and Quad9 lose packets from this machine, "
         "the problem is likely in the local network, the Wi-Fi or this "
         "machine's Internet provider - not in the datacenter. Any loss "
         "measured further along may simply be a reflection of this.",
         "Try a cable instead of Wi-Fi, restart the local router, and if it "
         "persists contact the local Internet provider before escalating to "
         "the datacenter.",
         "Three independent destinations, on different networks, with the "
         "same symptom."}},
       "CRITICAL"},
      {"two lossy control targets and one clean one",
       with({ctrl("1.1.1.1", 20), ctrl("8.8.8.8", 0.5), ctrl("9.9.9.9", 1.0)},
            {}),
       {{"OK", "HIGH", kCtrlOkTitle, kCtrlOkMeasured}},
       "OK"},
      {"an unmeasured control target is neither counted nor listed",
       with({ctrl("1.1.1.1", 0, 0), ctrl("8.8.8.8", 50), ctrl("9.9.9.9", 20)},
            {}),
       {{"CRITICAL", "HIGH", kCtrlBadTitle,
         "The public control targets also lost packets: 8.8.8.8 (50.0%), "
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
         "Addresses with loss in ORLANDO: 203.0.113.10, 203.0.113.11 (worst "
         "case 12.5%). No loss towards: MIAMI.",
         "Because the other datacenter was measured at the same moment and "
         "came back clean, the problem is not this machine's connection nor "
         "the Internet at large: it is the specific path to that site.",
         "Send this report to support. The other site works as proof that the "
         "test itself was healthy at the same moment.",
         "Simultaneous comparison of two independent paths."}},
       "DEGRADED"},
      {"one lossy site, the other unmeasured: no extra sentence",
       with({}, {res("203.0.113.10", "orlando", 12.5),
                 res("203.0.113.20", "miami", 0, 0),
                 res("203.0.113.21", "miami", 0, 0)}),
       {{"WARNING", "HIGH", "The loss is isolated to ORLANDO",
         "Addresses with loss in ORLANDO: 203.0.113.10 (worst case 12.5%)."}},
       "DEGRADED"},
      {"a worst loss of 1.0% is lossy, 0.9% is clean",
       with({}, {res("203.0.113.10", "orlando", 1.0),
                 res("203.0.113.20", "miami", 0.9)}),
       {{"WARNING", "HIGH", "The loss is isolated to ORLANDO",
         "Addresses with loss in ORLANDO: 203.0.113.10 (worst case 1.0%). No "
         "loss towards: MIAMI."}},
       "DEGRADED"},
      {"both sites lossy, named in byte order",
       with({}, {res("203.0.113.10", "orlando", 5),
                 res("203.0.113.20", "miami", 2)}),
       {{"WARNING", "MEDIUM",
         "Loss appears towards both datacenters at the same time",
         "Sites with loss: MIAMI, ORLANDO.",
         "Two different providers rarely fail together. This usually means "
         "there is a transit network common to both paths, or that the problem "
         "is close to the origin.",
         "Send this report to support with the exact time. The path section "
         "shows where the two routes meet.",
         "The pattern is clear, but only the path analysis confirms the "
         "cause."}},
       "DEGRADED"},
      {"no lossy site",
       with({}, {res("203.0.113.10", "orlando", 0.5),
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
      {"a path with a culprit lists every rate-limited hop",
       with({}, {},
            {culpritPath("203.0.113.10",
                         {3, "10.0.0.3", "10.0.0.2", 20, "10.0.0.2 -> 10.0.0.3"},
                         {FindingAt(2, kICMPRateLimit),
                          FindingAt(2, kLatencyStep), FindingAt(3, kRealLoss),
                          FindingAt(4, kICMPRateLimit),
                          FindingAt(5, kRealLoss)})}),
       {{"CRITICAL", "MEDIUM", "Path to 203.0.113.10: loss starts at hop 3",
         "20.0% loss appears at hop 3 (10.0.0.3) and continues to the "
         "destination. Note: hops 2, 4 also show loss, but the hops after them "
         "are clean - that is a ping reply limit and must not be used as "
         "evidence.",
         "Loss that persists to the end of the path is real loss. Since the "
         "previous hop (10.0.0.2) is clean, the suspect stretch is the one "
         "BETWEEN the two - usually a link or a port, not 'router X'.",
         "Send this report to support quoting the stretch 10.0.0.2 -> 10.0.0.3 "
         "and the time of the test.",
         "Ping measures the round trip; without a test in the opposite "
         "direction we cannot state in which direction packets are being "
         "dropped."}},
       "CRITICAL"},
      {"a culprit without a previous address",
       with({}, {},
            {culpritPath("203.0.113.20",
                         {1, "10.0.0.1", "", 100, "? -> 10.0.0.1"})}),
       {{"CRITICAL", "MEDIUM", "Path to 203.0.113.20: loss starts at hop 1",
         "100.0% loss appears at hop 1 (10.0.0.1) and continues to the "
         "destination.",
         "Loss that persists to the end of the path is real loss. Since the "
         "previous hop (?) is clean, the suspect stretch is the one BETWEEN "
         "the two - usually a link or a port, not 'router X'.",
         "Send this report to support quoting the stretch ? -> 10.0.0.1 and "
         "the time of the test."}},
       "CRITICAL"},
      {"a path with an error or without a culprit gives no item",
       [] {
         Report r;
         Path failed = culpritPath("203.0.113.10",
                                   {2, "10.0.0.2", "10.0.0.1", 50, "x"});
         failed.Outcome = Outcome::kToolMissing;
         Path clean;
         clean.Target = "203.0.113.11";
         clean.Findings = {FindingAt(2, kICMPRateLimit)};
         r.Paths = {failed, clean};
         return r;
       }(),
       {},
       "OK"},
      {"a changed reply TTL, measured or not",
       with({}, {unstable("203.0.113.20", {57, 58})}),
       {{"WARNING", "HIGH", "203.0.113.20: the return path changed during the test",
         "The reply TTL varied across [57 58] within the same series of pings.",
         "A different TTL means a different number of hops on the way back: "
         "either traffic is being split across two paths, or the route changed "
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
         r.Conclusions = {{"INFO", "earlier", "", "", "", "LOW", ""}};
         return r;
       }(),
       {{"INFO", "LOW", "earlier", nullptr},
        {"OK", "HIGH", kCtrlOkTitle, nullptr},
        {"WARNING", "HIGH", "The loss is isolated to ORLANDO", nullptr},
        {"CRITICAL", "MEDIUM", "Path to 203.0.113.10: loss starts at hop 4",
         nullptr},
        {"WARNING", "HIGH",
         "203.0.113.21: the return path changed during the test",
         "The reply TTL varied across [50 51 52] within the same series of "
         "pings."}},
       "CRITICAL"},
  };

  for (const ConcludeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Report r = c.report;
    Conclude(r);
    ASSERT_EQ(r.Conclusions.size(), c.items.size());
    for (size_t i = 0; i < c.items.size(); ++i) {
      SCOPED_TRACE("item " + std::to_string(i));
      const Conclusion& got = r.Conclusions[i];
      const WantItem& w = c.items[i];
      EXPECT_EQ(got.Level, w.level);
      EXPECT_EQ(got.Confidence, w.confidence);
      EXPECT_EQ(got.Title, w.title);
      if (w.measured) {
        EXPECT_EQ(got.Measured, w.measured);
      }
      if (w.means) {
        EXPECT_EQ(got.Means, w.means);
      }
      if (w.action) {
        EXPECT_EQ(got.Action, w.action);
      }
      if (w.reason) {
        EXPECT_EQ(got.ConfidenceReason, w.reason);
      }
    }
    EXPECT_EQ(r.OverallState, c.state);
  }
}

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
    Report r;
    std::string trace;
    for (const char* level : c.levels) {
      r.Conclusions.push_back(Conclusion{level, "t", "", "", "", "HIGH", ""});
      trace += std::string(level) + " ";
    }
    SCOPED_TRACE(trace);
    Conclude(r);
    EXPECT_EQ(r.Conclusions.size(), c.levels.size());
    EXPECT_EQ(r.OverallState, c.state);
  }
}

// Texts are stored in the language in use when they are made; codes never
// change language.
TEST(AnalyzeLanguageTest, PortugueseTextsEnglishCodes) {
  struct RestoreEnglish {
    ~RestoreEnglish() { SetLang("en"); }
  } restore;
  const std::string enTitle = T("c.site.one.title", "ORLANDO");
  const std::string enNote = T("find.realloss", 61.8);

  SetLang("pt");
  ASSERT_EQ(currentLang, "pt");
  const Classification got =
      ClassifyHops({Pinged(1, "a", 0), Pinged(2, "b", 61.8)});
  ASSERT_EQ(got.Findings.size(), 1u);
  EXPECT_EQ(got.Findings[0].Type, "REAL_LOSS");
  EXPECT_EQ(got.Findings[0].Note, T("find.realloss", 61.8));
  EXPECT_NE(got.Findings[0].Note, enNote);

  Report r = with(
      {}, {res("203.0.113.10", "orlando", 5), res("203.0.113.20", "miami", 0)});
  Conclude(r);
  ASSERT_EQ(r.Conclusions.size(), 1u);
  const Conclusion& item = r.Conclusions[0];
  EXPECT_EQ(item.Level, "WARNING");
  EXPECT_EQ(item.Confidence, "HIGH");
  EXPECT_EQ(item.Title, T("c.site.one.title", "ORLANDO"));
  EXPECT_NE(item.Title, enTitle);
  EXPECT_EQ(item.Measured, T("c.site.one.measured", "ORLANDO", "203.0.113.10",
                             5.0, T("c.site.one.extra", "MIAMI")));
  EXPECT_EQ(r.OverallState, "DEGRADED");
}

}  // namespace
}  // namespace diag
