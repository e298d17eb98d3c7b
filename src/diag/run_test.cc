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
#include <tuple>
#include <vector>

#include "diag/classify.h"
#include "diag/codes.h"
#include "diag/conclude.h"
#include "diag/i18n.h"
#include "diag/interrupt_posix.h"
#include "diag/json.h"
#include "diag/outcome_text.h"
#include "diag/render.h"
#include "diag/subprocess_posix.h"
#include "diag/targets.h"
#include "diag/wording.h"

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

// Every call a run makes of its observer, as a line of the call's name and
// the figures of its record, in order; the ticks are only counted, as
// their number depends on time. Every call but MeasurementEnded must come
// from the run's own thread.
class Recorder : public RunObserver {
 public:
  void PhaseBegan(Phase phase, int64_t size) override {
    add("phase " + std::to_string(PhaseNumber(phase)) + " of " +
        std::to_string(size));
  }
  void Measured(Phase phase, int64_t index, const Result& r) override {
    add("measured " + std::to_string(PhaseNumber(phase)) + "." +
        std::to_string(index) + " " + r.IP + " " +
        std::to_string(r.Ping.Received) + "/" + std::to_string(r.Ping.Sent));
  }
  void TraceStarted(int64_t index, const Target& target) override {
    add("trace " + std::to_string(index) + " " + target.IP);
  }
  void HopsFound(int64_t hops) override { add("hops " + std::to_string(hops)); }
  void TraceEnded(int64_t index, const Path& path) override {
    add("path " + std::to_string(index) + " " + path.Target + " " +
        std::to_string(path.Hops.size()) + " hops");
  }
  void MeasurementEnded() override {
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back("+");
  }
  void Tick() override { add(""); }

  std::vector<std::string> calls() const {
    std::vector<std::string> c;
    for (const std::string& call : calls_) {
      if (!call.empty()) c.push_back(call);
    }
    return c;
  }

 private:
  void add(const std::string& call) {
    EXPECT_EQ(std::this_thread::get_id(), self_)
        << call << ": called from a task";
    std::lock_guard<std::mutex> lock(mu_);
    calls_.push_back(call);
  }

  const std::thread::id self_ = std::this_thread::get_id();
  std::mutex mu_;
  std::vector<std::string> calls_;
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

  bool shippedAddresses() const {
    for (size_t i = 0; i < kShippedAddresses.size(); ++i) {
      if (datacenterTargets()[i].IP != kShippedAddresses[i]) return false;
    }
    return true;
  }

  std::string oldPath_;
  std::string log_;
};

// The observer hears of each phase and path as it begins and of each
// measurement as it ends: the addresses in table order after their phase,
// and one "+" for every measurement the phase or path planned (none for the
// echoes that confirm a doubtful series).
TEST_F(RunTest, TellsTheObserverEachStepInOrder) {
  if (!shippedAddresses())
    GTEST_SKIP() << "built with other datacenter addresses";
  Recorder recorder;
  diag::Run(Options{}, &recorder);

  // Fake answers: 1.1.1.1 all 10 echoes, 8.8.8.8 one lost (and one of the
  // twenty that confirm it), 9.9.9.9 none; .11 loses five of twenty, .12
  // answers nothing. Traces: .10 gives three distinct hops, .11 fails, .12
  // finds no hop, the others give two.
  // clang-format off
  EXPECT_EQ(recorder.calls(), (std::vector<std::string>{
      "phase 1 of 3", "+", "+", "+",
      "measured 1.0 1.1.1.1 10/10",
      "measured 1.1 8.8.8.8 28/30",
      "measured 1.2 9.9.9.9 0/10",
      "phase 2 of 6", "+", "+", "+", "+", "+", "+",
      "measured 2.0 203.0.113.10 20/20",
      "measured 2.1 203.0.113.11 15/20",
      "measured 2.2 203.0.113.12 0/20",
      "measured 2.3 203.0.113.13 20/20",
      "measured 2.4 203.0.113.20 20/20",
      "measured 2.5 203.0.113.21 20/20",
      "phase 3 of 6",
      "trace 0 203.0.113.10", "hops 3", "+", "+", "+",
      "path 0 203.0.113.10 5 hops",
      "trace 1 203.0.113.11", "path 1 203.0.113.11 0 hops",
      "trace 2 203.0.113.12", "path 2 203.0.113.12 0 hops",
      "trace 3 203.0.113.13", "hops 2", "+", "+",
      "path 3 203.0.113.13 2 hops",
      "trace 4 203.0.113.20", "hops 2", "+", "+",
      "path 4 203.0.113.20 2 hops",
      "trace 5 203.0.113.21", "hops 2", "+", "+",
      "path 5 203.0.113.21 2 hops",
  }));
  // clang-format on
}

