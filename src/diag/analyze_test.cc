/*
 * Checks, table by table, how hop data becomes findings and a culprit, how a report becomes worded
 * conclusions, and how those fold into one overall state. ClassifyHops and FragileHops are fed
 * hand-built hops; Conclude is fed hand-built reports whose findings and culprits are already
 * filled in, so its tables do not depend on what ClassifyHops decides. Small builders turn counts
 * of lost and sent echoes or handshakes into hops, pings, results and paths, and expectItems runs
 * one report row. The expected strings are full English sentences, so the tables rely on a global
 * language setting that the last test switches and puts back.
 */
#include "diag/analyze.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "diag/i18n.h"
#include "diag/test.h"

namespace diag {
namespace {

using test::Counted;
using test::FindingAt;
using test::Pinged;
using test::Silent;

// One expected entry of Classification::Findings. A row that leaves out the note accepts any
// wording. In the rows, value is the loss in percent for a loss finding, the rise in ms for
// kLatencyStep, the jitter in ms for kJitter and 0 for kNoICMPReply.
struct WantFinding {
  int64_t hop;
  std::string ip;
  std::string type;
  double value;
  const char* note = nullptr;  // checked when set
};

// Expected for a silent hop whose address is known, such as Silent(2, "b"). More specific notes
// take its place: a silent hop that repeats an earlier router gets "same router as hop 2, measured
// there.", and a silent hop that is the target with a failed ping gets a note about the
// measurement.
const char* const kNoICMPNote =
    "this hop does not answer ping. Very common, and not a problem by itself.";
// Expected for a hop without an address, such as Silent(1): there was nothing to ping, so the
// wording speaks of the trace rather than of ping replies.
const char* const kStarNote =
    "did not answer the trace, so there is no address to ping. Very common, "
    "and not a problem by itself.";

// The traced address's own ping: |lost| of |sent| echoes.
Ping direct(std::string ip, int64_t lost, int64_t sent) {
  // The answered echoes come first and resize appends the lost ones, so 4 of 20 gives 16 samples
  // from Ok and 4 from Lost. Callers must keep lost between 0 and sent, since a negative
  // difference would turn into a huge vector size.
  std::vector<Sample> samples(sent - lost, test::Ok(10, 60));
  samples.resize(sent, test::Lost());
  // BuildPing derives the loss from the samples, so the rows' figures, such as 20% for 4 of 20,
  // are computed rather than written in by hand.
  return BuildPing(ip, samples);
}

// The traced address's own ping when the ping command itself failed.
Ping failedPing(std::string ip) {
  // The counts keep their defaults: there is a ping on record, but nothing was measured. The row
  // that uses it expects the target's hop to be reported as a failed measurement, not as a router
  // that ignores ping, so passing no ping at all would not do.
  Ping p;
  p.IP = std::move(ip);
  p.Outcome = Outcome::kToolFailed;
  p.Error = "exit status 2";
  return p;
}

// A hop that lost |lost| of |sent| echoes, with |jitter| ms of jitter.
Hop jittery(int64_t index, std::string ip, int64_t lost, int64_t sent,
            double jitter) {
  // Counted supplies the loss as a number of echoes, which decides whether it is too small to
  // call; the jitter is then overwritten. The table expects a jitter finding from 15 ms up, so the
  // 20 used in the rows is over that line.
  Hop h = Counted(index, std::move(ip), lost, sent);
  h.JitterMs = jitter;
  return h;
}

// One row for ClassifyHops: the input and the complete expected Classification. findings must list
// each expected finding in order, because the count is compared too. reached is true in the rows
// with at least one measured hop, even if the trace stopped short of the target, and lossAtDest is
// the loss of the last such hop: with hops at 5%, silent, silent it is 5.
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
};

// The rows pin where one verdict gives way to another. A lossy hop is a rate limit when a later
// hop's loss falls below a threshold: 4% sets it at 2.0, so 1.9% behind it makes hop 1 a limit;
// 20% sets it at 15, so 14% does the same; 10% sets it at 5, and 5% is not below that, so both
// hops are real loss. The culprit is the first hop of the loss that lasts to the end, so 50%
// between two hops at 10% leaves hop 2 as the culprit.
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
      {"jitter 15 ms counts where the loss is too little to call",
       {Pinged(1, "a", 0.5, 10, 15.0), Pinged(2, "b", 1.0, 10, 15.0),
        Pinged(3, "c", 0, 10, 14.9)},
       {{1, "a", kJitter, 15.0,
         "high latency variation with too little loss to count: queueing or "
         "congestion along the path."},
        {2, "b", kICMPRateLimit, 1.0}},
       std::nullopt,
       true,
       0},
      {"one echo of ten lost, too little to call, and high jitter: said",
       {Counted(1, "a", 0, 10), jittery(2, "b", 1, 10, 20),
        Counted(3, "c", 0, 10)},
       {{2, "b", kJitter, 20,
         "high latency variation with too little loss to count: queueing or "
         "congestion along the path."}},
       std::nullopt,
       true,
       0},
      {"a step and jitter on one hop, in that order",
       {Pinged(1, "a", 0, 10), Pinged(2, "b", 0, 50, 20)},
       {{2, "b", kLatencyStep, 40},
        {2, "b", kJitter, 20,
         "high latency variation with no loss: queueing or congestion along "
         "the path."}},
       std::nullopt,
       true,
       0},
      {"10% then 5%: 5 is not below the threshold 5; no earlier address",
       {Silent(1), Pinged(2, "b", 10), Pinged(3, "c", 5)},
       {{1, "", kNoICMPReply, 0, kStarNote},
        {2, "b", kRealLoss, 10},
        {3, "c", kRealLoss, 5}},
       Culprit{2, "b", "", 10, "? -> b"},
       true,
       5},
      {"4% then 1.9%: below the threshold 2.0",
       {Pinged(1, "a", 4), Pinged(2, "b", 1.9)},
       {{1, "a", kICMPRateLimit, 4,
         "4.0% loss here, but the following hops drop to 1.9%: this router "
         "limits its ping replies, and only the loss that the later hops "
         "still show is real. Do NOT use this hop's figure as evidence."},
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
      {"loss followed only by hops without data is real; they set no "
       "destination",
       {Pinged(1, "a", 5), Silent(2), Silent(3, "c")},
       {{1, "a", kRealLoss, 5},
        {2, "", kNoICMPReply, 0},
        {3, "c", kNoICMPReply, 0}},
       Culprit{1, "a", "", 5, "? -> a"},
       true,
       5},
      {"a hop that answered no echo is no latency reference",
       {Pinged(1, "a", 0, 100), Pinged(2, "b", 100, 0), Pinged(3, "c", 0, 105)},
       {{2, "b", kICMPRateLimit, 100}},
       std::nullopt,
       true,
       0},
      {"a step over an earlier hop than the one before says which",
       {Pinged(1, "a", 0, 10), Silent(2, "b"), Pinged(3, "c", 0, 50)},
       {{2, "b", kNoICMPReply, 0, kNoICMPNote},
        {3, "c", kLatencyStep, 40,
         "+40.0 ms compared with hop 1, the nearest earlier hop that answered "
         "ping. Normal for a long leg (another country or continent); a "
         "problem only if it varies over time."}},
       std::nullopt,
       true,
       0},
      {"a repeated router is the one measured above",
       {Pinged(1, "a", 0), Pinged(2, "b", 0), Silent(3, "b")},
       {{3, "b", kNoICMPReply, 0, "same router as hop 2, measured there."}},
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
       {{2, "b", kRealLoss, 30}},
       Culprit{2, "b", "a", 30, "a -> b"},
       true,
       30},
      {"trace stopped at a rate-limiting router, the target answered cleanly",
       {Counted(1, "a", 0, 10), Counted(2, "t", 5, 10), Silent(3), Silent(4)},
       {{2, "t", kICMPRateLimit, 50,
         "50.0% loss here, but the target itself (203.0.113.10), pinged "
         "directly, lost 0.0%. The trace stopped at this router; it limits "
         "its ping replies, and no traffic is being lost here. Do NOT use "
         "this as evidence."},
        {3, "", kNoICMPReply, 0, kStarNote},
        {4, "", kNoICMPReply, 0, kStarNote}},
       std::nullopt,
       true,
       50,
       direct("203.0.113.10", 0, 20)},
      {"trace stopped, the target carries less loss: it begins past the trace",
       {Counted(1, "a", 0, 10), Counted(2, "t", 5, 10), Silent(3)},
       {{2, "t", kICMPRateLimit, 50,
         "50.0% loss here, but the target itself (203.0.113.10), pinged "
         "directly, lost 20.0%: this router, where the trace stopped, limits "
         "its ping replies, and only the target's loss is real. Do NOT use "
         "this hop's figure as evidence."},
        {3, "", kNoICMPReply, 0, kStarNote}},
       Culprit{0, "203.0.113.10", "t", 20, "t -> 203.0.113.10", 2},
       true,
       50,
       direct("203.0.113.10", 4, 20)},
      {"trace stopped, every hop clean, the target lossy",
       {Counted(1, "a", 0, 10), Counted(2, "t", 0, 10), Silent(3)},
       {{3, "", kNoICMPReply, 0, kStarNote}},
       Culprit{0, "203.0.113.10", "t", 20, "t -> 203.0.113.10", 2},
       true,
       0,
       direct("203.0.113.10", 4, 20)},
      {"trace stopped, the target carries the hop's loss: real loss there",
       {Counted(1, "a", 0, 10), Counted(2, "t", 4, 20)},
       {{2, "t", kRealLoss, 20}},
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
       {{2, "203.0.113.10", kRealLoss, 50}},
       Culprit{2, "203.0.113.10", "a", 50, "a -> 203.0.113.10"},
       true,
       50,
       direct("203.0.113.10", 0, 20),
       true},
      {"the target's own ping failed: its hop was not measured, not silent",
       {Counted(1, "a", 0, 10), Silent(2, "203.0.113.10")},
       {{2, "203.0.113.10", kNoICMPReply, 0,
         "the destination itself, which could not be measured: its ping "
         "failed. A fault of the measurement, not a finding about the "
         "network."}},
       std::nullopt,
       true,
       0,
       failedPing("203.0.113.10")},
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
    // The rows share the assertions below, so without the name a failure would not tell which row
    // it came from.
    SCOPED_TRACE(c.name);
    // The target's ping goes in as a pointer into the row, null where the row has none. With it, a
    // last hop at 50% is held against the target's own loss: 0 of 20 lost gives a rate limit and
    // no culprit, while 4 of 20 gives a culprit of 20% past the trace. If the hop itself lost 20%
    // too, the hop is the culprit.
    const Classification got =
        ClassifyHops(c.hops, c.target ? &*c.target : nullptr);

    // An ASSERT, since the loop below indexes got.Findings by the row's count and would read past
    // the end of a shorter list. It leaves the test function at once, so a wrong count also keeps
    // the later rows from running.
    ASSERT_EQ(got.Findings.size(), c.findings.size());
    for (size_t i = 0; i < c.findings.size(); ++i) {
      SCOPED_TRACE("finding " + std::to_string(i));
      const Finding& f = got.Findings[i];
      const WantFinding& w = c.findings[i];
      // Position matters as well as content. Findings come in hop order, and within one hop the
      // loss verdict stands before the latency step, and the step before jitter.
      EXPECT_EQ(f.Hop, w.hop);
      EXPECT_EQ(f.IP, w.ip);
      EXPECT_EQ(f.Type, w.type);
      // Doubles compared without tolerance, so the row must hold the rounded value. From 10 ms to
      // 42.25 ms the rise is 32.25: the value is expected as 32.3, while the note formats the
      // unrounded rise as +32.2. The rise counts from the nearest earlier hop that answered: with
      // 100 ms, then a hop at 100% loss, then 105 ms, it is 5 and gives no step.
      EXPECT_EQ(f.Value, w.value);
      // The rows that set a note cover wordings that depend on the neighbouring hops, such as loss
      // that falls to 0.0% behind the hop or just to 1.9%, or a step taken over a hop further back
      // than the one before.
      if (w.note) {
        EXPECT_EQ(f.Note, w.note);
      }
    }

    // Both sides must agree on whether there is a culprit before either optional is dereferenced,
    // since reading an empty one is undefined. No culprit is a result of its own: one or two
    // echoes lost of ten are too few to call, while three of ten at the last hop make it the
    // culprit.
    ASSERT_EQ(got.Culprit.has_value(), c.culprit.has_value());
    if (c.culprit) {
      // Hop is 0 when the loss begins past the last hop that answered. IP is then the target,
      // Previous is that last hop and AfterHop its number: hop 2 at "t" and a target that lost 20%
      // give Hop 0, Previous "t" and AfterHop 2. The other rows leave AfterHop out and so expect
      // its default.
      EXPECT_EQ(got.Culprit->Hop, c.culprit->Hop);
      EXPECT_EQ(got.Culprit->IP, c.culprit->IP);
      EXPECT_EQ(got.Culprit->Previous, c.culprit->Previous);
      EXPECT_EQ(got.Culprit->LossPct, c.culprit->LossPct);
      // Segment joins Previous and IP as text, with "?" for an unknown previous address, as in "?
      // -> b". A silent hop that has an address still serves as Previous, hence "b -> c" although
      // b gave no data.
      EXPECT_EQ(got.Culprit->Segment, c.culprit->Segment);
      EXPECT_EQ(got.Culprit->AfterHop, c.culprit->AfterHop);
    }
    EXPECT_EQ(got.ReachedDest, c.reached);
    // Can differ from the culprit's loss. When the last measured hop shows 50% and the target
    // itself lost 20%, the row expects 50 here and 20 in the culprit.
    EXPECT_EQ(got.LossAtDest, c.lossAtDest);
    EXPECT_EQ(got.TraceReachedTarget, c.reachedTarget);
  }
}

// Which hops a rate-limit comparison rests on so narrowly that one echo
// would turn it: ten echoes a hop, so one echo is ten points.
TEST(FragileHopsTest, Table) {
  // Declared outside the table because a row stores its address, so it must live until the loop
  // has run. Its 20% lies just under 25%, five points below the 30% of the hop it is compared
  // with.
  const Ping direct20 = direct("203.0.113.10", 4, 20);
  // Take 40% against 30%: five points below 40 puts the line at 35, and 30 is under it, a rate
  // limit. One more lost echo at the second hop gives 40, one fewer at the first moves the line to
  // 25; either turns the verdict, so both are listed. At 30% against 20% the second hop can turn
  // it, by reaching 30 against a line of 25.
  const struct {
    const char* name;
    std::vector<Hop> hops;
    // Null stands for no direct ping of the target. When set, that ping is what the last lossy hop
    // is compared with; it has no position in hops, so even a narrow comparison with it yields an
    // empty list.
    const Ping* target;
    // Positions in hops counted from 0, not hop numbers: {1} means hop 2.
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
    // Compares whole lists, so an extra, absent or misplaced position fails too. EXPECT lets the
    // remaining rows run.
    EXPECT_EQ(FragileHops(c.hops, c.target), c.want) << c.name;
  }
}

// ---------------------------------------------------------------------------

// A result of |site| with the loss as given, out of |sent| echoes: by
// default a series so long that the percentage alone decides.
Result res(std::string ip, std::string site, double loss,
           int64_t sent = 10000) {
  // Works back from the percentage to a number of echoes so that the two agree: 12.5% of 10000 is
  // 1250, and 0.5% is the 50 that a text shows as "50 of 10000". With sent at 0 the count is 0 as
  // well, and the result stands for an address that was not measured.
  const int64_t lost = std::llround(static_cast<double>(sent) * loss / 100);
  // The builder wants echoes received, hence the subtraction. With a small sent, the loss must
  // match a whole number of echoes, as 100% of 5 does, or percentage and counts would contradict
  // each other.
  return test::MeasuredResult(std::move(ip), std::move(site), "", "", sent,
                              sent - lost, loss, 0, 0);
}

// A result that lost |lost| of |sent| echoes.
Result counted(std::string ip, std::string site, int64_t lost, int64_t sent) {
  // For rows where the number of echoes matters as much as the percentage: 1 of 15 is 6.7% and
  // still too little to call, whereas 10% of 10000 is loss. The cast avoids integer division, and
  // rounding makes 2 of 6 a loss of 33.3. sent must not be 0 here; res covers an address without a
  // measurement.
  return test::MeasuredResult(
      std::move(ip), std::move(site), "", "", sent, sent - lost,
      Round(1, static_cast<double>(lost) * 100 / sent), 0, 0);
}

// A control target with its resolver's label.
Result ctrl(std::string ip, double loss, int64_t sent = 10000) {
  // ip is copied into the call, not moved, because the label below is chosen from it afterwards.
  Result r = res(ip, "control", loss, sent);
  r.Label = ip == "1.1.1.1"   ? "Cloudflare"
            : ip == "8.8.8.8" ? "Google"
                              : "Quad9";
  return r;
}

// A result whose reply TTLs changed. The flag is set by hand and sent is 0: the rows expect the
// TTL item even though the address has no loss figure. The TTLs feed the text, {57, 58} becoming
// "[57 58]".
Result unstable(std::string ip, std::vector<int64_t> ttls) {
  Result r = res(std::move(ip), "miami", 0, 0);
  r.Ping.TTLs = std::move(ttls);
  r.Ping.TTLUnstable = true;
  return r;
}

// A path as it looks after classification, put together by hand. Nothing here checks that culprit,
// findings and hops fit each other, so the caller has to keep them in step. Conclude takes the
// culprit as given, as the rows without hops show; the hops shape the wording, for example whether
// the hop before the culprit is called clean.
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
  // Appended last to keep the findings in hop order, as the ones passed in belong to earlier hops.
  findings.push_back(FindingAt(3, kRealLoss));
  return culpritPath(
      "203.0.113.10", {3, "10.0.0.3", "10.0.0.2", 20, "10.0.0.2 -> 10.0.0.3"},
      std::move(findings),
      {std::move(first), std::move(second), Pinged(3, "10.0.0.3", 20)});
}

