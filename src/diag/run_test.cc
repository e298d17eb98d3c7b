#include "diag/run.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "diag/analyze.h"
#include "diag/i18n.h"
#include "diag/interrupt_posix.h"
#include "diag/json.h"
#include "diag/render.h"
#include "diag/subprocess_posix.h"
#include "diag/targets.h"

namespace diag {
namespace {

using namespace std::chrono_literals;

// A run pings public resolvers and looks hop names up through the
// resolver. The whole test program therefore leaves the machine's network
// namespace before the first test, while it still has a single thread: the
// new namespace has no interface up and no route, so nothing can leave.
bool isolated = false;

class LeaveNetworkNamespace : public ::testing::Environment {
 public:
  void SetUp() override { isolated = unshare(CLONE_NEWNET) == 0; }
};

[[maybe_unused]] ::testing::Environment* const kLeaveNetwork =
    ::testing::AddGlobalTestEnvironment(new LeaveNetworkNamespace);

// The addresses the fake commands know; a build with other deployment
// addresses cannot compare exact lines.
const std::vector<std::string> kShippedAddresses = {
    "203.0.113.10", "203.0.113.11", "203.0.113.12",
    "203.0.113.13", "203.0.113.20", "203.0.113.21"};

struct Call {
  int64_t step;
  int64_t total;
  int64_t index;
  std::string title;
  std::string line;
};

// Runs with the fake ping and traceroute of testdata/run first on PATH and
// a log of every fake ping.
class RunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!isolated) {
      GTEST_SKIP() << "cannot leave the machine's network namespace "
                      "(unshare(CLONE_NEWNET) needs root); not running "
                      "measurements that could reach the network";
    }
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    const std::string fakes =
        std::string(HOPWISE_SOURCE_DIR) + "/src/diag/testdata/run";
    setenv("PATH", (fakes + ":" + oldPath_).c_str(), 1);
    log_ =
        ::testing::TempDir() + "run_test_" + std::to_string(getpid()) + ".log";
    std::remove(log_.c_str());
    setenv("HOPWISE_FAKE_LOG", log_.c_str(), 1);
    SetLang("en");
  }

  void TearDown() override {
    if (!isolated) return;
    setenv("PATH", oldPath_.c_str(), 1);
    unsetenv("HOPWISE_FAKE_LOG");
    unsetenv("HOPWISE_FAKE_SLEEP");
    unsetenv("HOPWISE_FAKE_SLOW");
    std::remove(log_.c_str());
  }

  std::vector<std::string> logLines() const {
    std::ifstream in(log_);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

  // How many fake pings of |ip| started.
  int pingsOf(const std::string& ip) const {
    int n = 0;
    for (const std::string& l : logLines()) {
      if (l.rfind("start " + ip + " ", 0) == 0) ++n;
    }
    return n;
  }

  // The largest number of fake pings running at the same moment.
  int maxOverlap() const {
    int running = 0, most = 0;
    for (const std::string& l : logLines()) {
      if (l.rfind("start ", 0) == 0) most = std::max(most, ++running);
      if (l.rfind("end ", 0) == 0) --running;
    }
    EXPECT_EQ(running, 0) << "a fake ping started but never ended";
    return most;
  }

  // Runs and records every progress call, checking each comes from the
  // calling thread.
  Report runRecorded(const Options& options, std::vector<Call>& calls) {
    const std::thread::id self = std::this_thread::get_id();
    return diag::Run(options,
                     [&](int64_t step, int64_t total, int64_t index,
                         const std::string& title, const std::string& line) {
                       EXPECT_EQ(std::this_thread::get_id(), self)
                           << "progress reported from a task";
                       calls.push_back({step, total, index, title, line});
                     });
  }

  bool shippedAddresses() const {
    for (size_t i = 0; i < kShippedAddresses.size(); ++i) {
      if (datacenterTargets()[i].IP != kShippedAddresses[i]) return false;
    }
    return true;
  }

  std::string oldPath_;
  std::string log_;
};

const std::string kStep1 =
    "[1/3] Testing this machine's Internet connection...";
const std::string kStep2 = "[2/3] Testing the connection to the datacenters...";
const std::string kStep3 = "[3/3] Tracing the path to each datacenter...";