// A series that lost a few echoes, too few to judge, is measured again at
// once with twice as many and judged on the whole; a clean series, one that
// lost too many to be chance and one that got nothing are not.
TEST_F(RunTest, MeasuresAgainOnlyTheSeriesThatChanceCouldExplain) {
  if (!shippedAddresses())
    GTEST_SKIP() << "built with other datacenter addresses";
  const Report r = diag::Run(Options{});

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
  Options quick;
  quick.Customer = "ACME <7>";
  quick.Quick = true;
  const std::time_t before = std::time(nullptr);
  Report r = diag::Run(quick);

  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(r.Version, "1.1");
  EXPECT_EQ(r.Language, "en");
  EXPECT_EQ(r.Customer, "ACME <7>");
  EXPECT_EQ(r.Machine, host);
  EXPECT_EQ(Tell(r.Method), "system ping/traceroute (linux)");
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(r.System, "linux/amd64");
#elif defined(__linux__) && defined(__aarch64__)
  EXPECT_EQ(r.System, "linux/arm64");
#endif
  // The start is the moment the run began, not when it ended.
  ASSERT_TRUE(r.Start.has_value());
  EXPECT_GE(*r.Start, before);
  EXPECT_LE(*r.Start, before + 1);

  // Without a callback the run is still complete.
  EXPECT_EQ(r.Control.size(), 3u);
  EXPECT_EQ(r.Targets.size(), 6u);
  EXPECT_EQ(r.Paths.size(), 6u);
  EXPECT_GE(r.DurationS, 0.0);
  EXPECT_FALSE(r.Conclusions.empty());
}

