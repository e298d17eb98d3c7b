/*
 * Checks how a path's hops are turned into findings and a culprit segment, and which hops deserve
 * a longer look before that verdict. Small builders make hops and target pings, either from loss
 * counts or from lists of round trips, and tables of named cases give the findings in the order
 * they must come out. The first table centres on loss and the target's own ping, the second on
 * whether a rise in latency belongs to the path or to one router. The last one covers comparisons
 * so close that a single echo would turn them.
 */
#include "diag/classify.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "diag/i18n.h"
#include "diag/test.h"
#include "diag/wording.h"

namespace diag {
namespace {

using test::Counted;
using test::FindingAt;
using test::Pinged;
using test::Silent;

// The value is compared exactly, so a row must hold the figure after any rounding that
// ClassifyHops applies. A null note leaves the wording unchecked, which keeps rows short where
// only type and value matter.
struct WantFinding {
  int64_t hop;
  std::string ip;
  FindingType type;
  double value;
  const char* note = nullptr;  // checked when set
};

// The fallback wording: the hop has an address, no earlier hop measured that address, and it is
// not a target whose own ping failed.
const char* const kNoICMPNote =
    "this hop does not answer ping. Very common, and not a problem by itself.";
// The wording for a hop with an empty address. That is tested before the other reasons, since
// without an address there is nothing to look up or compare.
const char* const kStarNote =
    "did not answer the trace, so there is no address to ping. Very common, "
    "and not a problem by itself.";

// The traced address's own ping: |lost| of |sent| echoes.
Ping direct(std::string ip, int64_t lost, int64_t sent) {
  // The answered echoes come first and the resize then appends exactly |lost| lost ones. Four of
  // 20 give 20 % loss, enough to count as lossy, while one of 20 is too little to call. The
  // answered echoes all take the same time.
  std::vector<Sample> samples(sent - lost, test::Ok(10, 60));
  samples.resize(sent, test::Lost());
  return BuildPing(ip, samples);
}

// The traced address's own ping when the ping command itself failed.
Ping failedPing(std::string ip) {
  // Filled by hand, because a failed command leaves no samples to build from. Such a ping does not
  // count as measured, so it cannot stand for the end of the path. It only changes what is said of
  // the target's silent hop.
  Ping p;
  p.IP = std::move(ip);
  p.Outcome = Outcome::kToolFailed;
  p.Error = "exit status 2";
  return p;
}

// A hop that lost |lost| of |sent| echoes, with |jitter| ms of jitter.
Hop jittery(int64_t index, std::string ip, int64_t lost, int64_t sent,
            double jitter) {
  // The jitter is set after the counts, so a row can combine any loss with any jitter. One echo of
  // ten lost and 20 ms give a jitter finding, because that loss is too little to call; a lossy hop
  // would give none.
  Hop h = Counted(index, std::move(ip), lost, sent);
  h.JitterMs = jitter;
  return h;
}

// The last four fields have defaults, so a row may stop after lossAtDest and be judged on its hops
// alone. They are filled by position: a row that sets byTcp must also spell out target and
// reachedTarget.
struct ClassifyCase {
  const char* name;
  std::vector<Hop> hops;
  std::vector<WantFinding> findings;
  std::optional<Culprit> culprit;
  bool reached;
  double lossAtDest;
  // The target's own ping, and whether the trace got to the target.
  std::optional<Ping> target = std::nullopt;
  bool reachedTarget = false;
  // That series is the target's TCP handshakes; its pings could not
  // measure it.
  bool byTcp = false;
  bool pingFailed = false;
};

// A lossy hop counts as rate limited when the lowest loss after it is strictly below the larger of
// loss - 5 and loss / 2. For 10 % the line is 5, so a later 5 % leaves the loss real. For 4 % it
// is 2, and 1.9 % falls below it. For 20 % it is 15, and 14 % falls below it. These rows sit at
// the edges, so a change of the margin or of the strict comparison shows up here.
TEST(ClassifyHopsTest, Table) {
  // clang-format off
  const ClassifyCase cases[] = {
      {"incident: mid-path rate limits, real loss at the destination",
       {Pinged(9, "10.9.0.1", 0, 16.7), Pinged(10, "10.10.0.1", 1.2, 123.9),
        Pinged(11, "10.11.0.1", 23.1, 137.8),
        Pinged(12, "10.12.0.1", 0, 139.2), Pinged(13, "10.13.0.1", 0, 140.6),
        Pinged(14, "10.14.0.1", 61.8, 158.9)},
       {{10, "10.10.0.1", FindingType::kICMPRateLimit, 1.2,
         "1.2% loss here, but the following hops drop to 0.0%. This is the "
         "router limiting ping replies, not traffic being lost. Do NOT use "
         "this as evidence."},
        {10, "10.10.0.1", FindingType::kLatencyStep, 107.2},
        {11, "10.11.0.1", FindingType::kICMPRateLimit, 23.1},
        {14, "10.14.0.1", FindingType::kRealLoss, 61.8,
         "61.8% loss that persists to the end of the path."}},
       Culprit{14, "10.14.0.1", "10.13.0.1", 61.8, "10.13.0.1 -> 10.14.0.1"},
       true,
       61.8},
      {"loss that starts mid-path and persists: the first hop is the culprit",
       {Pinged(1, "a", 0, 10), Pinged(2, "b", 0, 12), Pinged(3, "c", 0, 14),
        Pinged(4, "d", 20, 40), Pinged(5, "e", 21, 41), Pinged(6, "f", 24, 42)},
       {{4, "d", FindingType::kRealLoss, 20}, {5, "e", FindingType::kRealLoss, 21}, {6, "f", FindingType::kRealLoss, 24}},
       Culprit{4, "d", "c", 20, "c -> d"},
       true,
       24},
      {"1.0% is loss, 0.99% is not",
       {Pinged(1, "a", 0.99), Pinged(2, "b", 1.0)},
       {{2, "b", FindingType::kRealLoss, 1.0}},
       Culprit{2, "b", "a", 1.0, "a -> b"},
       true,
       1.0},
      {"a rise of exactly 30 ms is a step, 29.9 ms is not",
       {Pinged(1, "a", 0, 10), Pinged(2, "b", 0, 40), Pinged(3, "c", 0, 69.9)},
       {{2, "b", FindingType::kLatencyStep, 30}},
       std::nullopt,
       true,
       0},
      {"the step value is rounded away from zero, the note is not rounded first",
       {Pinged(1, "a", 0, 10), Pinged(2, "b", 0, 42.25)},
       {{2, "b", FindingType::kLatencyStep, 32.3,
         "+32.2 ms compared with the previous hop. Normal for a long leg "
         "(another country or continent); a problem only if it varies over "
         "time."}},
       std::nullopt,
       true,
       0},
      {"jitter 15 ms counts where the loss is too little to call",
       {Pinged(1, "a", 0.5, 10, 15.0), Pinged(2, "b", 1.0, 10, 15.0),
        Pinged(3, "c", 0, 10, 14.9)},
       {{1, "a", FindingType::kJitter, 15.0,
         "high latency variation with too little loss to count: queueing or "
         "congestion along the path."},
        {2, "b", FindingType::kICMPRateLimit, 1.0}},
       std::nullopt,
       true,
       0},
      {"one echo of ten lost, too little to call, and high jitter: said",
       {Counted(1, "a", 0, 10), jittery(2, "b", 1, 10, 20),
        Counted(3, "c", 0, 10)},
       {{2, "b", FindingType::kJitter, 20,
         "high latency variation with too little loss to count: queueing or "
         "congestion along the path."}},
       std::nullopt,
       true,
       0},
      {"a step and jitter on one hop, in that order",
       {Pinged(1, "a", 0, 10), Pinged(2, "b", 0, 50, 20)},
       {{2, "b", FindingType::kLatencyStep, 40},
        {2, "b", FindingType::kJitter, 20,
         "high latency variation with no loss: queueing or congestion along "
         "the path."}},
       std::nullopt,
       true,
       0},
      {"10% then 5%: 5 is not below the threshold 5; no earlier address",
       {Silent(1), Pinged(2, "b", 10), Pinged(3, "c", 5)},
       {{1, "", FindingType::kNoICMPReply, 0, kStarNote},
        {2, "b", FindingType::kRealLoss, 10},
        {3, "c", FindingType::kRealLoss, 5}},
       Culprit{2, "b", "", 10, "? -> b"},
       true,
       5},
      {"4% then 1.9%: below the threshold 2.0",
       {Pinged(1, "a", 4), Pinged(2, "b", 1.9)},
       {{1, "a", FindingType::kICMPRateLimit, 4,
         "4.0% loss here, but the following hops drop to 1.9%: this router "
         "limits its ping replies, and only the loss that the later hops "
         "still show is real. Do NOT use this hop's figure as evidence."},
        {2, "b", FindingType::kRealLoss, 1.9}},
       Culprit{2, "b", "a", 1.9, "a -> b"},
       true,
       1.9},
      {"20% then 14%: from 10% up the threshold is 5 points below, here 15",
       {Pinged(1, "a", 20), Pinged(2, "b", 14)},
       {{1, "a", FindingType::kICMPRateLimit, 20}, {2, "b", FindingType::kRealLoss, 14}},
       Culprit{2, "b", "a", 14, "a -> b"},
       true,
       14},
      {"a rate limit after the culprit does not move it",
       {Pinged(1, "a", 0), Pinged(2, "b", 10), Pinged(3, "c", 50),
        Pinged(4, "d", 10)},
       {{2, "b", FindingType::kRealLoss, 10},
        {3, "c", FindingType::kICMPRateLimit, 50},
        {4, "d", FindingType::kRealLoss, 10}},
       Culprit{2, "b", "a", 10, "a -> b"},
       true,
       10},
      {"the previous address may belong to a hop without data",
       {Pinged(1, "a", 0, 10), Silent(2, "b"), Pinged(3, "c", 50, 45)},
       {{2, "b", FindingType::kNoICMPReply, 0},
        {3, "c", FindingType::kRealLoss, 50},
        {3, "c", FindingType::kLatencyStep, 35}},
       Culprit{3, "c", "b", 50, "b -> c"},
       true,
       50},
      {"loss followed only by hops without data is real; they set no "
       "destination",
       {Pinged(1, "a", 5), Silent(2), Silent(3, "c")},
       {{1, "a", FindingType::kRealLoss, 5},
        {2, "", FindingType::kNoICMPReply, 0},
        {3, "c", FindingType::kNoICMPReply, 0}},
       Culprit{1, "a", "", 5, "? -> a"},
       true,
       5},
      {"a hop that answered no echo is no latency reference",
       {Pinged(1, "a", 0, 100), Pinged(2, "b", 100, 0), Pinged(3, "c", 0, 105)},
       {{2, "b", FindingType::kICMPRateLimit, 100}},
       std::nullopt,
       true,
       0},
      {"a step over an earlier hop than the one before says which",
       {Pinged(1, "a", 0, 10), Silent(2, "b"), Pinged(3, "c", 0, 50)},
       {{2, "b", FindingType::kNoICMPReply, 0, kNoICMPNote},
        {3, "c", FindingType::kLatencyStep, 40,
         "+40.0 ms compared with hop 1, the nearest earlier hop that answered "
         "ping. Normal for a long leg (another country or continent); a "
         "problem only if it varies over time."}},
       std::nullopt,
       true,
       0},
      {"a repeated router is the one measured above",
       {Pinged(1, "a", 0), Pinged(2, "b", 0), Silent(3, "b")},
       {{3, "b", FindingType::kNoICMPReply, 0, "same router as hop 2, measured there."}},
       std::nullopt,
       true,
       0},
      {"one or two lost echoes of ten are too little to call",
       {Counted(1, "a", 0, 10), Counted(2, "b", 2, 10), Counted(3, "c", 1, 10)},
       {},
       std::nullopt,
       true,
       10},
      {"three of ten at the end are loss",
       {Counted(1, "a", 0, 10), Counted(2, "b", 3, 10)},
       {{2, "b", FindingType::kRealLoss, 30}},
       Culprit{2, "b", "a", 30, "a -> b"},
       true,
       30},
      {"trace stopped at a rate-limiting router, the target answered cleanly",
       {Counted(1, "a", 0, 10), Counted(2, "t", 5, 10), Silent(3), Silent(4)},
       {{2, "t", FindingType::kICMPRateLimit, 50,
         "50.0% loss here, but the target itself (203.0.113.10), pinged "
         "directly, lost 0.0%. The trace stopped at this router; it limits "
         "its ping replies, and no traffic is being lost here. Do NOT use "
         "this as evidence."},
        {3, "", FindingType::kNoICMPReply, 0, kStarNote},
        {4, "", FindingType::kNoICMPReply, 0, kStarNote}},
       std::nullopt,
       true,
       50,
       direct("203.0.113.10", 0, 20)},
      {"trace stopped, the target carries less loss: it begins past the trace",
       {Counted(1, "a", 0, 10), Counted(2, "t", 5, 10), Silent(3)},
       {{2, "t", FindingType::kICMPRateLimit, 50,
         "50.0% loss here, but the target itself (203.0.113.10), pinged "
         "directly, lost 20.0%: this router, where the trace stopped, limits "
         "its ping replies, and only the target's loss is real. Do NOT use "
         "this hop's figure as evidence."},
        {3, "", FindingType::kNoICMPReply, 0, kStarNote}},
       Culprit{0, "203.0.113.10", "t", 20, "t -> 203.0.113.10", 2},
       true,
       50,
       direct("203.0.113.10", 4, 20)},
      {"trace stopped, every hop clean, the target lossy",
       {Counted(1, "a", 0, 10), Counted(2, "t", 0, 10), Silent(3)},
       {{3, "", FindingType::kNoICMPReply, 0, kStarNote}},
       Culprit{0, "203.0.113.10", "t", 20, "t -> 203.0.113.10", 2},
       true,
       0,
       direct("203.0.113.10", 4, 20)},
      {"trace stopped, the target carries the hop's loss: real loss there",
       {Counted(1, "a", 0, 10), Counted(2, "t", 4, 20)},
       {{2, "t", FindingType::kRealLoss, 20}},
       Culprit{2, "t", "a", 20, "a -> t"},
       true,
       20,
       direct("203.0.113.10", 4, 20)},
      {"trace stopped, the target too little to call: no loss past the trace",
       {Counted(1, "a", 0, 10), Counted(2, "t", 0, 10)},
       {},
       std::nullopt,
       true,
       0,
       direct("203.0.113.10", 1, 20)},
      {"a trace that reaches its target is judged on its hops alone",
       {Counted(1, "a", 0, 10), Counted(2, "203.0.113.10", 5, 10)},
       {{2, "203.0.113.10", FindingType::kRealLoss, 50}},
       Culprit{2, "203.0.113.10", "a", 50, "a -> 203.0.113.10"},
       true,
       50,
       direct("203.0.113.10", 0, 20),
       true},
      {"the target's own ping failed: its hop was not measured, not silent",
       {Counted(1, "a", 0, 10), Silent(2, "203.0.113.10")},
       {{2, "203.0.113.10", FindingType::kNoICMPReply, 0,
         "the target itself, which could not be measured: its ping "
         "failed. A fault of the measurement, not a finding about the "
         "network."}},
       std::nullopt,
       true,
       0,
       failedPing("203.0.113.10"),
       true},
      // The trace reached the target, which answers only TCP: its hop has
      // no ping data, and its handshakes stand at its own hop. A path of one
      // hop is no trace stopped short, and its segment no address to itself.
      {"a path of one hop, the target, lossy by its handshakes",
       {Silent(1, "203.0.113.20")},
       {{1, "203.0.113.20", FindingType::kNoICMPReply, 0, kNoICMPNote}},
       Culprit{1, "203.0.113.20", "", 20, "? -> 203.0.113.20"},
       false,
       0,
       direct("203.0.113.20", 4, 20),
       true,
       true},
      {"a router before a target reached without ping data rations its replies",
       {Counted(1, "a", 0, 10), Counted(2, "b", 5, 10), Silent(3, "203.0.113.20")},
       {{2, "b", FindingType::kICMPRateLimit, 50,
         "50.0% loss here, but the following hops drop to 20.0%: this router "
         "limits its ping replies, and only the loss that the later hops "
         "still show is real. Do NOT use this hop's figure as evidence."},
        {3, "203.0.113.20", FindingType::kNoICMPReply, 0, kNoICMPNote}},
       Culprit{3, "203.0.113.20", "b", 20, "b -> 203.0.113.20"},
       true,
       50,
       direct("203.0.113.20", 4, 20),
       true,
       true},
      {"the target's ping failed, its handshakes measured it: the tool's fault",
       {Counted(1, "a", 0, 10), Silent(2, "203.0.113.20")},
       {{2, "203.0.113.20", FindingType::kNoICMPReply, 0,
         "the target itself: ping could not measure it, and its TCP "
         "handshakes measured it instead. A fault of the ping measurement, "
         "not a finding about the network."}},
       std::nullopt,
       true,
       0,
       direct("203.0.113.20", 0, 20),
       true,
       true,
       true},
      {"100% at the end",
       {Pinged(1, "a", 0, 10), Pinged(2, "b", 100, 0)},
       {{2, "b", FindingType::kRealLoss, 100}},
       Culprit{2, "b", "a", 100, "a -> b"},
       true,
       100},
      {"no step without an earlier hop with data",
       {Silent(1), Pinged(2, "b", 0, 100)},
       {{1, "", FindingType::kNoICMPReply, 0}},
       std::nullopt,
       true,
       0},
      {"no hop with data",
       {Silent(1), Silent(2, "x")},
       {{1, "", FindingType::kNoICMPReply, 0}, {2, "x", FindingType::kNoICMPReply, 0, kNoICMPNote}},
       std::nullopt,
       false,
       0},
      {"empty list", {}, {}, std::nullopt, false, 0},
  };
  // clang-format on

  for (const ClassifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Classification got = ClassifyHops(
        c.hops, c.target ? &*c.target : nullptr, c.byTcp, c.pingFailed);

    // Stops this test on a mismatch, since the loop below reads got.Findings at each expected
    // position. The count is not that of the hops: a clean hop gives no finding, and one hop may
    // give two.
    ASSERT_EQ(got.Findings.size(), c.findings.size());
    // Findings follow the path, and within one hop loss comes first, then latency, then jitter. In
    // the incident row hop 10 is therefore listed twice, as a rate limit of 1.2 and then as a step
    // of 107.2 (123.9 - 16.7).
    for (size_t i = 0; i < c.findings.size(); ++i) {
      SCOPED_TRACE("finding " + std::to_string(i));
      const Finding& f = got.Findings[i];
      const WantFinding& w = c.findings[i];
      EXPECT_EQ(f.Hop, w.hop);
      // Hops that gave the trace no address still get a finding, with an empty address, so the hop
      // number is what identifies them.
      EXPECT_EQ(f.IP, w.ip);
      // At the end of the path nothing follows to contradict a loss, so it is real: 61.8 % at hop
      // 14. At hop 11 the line is 23.1 - 5 = 18.1 and a later hop lost nothing, so the same kind
      // of figure is a rate limit there.
      EXPECT_EQ(f.Type, w.type);
      // Steps are rounded to one decimal away from zero, while loss and jitter are passed on as
      // measured. From 10 to 42.25 ms the rise is 32.25, so the value is 32.3. The note is given
      // the unrounded rise and prints 32.2, which is why that row checks both.
      EXPECT_EQ(f.Value, w.value);
      if (w.note) {
        // The wording depends on more than the type. A rate limit reads differently when the later
        // values are all lossy too, when only the target follows the hop, and when the target was
        // measured by TCP handshakes, so these branches can be told apart only through the text.
        EXPECT_EQ(Tell(f.Note), w.note);
      }
    }

    // Must hold before the culprit is read, because the lines below dereference it. Rate limits,
    // steps and jitter alone leave it empty.
    ASSERT_EQ(got.Culprit.has_value(), c.culprit.has_value());
    if (c.culprit) {
      // The first real loss fixes the culprit and later ones do not replace it: with 20, 21 and 24
      // % at hops 4 to 6 it stays hop 4. Hop 0 means that the loss begins past the last router the
      // trace saw, so no hop number fits.
      EXPECT_EQ(got.Culprit->Hop, c.culprit->Hop);
      EXPECT_EQ(got.Culprit->IP, c.culprit->IP);
      // The nearest earlier hop with an address, whether or not it has ping data. In the row where
      // hop 2 is silent at "b", the loss at "c" is placed after "b", while the latency step of 35
      // is still measured from hop 1, the last one that answered.
      EXPECT_EQ(got.Culprit->Previous, c.culprit->Previous);
      // For loss that only the target shows, this is the target's own figure. Where the router
      // lost 50 % and the target 20 %, the router is rate limited (20 is below 45) and the culprit
      // carries 20.
      EXPECT_EQ(got.Culprit->LossPct, c.culprit->LossPct);
      // With no earlier address the segment starts with "?". That also covers the path of one hop,
      // the target itself, which would otherwise read as a segment from an address to itself.
      EXPECT_EQ(got.Culprit->Segment, c.culprit->Segment);
      // Set only together with hop 0. In the rows where the trace stopped at "t", it is 2: the
      // silent hop 3 has no address and so cannot be the last known point.
      EXPECT_EQ(got.Culprit->AfterHop, c.culprit->AfterHop);
    }
    // True as soon as one hop has ping data, so it holds even where the trace stopped short of the
    // target. It is false for the path whose single hop is the target without ping data.
    EXPECT_EQ(got.ReachedDest, c.reached);
    // The loss of the last hop with data, and not the target's own. It stays 50 where that router
    // was found to be rate limited and the direct ping lost nothing.
    EXPECT_EQ(got.LossAtDest, c.lossAtDest);
    // Decided by address alone, so a target hop without ping data counts as reached. Rows that
    // give no target expect false, even though their hops have data to the end.
    EXPECT_EQ(got.TraceReachedTarget, c.reachedTarget);
  }
}

// A hop that answered every echo in |rtts| ms, with the figures a run
// gives it; and the target's own ping of such echoes.
Ping echoed(std::string ip, const std::vector<double>& rtts) {
  // All echoes are answered, so these cases have no loss and only the times matter. BuildPing
  // derives the average and jitter, which keeps them consistent with the samples.
  std::vector<Sample> samples;
  for (double r : rtts) samples.push_back(test::Ok(r, 60));
  return BuildPing(ip, samples);
}

Hop echoedHop(int64_t index, std::string ip, const std::vector<double>& rtts) {
  // |ip| is copied here and moved only afterwards. The other order would build the ping from a
  // moved-from string.
  const Ping p = echoed(ip, rtts);
  Hop h;
  h.Index = index;
  h.IP = std::move(ip);
  h.HasData = true;
  h.RespondsICMP = p.Received > 0;
  h.LossPct = p.LossPct;
  h.AvgMs = p.AvgMs;
  h.JitterMs = p.JitterMs;
  h.Sent = p.Sent;
  h.Received = p.Received;
  // The samples have to travel with the figures. ClassifyHops compares the fastest echoes, and for
  // a hop without samples it has only the average to fall back on, which would defeat the cases
  // where the two differ.
  h.Samples = p.Samples;
  return h;
}

// Equal echoes make the fastest and the average the same and the jitter zero, so a row built from
// them shows the latency rule alone.
std::vector<double> times(double ms, size_t n = 5) {
  return std::vector<double>(n, ms);
}

// Whether a rise in round trip is the path's or only the router's: the
// fastest echo of each later hop (or of the target, where the trace
// stopped short) must stay within 10 ms of the hop's own fastest.
TEST(ClassifyHopsTest, RisesPersistOrAreTheRoutersOwn) {
  // The figures come from the row with 10, 160, 11 and 12 ms: 160 - 10 = 150 later than hop 1, and
  // 11 is the lowest of the later hops' fastest replies. Hop 3 then gives no finding, because it
  // is measured from hop 1 and not from the late router.
  const char* const kSlow =
      "answers ping 150.0 ms later than hop 1, but the hops after it answer "
      "in 11.0 ms. This router is slow to answer pings; traffic through it "
      "is not slowed. Do NOT use this as evidence.";
  // Fastest 55, average 80, jitter 25. After a hop at 0.1 ms the fastest echo rises by 54.9, which
  // passes the 30 ms test, and the reported step is the rise of the averages, 79.9. The next hop
  // has the same fastest echo, so the rise is kept although the averages, 80 and 75, differ.
  const std::vector<double> twoLevels = {55,  105, 55,  105, 55,
                                         105, 55,  105, 55,  105};
  // clang-format off
  const ClassifyCase cases[] = {
      {"a rise the later hops keep is a step",
       {echoedHop(1, "a", times(10)), echoedHop(2, "b", {59, 60, 61, 60, 60}),
        echoedHop(3, "c", {61, 62, 60, 61, 61}), echoedHop(4, "d", times(62))},
       {{2, "b", FindingType::kLatencyStep, 50}},
       std::nullopt, true, 0},
      {"a rise the later hops do not keep is the router answering late",
       {echoedHop(1, "a", times(10)), echoedHop(2, "b", times(160)),
        echoedHop(3, "c", times(11)), echoedHop(4, "d", times(12))},
       {{2, "b", FindingType::kICMPSlowReply, 150, kSlow}},
       std::nullopt, true, 0},
      {"a rise partly kept: the router is late, the path rises later",
       {echoedHop(1, "a", times(10)), echoedHop(2, "b", times(160)),
        echoedHop(3, "c", times(60)), echoedHop(4, "d", times(61))},
       {{2, "b", FindingType::kICMPSlowReply, 150},
        {3, "c", FindingType::kLatencyStep, 50,
         "+50.0 ms compared with hop 1, the nearest earlier hop that answered "
         "ping. Normal for a long leg (another country or continent); a "
         "problem only if it varies over time."}},
       std::nullopt, true, 0},
      {"a rise at the last hop has nothing after it to contradict it",
       {echoedHop(1, "a", times(10)), echoedHop(2, "b", times(11)),
        echoedHop(3, "c", times(80))},
       {{3, "c", FindingType::kLatencyStep, 69}},
       std::nullopt, true, 0},
      {"a rise after a silent hop is measured from the hop before it",
       {echoedHop(1, "a", times(10)), Silent(2, "b"),
        echoedHop(3, "c", times(70)), echoedHop(4, "d", times(71))},
       {{2, "b", FindingType::kNoICMPReply, 0}, {3, "c", FindingType::kLatencyStep, 60}},
       std::nullopt, true, 0},
      {"a late router after a silent hop",
       {echoedHop(1, "a", times(10)), Silent(2, "b"),
        echoedHop(3, "c", times(170)), echoedHop(4, "d", times(12))},
       {{2, "b", FindingType::kNoICMPReply, 0},
        {3, "c", FindingType::kICMPSlowReply, 160,
         "answers ping 160.0 ms later than hop 1, but the hops after it "
         "answer in 12.0 ms. This router is slow to answer pings; traffic "
         "through it is not slowed. Do NOT use this as evidence."}},
       std::nullopt, true, 0},
      {"a later hop that lost every echo says nothing of the rise",
       {echoedHop(1, "a", times(10)), echoedHop(2, "b", times(160)),
        Counted(3, "c", 5, 5)},
       {{2, "b", FindingType::kLatencyStep, 150}, {3, "c", FindingType::kRealLoss, 100}},
       Culprit{3, "c", "b", 100, "b -> c"}, true, 100},
      {"one slow echo moves the average, not the fastest echo: no step",
       {echoedHop(1, "a", times(10)), echoedHop(2, "b", {10, 10, 10, 10, 200})},
       {{2, "b", FindingType::kJitter, 76}},
       std::nullopt, true, 0},
      {"a burst of slow echoes at a real step: its fastest echo is kept",
       {echoedHop(1, "a", times(10)), echoedHop(2, "b", {60, 95, 95, 95, 60}),
        echoedHop(3, "c", {61, 61, 62, 61, 61})},
       {{2, "b", FindingType::kLatencyStep, 71}, {2, "b", FindingType::kJitter, 17.15}},
       std::nullopt, true, 0},
      {"echoes at two levels: their fastest ones are compared",
       {echoedHop(1, "a", times(0.1, 10)), echoedHop(2, "b", twoLevels),
        echoedHop(3, "c", {55, 105, 55, 105, 55})},
       {{2, "b", FindingType::kLatencyStep, 79.9}, {2, "b", FindingType::kJitter, 25},
        {3, "c", FindingType::kJitter, 24.49}},
       std::nullopt, true, 0},
      {"a drop of exactly 10 ms after the rise is still the path's",
       {echoedHop(1, "a", times(10)), echoedHop(2, "b", times(60)),
        echoedHop(3, "c", times(50))},
       {{2, "b", FindingType::kLatencyStep, 50}},
       std::nullopt, true, 0},
      {"a drop of more than 10 ms is the router's own",
       {echoedHop(1, "a", times(10)), echoedHop(2, "b", times(60)),
        echoedHop(3, "c", times(49.9))},
       {{2, "b", FindingType::kICMPSlowReply, 50}, {3, "c", FindingType::kLatencyStep, 39.9}},
       std::nullopt, true, 0},
      {"trace stopped at a late router, the target answers at once",
       {echoedHop(1, "a", times(10)), echoedHop(2, "b", times(160)), Silent(3)},
       {{2, "b", FindingType::kICMPSlowReply, 150,
         "answers ping 150.0 ms later than hop 1, but the target itself "
         "(203.0.113.10), pinged directly, answers in 12.0 ms. The trace "
         "stopped at this router; it is slow to answer pings, and traffic "
         "through it is not slowed. Do NOT use this as evidence."},
        {3, "", FindingType::kNoICMPReply, 0, kStarNote}},
       std::nullopt, true, 0, echoed("203.0.113.10", times(12, 10))},
      {"trace stopped, the target carries the rise",
       {echoedHop(1, "a", times(10)), echoedHop(2, "b", times(160)), Silent(3)},
       {{2, "b", FindingType::kLatencyStep, 150}, {3, "", FindingType::kNoICMPReply, 0, kStarNote}},
       std::nullopt, true, 0, echoed("203.0.113.10", times(161, 10))},
  };
  // clang-format on
  for (const ClassifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // None of these rows sets byTcp or pingFailed, so the defaults serve. Where a target is given,
    // the trace stopped short of it, and its echoes take the place of the later hops: 12 ms
    // contradicts a router at 160 ms, while 161 ms confirms it.
    const Classification got =
        ClassifyHops(c.hops, c.target ? &*c.target : nullptr);
    ASSERT_EQ(got.Findings.size(), c.findings.size());
    for (size_t i = 0; i < c.findings.size(); ++i) {
      SCOPED_TRACE("finding " + std::to_string(i));
      const Finding& f = got.Findings[i];
      const WantFinding& w = c.findings[i];
      EXPECT_EQ(f.Hop, w.hop);
      // The type is the verdict under test. With 60 ms at one hop, 50 ms after it is a drop of
      // exactly 10 and still a step, while 49.9 ms makes the router a slow replier. In the second
      // case the step moves to the later hop, measured from hop 1: 39.9.
      EXPECT_EQ(f.Type, w.type);
      // A step reports the rise of the averages, a slow reply that of the fastest echoes. For {60,
      // 95, 95, 95, 60} after 10 ms the average is 81, so the step is 71 although the fastest echo
      // rose by 50. One echo of 200 ms among four of 10 raises the average to 48 but the fastest
      // by nothing, so only jitter is found.
      EXPECT_EQ(f.Value, w.value);
      if (w.note) {
        EXPECT_EQ(Tell(f.Note), w.note);
      }
    }
    // Slowness never makes a culprit. The one row that expects one ends in a hop that lost all
    // five echoes; having no round trip, that hop also cannot contradict the rise before it, which
    // stays a step.
    ASSERT_EQ(got.Culprit.has_value(), c.culprit.has_value());
    if (c.culprit) {
      EXPECT_EQ(got.Culprit->Segment, c.culprit->Segment);
    }
  }
}

// Which hops a rate-limit comparison rests on so narrowly that one echo
// would turn it: ten echoes a hop, so one echo is ten points.
TEST(FragileHopsTest, Table) {
  // Four of 20 lost, so 20 %. It is declared before the table because a row keeps a pointer to it.
  const Ping direct20 = direct("203.0.113.10", 4, 20);
  // |want| holds positions in the list, counted from 0, and not hop numbers. At 30 % the line is
  // 25: a later 20 % is below it, but one more lost echo there makes 30, which is not, so position
  // 1 is fragile. The first hop is not, since with one loss fewer it would have two of ten, too
  // little to call, and with one more it stays rate limited.
  const struct {
    const char* name;
    std::vector<Hop> hops;
    const Ping* target;
    std::vector<size_t> want;
  } cases[] = {
      {"30% against 20% after it: one more lost echo there makes it real",
       {Counted(1, "a", 3, 10), Counted(2, "b", 2, 10)},
       nullptr,
       {1}},
      {"40% against 30%: one echo either way at either hop turns it",
       {Counted(1, "a", 4, 10), Counted(2, "b", 3, 10)},
       nullptr,
       {0, 1}},
      {"50% against nothing lost: far from the line",
       {Counted(1, "a", 5, 10), Counted(2, "b", 0, 10)},
       nullptr,
       {}},
      {"the target's own ping is no hop to measure again",
       {Counted(1, "a", 0, 10), Counted(2, "b", 3, 10)},
       &direct20,
       {}},
      {"no lossy hop, nothing to compare",
       {Counted(1, "a", 2, 10), Counted(2, "b", 0, 10)},
       nullptr,
       {}},
  };
  for (const auto& c : cases) {
    // For 40 % against 30 % the line is 35. One loss fewer at the first hop lowers it to 25, and
    // one more at the second gives 40; both turn the verdict, so both positions are wanted, in
    // ascending order. For 50 % against none the line moves only between 40 and 55 at most while
    // the later loss reaches 10, so nothing turns. When the target gives the lowest loss, no
    // position stands for it and none is returned.
    EXPECT_EQ(FragileHops(c.hops, c.target), c.want) << c.name;
  }
}

}  // namespace
}  // namespace diag