void expectCalls(const std::vector<Call>& got, const std::vector<Call>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const Call& g = got[i];
    const Call& w = want[i];
    EXPECT_TRUE(g.step == w.step && g.total == w.total && g.index == w.index &&
                g.title == w.title && g.line == w.line)
        << "call " << i << "\n  got  (" << g.step << ", " << g.total << ", "
        << g.index << ", " << g.title << ", [" << g.line << "])\n  want ("
        << w.step << ", " << w.total << ", " << w.index << ", " << w.title
        << ", [" << w.line << "])";
  }
}

TEST_F(RunTest, ReportsTheTwentyFourProgressCallsInOrder) {
  if (!shippedAddresses())
    GTEST_SKIP() << "built with other datacenter addresses";
  std::vector<Call> calls;
  runRecorded(Options{}, calls);

  // Fake answers: 1.1.1.1 all at 10 ms, 8.8.8.8 one lost at 20 ms (and one
  // of the twenty echoes that confirm it), 9.9.9.9 none; .10 all at 1.5 ms,
  // .11 five of twenty lost at 123.4 ms, .12 none, .13/.20 at 13/20 ms, .21
  // at 12345.6 ms (wider than its cell).
  // clang-format off
  expectCalls(calls, {
      {1, 3, 0, kStep1, ""},
      {1, 3, 1, kStep1, "1.1.1.1          loss   0.0%   latency   10.0ms"},
      {1, 3, 2, kStep1, "8.8.8.8          loss   6.7%   latency   20.0ms"},
      {1, 3, 3, kStep1, "9.9.9.9          loss 100.0%   latency        -"},
      {2, 6, 0, kStep2, ""},
      {2, 6, 1, kStep2, "203.0.113.10     ORLANDO  loss   0.0%   latency    1.5ms"},
      {2, 6, 2, kStep2, "203.0.113.11     ORLANDO  loss  25.0%   latency  123.4ms"},
      {2, 6, 3, kStep2, "203.0.113.12     ORLANDO  loss 100.0%   latency        -"},
      {2, 6, 4, kStep2, "203.0.113.13     ORLANDO  loss   0.0%   latency   13.0ms"},
      {2, 6, 5, kStep2, "203.0.113.20     MIAMI    loss   0.0%   latency   20.0ms"},
      {2, 6, 6, kStep2, "203.0.113.21     MIAMI    loss   0.0%   latency 12345.6ms"},
      {3, 6, 0, kStep3, ""},
      {3, 6, 0, kStep3, "path to 203.0.113.10 ..."},
      {3, 6, 1, kStep3, ""},
      {3, 6, 1, kStep3, "path to 203.0.113.11 ..."},
      {3, 6, 2, kStep3, ""},
      {3, 6, 2, kStep3, "path to 203.0.113.12 ..."},
      {3, 6, 3, kStep3, ""},
      {3, 6, 3, kStep3, "path to 203.0.113.13 ..."},
      {3, 6, 4, kStep3, ""},
      {3, 6, 4, kStep3, "path to 203.0.113.20 ..."},
      {3, 6, 5, kStep3, ""},
      {3, 6, 5, kStep3, "path to 203.0.113.21 ..."},
      {3, 6, 6, kStep3, ""},
  });
  // clang-format on
}

// A series that lost a few echoes, too few to judge, is measured again at
// once with twice as many and judged on the whole; a clean series, one that
// lost too many to be chance and one that got nothing are not.
TEST_F(RunTest, MeasuresAgainOnlyTheSeriesThatChanceCouldExplain) {
  if (!shippedAddresses())
    GTEST_SKIP() << "built with other datacenter addresses";
  const Report r = diag::Run(Options{}, nullptr);

  const auto starts = [this](const std::string& ip) {
    std::vector<std::string> counts;
    for (const std::string& l : logLines()) {
      if (l.rfind("start " + ip + " ", 0) == 0) counts.push_back(l);
    }
    return counts;
  };
  EXPECT_EQ(starts("8.8.8.8"),
            (std::vector<std::string>{"start 8.8.8.8 10", "start 8.8.8.8 20"}));
  for (const char* once :
       {"1.1.1.1", "9.9.9.9", "203.0.113.11", "203.0.113.12"}) {
    EXPECT_EQ(pingsOf(once), 1) << once;
  }
  const Ping& google = r.Control[1].Ping;
  EXPECT_EQ(google.Sent, 30);
  EXPECT_EQ(google.Received, 28);
  EXPECT_EQ(google.Samples.size(), 30u);
  EXPECT_EQ(r.Targets[1].Ping.Sent, 20);
}

