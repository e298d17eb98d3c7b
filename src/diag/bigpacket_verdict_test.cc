/*
 * Builds small synthetic reports and checks the wording, level, placement and confidence of what
 * is concluded about big packets. One set of builders makes the result for a single address,
 * runWith spreads three such results over the control group, ORLANDO and MIAMI, and the report
 * then goes either to ConcludeBigPackets alone or through the whole of Conclude. The expected
 * values are the English texts a reader would see, so each test sets the language before it
 * compares anything.
 */
#include "diag/bigpacket_verdict.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "diag/codes.h"
#include "diag/conclude.h"
#include "diag/i18n.h"
#include "diag/test.h"
#include "diag/wording.h"

namespace diag {
namespace {

// The step has the same size and first count as the one in hole(), but its second count is 3 where
// hole() has 0. SmallestLost keeps its default, since no size was lost.
BigPackets passes() {
  BigPackets b;
  b.Steps = {{1500, 3, 3, false, 0, ""}};
  b.Largest = 1500;
  return b;
}

// Lost without a word above |largest|; |lost| the smallest size lost.
BigPackets hole(int64_t largest, int64_t lost) {
  // The two bounds are given apart so that a gap can stand between them: 1400 and 1401 touch,
  // which pins the limit exactly, while 1380 and 1390 leave it open.
  BigPackets b;
  b.Steps = {{1500, 3, 0, false, 0, ""}};
  b.Largest = largest;
  b.SmallestLost = lost;
  return b;
}

// A smaller MTU that |by| named (empty: this machine).
BigPackets told(int64_t mtu, std::string by) {
  // With 1400 this gives the same Largest and SmallestLost as hole(1400, 1401). What tells the two
  // apart is Said and the reported MTU, and that difference turns a warning into an INFO item.
  BigPackets b;
  b.Steps = {{1500, 3, 0, true, mtu, by}};
  b.Largest = mtu;
  b.SmallestLost = mtu + 1;
  b.Said = true;
  b.ReportedMtu = mtu;
  // The step above has already taken its own copy of |by|. Moving it any earlier would leave that
  // step with a moved-from name.
  b.ReportedBy = std::move(by);
  return b;
}

// Only the outcome is set, so there are no steps and no sizes to conclude from. The other builders
// leave Outcome at its default.
BigPackets notMeasured(BigOutcome why) {
  BigPackets b;
  b.Outcome = why;
  return b;
}

// A run whose ordinary pings were all answered, with the big packets given
// for the control group and for each site.
Report runWith(const BigPackets& control, const BigPackets& orlando,
               const BigPackets& miami) {
  Report r = test::MorningReport();
  // The control group shares one big-packet result across its three addresses, so a row of the
  // table speaks of the group as a whole and never of a split within it.
  for (const char* ip : {"1.1.1.1", "8.8.8.8", "9.9.9.9"}) {
    r.Control.push_back(
        test::MeasuredResult(ip, "control", ip, "", 10, 10, 0, 5, 0.1));
    r.Control.back().Big = control;
  }
  // ORLANDO gets two addresses, so that the wording has to join them in one sentence and two paths
  // to the same site can stop at different hops.
  for (const char* ip : {"203.0.113.10", "203.0.113.11"}) {
    r.Targets.push_back(
        test::MeasuredResult(ip, "orlando", ip, "", 20, 20, 0, 9, 0.1));
    r.Targets.back().Big = orlando;
  }
  // MIAMI is the second site. When its big packets pass, the fault cannot lie in what all
  // addresses share, and that is what the rows with a lossy control group turn on.
  r.Targets.push_back(test::MeasuredResult("203.0.113.20", "miami", "m", "", 20,
                                           20, 0, 9, 0.1));
  r.Targets.back().Big = miami;
  return r;
}

// Joins level and title in one string, such as "WARNING Packets bigger than ...", so that a single
// vector comparison checks the level, the text, the number of items and their order.
std::vector<std::string> titles(const std::vector<Conclusion>& items) {
  std::vector<std::string> out;
  for (const Conclusion& c : items) {
    out.push_back(std::string(LevelCode(c.Level)) + " " + Tell(c.Title));
  }
  return out;
}

TEST(ConcludeBigPacketsTest, ABlackHoleIsPlacedWhereItIs) {
  SetLang("en");
  const std::string site =
      "WARNING Packets bigger than 1400 bytes are lost on "
      "the way to ORLANDO";
  const std::string connection =
      "WARNING Packets bigger than 1400 bytes are lost on this machine's "
      "connection";
  // The three vectors mirror the three lists of BigPacketItems, and an empty one asserts that the
  // list is empty. Confidence is high unless a row says medium, which happens where the control
  // group gave no clean pass to compare the site with.
  struct Row {
    const char* name;
    Report report;
    std::vector<std::string> control, sites, told;
    Confidence siteConfidence = Confidence::kHigh;
  } rows[] = {
      {"one site, the control group's big packets passed",
       runWith(passes(), hole(1400, 1401), passes()),
       {},
       {site},
       {}},
      {"every address, the control group included: this machine's "
       "connection, no site blamed",
       runWith(hole(1400, 1401), hole(1400, 1401), hole(1400, 1401)),
       {connection},
       {},
       {}},
      // Where the control group's big packets were not measured the site
      // is still named, but this machine is not cleared.
      {"one site, the control group not measured",
       runWith(notMeasured(BigOutcome::kTooLossy), hole(1400, 1401), passes()),
       {},
       {site},
       {},
       Confidence::kMedium},
      {"the control group lost them but a datacenter passed: no connection "
       "item",
       runWith(hole(1400, 1401), hole(1400, 1401), passes()),
       {},
       {site},
       {},
       Confidence::kMedium},
      // The search ran out of steps between 1380 and 1390: only the size
      // that was lost is certain.
      {"a range the steps did not close",
       runWith(passes(), hole(1380, 1390), passes()),
       {},
       {"WARNING Packets of 1390 bytes are lost on the way to ORLANDO"},
       {}},
      {"a smaller MTU that says so: no warning",
       runWith(passes(), told(1400, "10.200.4.2"), passes()),
       {},
       {},
       {"INFO Some paths carry smaller packets, and say so"}},
      {"not measured with this ping: no item",
       runWith(notMeasured(BigOutcome::kPingCannot),
               notMeasured(BigOutcome::kPingCannot),
               notMeasured(BigOutcome::kPingCannot)),
       {},
       {},
       {}},
      {"the full size passes everywhere",
       runWith(passes(), passes(), passes()),
       {},
       {},
       {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const BigPacketItems items = ConcludeBigPackets(r.report);
    EXPECT_EQ(titles(items.Control), r.control);
    EXPECT_EQ(titles(items.Sites), r.sites);
    EXPECT_EQ(titles(items.Told), r.told);
    // The comparisons above do not stop the test when they fail, so the list is checked before its
    // first item is read. Rows that expect no site item leave the confidence unchecked.
    if (!items.Sites.empty()) {
      EXPECT_EQ(items.Sites[0].Confidence, r.siteConfidence);
    }
  }
}

TEST(ConcludeBigPacketsTest, SaysWhatPassedAndWhereItStops) {
  SetLang("en");
  Report r = runWith(passes(), hole(1400, 1401), passes());
  Path p;
  p.Target = "203.0.113.10";
  p.BigStop = BigPacketStop{5, "203.0.113.10", 4, "10.200.4.2", 1401};
  r.Paths.push_back(p);
  const BigPacketItems items = ConcludeBigPackets(r);
  // An assertion that stops the test, because the lines below index the first item.
  ASSERT_EQ(items.Sites.size(), 1u);
  EXPECT_EQ(
      Tell(items.Sites[0].Measured),
      "Big packets (1500 bytes, not to be fragmented) to 203.0.113.10 and "
      "203.0.113.11 got no reply, while the ordinary pings came back. "
      "The largest packet that passed: 1400 bytes; those of 1401 bytes "
      "were lost. The big packets of the control group passed. Pinged "
      "with big packets, the hops answer up to 10.200.4.2 (hop 4) and "
      "no further.");
  // The advice takes the largest size that passed, 1400, and not 1401, the smallest that was lost.
  EXPECT_NE(Tell(items.Sites[0].Action).find("an MTU of 1400 bytes"),
            std::string::npos);

  // Two paths that stop after different hops: each its own last hop, in
  // one sentence.
  Path other;
  other.Target = "203.0.113.11";
  other.BigStop = BigPacketStop{6, "203.0.113.11", 5, "10.200.4.9", 1401};
  r.Paths.push_back(other);
  EXPECT_TRUE(
      test::EndsWith(Tell(ConcludeBigPackets(r).Sites[0].Measured),
                     " Pinged with big packets, the last hops to answer are "
                     "10.200.4.2 (hop 4) and 10.200.4.9 (hop 5), each on its "
                     "own path."));

  // The hops did not tell: the item says the segment is not known.
  r.Paths.clear();
  // With no path left in the report, the same hole is still reported, and only the sentence about
  // its place changes.
  EXPECT_NE(Tell(ConcludeBigPackets(r).Sites[0].Measured)
                .find("Where on the path they stop is not known."),
            std::string::npos);

  // The control group's sizes have an empty ReportedBy, which reads as known to this machine,
  // while ORLANDO's name the router. MIAMI passed at full size and so is absent from the list
  // below.
  Report smaller = runWith(told(1400, ""), told(1400, "10.200.4.2"), passes());
  const BigPacketItems t = ConcludeBigPackets(smaller);
  ASSERT_EQ(t.Told.size(), 1u);
  EXPECT_EQ(Tell(t.Told[0].Measured),
            "The largest packet per address, as the network itself told: "
            "1.1.1.1: 1400 bytes (known to this machine), 8.8.8.8: 1400 "
            "bytes (known to this machine), 9.9.9.9: 1400 bytes (known to "
            "this machine), 203.0.113.10: 1400 bytes (said by 10.200.4.2) and "
            "203.0.113.11: 1400 bytes (said by 10.200.4.2).");
}

// The items stand in the blocks they speak for, and the healthy items beside
// them speak of the ordinary pings, which is all that they measured.
TEST(ConcludeBigPacketsTest, ItemsStandInTheirBlocksAndWeighOnTheState) {
  SetLang("en");
  // Conclude fills Conclusions and OverallState in the report itself, so each scenario here starts
  // from a report of its own.
  Report r = runWith(hole(1400, 1401), hole(1400, 1401), hole(1400, 1401));
  Conclude(r);
  std::vector<std::string> got = titles(r.Conclusions);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "OK This machine's Internet connection carries ordinary "
                     "pings with no loss",
                     "WARNING Packets bigger than 1400 bytes are lost on this "
                     "machine's connection",
                     "OK No datacenter address is losing ordinary pings right "
                     "now"}));
  // Both other items are OK, so the big-packet warning alone is enough to lower the state.
  EXPECT_EQ(r.OverallState, State::kDegraded);
  EXPECT_NE(Tell(r.Conclusions[0].Means)
                .find("Big packets are another matter: the next item tells"),
            std::string::npos);
  EXPECT_NE(Tell(r.Conclusions[2].Means)
                .find("big packets are another matter, told in their own item"),
            std::string::npos);

  // A hole on the way to one site: the connection itself is healthy.
  Report site = runWith(passes(), hole(1400, 1401), passes());
  Conclude(site);
  // The warning about a site comes after the datacenter item, whereas the one about the connection
  // stood before it. The connection is called healthy here without the reserve about ordinary
  // pings, since its big packets passed.
  EXPECT_EQ(titles(site.Conclusions),
            (std::vector<std::string>{
                "OK This machine's Internet connection is healthy",
                "OK No datacenter address is losing ordinary pings right now",
                "WARNING Packets bigger than 1400 bytes are lost on the way to "
                "ORLANDO"}));

  // A smaller MTU that the network announces is information only, and the state stays OK.
  Report fine = runWith(passes(), told(1400, "10.200.4.2"), passes());
  Conclude(fine);
  EXPECT_EQ(fine.OverallState, State::kOk);
}

}  // namespace
}  // namespace diag