TEST_F(RunTest, RecordsEveryPathWhateverTheTracerGave) {
  if (!shippedAddresses())
    GTEST_SKIP() << "built with other datacenter addresses";
  Report r = diag::Run(Options{});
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
  Recorder recorder;
  Options onePacket;
  onePacket.Packets = 1;
  Report r = diag::Run(onePacket, &recorder);

  ASSERT_EQ(r.Control.size(), 3u);
  const std::vector<std::string> log = logLines();
  for (const Result& c : r.Control) {
    EXPECT_EQ(c.Ping.Sent, 0) << c.IP;
    EXPECT_EQ(pingsOf(c.IP), 1) << c.IP;
    EXPECT_EQ(std::count(log.begin(), log.end(), "start " + c.IP + " 0"), 1)
        << c.IP << " not pinged with a count of 0";
  }
  // Pings of no echo still end, as planned, and are told as measured.
  const std::vector<std::string> calls = recorder.calls();
  ASSERT_GE(calls.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 7),
            (std::vector<std::string>{
                "phase 1 of 3", "+", "+", "+", "measured 1.0 1.1.1.1 0/0",
                "measured 1.1 8.8.8.8 0/0", "measured 1.2 9.9.9.9 0/0"}));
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
  probes.Pinger = [&](const std::string& ip, int64_t count,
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
  int64_t bound = -1;
  probes.Tracer = [&bound](const std::string&, int64_t,
                           std::chrono::nanoseconds, int64_t, int64_t b) {
    bound = b;
    return TraceResult{
        {"198.51.100.1", "198.51.100.2", "", ""}, Outcome::kMeasured, ""};
  };
  probes.Resolver = [](const std::string&) { return std::string(); };
  Target target;
  target.IP = "203.0.113.10";
  target.Site = "orlando";
  Result direct{
      target,
      BuildPing(target.IP, std::vector<Sample>(20, Sample{0, 12.0, 57, true})),
      std::nullopt, std::nullopt};

  const Path p = buildPath(target, 10, 1s, 24, 8, probes, nullptr, &direct);
  // Its replies came back with TTL 57, 7 routers from 64: the trace goes
  // on through silence up to its hop 8 and 3 more.
  EXPECT_EQ(bound, 11);
  ASSERT_EQ(p.Hops.size(), 4u);
  EXPECT_FALSE(p.TraceReachedTarget);
  EXPECT_FALSE(p.Culprit.has_value());
  EXPECT_EQ(p.Hops[0].Sent, 30);  // 10, then 20 more for the lost echo
  EXPECT_EQ(p.Hops[0].Received, 29);
  EXPECT_EQ(p.Hops[1].Sent, 10);  // half lost: no chance, no second look
  ASSERT_FALSE(p.Findings.empty());
  EXPECT_EQ(p.Findings[0].Hop, 2);
  EXPECT_EQ(p.Findings[0].Type, FindingType::kICMPRateLimit);
  std::sort(pinged.begin(), pinged.end());
  EXPECT_EQ(
      pinged,
      (std::vector<std::pair<std::string, int64_t>>{
          {"198.51.100.1", 10}, {"198.51.100.1", 20}, {"198.51.100.2", 10}}));
}

// An address whose pings saw nothing is measured at once by as many TCP
// handshakes on its port; a doubtful handshake series is confirmed as a
// doubtful ping series is. Where ping cannot run, only handshakes measure.
TEST(RunProbesTest, AddressesWhosePingsSawNothingAreMeasuredByTcp) {
  std::mutex mu;
  std::vector<std::string> pinged, shaken;
  Probes probes;
  probes.Pinger = [&](const std::string& ip, int64_t count,
                      std::chrono::nanoseconds) {
    {
      std::lock_guard<std::mutex> lock(mu);
      pinged.push_back(ip + " " + std::to_string(count));
    }
    if (ip == "192.0.2.4") {
      Ping failed;
      failed.IP = ip;
      failed.Outcome = Outcome::kToolFailed;
      return failed;
    }
    const bool answers = ip == "192.0.2.1";
    return BuildPing(
        ip, std::vector<Sample>(static_cast<size_t>(count),
                                answers ? Sample{0, 5.0, 60, true} : Sample{}));
  };
  probes.Handshaker = [&](const std::string& ip, int64_t port, int64_t count,
                          std::chrono::nanoseconds) {
    {
      std::lock_guard<std::mutex> lock(mu);
      shaken.push_back(ip + ":" + std::to_string(port) + " " +
                       std::to_string(count));
    }
    std::vector<Sample> s(static_cast<size_t>(count), Sample{0, 0.2, 0, true});
    if (ip == "192.0.2.3" && count == 10) s[4] = Sample{};  // one lost
    return BuildPing(ip, s);
  };
  std::vector<Target> targets;
  for (const char* ip : {"192.0.2.1", "192.0.2.2", "192.0.2.3", "192.0.2.4"}) {
    Target t;
    t.IP = ip;
    t.Site = "lab";
    t.TcpPort = 8443;
    targets.push_back(t);
  }

  std::vector<Result> r = measureTargets(targets, 10, 1s, 4, probes);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_FALSE(r[0].Tcp.has_value()) << "its pings answered";
  ASSERT_TRUE(r[1].Tcp.has_value());
  EXPECT_EQ(r[1].Tcp->Port, 8443);
  EXPECT_EQ(r[1].Tcp->Series.Sent, 10);
  EXPECT_EQ(r[1].Tcp->Series.Received, 10);
  ASSERT_TRUE(r[2].Tcp.has_value());
  EXPECT_EQ(r[2].Tcp->Series.Sent, 30);  // 10, then 20 for the lost one
  EXPECT_EQ(r[2].Tcp->Series.Received, 29);
  ASSERT_TRUE(r[3].Tcp.has_value()) << "its ping failed on its own";
  std::sort(pinged.begin(), pinged.end());
  EXPECT_EQ(pinged, (std::vector<std::string>{"192.0.2.1 10", "192.0.2.2 10",
                                              "192.0.2.3 10", "192.0.2.4 10"}));
  std::sort(shaken.begin(), shaken.end());
  EXPECT_EQ(shaken, (std::vector<std::string>{
                        "192.0.2.2:8443 10", "192.0.2.3:8443 10",
                        "192.0.2.3:8443 20", "192.0.2.4:8443 10"}));

  pinged.clear();
  shaken.clear();
  const PingProblem refused{PingFault::kNotPermitted,
                            "ping: socket: Operation not permitted", false};
  r = measureTargets(targets, 10, 1s, 4, probes, nullptr, refused);
  EXPECT_TRUE(pinged.empty());
  EXPECT_EQ(shaken.size(), 5u);  // each once, and 192.0.2.3 again
  for (const Result& res : r) {
    EXPECT_FALSE(res.Ping.Measured()) << res.IP;
    EXPECT_EQ(res.Ping.Outcome, Outcome::kToolFailed) << res.IP;
    EXPECT_EQ(res.Ping.Error, refused.Detail) << res.IP;
    ASSERT_TRUE(res.Tcp.has_value()) << res.IP;
    EXPECT_GT(res.Tcp->Series.Received, 0) << res.IP;
  }
}

