#include "diag/watch_pingers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "diag/probe.h"
#include "diag/test.h"

namespace diag {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class WatchPingersTest : public test::CommandEnv {};

// A ping that dies (killed, nothing said) on its second and third start
// and answers four echoes of five otherwise; it logs its arguments.
constexpr const char* kDyingPing = R"(#!/bin/sh
n=$(( $(cat "$FAKE_DIR/calls" 2>/dev/null || echo 0) + 1 ))
echo "$n" >"$FAKE_DIR/calls"
echo "$*" >>"$FAKE_DIR/args"
if [ "$n" = 2 ] || [ "$n" = 3 ]; then kill -9 $$; fi
for i in 1 2 4 5; do
  echo "64 bytes from 192.0.2.1: icmp_seq=$i ttl=57 time=2$i.5 ms"
done
echo "5 packets transmitted, 4 received, 20% packet loss, time 4005ms"
)";

TEST_F(WatchPingersTest, ADyingPingStartsAgainAfterAGrowingPause) {
  const std::string bin = (dir_ / "bin").string();
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  test::WriteFile(dir_ / "bin" / "ping", kDyingPing);
  ASSERT_EQ(chmod((bin + "/ping").c_str(), 0755), 0);
  setenv("PATH", (bin + ":" + originalPath_).c_str(), 1);
  setenv("FAKE_DIR", dir_.c_str(), 1);

  Target target;
  target.IP = "192.0.2.1";
  WatchPingers pingers({target}, SystemBatchPing(), seconds(1));
  const auto t0 = WatchPingers::Clock::now();

  std::vector<WatchBatch> r = pingers.Round(t0, kWatchBatch);
  ASSERT_TRUE(r[0].Ran);
  EXPECT_FALSE(r[0].Failed);
  ASSERT_EQ(r[0].Echoes.size(), 5u);
  EXPECT_EQ(r[0].Echoes[0], 21.5);
  EXPECT_EQ(r[0].Echoes[4], std::nullopt);  // the lost one comes last

  r = pingers.Round(t0 + seconds(5), kWatchBatch);  // dies
  EXPECT_TRUE(r[0].Ran);
  EXPECT_TRUE(r[0].Failed);
  EXPECT_TRUE(r[0].Echoes.empty());
  EXPECT_EQ(pingers.Pause(0), kFirstRestartPause);

  r = pingers.Round(t0 + seconds(5) + milliseconds(500), kWatchBatch);
  EXPECT_FALSE(r[0].Ran);  // still pausing

  r = pingers.Round(t0 + seconds(6), kWatchBatch);  // dies again
  EXPECT_TRUE(r[0].Failed);
  EXPECT_EQ(pingers.Pause(0), 2 * kFirstRestartPause);

  r = pingers.Round(t0 + seconds(7), kWatchBatch);
  EXPECT_FALSE(r[0].Ran);

  r = pingers.Round(t0 + seconds(8), kWatchBatch);  // works again
  EXPECT_TRUE(r[0].Ran);
  EXPECT_FALSE(r[0].Failed);
  EXPECT_EQ(r[0].Echoes.size(), 5u);
  EXPECT_EQ(pingers.Pause(0), seconds(0));
  EXPECT_EQ(pingers.Restarts(0), 2);

  // Four starts, each a batch of five at one echo a second.
  const std::vector<std::string> args =
      test::Lines(test::ReadFile(dir_ / "args"));
  ASSERT_EQ(args.size(), 4u);
  for (const std::string& a : args) {
    EXPECT_EQ(a, "-n -c 5 -i 1 -W 1 192.0.2.1");
  }
  unsetenv("FAKE_DIR");
}

// Where a target's pings see nothing but its handshakes answer, those
// answer for it at once, and it is watched by TCP from then on: blocked
// ping is not a bad moment. Where both see nothing, the pings stand. A
// machine where ping cannot run watches every target by TCP.
TEST(WatchByTcpTest, HandshakesAnswerWherePingsSeeNothing) {
  std::vector<std::string> calls;
  std::mutex mu;
  const auto echoes = [](const std::string& ip, int64_t n, bool answered) {
    return BuildPing(
        ip, std::vector<Sample>(static_cast<size_t>(n),
                                answered ? Sample{0, 0.5, 0, true} : Sample{}));
  };
  BatchPing ping = [&](const std::string& ip, int64_t n,
                       std::chrono::nanoseconds) {
    std::lock_guard<std::mutex> lock(mu);
    calls.push_back("ping " + ip);
    return echoes(ip, n, ip == "192.0.2.1");
  };
  BatchHandshake shake = [&](const std::string& ip, int64_t port, int64_t n,
                             std::chrono::nanoseconds) {
    std::lock_guard<std::mutex> lock(mu);
    calls.push_back("tcp " + ip + ":" + std::to_string(port));
    return echoes(ip, n, ip != "192.0.2.3");
  };
  std::vector<Target> targets(3);
  for (size_t i = 0; i < targets.size(); ++i) {
    targets[i].IP = "192.0.2." + std::to_string(i + 1);
    targets[i].TcpPort = 443;
  }
  const auto t0 = WatchPingers::Clock::now();
  const auto sorted = [&] {
    std::vector<std::string> c = calls;
    std::sort(c.begin(), c.end());
    calls.clear();
    return c;
  };

  WatchPingers pingers(targets, ping, seconds(1), shake);
  std::vector<WatchBatch> r = pingers.Round(t0, 2);
  EXPECT_EQ(sorted(), (std::vector<std::string>{
                          "ping 192.0.2.1", "ping 192.0.2.2", "ping 192.0.2.3",
                          "tcp 192.0.2.2:443", "tcp 192.0.2.3:443"}));
  EXPECT_EQ(r[1].Echoes, (std::vector<std::optional<double>>{0.5, 0.5}));
  EXPECT_EQ(r[2].Echoes,
            (std::vector<std::optional<double>>{std::nullopt, std::nullopt}));
  EXPECT_EQ(
      std::vector<bool>({pingers.ByTcp(0), pingers.ByTcp(1), pingers.ByTcp(2)}),
      (std::vector<bool>{false, true, false}));
  r = pingers.Round(t0 + seconds(2), 2);
  EXPECT_EQ(sorted(), (std::vector<std::string>{
                          "ping 192.0.2.1", "ping 192.0.2.3",
                          "tcp 192.0.2.2:443", "tcp 192.0.2.3:443"}));

  WatchPingers tcpOnly(targets, ping, seconds(1), shake, true);
  tcpOnly.Round(t0, 2);
  EXPECT_EQ(sorted(),
            (std::vector<std::string>{"tcp 192.0.2.1:443", "tcp 192.0.2.2:443",
                                      "tcp 192.0.2.3:443"}));
}

}  // namespace
}  // namespace diag