TEST_F(RunTest, IdentifiesTheRunInTheReport) {
  const char* oldTz = std::getenv("TZ");
  const std::string savedTz = oldTz ? oldTz : "";
  setenv("TZ", "XYZ3", 1);  // three hours behind UTC, abbreviation XYZ
  Options quick;
  quick.Customer = "ACME <7>";
  quick.Quick = true;
  Report r = diag::Run(quick, nullptr);
  if (oldTz) {
    setenv("TZ", savedTz.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();

  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(r.Version, "1.1");
  EXPECT_EQ(r.Language, "en");
  EXPECT_EQ(r.Customer, "ACME <7>");
  EXPECT_EQ(r.Machine, host);
  EXPECT_EQ(r.Method, "system ping/traceroute (linux)");
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(r.System, "linux/amd64");
#elif defined(__linux__) && defined(__aarch64__)
  EXPECT_EQ(r.System, "linux/arm64");
#endif
  EXPECT_EQ(r.LocalZone, "XYZ");

  std::tm utc{}, local{};
  ASSERT_NE(strptime(r.StartUTC.c_str(), "%Y-%m-%d %H:%M:%S UTC", &utc),
            nullptr)
      << r.StartUTC;
  ASSERT_NE(strptime(r.StartLocal.c_str(), "%Y-%m-%d %H:%M:%S", &local),
            nullptr)
      << r.StartLocal;
  EXPECT_EQ(r.StartUTC.size(), 23u) << r.StartUTC;
  EXPECT_EQ(r.StartLocal.size(), 19u) << r.StartLocal;
  EXPECT_EQ(timegm(&utc) - timegm(&local), 3 * 3600)
      << r.StartUTC << " vs " << r.StartLocal;
  const std::time_t now = std::time(nullptr);
  EXPECT_LE(timegm(&utc), now);
  EXPECT_GT(timegm(&utc), now - 120);

  // Without a callback the run is still complete.
  EXPECT_EQ(r.Control.size(), 3u);
  EXPECT_EQ(r.Targets.size(), 6u);
  EXPECT_EQ(r.Paths.size(), 6u);
  EXPECT_GE(r.DurationS, 0.0);
  EXPECT_FALSE(r.OverallState.empty());
}

TEST_F(RunTest, RecordsEveryPathWhateverTheTracerGave) {
  if (!shippedAddresses())
    GTEST_SKIP() << "built with other datacenter addresses";
  Report r = diag::Run(Options{}, nullptr);
  ASSERT_EQ(r.Paths.size(), 6u);

  // Path 1: 192.0.2.1, 192.0.2.2, 192.0.2.2 again, a silent hop, the target.
  const Path& p = r.Paths[0];
  EXPECT_EQ(p.Target, "203.0.113.10");
  EXPECT_EQ(p.Label, "VANTARIUM Orlando - transit edge A");
  EXPECT_EQ(p.Site, "orlando");
  EXPECT_EQ(p.Outcome, Outcome::kMeasured);
  struct HopRow {
    int64_t index;
    std::string ip;
    bool hasData;
    double avgMs;
  };
  const std::vector<HopRow> hops = {
      {1, "192.0.2.1", true, 1.0},    {2, "192.0.2.2", true, 2.0},
      {3, "192.0.2.2", false, 0},     {4, "", false, 0},
      {5, "203.0.113.10", true, 1.5},
  };
  ASSERT_EQ(p.Hops.size(), hops.size());
  for (size_t i = 0; i < hops.size(); ++i) {
    const Hop& h = p.Hops[i];
    SCOPED_TRACE("hop " + std::to_string(i + 1));
    EXPECT_EQ(h.Index, hops[i].index);
    EXPECT_EQ(h.IP, hops[i].ip);
    EXPECT_EQ(h.HasData, hops[i].hasData);
    EXPECT_EQ(h.RespondsICMP, hops[i].hasData);
    EXPECT_EQ(h.AvgMs, hops[i].avgMs);
    EXPECT_EQ(h.LossPct, 0.0);
    EXPECT_EQ(h.RDNS, "");
  }
  EXPECT_EQ(pingsOf("192.0.2.2"), 1);
  EXPECT_EQ(pingsOf(""), 0) << "a hop without address was pinged";
  // The target itself: once in phase 2, once as the last hop.
  EXPECT_EQ(pingsOf("203.0.113.10"), 2);

  EXPECT_EQ(PathErrorText(r.Paths[1]), "traceroute unavailable: exit status 1");
  EXPECT_TRUE(r.Paths[1].Hops.empty());
  EXPECT_EQ(r.Paths[2].Outcome, Outcome::kNoHops);
  EXPECT_EQ(PathErrorText(r.Paths[2]), "no hop answered");
  EXPECT_TRUE(r.Paths[2].Hops.empty());
  EXPECT_FALSE(r.Paths[2].Culprit.has_value());
  for (size_t j = 3; j < 6; ++j) {
    SCOPED_TRACE("path " + std::to_string(j + 1));
    EXPECT_EQ(r.Paths[j].Target, kShippedAddresses[j]);
    EXPECT_EQ(PathErrorText(r.Paths[j]), "");
    ASSERT_EQ(r.Paths[j].Hops.size(), 2u);
    EXPECT_EQ(r.Paths[j].Hops[1].IP, kShippedAddresses[j]);
    EXPECT_TRUE(r.Paths[j].Hops[1].HasData);
  }
}

TEST_F(RunTest, OnePacketLeavesTheControlGroupUnmeasured) {
  std::vector<Call> calls;
  Options onePacket;
  onePacket.Packets = 1;
  Report r = runRecorded(onePacket, calls);

  ASSERT_EQ(r.Control.size(), 3u);
  const std::vector<std::string> log = logLines();
  for (const Result& c : r.Control) {
    EXPECT_EQ(c.Ping.Sent, 0) << c.IP;
    EXPECT_EQ(pingsOf(c.IP), 1) << c.IP;
    EXPECT_EQ(std::count(log.begin(), log.end(), "start " + c.IP + " 0"), 1)
        << c.IP << " not pinged with a count of 0";
  }
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[1].line, "1.1.1.1          loss      -   latency        -");
  EXPECT_EQ(calls[2].line, "8.8.8.8          loss      -   latency        -");
  EXPECT_EQ(calls[3].line, "9.9.9.9          loss      -   latency        -");
  EXPECT_EQ(r.Targets[0].Ping.Sent, 1);
}

TEST_F(RunTest, SlotsBoundTheMeasurementsAndKeepTableOrder) {
  // Every fake ping takes 0.2 s (the first of each call 0.4 s, so it ends
  // last), long enough for the two slots to be busy together.
  setenv("HOPWISE_FAKE_SLEEP", "0.2", 1);

  setenv("HOPWISE_FAKE_SLOW", "192.0.2.31", 1);
  const std::vector<Target> targets = {
      {"192.0.2.31", "lab", "a", "", false},
      {"192.0.2.32", "lab", "b", "", false},
      {"192.0.2.33", "lab", "c", "", false},
      {"192.0.2.34", "lab", "d", "", false},
      {"192.0.2.35", "lab", "e", "", false},
  };
  const std::vector<Result> results = measureTargets(targets, 3, 1s, 2);
  ASSERT_EQ(results.size(), targets.size());
  for (size_t i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE("target " + std::to_string(i));
    EXPECT_EQ(results[i].IP, targets[i].IP);
    EXPECT_EQ(results[i].Label, targets[i].Label);
    EXPECT_EQ(results[i].Ping.IP, targets[i].IP);
    EXPECT_EQ(results[i].Ping.AvgMs, 31.0 + static_cast<double>(i));
  }
  EXPECT_EQ(maxOverlap(), 2) << "slots: 2";

  // The hops of one path: 192.0.2.41 .. 192.0.2.45.
  std::remove(log_.c_str());
  setenv("HOPWISE_FAKE_SLOW", "192.0.2.41", 1);
  const Path p = buildPath({"192.0.2.99", "lab", "z", "", true}, 3, 1s, 24, 2);
  ASSERT_EQ(p.Hops.size(), 5u) << p.Error;
  for (size_t i = 0; i < p.Hops.size(); ++i) {
    SCOPED_TRACE("hop " + std::to_string(i + 1));
    EXPECT_EQ(p.Hops[i].IP, "192.0.2." + std::to_string(41 + i));
    EXPECT_EQ(p.Hops[i].AvgMs, 41.0 + static_cast<double>(i));
  }
  EXPECT_EQ(maxOverlap(), 2) << "slots: 2";
}

// A trace that stops at a router which rations its ping replies: the
// target's own ping, clean, ends the path, so the router's loss is a rate
// limit and nothing is blamed. A hop that lost one echo is measured again
// and judged on the whole.
TEST(RunProbesTest, BuildPathEndsAShortTraceWithTheTargetsOwnPing) {
  SetLang("en");
  std::vector<std::pair<std::string, int64_t>> pinged;
  std::mutex mu;
  Probes probes;
  probes.ping = [&](const std::string& ip, int64_t count,
                    std::chrono::nanoseconds) {
    {
      std::lock_guard<std::mutex> lock(mu);
      pinged.emplace_back(ip, count);
    }
    std::vector<Sample> samples(static_cast<size_t>(count),
                                Sample{0, 10.0, 60, true});
    // The edge answers every other echo; the access router loses one.
    if (ip == "198.51.100.2") {
      for (size_t i = 1; i < samples.size(); i += 2) samples[i] = Sample{};
    }
    if (ip == "198.51.100.1" && count == 10) samples[3] = Sample{};
    return BuildPing(ip, samples);
  };
  probes.trace = [](const std::string&, int64_t, std::chrono::nanoseconds) {
    return TraceResult{{"198.51.100.1", "198.51.100.2", "", ""}};
  };
  probes.name = [](const std::string&) { return std::string(); };
  Target target;
  target.IP = "203.0.113.10";
  target.Site = "orlando";
  const Ping direct =
      BuildPing(target.IP, std::vector<Sample>(20, Sample{0, 12.0, 57, true}));

  const Path p = buildPath(target, 10, 1s, 24, 8, probes, {}, &direct);
  ASSERT_EQ(p.Hops.size(), 4u);
  EXPECT_FALSE(p.TraceReachedTarget);
  EXPECT_FALSE(p.Culprit.has_value());
  EXPECT_EQ(p.Hops[0].Sent, 30);  // 10, then 20 more for the lost echo
  EXPECT_EQ(p.Hops[0].Received, 29);
  EXPECT_EQ(p.Hops[1].Sent, 10);  // half lost: no chance, no second look
  ASSERT_FALSE(p.Findings.empty());
  EXPECT_EQ(p.Findings[0].Hop, 2);
  EXPECT_EQ(p.Findings[0].Type, kICMPRateLimit);
  std::sort(pinged.begin(), pinged.end());
  EXPECT_EQ(
      pinged,
      (std::vector<std::pair<std::string, int64_t>>{
          {"198.51.100.1", 10}, {"198.51.100.1", 20}, {"198.51.100.2", 10}}));
}

// A measurement whose task throws keeps the failure as its error and counts
// as not measured; every other measurement, the conclusions and both
// documents still come out. No process is started: the probes are the
// test's own.
TEST(RunProbesTest, ATaskThatThrowsIsRecordedAndTheRunGoesOn) {
  SetLang("en");
  Probes probes;
  probes.ping = [](const std::string& ip, int64_t count,
                   std::chrono::nanoseconds) {
    if (ip == "8.8.8.8" || ip == "198.51.100.2") {
      throw std::runtime_error("no file descriptors left");
    }
    std::vector<Sample> samples(static_cast<size_t>(count),
                                Sample{0, 10.0, 60, true});
    return BuildPing(ip, samples);
  };
  probes.trace = [](const std::string& ip, int64_t, std::chrono::nanoseconds) {
    return TraceResult{
        {"198.51.100.1", "198.51.100.2", ip}, Outcome::kMeasured, ""};
  };
  probes.name = [](const std::string&) { return std::string(); };
  Options quick;
  quick.Quick = true;
  const Report r = diag::Run(quick, ProgressFunc(), probes);

  ASSERT_EQ(r.Control.size(), 3u);
  EXPECT_EQ(r.Control[1].IP, "8.8.8.8");
  EXPECT_EQ(r.Control[1].Label, "Google");
  EXPECT_EQ(r.Control[1].Ping.IP, "8.8.8.8");
  EXPECT_FALSE(r.Control[1].Ping.Measured());
  EXPECT_EQ(r.Control[1].Ping.Outcome, Outcome::kFailed);
  EXPECT_EQ(PingErrorText(r.Control[1].Ping),
            "measurement failed: no file descriptors left");
  EXPECT_EQ(r.Control[0].Ping.Sent, 5);
  EXPECT_EQ(r.Control[2].Ping.Sent, 5);
  for (const Result& t : r.Targets) EXPECT_EQ(t.Ping.Sent, 10) << t.IP;

  ASSERT_EQ(r.Paths.size(), 6u);
  for (const Path& p : r.Paths) {
    ASSERT_EQ(p.Hops.size(), 3u) << p.Target;
    EXPECT_TRUE(p.Hops[0].HasData) << p.Target;
    EXPECT_FALSE(p.Hops[1].HasData) << p.Target;
    EXPECT_EQ(p.Hops[1].Index, 2) << p.Target;
    EXPECT_EQ(p.Hops[1].IP, "198.51.100.2") << p.Target;
    EXPECT_TRUE(p.Hops[2].HasData) << p.Target;
  }
  EXPECT_FALSE(r.Conclusions.empty());
  EXPECT_NE(r.OverallState, "");
  const JSONDocument doc = RenderJSON(r);
  EXPECT_FALSE(doc.error);
  EXPECT_NE(doc.bytes.find(
                "\"error\": \"measurement failed: no file descriptors left\""),
            std::string::npos);
  EXPECT_FALSE(RenderText(r).empty());
}

// Probes that stand in for ping, traceroute and the resolver, one
// measurement at a time (-parallel 1 makes the order fixed): every echo is
// answered in 10 ms, but for the addresses in |lossy|, which lose half.
// Measuring |cutAt| (a ping or a trace) interrupts the run, as Ctrl-C
// would, and that measurement comes back cut short, as the probes then
// return it. Each path is the first hop, a hop named after the target, and
// the target.
struct CuttingProbes {
  std::string cutAt;
  std::set<std::string> lossy;

  static std::string middleHop(const std::string& target) {
    return "198.51.100." + target.substr(target.rfind('.') + 1);
  }

  Probes probes() const {
    Probes p;
    p.ping = [this](const std::string& ip, int64_t count,
                    std::chrono::nanoseconds) {
      if (ip == cutAt) RequestInterrupt();
      if (Interrupted()) {
        Ping cut;
        cut.IP = ip;
        cut.Outcome = Outcome::kCut;
        return cut;
      }
      std::vector<Sample> samples(static_cast<size_t>(count),
                                  Sample{0, 10.0, 60, true});
      if (lossy.count(ip)) {
        for (size_t i = 0; i < samples.size(); i += 2) samples[i] = Sample{};
      }
      return BuildPing(ip, samples);
    };
    p.trace = [this](const std::string& ip, int64_t, std::chrono::nanoseconds) {
      if ("trace " + ip == cutAt) {
        RequestInterrupt();
        return TraceResult{{}, Outcome::kCut, ""};
      }
      return TraceResult{
          {"192.0.2.1", middleHop(ip), ip}, Outcome::kMeasured, ""};
    };
    p.name = [](const std::string&) { return std::string(); };
    return p;
  }
};

// A run interrupted in each phase keeps what it measured, shows what it
// did not measure as not measured, analyses no path it did not finish, and
// concludes on what it has.
TEST(RunProbesTest, AnInterruptedRunKeepsWhatItMeasured) {
  SetLang("en");
  const std::vector<Target>& dc = datacenterTargets();
  struct Row {
    const char* name;
    CuttingProbes probes;
    std::vector<int64_t> controlSent;  // per control address
    std::vector<int64_t> targetSent;   // per datacenter address
    size_t analysedPaths;              // the first ones; the rest are cut
    std::vector<bool> cutPathHopData;  // HasData of the cut path's hops
    std::vector<std::string> levels;   // the conclusions' levels in order
    std::string lastTitle;             // of the last conclusion
    std::string measured;              // of the first conclusion
    std::string state;
    std::vector<std::string> lastCalls;  // the progress lines at the end
  } rows[] = {
      {"in phase 1",
       {"8.8.8.8", {}},
       {5, 0, 0},
       {0, 0, 0, 0, 0, 0},
       0,
       {},
       {"INFO"},
       "The run was interrupted before it finished",
       "Measured before the interruption: 1 of 9 addresses and 0 of 6 paths.",
       "OK",
       {"9.9.9.9          loss      -   latency        -"}},
      {"in phase 2, loss at the one site measured",
       {dc[3].IP, {dc[1].IP}},
       {5, 5, 5},
       {10, 10, 10, 0, 0, 0},
       0,
       {},
       {"INFO", "OK", "WARNING"},
       "Loss towards ORLANDO; the other site was not measured",
       "Measured before the interruption: 6 of 9 addresses and 0 of 6 paths.",
       "DEGRADED",
       {Sprintf("%-16s MIAMI    loss      -   latency        -", dc[5].IP)}},
      {"in phase 2, no loss",
       {dc[3].IP, {}},
       {5, 5, 5},
       {10, 10, 10, 0, 0, 0},
       0,
       {},
       {"INFO", "OK"},
       "This machine's Internet connection is healthy",
       "Measured before the interruption: 6 of 9 addresses and 0 of 6 paths.",
       "OK",
       {Sprintf("%-16s MIAMI    loss      -   latency        -", dc[5].IP)}},
      {"at a hop of the second path",
       {CuttingProbes::middleHop(dc[1].IP), {}},
       {5, 5, 5},
       {10, 10, 10, 10, 10, 10},
       1,
       {true, false, false},
       {"INFO", "OK", "OK"},
       "No datacenter address is losing packets right now",
       "Measured before the interruption: 9 of 9 addresses and 1 of 6 paths.",
       "OK",
       {"path to " + dc[1].IP + " ...", ""}},
      {"tracing the third path",
       {"trace " + dc[2].IP, {}},
       {5, 5, 5},
       {10, 10, 10, 10, 10, 10},
       2,
       {},
       {"INFO", "OK", "OK"},
       "No datacenter address is losing packets right now",
       "Measured before the interruption: 9 of 9 addresses and 2 of 6 paths.",
       "OK",
       {"path to " + dc[2].IP + " ...", ""}},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    ArmInterrupts();
    Options opt;
    opt.Quick = true;
    opt.Parallel = 1;
    std::vector<std::string> lines;
    const Report rep = diag::Run(
        opt,
        [&](int64_t, int64_t, int64_t, const std::string&,
            const std::string& line) { lines.push_back(line); },
        r.probes.probes());
    DisarmInterrupts();

    EXPECT_TRUE(rep.Interrupted);
    ASSERT_EQ(rep.Control.size(), 3u);
    ASSERT_EQ(rep.Targets.size(), 6u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(rep.Control[i].Ping.Sent, r.controlSent[i]) << i;
      EXPECT_EQ(rep.Control[i].Ping.IP, rep.Control[i].IP);
      EXPECT_EQ(PingErrorText(rep.Control[i].Ping),
                r.controlSent[i] > 0 ? "" : "the run was interrupted");
    }
    for (size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(rep.Targets[i].Ping.Sent, r.targetSent[i]) << i;
      EXPECT_EQ(PingErrorText(rep.Targets[i].Ping),
                r.targetSent[i] > 0 ? "" : "the run was interrupted");
    }
    ASSERT_EQ(rep.Paths.size(), 6u);
    for (size_t j = 0; j < 6; ++j) {
      SCOPED_TRACE("path " + std::to_string(j));
      const Path& p = rep.Paths[j];
      EXPECT_EQ(p.Target, dc[j].IP);
      if (j < r.analysedPaths) {
        EXPECT_EQ(p.Outcome, Outcome::kMeasured);
        EXPECT_EQ(p.Hops.size(), 3u);
        EXPECT_TRUE(p.ReachedDest);
        continue;
      }
      EXPECT_EQ(p.Outcome, Outcome::kCut);
      EXPECT_EQ(PathErrorText(p), "the run was interrupted");
      EXPECT_TRUE(p.Findings.empty());
      EXPECT_FALSE(p.Culprit);
      EXPECT_FALSE(p.ReachedDest);
      std::vector<bool> data;
      for (const Hop& h : p.Hops) data.push_back(h.HasData);
      EXPECT_EQ(data,
                j == r.analysedPaths ? r.cutPathHopData : std::vector<bool>{});
    }
    std::vector<std::string> levels;
    for (const Conclusion& c : rep.Conclusions) levels.push_back(c.Level);
    EXPECT_EQ(levels, r.levels);
    if (!rep.Conclusions.empty()) {
      EXPECT_EQ(rep.Conclusions.back().Title, r.lastTitle);
    }
    ASSERT_FALSE(rep.Conclusions.empty());
    EXPECT_EQ(rep.Conclusions[0].Title,
              "The run was interrupted before it finished");
    EXPECT_EQ(rep.Conclusions[0].Measured, r.measured);
    EXPECT_EQ(rep.Conclusions[0].Confidence, "LOW");
    EXPECT_EQ(rep.OverallState, r.state);
    ASSERT_GE(lines.size(), r.lastCalls.size());
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - r.lastCalls.size(), lines.end()),
        r.lastCalls);
    const JSONDocument doc = RenderJSON(rep);
    EXPECT_NE(doc.bytes.find("\n  \"interrupted\": true,\n"),
              std::string::npos);

    // The partial report holds to the published schema. (A new arming
    // forgets the interrupt, so that the validator may start.)
    ArmInterrupts();
    DisarmInterrupts();
    char name[] = "/tmp/run_test_report.XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(name, std::ios::binary) << doc.bytes;
    const CommandResult valid = runCommand(
        "python3", {HOPWISE_SOURCE_DIR "/tools/validate-report.py", name},
        std::chrono::seconds(60));
    std::remove(name);
    EXPECT_FALSE(valid.error) << valid.output;
  }
  ArmInterrupts();
  DisarmInterrupts();
}

