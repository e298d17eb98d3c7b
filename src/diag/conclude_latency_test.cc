/*
 * Feeds hand-made echoes and traced paths to the latency conclusions and compares the resulting
 * items word for word in English. Most tests fill a Report, let siteItems build the round trip
 * picture and judge it, then render the items through told. The judging also rewrites the notes of
 * path findings inside the same Report, so several tests read those notes afterwards, once the
 * items exist. Two cases run the whole Conclude instead, to see the latency items beside the
 * others and the overall state.
 */
#include "diag/conclude_latency.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/classify.h"
#include "diag/codes.h"
#include "diag/conclude.h"
#include "diag/i18n.h"
#include "diag/probe.h"
#include "diag/test.h"
#include "diag/wording.h"

namespace diag {
namespace {

// The order is kept, so {55, 105} taken 5 times gives ten values in turn. Half sit on each side,
// which puts the median midway at 80 and the middle half 50 ms wide.
std::vector<double> repeat(std::vector<double> pattern, size_t times) {
  std::vector<double> out;
  for (size_t i = 0; i < times; ++i) {
    out.insert(out.end(), pattern.begin(), pattern.end());
  }
  return out;
}

// An empty |rtts| gives a series without samples, which is how a test makes an address that adds
// nothing to its site.
Ping echoed(const std::string& ip, const std::vector<double>& rtts) {
  std::vector<Sample> samples;
  for (double r : rtts) samples.push_back(test::Ok(r, 60));
  return BuildPing(ip, samples);
}

Result answered(std::string ip, std::string site,
                const std::vector<double>& rtts) {
  Result r;
  r.IP = std::move(ip);
  r.Site = std::move(site);
  r.Ping = echoed(r.IP, rtts);
  return r;
}

// The four Orlando and two Miami addresses, each with its echoes.
std::vector<Result> sites(const std::vector<double>& orlando,
                          const std::vector<double>& miami) {
  // Each address gets the same echoes, so a pattern of ten values becomes 40 replies for Orlando
  // and 20 for Miami once RoundTripPictureOf pools them by site. An empty pattern leaves the site
  // out of the picture altogether.
  std::vector<Result> out;
  for (const char* ip :
       {"203.0.113.10", "203.0.113.11", "203.0.113.12", "203.0.113.13"}) {
    out.push_back(answered(ip, "orlando", orlando));
  }
  for (const char* ip : {"203.0.113.20", "203.0.113.21"}) {
    out.push_back(answered(ip, "miami", miami));
  }
  return out;
}

// Five values here make 15 echoes for the group. Each resolver's series is kept apart when
// queueing is judged, since the spread is taken around each address's own median.
std::vector<Result> control(const std::vector<double>& rtts) {
  return {answered("1.1.1.1", "control", rtts),
          answered("8.8.8.8", "control", rtts),
          answered("9.9.9.9", "control", rtts)};
}

// A traced path whose hops are |ips| in order, every one pinged.
Path pathThrough(std::string target, std::string site,
                 const std::vector<std::string>& ips) {
  // Outcome keeps its default, and the tests that expect a step to be told need that to be
  // kMeasured: tellSlowSteps skips the slower site's paths with any other outcome.
  Path p;
  p.Target = std::move(target);
  p.Site = std::move(site);
  for (size_t i = 0; i < ips.size(); ++i) {
    // Hop indexes start at 1 while positions in Hops start at 0. Findings name the index, and the
    // code under test converts it with positionOf.
    p.Hops.push_back(test::Pinged(static_cast<int64_t>(i) + 1, ips[i], 0));
  }
  return p;
}

// The note starts as the ordinary latency step wording, so a test can tell whether the code
// replaced it or left it alone.
Finding step(int64_t hop, std::string ip, double value) {
  return Finding{hop, std::move(ip), FindingType::kLatencyStep,
                 Say("find.latstep", value), value};
}

struct Told {
  Level level;
  std::string title, measured, means, action;
};

// Renders the Wordings to text in the language set at that moment, so it must run after SetLang.
std::vector<Told> told(const std::vector<Conclusion>& items) {
  std::vector<Told> out;
  for (const Conclusion& c : items) {
    out.push_back({c.Level, Tell(c.Title), Tell(c.Measured), Tell(c.Means),
                   Tell(c.Action)});
  }
  return out;
}

// The report is taken by reference because ConcludeSiteLatency rewrites the notes of its findings.
// The 15 is the difference in ms accepted between the sites, and it reappears in the expected
// texts.
std::vector<Conclusion> siteItems(Report& r, bool pingBlocked = false) {
  std::vector<Conclusion> out;
  ConcludeSiteLatency(r, RoundTripPictureOf(r, pingBlocked), 15, out);
  return out;
}

class ConcludeLatencyTest : public testing::Test {
 protected:
  // The expected strings are English, and Tell follows the language currently set.
  void SetUp() override { SetLang("en"); }
};

TEST_F(ConcludeLatencyTest, TheSlowerSiteWithWhereItsPathPartsAndItsQueue) {
  Report r;
  // Orlando's echoes alternate 55 and 105 ms: a median of 80, a queue.
  r.Targets = sites(repeat({55, 105}, 5), repeat({0.2}, 10));
  r.Paths = {pathThrough("203.0.113.10", "orlando",
                         {"10.0.0.1", "10.0.0.3", "10.0.0.4", "203.0.113.10"}),
             pathThrough("203.0.113.20", "miami",
                         {"10.0.0.1", "10.0.0.3", "10.0.0.6", "203.0.113.20"})};
  r.Paths[0].Findings = {step(3, "10.0.0.4", 75)};
  const std::vector<Told> items = told(siteItems(r));
  // One item, not two: the slower item already carries the queueing sentence, and queueTold keeps
  // the loop over queueing sites from adding a second item for Orlando.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].level, Level::kWarning);
  // The medians are 80 and 0.2 ms, so the gap is 79.8 and the title shows it as 80.
  EXPECT_EQ(items[0].title, "ORLANDO answers 80 ms slower than MIAMI");
  EXPECT_EQ(items[0].measured,
            "Median round trip to ORLANDO: 80.0 ms (40 replies); to MIAMI: "
            "0.2 ms (20 replies), measured at the same moment. The rise starts "
            "at hop 3, in the segment 10.0.0.3 -> 10.0.0.4 of the path to "
            "203.0.113.10, and persists to the datacenter. Its round trips "
            "also vary by 50 ms (the middle half of the replies): the path to "
            "it is queueing.");
  EXPECT_EQ(items[0].means,
            "The two datacenters are in one region, and their round trips "
            "normally differ by 15 ms at most. Because both were measured at "
            "the same moment from this machine, the extra time lies on the "
            "path to ORLANDO, not in this machine's connection nor in the "
            "Internet at large.");
  EXPECT_EQ(items[0].action,
            "Send this report to support quoting the segment 10.0.0.3 -> "
            "10.0.0.4 and the time of the test.");
  // The step is no normal long leg any more.
  EXPECT_EQ(Tell(r.Paths[0].Findings[0].Note),
            "+75.0 ms compared with hop 2, and the rise persists to the "
            "datacenter: this is where the path to ORLANDO becomes slower "
            "than the path to MIAMI. Not a normal long leg: the two "
            "datacenters are in one region.");
}

TEST_F(ConcludeLatencyTest, AStepBothSitesShareIsNotWhereTheSlowerParts) {
  Report r;
  r.Targets = sites(repeat({1}, 10), repeat({40}, 10));
  r.Paths = {pathThrough("203.0.113.10", "orlando",
                         {"10.0.0.1", "10.0.0.3", "10.0.0.4", "203.0.113.10"}),
             pathThrough("203.0.113.20", "miami",
                         {"10.0.0.1", "10.0.0.3", "10.0.0.6", "203.0.113.20"})};
  // Both paths rise at 10.0.0.3. Being on the faster Orlando path too, that router is excluded, so
  // no start is found and the item falls back to its wording without a hop.
  r.Paths[0].Findings = {step(2, "10.0.0.3", 35)};
  r.Paths[1].Findings = {step(2, "10.0.0.3", 35)};
  const std::vector<Told> items = told(siteItems(r));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, "MIAMI answers 39 ms slower than ORLANDO");
  EXPECT_TRUE(test::EndsWith(
      items[0].measured,
      "measured at the same moment. No single hop of the paths shows where "
      "the rise starts."))
      << items[0].measured;
  EXPECT_EQ(items[0].action,
            "Send this report to support with the time of the test. If the "
            "slowness comes and goes, run this program again when it is "
            "slow.");
  // The skipped step keeps its original note, which still calls it a normal long leg.
  EXPECT_EQ(Tell(r.Paths[1].Findings[0].Note),
            "+35.0 ms compared with the previous hop. Normal for a long leg "
            "(another country or continent); a problem only if it varies "
            "over time.");
}

TEST_F(ConcludeLatencyTest, TooFewRepliesToTellAndNothingWhereNothingIsSlow) {
  const struct {
    const char* name;
    std::vector<Result> targets;
    std::vector<Told> want;
  } cases[] = {
      {"one Orlando address answered three echoes",
       [] {
         std::vector<Result> t = sites({}, repeat({1}, 10));
         // The other three Orlando addresses stay silent and are left out, so the site has 3
         // replies, below the 8 needed to compare.
         t[0] = answered("203.0.113.10", "orlando", {100, 100, 100});
         return t;
       }(),
       {{Level::kInfo,
         "Too few replies to compare the latency of the datacenters",
         "Median round trip to ORLANDO: 100.0 ms (3 replies); to MIAMI: 1.0 "
         "ms (20 replies). A steady difference needs at least 8 replies from "
         "each.",
         "The difference may be real, but with so few replies it cannot be "
         "told apart from a few slow ones.",
         "Run the test again. If one datacenter still seems slower, send both "
         "reports to support."}}},
      {"a few slow echoes",
       sites(repeat({10, 10, 10, 10, 100}, 2), repeat({10}, 10)),
       {}},
      {"within the expected difference",
       sites(repeat({24}, 10), repeat({10}, 10)),
       {}},
      {"a site with none", sites(repeat({80}, 10), {}), {}},
  };
  // The cases that want nothing stop at different points. With a few slow echoes, 8 of Orlando's
  // 40, both medians are 10, so the strict comparisons leave one site as both slowest and fastest
  // and nothing is compared. 24 against 10 differs by 14, under the 15 allowed. With Miami silent
  // there is a single site.
  for (const auto& c : cases) {
    Report r;
    r.Targets = c.targets;
    const std::vector<Told> got = told(siteItems(r));
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].level, c.want[i].level) << c.name;
      EXPECT_EQ(got[i].title, c.want[i].title) << c.name;
      EXPECT_EQ(got[i].measured, c.want[i].measured) << c.name;
      EXPECT_EQ(got[i].means, c.want[i].means) << c.name;
      EXPECT_EQ(got[i].action, c.want[i].action) << c.name;
    }
  }
}