// Expected item; a null text is not checked.
struct WantItem {
  // Level, confidence and title are compared without a null check, so a row must give these three.
  const char* level;
  const char* confidence;
  const char* title;
  // To check a later text but not this one, a row has to write nullptr here, since the fields are
  // filled by position.
  const char* measured;
  const char* means = nullptr;
  const char* action = nullptr;
  const char* reason = nullptr;
};

// One row for Conclude: the report before the call, the complete list of conclusions expected
// after it, in order, and the overall state. A conclusion already in the report has to be listed
// in items too.
struct ConcludeCase {
  const char* name;
  Report report;
  std::vector<WantItem> items;
  const char* state;
};

// Leaves the remaining fields at their defaults, among them Interrupted, PingProblem and
// Conclusions. Rows that need those set them on the returned report.
Report with(std::vector<Result> control, std::vector<Result> targets,
            std::vector<Path> paths = {}) {
  Report r;
  r.Control = std::move(control);
  r.Targets = std::move(targets);
  r.Paths = std::move(paths);
  return r;
}

// Expected as soon as one control target answers without significant loss: 20%, 0% and 1.0% still
// give it. It also stands when three targets lost 1 of 30 each, since 3 of 90 together is too
// little to call.
const char* const kCtrlOkTitle =
    "This machine's Internet connection is healthy";