// A target that answers only TCP: a trace that stops short is made again
// with TCP SYN probes where the probes may send them, and the target's
// handshakes, not its silent pings, end the path. On a network that blocks
// ping the hops are only named.
TEST(RunProbesTest, APathToATargetThatAnswersOnlyTcp) {
  SetLang("en");
  const std::string ip = "203.0.113.10";
  std::mutex mu;
  std::vector<std::string> traces, pinged;
  Probes probes;
  probes.Pinger = [&](const std::string& hop, int64_t count,
                      std::chrono::nanoseconds) {
    {
      std::lock_guard<std::mutex> lock(mu);
      pinged.push_back(hop);
    }
    const bool answers = hop != ip;
    return BuildPing(hop, std::vector<Sample>(
                              static_cast<size_t>(count),
                              answers ? Sample{0, 5.0, 60, true} : Sample{}));
  };
  probes.Tracer = [&](const std::string&, int64_t, std::chrono::nanoseconds,
                      int64_t port, int64_t bound) {
    // Its pings never came back: no distance is known.
    traces.push_back(std::to_string(port) + (bound == 0 ? "" : " bound"));
    if (port == 0) {
      return TraceResult{
          {"198.51.100.1", "", "", "", "", ""}, Outcome::kMeasured, ""};
    }
    return TraceResult{
        {"198.51.100.1", "198.51.100.2", ip}, Outcome::kMeasured, ""};
  };
  probes.Resolver = [](const std::string& hop) { return "name-" + hop; };
  Target target;
  target.IP = ip;
  target.Site = "orlando";
  Result measured{
      target, BuildPing(ip, std::vector<Sample>(10, Sample{})),
      Handshakes{
          443, BuildPing(ip, std::vector<Sample>(10, Sample{0, 0.2, 0, true}))},
      std::nullopt};

  probes.TcpTraces = true;
  Path p = buildPath(target, 5, 1s, 24, 8, probes, nullptr, &measured);
  EXPECT_EQ(traces, (std::vector<std::string>{"0", "443"}));
  EXPECT_EQ(p.TcpTracePort, 443);
  ASSERT_EQ(p.Hops.size(), 3u);
  EXPECT_TRUE(p.Hops[1].HasData);
  EXPECT_FALSE(p.Hops[2].HasData) << "the target answers no ping";
  EXPECT_EQ(p.Hops[2].RDNS, "name-" + ip);
  EXPECT_FALSE(p.Culprit.has_value());
  EXPECT_EQ(p.Outcome, Outcome::kMeasured);

  // Without root's TCP probes, the short trace stands; its end is still
  // the target's handshakes, clean.
  traces.clear();
  probes.TcpTraces = false;
  p = buildPath(target, 5, 1s, 24, 8, probes, nullptr, &measured);
  EXPECT_EQ(traces, (std::vector<std::string>{"0"}));
  EXPECT_EQ(p.TcpTracePort, 0);
  EXPECT_EQ(p.Hops.size(), 6u);
  EXPECT_FALSE(p.Culprit.has_value());

  // A network that blocks ping: the hops are named, never pinged.
  traces.clear();
  pinged.clear();
  probes.TcpTraces = true;
  p = buildPath(target, 5, 1s, 24, 8, probes, nullptr, &measured, true);
  EXPECT_EQ(traces, (std::vector<std::string>{"0", "443"}));
  EXPECT_TRUE(pinged.empty());
  EXPECT_EQ(p.Outcome, Outcome::kPingBlocked);
  EXPECT_TRUE(p.TraceReachedTarget);
  ASSERT_EQ(p.Hops.size(), 3u);
  for (const Hop& h : p.Hops) {
    EXPECT_FALSE(h.HasData) << h.Index;
    EXPECT_EQ(h.RDNS, "name-" + h.IP) << h.Index;
  }
  EXPECT_TRUE(p.Findings.empty());
  EXPECT_FALSE(p.Culprit.has_value());
}