// Queueing: one path while the other is calm; everything, which is this
// machine's own connection.
TEST_F(ConcludeLatencyTest, QueueingBlamesThePathOrThisMachine) {
  const std::vector<double> queue = repeat({5, 55}, 5);  // 30 +- 25 ms
  const std::vector<double> calm = repeat({30, 30.4}, 5);
  {
    Report r;
    // The medians are 30 and 30.2 ms, too close for a slower item, so the item comes from the
    // search for a queueing path beside a calm one. Miami's 0.4 ms spread is shown as 0.
    r.Targets = sites(queue, calm);
    const std::vector<Told> items = told(siteItems(r));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].level, Level::kWarning);
    EXPECT_EQ(items[0].title, "The path to ORLANDO is queueing");
    EXPECT_EQ(items[0].measured,
              "The round trips to ORLANDO vary by 50 ms, those to MIAMI by 0 "
              "ms, measured at the same moment (the middle half of the "
              "replies, around each address's median).");
  }
  {
    // Both paths queueing, the control group calm: it was measured before
    // them, so this machine's connection may have queued at their moment
    // all the same. No path is blamed.
    Report r;
    r.Control = control({10, 10, 10, 10, 10});
    r.Targets = sites(queue, queue);
    EXPECT_TRUE(siteItems(r).empty());
  }
  {
    // Five echoes of each resolver, 5 and 55 ms in turn. The hops' jitter
    // is then that same queue, not the path's.
    Report r;
    // Each resolver's median is 5, so its echoes stray by 0, 50, 0, 50 and 0. Over the group that
    // is nine zeros and six fifties, whose middle half spans the 50 ms expected below.
    r.Control = control({5, 55, 5, 55, 5});
    r.Targets = sites(queue, queue);
    Path p = pathThrough("203.0.113.10", "orlando", {"10.0.0.1", "10.0.0.2"});
    p.Findings = {
        {2, "10.0.0.2", FindingType::kJitter, Say("find.jitter"), 25}};
    r.Paths = {p};
    Conclude(r);
    // Comparing the wording's key shows which note was chosen without depending on its text.
    EXPECT_EQ(KeysOf(r.Paths[0].Findings[0].Note),
              std::vector<std::string>{"find.jitter.local"});
    const std::vector<Told> items = told(r.Conclusions);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].level, Level::kWarning);
    EXPECT_EQ(items[0].title, "This machine's own connection is queueing");
    EXPECT_EQ(items[0].measured,
              "The round trips vary alike towards the control group and both "
              "datacenters: control group 50 ms, MIAMI 50 ms and ORLANDO 50 ms "
              "(the middle half of the replies, around each address's "
              "median).");
    EXPECT_EQ(items[0].action,
              "Pause big transfers (downloads, uploads, backups, video "
              "calls), try a cable instead of Wi-Fi, and run the test again.");
    EXPECT_EQ(items[1].title,
              "No datacenter address is losing packets right now");
    EXPECT_EQ(r.OverallState, State::kDegraded);
  }
  {
    // A hop that lost a ping or two keeps saying so.
    Report r;
    Path p = pathThrough("203.0.113.10", "orlando", {"10.0.0.1", "10.0.0.2"});
    // One reply fewer than was sent makes the second hop count as lossy, which selects the other
    // local note; the first hop is left complete for contrast.
    p.Hops[1].Received -= 1;
    p.Findings = {
        {1, "10.0.0.1", FindingType::kJitter, Say("find.jitter"), 25},
        {2, "10.0.0.2", FindingType::kJitter, Say("find.jitter.little"), 25}};
    r.Paths = {p};
    TellLocalJitter(r);
    EXPECT_EQ(KeysOf(r.Paths[0].Findings[0].Note),
              std::vector<std::string>{"find.jitter.local"});
    EXPECT_EQ(KeysOf(r.Paths[0].Findings[1].Note),
              std::vector<std::string>{"find.jitter.little.local"});
  }
  {
    // Nothing slow and nothing queueing reads as it always has.
    Report r;
    r.Control = control({10, 10.2, 10.1, 10.3, 10});
    // The medians, 20.5 and 24.5 ms, differ by 4 and each site varies by about 1 ms, so neither
    // latency rule has anything to say.
    r.Targets = sites(repeat({20, 21}, 5), repeat({24, 25}, 5));
    Conclude(r);
    const std::vector<Told> items = told(r.Conclusions);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "This machine's Internet connection is healthy");
    EXPECT_EQ(items[1].title,
              "No datacenter address is losing packets right now");
    EXPECT_EQ(r.OverallState, State::kOk);
  }
}

// Where the network blocks ping, the TCP handshakes' times are the round
// trips: a handshake is one, and the sites are compared the same way.
TEST_F(ConcludeLatencyTest, HandshakeTimesCompareLikePings) {
  Report r;
  r.Targets = sites({}, {});
  for (Result& t : r.Targets) {
    // Every ping is lost, so the times can come from the handshakes alone: 50 against 5 ms gives
    // the 45 in the title.
    std::vector<Sample> lost(10, test::Lost());
    t.Ping = BuildPing(t.IP, lost);
    t.Tcp = Handshakes{
        443, echoed(t.IP, repeat({t.Site == "orlando" ? 50.0 : 5.0}, 10))};
  }
  // Passing true for pingBlocked goes through to WitnessOf, which picks the series that speaks for
  // each address.
  const std::vector<Told> items = told(siteItems(r, true));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].title, "ORLANDO answers 45 ms slower than MIAMI");
}

}  // namespace
}  // namespace diag