// Fits a group of these three with nothing lost; a single lost echo changes the sentence into a
// list of who lost what. Rows measured by TCP handshakes expect it as well, since the sentence
// does not say how the loss was measured.
const char* const kCtrlOkMeasured =
    "Cloudflare (1.1.1.1), Google (8.8.8.8) and Quad9 (9.9.9.9) all answered "
    "with no loss.";
// Expected when the measured control targets are all lossy, or when their losses count once added
// up: 2 of 6 is too few alone, but three times that is 6 of 18, or 33.3%, and enough. A target
// with sent at 0 is left out of the decision and of the list.
const char* const kCtrlBadTitle =
    "This machine is losing packets to the Internet in general";

// Concludes |c|'s report and checks its items and state against |c|.
void expectItems(const ConcludeCase& c) {
  SCOPED_TRACE(c.name);
  // Conclude writes its conclusions and state into the report, so it gets a copy and the const row
  // stays as written.
  Report r = c.report;
  Conclude(r);
  // Guards the indexing below. It leaves this helper but not the calling test, so the caller's
  // loop goes on with the next row.
  ASSERT_EQ(r.Conclusions.size(), c.items.size());
  for (size_t i = 0; i < c.items.size(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i));
    // Items are matched by position, so a block that moves fails even if its text is unchanged.
    const Conclusion& got = r.Conclusions[i];
    const WantItem& w = c.items[i];
    EXPECT_EQ(got.Level, w.level);
    EXPECT_EQ(got.Confidence, w.confidence);
    EXPECT_EQ(got.Title, w.title);
    // A null text marks what the row leaves open; handing it to EXPECT_EQ would compare a string
    // with a null pointer.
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
  // Holds for rows without items too, where the expected state is OK.
  EXPECT_EQ(r.OverallState, c.state);
}