// A measurement whose task throws keeps the failure as its error and counts
// as not measured; every other measurement, the conclusions and both
// documents still come out. No process is started: the probes are the
// test's own.
TEST(RunProbesTest, ATaskThatThrowsIsRecordedAndTheRunGoesOn) {
  SetLang("en");
  Probes probes;
  probes.Pinger = [](const std::string& ip, int64_t count,
                     std::chrono::nanoseconds) {
    if (ip == "8.8.8.8" || ip == "198.51.100.2") {
      throw std::runtime_error("no file descriptors left");
    }
    std::vector<Sample> samples(static_cast<size_t>(count),
                                Sample{0, 10.0, 60, true});
    return BuildPing(ip, samples);
  };
  probes.Tracer = [](const std::string& ip, int64_t, std::chrono::nanoseconds,
                     int64_t, int64_t) {
    return TraceResult{
        {"198.51.100.1", "198.51.100.2", ip}, Outcome::kMeasured, ""};
  };
  probes.Resolver = [](const std::string&) { return std::string(); };
  Options quick;
  quick.Quick = true;
  const Report r = diag::Run(quick, nullptr, probes);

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
  const JSONDocument doc = RenderJSON(r);
  EXPECT_FALSE(doc.Failure);
  EXPECT_NE(doc.Bytes.find(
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
    p.Pinger = [this](const std::string& ip, int64_t count,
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
    p.Tracer = [this](const std::string& ip, int64_t, std::chrono::nanoseconds,
                      int64_t, int64_t) {
      if ("trace " + ip == cutAt) {
        RequestInterrupt();
        return TraceResult{{}, Outcome::kCut, ""};
      }
      return TraceResult{
          {"192.0.2.1", middleHop(ip), ip}, Outcome::kMeasured, ""};
    };
    p.Resolver = [](const std::string&) { return std::string(); };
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
    const char* state;
    std::vector<std::string> lastCalls;  // the observer's last calls but "+"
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
       {"measured 1.2 9.9.9.9 0/0"}},
      {"in phase 2, loss at the one site measured",
       {dc[3].IP, {dc[1].IP}},
       {5, 5, 5},
       {10, 10, 10, 0, 0, 0},
       0,
       {},
       {"INFO", "OK", "WARNING"},
       "Loss towards ORLANDO; the other datacenter was not measured",
       "Measured before the interruption: 6 of 9 addresses and 0 of 6 paths.",
       "DEGRADED",
       {"measured 2.5 " + dc[5].IP + " 0/0"}},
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
       {"measured 2.5 " + dc[5].IP + " 0/0"}},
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
       {"trace 1 " + dc[1].IP, "hops 3", "path 1 " + dc[1].IP + " 3 hops"}},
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
       {"trace 2 " + dc[2].IP, "path 2 " + dc[2].IP + " 0 hops"}},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.name);
    ArmInterrupts();
    Options opt;
    opt.Quick = true;
    opt.Parallel = 1;
    Recorder recorder;
    const Report rep = diag::Run(opt, &recorder, r.probes.probes());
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
    for (const Conclusion& c : rep.Conclusions) {
      levels.push_back(LevelCode(c.Level));
    }
    EXPECT_EQ(levels, r.levels);
    if (!rep.Conclusions.empty()) {
      EXPECT_EQ(Tell(rep.Conclusions.back().Title), r.lastTitle);
    }
    ASSERT_FALSE(rep.Conclusions.empty());
    EXPECT_EQ(Tell(rep.Conclusions[0].Title),
              "The run was interrupted before it finished");
    EXPECT_EQ(Tell(rep.Conclusions[0].Measured), r.measured);
    EXPECT_EQ(rep.Conclusions[0].Confidence, Confidence::kLow);
    EXPECT_STREQ(StateCode(rep.OverallState), r.state);
    std::vector<std::string> lines = recorder.calls();
    std::erase(lines, "+");
    ASSERT_GE(lines.size(), r.lastCalls.size());
    EXPECT_EQ(
        std::vector<std::string>(lines.end() - r.lastCalls.size(), lines.end()),
        r.lastCalls);
    const JSONDocument doc = RenderJSON(rep);
    EXPECT_NE(doc.Bytes.find("\n  \"interrupted\": true,\n"),
              std::string::npos);

    // The partial report holds to the published schema. (A new arming
    // forgets the interrupt, so that the validator may start.)
    ArmInterrupts();
    DisarmInterrupts();
    char name[] = "/tmp/run_test_report.XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(name, std::ios::binary) << doc.Bytes;
    const CommandResult valid = runCommand(
        "python3", {HOPWISE_SOURCE_DIR "/tools/validate-report.py", name},
        std::chrono::seconds(60));
    std::remove(name);
    EXPECT_FALSE(valid.Failure) << valid.Output;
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

