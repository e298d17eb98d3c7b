#include "diag/bigpacket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "diag/test.h"

namespace diag {
namespace {

using std::chrono::seconds;

const std::string kBig = HOPWISE_SOURCE_DIR "/src/diag/testdata/probe/big/";

// The statistics line of a ping that sent |n| echoes and got none back.
std::string noneBack(int n) {
  return "\n--- 203.0.113.10 ping statistics ---\n" + std::to_string(n) +
         " packets transmitted, 0 received, +" + std::to_string(n) +
         " errors, 100% packet loss, time 518ms\n";
}

std::string fragNeeded(const std::string& mtu) {
  return "From 10.200.4.2 icmp_seq=1 Frag needed and DF set (mtu = " + mtu +
         ")\n" + noneBack(1);
}

// The outputs of iputils, busybox and GNU inetutils, recorded in the lab
// (the files) or shaped after them, as the big-packet series reads them.
TEST(ParseBigPingTest, EachOutputReadsAsWhatItIs) {
  struct Row {
    const char* name;
    std::string output;
    int64_t size, count;
    BigOutcome outcome;
    int64_t sent, received;
    bool said;
    int64_t mtu;
    std::string by;
  } rows[] = {
      {"iputils, the full size passes",
       test::ReadFile(kBig + "iputils_1500_pass.txt"), 1500, 3,
       BigOutcome::kMeasured, 3, 3, false, 0, ""},
      {"iputils, a router says the link carries 1400 and this machine "
       "remembers",
       test::ReadFile(kBig + "iputils_fragneeded.txt"), 1500, 3,
       BigOutcome::kMeasured, 3, 0, true, 1400, "10.200.4.2"},
      {"iputils, this machine's own interface is smaller",
       test::ReadFile(kBig + "iputils_local_iface.txt"), 1500, 3,
       BigOutcome::kMeasured, 3, 0, true, 1400, ""},
      {"iputils, a black hole: lost without a word",
       test::ReadFile(kBig + "iputils_blackhole.txt"), 1500, 3,
       BigOutcome::kMeasured, 3, 0, false, 0, ""},
      {"iputils, 1400 bytes pass",
       test::ReadFile(kBig + "iputils_1400_pass.txt"), 1400, 3,
       BigOutcome::kMeasured, 3, 3, false, 0, ""},
      {"busybox refuses -M", test::ReadFile(kBig + "busybox_refuses.txt"), 1500,
       3, BigOutcome::kPingCannot, 0, 0, false, 0, ""},
      {"GNU inetutils refuses -M",
       test::ReadFile(kBig + "inetutils_refuses.txt"), 1500, 3,
       BigOutcome::kPingCannot, 0, 0, false, 0, ""},
      // An MTU out of range or not a number: the error still said "too
      // big", but names no size to trust.
      {"mtu 0 (an old router)", fragNeeded("0"), 1500, 1, BigOutcome::kMeasured,
       1, 0, true, 0, ""},
      {"mtu 67", fragNeeded("67"), 1500, 1, BigOutcome::kMeasured, 1, 0, true,
       0, ""},
      {"mtu 68, the smallest an IPv4 link has", fragNeeded("68"), 1500, 1,
       BigOutcome::kMeasured, 1, 0, true, 68, "10.200.4.2"},
      {"mtu 65536", fragNeeded("65536"), 1500, 1, BigOutcome::kMeasured, 1, 0,
       true, 0, ""},
      {"mtu not below the size sent", fragNeeded("1500"), 1500, 1,
       BigOutcome::kMeasured, 1, 0, true, 0, ""},
      {"mtu not a number", fragNeeded("14x0"), 1500, 1, BigOutcome::kMeasured,
       1, 0, true, 0, ""},
      {"mtu of 30 digits", fragNeeded(std::string(30, '9')), 1500, 1,
       BigOutcome::kMeasured, 1, 0, true, 0, ""},
      {"two routers: the smaller MTU counts",
       "From 10.200.4.2 icmp_seq=1 Frag needed and DF set (mtu = 1400)\n"
       "From 10.200.3.2 icmp_seq=2 Frag needed and DF set (mtu = 1380)\n" +
           noneBack(2),
       1500, 2, BigOutcome::kMeasured, 2, 0, true, 1380, "10.200.3.2"},
      {"a reply bigger than the request still came back",
       "PING 203.0.113.20 (203.0.113.20) 1372(1400) bytes of data.\n"
       "1488 bytes from 203.0.113.20: icmp_seq=1 ttl=60 time=0.1 ms\n\n"
       "--- 203.0.113.20 ping statistics ---\n"
       "1 packets transmitted, 1 received, 0% packet loss, time 0ms\n",
       1400, 1, BigOutcome::kMeasured, 1, 1, false, 0, ""},
      {"ping refused its socket", "ping: socket: Operation not permitted\n",
       1500, 3, BigOutcome::kToolFailed, 0, 0, false, 0, ""},
      {"no output", "", 1500, 3, BigOutcome::kToolFailed, 0, 0, false, 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_FALSE(r.output.empty() && std::string(r.name) != "no output");
    const BigEchoes e = ParseBigPing(r.output, r.size, r.count);
    EXPECT_EQ(e.Outcome, r.outcome);
    EXPECT_EQ(e.Step.Size, r.size);
    EXPECT_EQ(e.Step.Sent, r.sent);
    EXPECT_EQ(e.Step.Received, r.received);
    EXPECT_EQ(e.Step.Said, r.said);
    EXPECT_EQ(e.Step.ReportedMtu, r.mtu);
    EXPECT_EQ(e.Step.ReportedBy, r.by);
  }
}

TEST(BigPingHostTest, ForbidsFragmentationWithTheProbesOwnOptions) {
  struct Row {
    const char* name;
    CommandState state;
    std::string output;
    BigOutcome outcome;
  } rows[] = {
      {"ran", CommandState::kExited,
       test::ReadFile(kBig + "iputils_blackhole.txt"), BigOutcome::kMeasured},
      {"timed out", CommandState::kTimedOut, "", BigOutcome::kTimedOut},
      {"interrupted", CommandState::kInterrupted, "", BigOutcome::kCut},
      {"not installed", CommandState::kNotFound, "", BigOutcome::kToolFailed},
      {"refuses -M", CommandState::kExited,
       test::ReadFile(kBig + "inetutils_refuses.txt"), BigOutcome::kPingCannot},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> args;
    const CommandRunner run =
        [&](const std::string& name, const std::vector<std::string>& a,
            std::chrono::nanoseconds, const OutputCheck&) {
          EXPECT_EQ(name, "ping");
          args = a;
          CommandResult c;
          c.State = r.state;
          c.Output = r.output;
          c.ExitStatus = r.state == CommandState::kExited ? 1 : -1;
          return c;
        };
    const BigEchoes e = BigPingHostWith(run, "203.0.113.10", 1400, 3,
                                        std::chrono::milliseconds(1500));
    EXPECT_EQ(e.Outcome, r.outcome);
    EXPECT_EQ(args, (std::vector<std::string>{"-n", "-c", "3", "-i", "0.25",
                                              "-W", "1", "-M", "do", "-s",
                                              "1372", "203.0.113.10"}));
    if (r.outcome == BigOutcome::kPingCannot) {
      EXPECT_EQ(e.Error, "ping: invalid option -- 'M'");
    }
  }
}

// A path as the search meets it: sizes up to |mtu| pass (all but the
// first echo of each ping when |loseOne|), bigger ones are lost, with an
// error that names the MTU when |says|.
struct FakePath {
  FakePath(int64_t m, bool s = false, bool one = false, int64_t cut = -1)
      : mtu(m), says(s), loseOne(one), cutAfter(cut) {}
  int64_t mtu;
  bool says;
  bool loseOne;
  int64_t cutAfter;  // the probe is cut after this many pings

  mutable std::vector<std::pair<int64_t, int64_t>> pings;  // size, count

  BigEchoes operator()(int64_t size, int64_t count) const {
    BigEchoes e;
    if (cutAfter >= 0 && static_cast<int64_t>(pings.size()) >= cutAfter) {
      e.Outcome = BigOutcome::kCut;
      return e;
    }
    pings.emplace_back(size, count);
    e.Step.Size = size;
    e.Step.Sent = count;
    if (size <= mtu) {
      e.Step.Received = loseOne ? count - 1 : count;
    } else if (says) {
      e.Step.Said = true;
      e.Step.ReportedMtu = mtu;
      e.Step.ReportedBy = "10.200.4.2";
    }
    return e;
  }
};

Ping smallSeries(int64_t sent, int64_t lost) {
  std::vector<Sample> samples(static_cast<size_t>(sent), test::Ok(1, 60));
  for (int64_t i = 0; i < lost; ++i)
    samples[static_cast<size_t>(i)] = test::Lost();
  return BuildPing("203.0.113.10", samples);
}

TEST(SearchBigPacketsTest, FindsTheLargestSizeInBoundedSteps) {
  struct Row {
    const char* name;
    FakePath path;
    Ping small;
    int64_t hint;
    BigOutcome outcome;
    int64_t largest, lost;  // 0, 0: not checked exactly (see below)
    bool said;
    int64_t searchSteps;  // sizes tried after the full size; -1: any
    int64_t echoesEach;   // echoes each size got
  } rows[] = {
      {"the full size passes",
       {1500},
       smallSeries(20, 0),
       0,
       BigOutcome::kMeasured,
       1500,
       0,
       false,
       0,
       3},
      {"one lost echo does not decide: 2 of 3 came back",
       {1500, false, true},
       smallSeries(20, 0),
       0,
       BigOutcome::kMeasured,
       1500,
       0,
       false,
       0,
       3},
      // A black hole at a common MTU is found exactly: 1440 lost, 1380
      // passes, 1420 lost, 1400 passes, 1401 lost.
      {"a black hole at 1400",
       {1400},
       smallSeries(20, 0),
       0,
       BigOutcome::kMeasured,
       1400,
       1401,
       false,
       5,
       3},
      {"PPPoE's 1492",
       {1492},
       smallSeries(20, 0),
       0,
       BigOutcome::kMeasured,
       1492,
       1493,
       false,
       4,
       3},
      // 1440, 1360 and 1300 lost, 1280 passes, 1281 lost.
      {"1280, the least a tunnel keeps",
       {1280},
       smallSeries(20, 0),
       0,
       BigOutcome::kMeasured,
       1280,
       1281,
       false,
       5,
       3},
      {"one lost echo of every size still passes it",
       {1400, false, true},
       smallSeries(20, 0),
       0,
       BigOutcome::kMeasured,
       1400,
       1401,
       false,
       5,
       3},
      // An MTU no tunnel uses, or a very small one: the steps run out and
      // the range is what the search knows.
      {"an uncommon 1437",
       {1437},
       smallSeries(20, 0),
       0,
       BigOutcome::kMeasured,
       0,
       0,
       false,
       8,
       3},
      {"576",
       {576},
       smallSeries(20, 0),
       0,
       BigOutcome::kMeasured,
       0,
       0,
       false,
       8,
       3},
      // The router that says so names the size: one size to confirm it.
      {"a router says 1400",
       {1400, true},
       smallSeries(20, 0),
       0,
       BigOutcome::kMeasured,
       1400,
       1401,
       true,
       1,
       3},
      // What the control group found is tried first, and the size above.
      {"the control group's 1400 as the hint",
       {1400},
       smallSeries(20, 0),
       1400,
       BigOutcome::kMeasured,
       1400,
       1401,
       false,
       2,
       3},
      {"a hint that is wrong costs a step",
       {1492},
       smallSeries(20, 0),
       1400,
       BigOutcome::kMeasured,
       1492,
       1493,
       false,
       -1,
       3},
      // The ordinary series lost 4 of 20: losing every big echo is more than
      // chance only after 6 of them (0.2^6 < 1/5000).
      {"a lossy line needs more big echoes",
       {1400},
       smallSeries(20, 4),
       0,
       BigOutcome::kMeasured,
       1400,
       1401,
       false,
       5,
       6},
      {"too lossy to judge",
       {1400},
       smallSeries(20, 12),
       0,
       BigOutcome::kTooLossy,
       0,
       0,
       false,
       0,
       3},
      {"no ordinary reply",
       {1400},
       smallSeries(20, 20),
       0,
       BigOutcome::kNoSmallReplies,
       0,
       0,
       false,
       0,
       3},
      {"cut during the search",
       {1400, false, false, 3},
       smallSeries(20, 0),
       0,
       BigOutcome::kCut,
       0,
       0,
       false,
       -1,
       3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const FakePath& path = r.path;
    const BigEchoes full = path(kFullSize, kBigEchoes);
    const BigPackets b =
        SearchBigPackets(r.small, full, r.hint, std::cref(path));
    EXPECT_EQ(b.Outcome, r.outcome);
    if (r.outcome != BigOutcome::kMeasured) {
      EXPECT_EQ(b.Largest, 0);
      EXPECT_EQ(b.SmallestLost, 0);
      continue;
    }
    ASSERT_FALSE(b.Steps.empty());
    EXPECT_EQ(b.Steps[0].Size, kFullSize);
    const auto searched = static_cast<int64_t>(b.Steps.size()) - 1;
    EXPECT_LE(searched, kMaxBigSteps);
    if (r.searchSteps >= 0) {
      EXPECT_EQ(searched, r.searchSteps);
    }
    for (const BigStep& s : b.Steps) {
      EXPECT_EQ(s.Sent, r.echoesEach) << "size " << s.Size;
    }
    EXPECT_EQ(b.Said, r.said);
    if (r.largest > 0) {
      EXPECT_EQ(b.Largest, r.largest);
      EXPECT_EQ(b.SmallestLost, r.lost);
    } else {
      // What the search reports is true of the path, however far it got.
      EXPECT_LE(b.Largest, path.mtu);
      EXPECT_GT(b.SmallestLost, path.mtu);
      EXPECT_GT(b.SmallestLost, b.Largest + 1);
    }
  }
}

}  // namespace
}  // namespace diag