// On a long series a site is lossy from a worst loss of 1.0%; on a short one the count decides, so
// 1 of 30, or 3.3%, is merely mentioned in an INFO item. One lossy site beside a clean one gives a
// WARNING with HIGH confidence. Two lossy sites lower the confidence to MEDIUM, because the cause
// may lie in a part both paths share. A culprit on a path gives CRITICAL, or WARNING if the loss
// begins past the point where the trace stopped.
TEST(ConcludeTest, Blocks) {
  // The control group limits what the site item may claim. With 10% lost at each control target,
  // Orlando at 30% and Miami clean still read as isolated, but the text adds that part of the loss
  // may come from this machine. When the group is absent or counts as healthy, the text rules the
  // machine out. When the other site was not measured the title stays, and the text gives up the
  // comparison.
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
         "persists contact the local Internet provider before reporting it to "
         "the datacenter.",
         "Three independent destinations, on different networks, with the "
         "same symptom."}},
       "CRITICAL"},
      {"two lossy control targets and one clean one: each named for what it did",
       with({ctrl("1.1.1.1", 20), ctrl("8.8.8.8", 0), ctrl("9.9.9.9", 1.0)},
            {}),
       {{"OK", "HIGH", kCtrlOkTitle,
         "Loss towards 1.1.1.1 (20.0%), 9.9.9.9 (1.0%). No loss at all: Google "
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
         "all: Cloudflare (1.1.1.1), Quad9 (9.9.9.9)."},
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
         "The public control targets also lost pings, 6 of 18 together "
         "(33.3%): more than chance explains, although some of them alone "
         "lost too few to count as loss. Each one: 1.1.1.1 (2 of 6), 8.8.8.8 "
         "(2 of 6), 9.9.9.9 (2 of 6)."},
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
         "30), 9.9.9.9 (1 of 30)."},
        {"INFO", "MEDIUM", "A few pings were lost: too few to count as loss",
         "Pings lost, including the second, longer measurement: 1.1.1.1 (1 of "
         "30), 8.8.8.8 (1 of 30), 9.9.9.9 (1 of 30)."}},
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
         "Datacenters with loss: MIAMI, ORLANDO.",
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
              // A lambda run on the spot, as the path is filled field by field. It has a hop but
              // no culprit, so it adds no item of its own; its presence alone adds the sentence
              // about the path section to the action, which the row before does not have.
              Path p;
              p.Target = "203.0.113.10";
              p.Hops = {Pinged(1, "10.0.0.1", 0)};
              return p;
            }()}),
       {{"WARNING", "MEDIUM",
         "Loss appears towards both datacenters at the same time",
         "Datacenters with loss: MIAMI, ORLANDO.", nullptr,
         "Send this report to support with the exact time. The path section "
         "shows where the two routes meet."}},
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
                         {FindingAt(2, kICMPRateLimit),
                          FindingAt(2, kLatencyStep), FindingAt(3, kRealLoss),
                          FindingAt(4, kICMPRateLimit),
                          FindingAt(5, kRealLoss)},
                         {Pinged(1, "10.0.0.1", 0), Pinged(2, "10.0.0.2", 60),
                          Pinged(3, "10.0.0.3", 20), Pinged(4, "10.0.0.4", 50),
                          Pinged(5, "10.0.0.5", 20)})}),
       {{"CRITICAL", "MEDIUM", "Path to 203.0.113.10: loss starts at hop 3",
         "20.0% loss appears at hop 3 (10.0.0.3) and continues to the "
         "destination. Note: hops 2, 4 also show loss, higher than the hops "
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
      {"a culprit without a previous address",
       with({}, {},
            {culpritPath("203.0.113.20",
                         {1, "10.0.0.1", "", 100, "? -> 10.0.0.1"})}),
       {{"CRITICAL", "MEDIUM", "Path to 203.0.113.20: loss starts at hop 1",
         "100.0% loss appears at hop 1 (10.0.0.1) and continues to the "
         "destination.",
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
                                     {FindingAt(2, kICMPRateLimit)})}),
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
               // Hop 2 loses 1 of 30 here and on the next path, under the same address and hop
               // number. The item about a few lost pings has to merge the two into "at hop 2 on
               // each of 2 paths" instead of naming the router twice. The 20 ms of jitter leads to
               // no conclusion.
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
         "of 30), 10.0.0.2 (1 of 30) at hop 2 on each of 2 paths, 10.0.0.3 "
         "(2 of 30) at hop 3 towards 203.0.113.11."}},
       "OK"},
      {"a trace that stopped short says where, and what the target answered",
       with({}, {counted("203.0.113.10", "orlando", 4, 20)},
            {culpritPath("203.0.113.10",
                         {2, "10.0.0.2", "10.0.0.1", 20, "10.0.0.1 -> 10.0.0.2"},
                         {FindingAt(2, kRealLoss), FindingAt(3, kNoICMPReply)},
                         {Counted(1, "10.0.0.1", 0, 10),
                          Counted(2, "10.0.0.2", 4, 20), Silent(3)})}),
       {{"WARNING", "HIGH", "The loss is isolated to ORLANDO", nullptr},
        {"CRITICAL", "MEDIUM", "Path to 203.0.113.10: loss starts at hop 2",
         "20.0% loss appears at hop 2 (10.0.0.2) and continues to the "
         "destination. The trace stopped at hop 2; the target itself, pinged "
         "directly, lost 20.0%."}},
       "CRITICAL"},
      {"loss past the last router that answered the trace",
       with({}, {counted("203.0.113.10", "orlando", 4, 20)},
            {culpritPath("203.0.113.10",
                         {0, "203.0.113.10", "10.0.0.2", 20,
                          "10.0.0.2 -> 203.0.113.10", 2},
                         {FindingAt(2, kICMPRateLimit),
                          FindingAt(3, kNoICMPReply)},
                         {Counted(1, "10.0.0.1", 0, 10),
                          Counted(2, "10.0.0.2", 5, 10), Silent(3)})}),
       {{"WARNING", "HIGH", "The loss is isolated to ORLANDO", nullptr},
        {"WARNING", "MEDIUM",
         "Path to 203.0.113.10: loss starts after hop 2, where the trace "
         "stopped",
         "The trace stopped at hop 2 (10.0.0.2). The target itself, pinged "
         "directly, lost 20.0%, and no hop that answered shows that loss. "
         "Note: hops 2 also show loss, higher than the hops after them - that "
         "is a ping reply limit, and their own figures must not be used as "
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
         // There are no addresses and three paths, which the text must count as "0 of 0 addresses
         // and 1 of 3 paths".
         Report r = with({}, {});
         r.Interrupted = true;
         // The one that counts as measured: it has a hop, and its outcome is left at the default.
         Path traced;
         traced.Target = "203.0.113.10";
         traced.Hops = {Pinged(1, "10.0.0.1", 0)};
         // A failed trace command leaves the path out of the measured count and gives no item of
         // its own; the interruption is the single item expected.
         Path failed;
         failed.Target = "203.0.113.11";
         failed.Outcome = Outcome::kToolFailed;
         failed.Error = "exit status 1";
         // kCut keeps a path out of the count just as kToolFailed does, here without an error
         // text.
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
         // The culprit alone would give an item, but the outcome kToolMissing must win: a trace
         // that did not run is no ground for a conclusion.
         Report r;
         Path failed = culpritPath("203.0.113.10",
                                   {2, "10.0.0.2", "10.0.0.1", 50, "x"});
         failed.Outcome = Outcome::kToolMissing;
         // The outcome is the default and there is a finding, yet no culprit. A rate limit on its
         // own is not loss, so no item follows.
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
       {{"WARNING", "HIGH", "203.0.113.20: the return path split or changed during the test",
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
         // Present before Conclude runs, so it must stay first: Conclude appends and does not
         // start the list afresh. The values go by position: level, title, three texts, confidence
         // and its reason.
         r.Conclusions = {{"INFO", "earlier", "", "", "", "LOW", ""}};
         return r;
       }(),
       {{"INFO", "LOW", "earlier", nullptr},
        {"OK", "HIGH", kCtrlOkTitle, nullptr},
        {"WARNING", "HIGH", "The loss is isolated to ORLANDO", nullptr},
        {"CRITICAL", "MEDIUM", "Path to 203.0.113.10: loss starts at hop 4",
         nullptr},
        {"WARNING", "HIGH",
         "203.0.113.21: the return path split or changed during the test",
         "The reply TTL varied across [50 51 52] within the same series of "
         "pings."}},
       "CRITICAL"},
  };

  for (const ConcludeCase& c : cases) expectItems(c);
}

// |r| with pings that all went unanswered and TCP handshakes on port 443
// that lost |lost| of |sent|, answered in 0.2 ms.
Result byTcp(Result r, int64_t lost, int64_t sent) {
  // Makes the pings a total loss whatever the result held before. The loss is 100 if echoes were
  // sent; with none sent it stays 0, because nothing was measured, which is what tcpOnly needs.
  r.Ping.Received = 0;
  r.Ping.LossPct = r.Ping.Sent > 0 ? 100 : 0;
  // The handshakes reuse the Ping type, so count, loss and average are filled as for echoes: 5 of
  // 20 lost gives 25.0. sent must not be 0, as it is the divisor.
  Ping t;
  t.IP = r.IP;
  t.Sent = sent;
  t.Received = sent - lost;
  t.LossPct = Round(1, static_cast<double>(lost) * 100 / sent);
  // There is no average without an answer. The 0.2 reappears in expected texts as "0.2 ms", so the
  // two have to change together.
  t.AvgMs = t.Received > 0 ? 0.2 : 0;
  r.Tcp = Handshakes{443, t};
  return r;
}

// |r| measured where ping cannot run: no ping, its handshakes only.
Result tcpOnly(Result r, int64_t lost, int64_t sent) {
  // A fresh Ping drops any echo counts set by res or ctrl, so the address has to be put back.
  // Label and site lie outside it and survive, which keeps the control targets' names in the
  // texts.
  r.Ping = Ping{};
  r.Ping.IP = r.IP;
  // Marks the ping as failed rather than unanswered. That is the difference from blocked, where
  // echoes were sent and lost.
  r.Ping.Outcome = Outcome::kToolFailed;
  r.Ping.Error = "ping: socket: Operation not permitted";
  return byTcp(std::move(r), lost, sent);
}

// The control group of a network that blocks ping: 5 of 5 echoes lost at each target, 5 of 5
// handshakes answered. By its pings alone the machine would seem cut off; by its handshakes the
// group counts as healthy at 0.0%.
Report blocked(std::vector<Result> targets) {
  return with({byTcp(ctrl("1.1.1.1", 100, 5), 0, 5),
               byTcp(ctrl("8.8.8.8", 100, 5), 0, 5),
               byTcp(ctrl("9.9.9.9", 100, 5), 0, 5)},
              std::move(targets));
}

// The same healthy control group by handshakes, but without an echo sent. tcpOnly replaces the
// pings wholesale, so the zeros given to ctrl carry no meaning of their own.
Report withoutPing(std::vector<Result> targets) {
  Report r = with({tcpOnly(ctrl("1.1.1.1", 0, 0), 0, 5),
                   tcpOnly(ctrl("8.8.8.8", 0, 0), 0, 5),
                   tcpOnly(ctrl("9.9.9.9", 0, 0), 0, 5)},
                  std::move(targets));
  // Describes the failure for the report as a whole, besides the error in each result. The rows
  // expect an item that quotes this text in brackets, so the string and the expected sentence must
  // stay the same.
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
  // Follows from the figures in blocked and byTcp: 0 of 5 handshakes lost is 0.0%, at 0.2 ms. Here
  // the control targets are listed by address and port, without their labels.
  const char* const blockedMeasured =
      "Every ping to the control group was lost, but TCP handshakes with it "
      "were answered: 1.1.1.1 port 443 (0.0% lost, 0.2 ms), 8.8.8.8 port 443 "
      "(0.0% lost, 0.2 ms), 9.9.9.9 port 443 (0.0% lost, 0.2 ms).";
  // Holds if each address was measured one way or the other. When one answers neither on a network
  // that blocks ping, the title narrows to the addresses that were measured.
  const char* const siteOk =
      "No datacenter address is losing packets right now";
  // Goes with MEDIUM confidence, against HIGH for pingBlocked. Without the ping command the hops
  // of the paths cannot be measured either, and the item's text says so.
  const char* const noPing =
      "Ping could not run: the figures come from TCP handshakes";
  // Miami has the same figures in two rows, 10 of 10 echoes and 10 of 10 handshakes lost. On a
  // network that blocks ping this is an INFO item of LOW confidence and the state stays OK; where
  // the control group answers ping it is 100.0% loss and DEGRADED. Where ping cannot run but the
  // control group's handshakes get through, 10 of 10 lost handshakes are loss as well. Orlando's 5
  // of 20 is judged at 25.0%, not at the 100% of its pings.
  const ConcludeCase cases[] = {
      {"a network that blocks ping, every address answers TCP",
       blocked({byTcp(res("203.0.113.10", "orlando", 100, 10), 0, 10),
                byTcp(res("203.0.113.20", "miami", 100, 10), 0, 10)}),
       {{"INFO", "HIGH", pingBlocked, blockedMeasured},
        {"OK", "HIGH", kCtrlOkTitle, kCtrlOkMeasured},
        {"OK", "MEDIUM", siteOk,
         "Every target measured stayed below 1.0% loss."}},
       "OK"},
      {"a network that blocks ping, a quarter of Orlando's handshakes lost",
       blocked({byTcp(res("203.0.113.10", "orlando", 100, 20), 5, 20),
                byTcp(res("203.0.113.20", "miami", 100, 20), 0, 20)}),
       {{"INFO", "HIGH", pingBlocked, blockedMeasured},
        {"OK", "HIGH", kCtrlOkTitle, kCtrlOkMeasured},
        {"WARNING", "HIGH", "The loss is isolated to ORLANDO",
         "Addresses with loss in ORLANDO: 203.0.113.10 (worst case 25.0%). No "
         "loss towards: MIAMI."}},
       "DEGRADED"},
      // Not a dead site: the filter may stop it as much as the site.
      {"a network that blocks ping, Miami answers neither",
       blocked({byTcp(res("203.0.113.10", "orlando", 100, 10), 0, 10),
                byTcp(res("203.0.113.20", "miami", 100, 10), 10, 10)}),
       {{"INFO", "HIGH", pingBlocked, blockedMeasured},
        {"OK", "HIGH", kCtrlOkTitle, kCtrlOkMeasured},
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
        {"OK", "MEDIUM", siteOk, nullptr},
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
      {"ping cannot run here: every address measured by TCP",
       withoutPing({tcpOnly(res("203.0.113.10", "orlando", 0, 0), 0, 10),
                    tcpOnly(res("203.0.113.20", "miami", 0, 0), 0, 10)}),
       {{"INFO", "MEDIUM", noPing,
         "This user may not use the ping command (ping: socket: Operation not "
         "permitted). Every address is measured with TCP handshakes instead, "
         "which need no special rights; without ping, the hops of the paths "
         "cannot be measured."},
        {"OK", "HIGH", kCtrlOkTitle, kCtrlOkMeasured},
        {"OK", "MEDIUM", siteOk, nullptr}},
       "OK"},
      {"ping cannot run here, and Miami lost every handshake",
       withoutPing({tcpOnly(res("203.0.113.10", "orlando", 0, 0), 0, 10),
                    tcpOnly(res("203.0.113.20", "miami", 0, 0), 10, 10)}),
       {{"INFO", "MEDIUM", noPing, nullptr},
        {"OK", "HIGH", kCtrlOkTitle, kCtrlOkMeasured},
        {"WARNING", "HIGH", "The loss is isolated to MIAMI", nullptr}},
       "DEGRADED"},
  };
  for (const ConcludeCase& c : cases) expectItems(c);
}

// A report without results or paths gets no item from Conclude, so the levels put in beforehand
// decide alone. The worst one wins wherever it stands: CRITICAL gives CRITICAL both first and
// last, two WARNINGs are still DEGRADED, and INFO or an empty list leaves OK.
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
    // The rows have no name, so the joined levels identify them in a failure message.
    std::string trace;
    for (const char* level : c.levels) {
      // The level is what varies; the other fields are the same in each item and must not
      // influence the state.
      r.Conclusions.push_back(Conclusion{level, "t", "", "", "", "HIGH", ""});
      trace += std::string(level) + " ";
    }
    SCOPED_TRACE(trace);
    Conclude(r);
    // An item added by Conclude would bring a level of its own into the fold and blur what the row
    // tests.
    EXPECT_EQ(r.Conclusions.size(), c.levels.size());
    EXPECT_EQ(r.OverallState, c.state);
  }
}

// Texts are stored in the language in use when they are made; codes never
// change language.
TEST(AnalyzeLanguageTest, PortugueseTextsEnglishCodes) {
  // The language is global, so leaving it switched would break tests that expect English and run
  // later in the same process. The destructor also runs when a failed ASSERT returns early, which
  // a plain call at the end would miss.
  struct RestoreEnglish {
    ~RestoreEnglish() { SetLang("en"); }
  } restore;
  // Taken before the switch, since T answers in the language in force at the call. Further down
  // they show that the stored texts are not the English ones.
  const std::string enTitle = T("c.site.one.title", "ORLANDO");
  const std::string enNote = T("find.realloss", 61.8);

  SetLang("pt");
  // If the switch had not taken effect, the comparisons with T below would hold in English too and
  // prove nothing, so the test stops here.
  ASSERT_EQ(currentLang, "pt");
  // No target is passed, so the last hop is judged on the hops alone: 61.8% with nothing after it
  // is real loss and gives the single finding.
  const Classification got =
      ClassifyHops({Pinged(1, "a", 0), Pinged(2, "b", 61.8)});
  ASSERT_EQ(got.Findings.size(), 1u);
  // The literal, not kRealLoss: comparing with the constant would still pass if the code string
  // itself were changed or translated.
  EXPECT_EQ(got.Findings[0].Type, "REAL_LOSS");
  // Equality ties the note to the text of the present language. The inequality after it fails if
  // that text is the same as the English one, as it would be without a translation.
  EXPECT_EQ(got.Findings[0].Note, T("find.realloss", 61.8));
  EXPECT_NE(got.Findings[0].Note, enNote);

  // Orlando at 5% and Miami clean, with no control group and no paths, leave one conclusion, the
  // site item.
  Report r = with(
      {}, {res("203.0.113.10", "orlando", 5), res("203.0.113.20", "miami", 0)});
  Conclude(r);
  ASSERT_EQ(r.Conclusions.size(), 1u);
  const Conclusion& item = r.Conclusions[0];
  EXPECT_EQ(item.Level, "WARNING");
  EXPECT_EQ(item.Confidence, "HIGH");
  EXPECT_EQ(item.Title, T("c.site.one.title", "ORLANDO"));
  EXPECT_NE(item.Title, enTitle);
  // The measured text contains another one: c.site.one.extra names the clean site and goes in as
  // the last argument, so the expected string has to be nested the same way, with both parts
  // looked up in Portuguese.
  EXPECT_EQ(item.Measured, T("c.site.one.measured", "ORLANDO", "203.0.113.10",
                             5.0, T("c.site.one.extra", "MIAMI")));
  EXPECT_EQ(r.OverallState, "DEGRADED");

  // The counts of a loss too small to count are Portuguese too: no English
  // "of" inside a Portuguese line.
  Report weak = with({ctrl("1.1.1.1", 0), counted("8.8.8.8", "control", 1, 15),
                      ctrl("9.9.9.9", 0)},
                     {});
  // Two clean resolvers and one that lost 1 of 15 give the healthy control item and, behind it,
  // the one about a few lost pings, which is why index 1 is read below.
  Conclude(weak);
  ASSERT_EQ(weak.Conclusions.size(), 2u);
  // Spelled out instead of fetched through T, so the finished line is checked as a whole, down to
  // the word that joins the two counts.
  EXPECT_EQ(weak.Conclusions[1].Measured,
            "Pings perdidos, somando a segunda medicao: 8.8.8.8 (1 de 15).");
}

}  // namespace
}  // namespace diag