namespace diag {
namespace {

// A network for the big packets: every ordinary echo is answered; echoes
// bigger than |mtu| to the addresses in |behind| (and to hops past |last|
// on their paths) are lost without a word. Records every big ping.
struct BigNetwork {
  int64_t mtu = 1400;
  std::set<std::string> behind;    // addresses whose big packets stop
  std::set<std::string> hopsPast;  // hops past the small link
  std::mutex mu;
  std::vector<std::tuple<std::string, int64_t, int64_t>> big;  // ip, size, n

  Probes probes() {
    Probes p;
    p.Pinger = [](const std::string& ip, int64_t count,
                  std::chrono::nanoseconds) {
      return BuildPing(ip, std::vector<Sample>(static_cast<size_t>(count),
                                               Sample{0, 10.0, 60, true}));
    };
    p.Tracer = [](const std::string& ip, int64_t, std::chrono::nanoseconds,
                  int64_t, int64_t) {
      return TraceResult{{"10.0.0.1", "10.0.0.2", ip}, Outcome::kMeasured, ""};
    };
    p.Resolver = [](const std::string&) { return std::string(); };
    p.BigPinger = [this](const std::string& ip, int64_t size, int64_t count,
                         std::chrono::nanoseconds) {
      {
        std::lock_guard<std::mutex> lock(mu);
        big.emplace_back(ip, size, count);
      }
      BigEchoes e;
      e.Step.Size = size;
      e.Step.Sent = count;
      const bool stops = behind.count(ip) > 0 || hopsPast.count(ip) > 0;
      e.Step.Received = stops && size > mtu ? 0 : count;
      return e;
    };
    return p;
  }
  // The sizes pinged to |ip|, in order.
  std::vector<int64_t> sizesTo(const std::string& ip) {
    std::vector<int64_t> out;
    for (const auto& [to, size, n] : big) {
      if (to == ip) out.push_back(size);
    }
    return out;
  }
};

TEST(RunBigPacketsTest, BesideEveryAddressAndOnTheHopsOfABlackHole) {
  SetLang("en");
  Options o;
  o.Quick = true;
  const std::vector<Target>& dc = datacenterTargets();
  const std::string orlando = dc[0].IP, miami = dc[5].IP;

  {
    SCOPED_TRACE("healthy: one full-size series per address, no hop");
    BigNetwork net;
    const Report r = diag::Run(o, nullptr, net.probes());
    EXPECT_EQ(net.big.size(), controlTargets().size() + dc.size());
    for (const auto& [ip, size, n] : net.big) {
      EXPECT_EQ(size, 1500) << ip;
      EXPECT_EQ(n, 3) << ip;
    }
    for (const Result& res : r.Targets) {
      ASSERT_TRUE(res.Big.has_value()) << res.IP;
      EXPECT_EQ(res.Big->Largest, 1500) << res.IP;
    }
    for (const Path& p : r.Paths) EXPECT_FALSE(p.BigStop) << p.Target;
  }
  {
    SCOPED_TRACE("a black hole towards one address: its hops are pinged");
    BigNetwork net;
    net.behind = {orlando};
    net.hopsPast = {};
    const Report r = diag::Run(o, nullptr, net.probes());
    EXPECT_EQ(r.Targets[0].Big->Largest, 1400);
    EXPECT_EQ(r.Targets[0].Big->SmallestLost, 1401);
    EXPECT_EQ(net.sizesTo("10.0.0.2"), (std::vector<int64_t>{1401}));
    ASSERT_TRUE(r.Paths[0].BigStop.has_value());
    EXPECT_EQ(r.Paths[0].BigStop->Hop, 3);
    EXPECT_EQ(r.Paths[0].BigStop->PreviousHop, 2);
    EXPECT_EQ(r.Paths[0].BigStop->Previous, "10.0.0.2");
    for (size_t j = 1; j < r.Paths.size(); ++j) {
      EXPECT_FALSE(r.Paths[j].BigStop) << r.Paths[j].Target;
    }
  }
  {
    SCOPED_TRACE(
        "every address: the datacenter search starts from the "
        "control group's size");
    BigNetwork net;
    for (const Target& t : controlTargets()) net.behind.insert(t.IP);
    for (const Target& t : dc) net.behind.insert(t.IP);
    net.hopsPast = {"10.0.0.2"};
    const Report r = diag::Run(o, nullptr, net.probes());
    // The full size, the hint and the size above it; then its path pings
    // it, its last hop, with the smallest size lost.
    EXPECT_EQ(net.sizesTo(miami),
              (std::vector<int64_t>{1500, 1400, 1401, 1401}));
    for (const Path& p : r.Paths) {
      ASSERT_TRUE(p.BigStop.has_value()) << p.Target;
      EXPECT_EQ(p.BigStop->Hop, 2);
      EXPECT_EQ(p.BigStop->Previous, "10.0.0.1");
    }
  }
  {
    SCOPED_TRACE("ping cannot run: no big packet, and the reports say why");
    BigNetwork net;
    Options noPing = o;
    noPing.PingProblem = PingProblem{PingFault::kMissing, "", false};
    const Report r = diag::Run(noPing, nullptr, net.probes());
    EXPECT_TRUE(net.big.empty());
    for (const Result& res : r.Control) {
      ASSERT_TRUE(res.Big.has_value());
      EXPECT_EQ(res.Big->Outcome, BigOutcome::kNoPing);
    }
  }
}

}  // namespace
}  // namespace diag