// Options with the five numbers and the flag, in field order.
Options options(int64_t packets, int64_t hopPackets, int64_t maxHops,
                int64_t parallel, std::chrono::nanoseconds timeout,
                bool quick) {
  Options o;
  o.Packets = packets;
  o.HopPackets = hopPackets;
  o.MaxHops = maxHops;
  o.Parallel = parallel;
  o.Timeout = timeout;
  o.Quick = quick;
  return o;
}

TEST(OptionsTest, WithDefaults) {
  struct Row {
    Options in;
    Options want;
  };
  // clang-format off
  const std::vector<Row> rows = {
      {options(0, 0, 0, 0, 0s, false),          options(20, 10, 24, 8, 1500ms, false)},
      {options(-1, -5, -2, -3, -1s, false),     options(20, 10, 24, 8, 1500ms, false)},
      {options(1, 1, 1, 1, 1ns, false),         options(1, 1, 1, 1, 1ns, false)},
      {options(50, 30, 40, 16, 3s, false),      options(50, 30, 40, 16, 3s, false)},
      {options(0, 0, 0, 0, 0s, true),           options(10, 5, 18, 8, 1500ms, true)},
      {options(50, 0, 0, 2, 0s, true),          options(10, 5, 18, 2, 1500ms, true)},
      {options(3, 2, 4, 1, 500ms, true),        options(10, 5, 18, 1, 500ms, true)},
      {options(INT64_MAX, 100001, 24, 8, 1s, false), options(100000, 100000, 24, 8, 1s, false)},
      {options(100000, 99999, 24, 8, 1s, false), options(100000, 99999, 24, 8, 1s, false)},
  };
  // clang-format on
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE("row " + std::to_string(i));
    Options in = row.in;
    in.Customer = "ACME";
    const Options out = in.WithDefaults();
    EXPECT_EQ(out.Packets, row.want.Packets);
    EXPECT_EQ(out.HopPackets, row.want.HopPackets);
    EXPECT_EQ(out.MaxHops, row.want.MaxHops);
    EXPECT_EQ(out.Parallel, row.want.Parallel);
    EXPECT_EQ(out.Timeout, row.want.Timeout);
    EXPECT_EQ(out.Quick, row.want.Quick);
    EXPECT_EQ(out.Customer, "ACME");
  }
}

}  // namespace
}  // namespace diag
