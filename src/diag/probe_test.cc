/*
 * Exercises the ping and traceroute probes, from parsing their text up to whole runs, mostly
 * through tables whose rows pair an input with the expected result. Parsing and arithmetic take
 * their input straight from the table. Retries, deadlines and the meaning of each way a command
 * can end are checked by passing a lambda as the CommandRunner, so no process starts there. The
 * PingHostTest cases go through PingHost itself and are steered by process-wide state (PATH, the
 * FAKE_ variables, a requested interrupt), which must be set before the call; Calls() then tells
 * what ran.
 */
#include "diag/probe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "diag/i18n.h"
#include "diag/interrupt_posix.h"
#include "diag/test.h"
#include "diag/trace.h"
#include "diag/wording.h"

namespace diag {
namespace {

namespace fs = std::filesystem;
using test::FailureText;
using test::Lost;
using test::Ok;
using test::OurChildren;

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// --- the ping probe ----------------------------------------------------------

void expectSamples(const std::vector<Sample>& got,
                   const std::vector<Sample>& want, const std::string& what) {
  // A fatal assertion leaves only this helper, not the test that called it. It has to come before
  // the loop, which indexes |want| by the size of |got|.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i) {
    // The parser drops the number ping printed: even a reply with icmp_seq=2 is expected to carry
    // Seq 0.
    EXPECT_EQ(got[i].Seq, 0) << what << " sample " << i;
    // An exact comparison of doubles: the parsed text "12.4" must give the very double that the
    // literal 12.4 does.
    EXPECT_EQ(got[i].RTT, want[i].RTT) << what << " sample " << i;
    EXPECT_EQ(got[i].TTL, want[i].TTL) << what << " sample " << i;
    EXPECT_EQ(got[i].OK, want[i].OK) << what << " sample " << i;
  }
}

// |n| reply lines (ttl 57, 1 ms) numbered from |first| the way ping numbers
// them: icmp_seq is 16 bits wide, so 65535 is followed by 0.
std::string numberedReplies(int64_t first, int64_t n) {
  // With first = 1 and n = 70000 the numbers run 1..65535, then 0, then 1..4464, since 70000 %
  // 65536 = 4464. A parser that remembered bare numbers would take that last stretch for
  // duplicates.
  std::string out;
  for (int64_t i = 0; i < n; ++i) {
    out += "64 bytes from 192.0.2.7: icmp_seq=" +
           std::to_string((first + i) % 65536) + " ttl=57 time=1 ms\n";
  }
  return out;
}

// Each row is one whole output and the samples it must yield, in order. The rows fix which lines
// count as a reply at all, how an odd time is read, and when a repeated number is a duplicate
// rather than a new echo.
TEST(ParsePingRepliesTest, ReplyLinesBecomeAnsweredSamples) {
  struct Row {
    std::string in;
    // Empty means no reply was recognised. That differs from a reply whose time is no number:
    // "1.2.3" and "." still give an answered sample, with RTT 0 and its TTL kept. "time<1ms" is
    // read as 1 ms.
    std::vector<Sample> want;
  } rows[] = {
      {"64 bytes from 1.1.1.1: icmp_seq=1 ttl=57 time=12.4 ms", {Ok(12.4, 57)}},
      {"64 bytes from 10.0.0.1: icmp_seq 1 ttl 64 time<1ms", {Ok(1, 64)}},
      // busybox numbers its replies "seq=N".
      {"64 bytes from 127.0.0.1: seq=0 ttl=64 time=0.056 ms", {Ok(0.056, 64)}},
      {"64 bytes from 127.0.0.1: seq=1 ttl=64 time=0.154 ms (DUP!)",
       {Ok(0.154, 64)}},
      // Only a word of its own: "subseq" or "xicmp_seq" is neither form.
      {"subseq=1 ttl=57 time=2 ms", {}},
      {"xicmp_seq=1 ttl=57 time=2 ms", {}},
      {"5 packets transmitted, 4 packets received, 1 duplicates, 20% packet "
       "loss\nround-trip min/avg/max = 0.092/0.124/0.154 ms",
       {}},
      {"icmp_seq=1 ttl=57 time=\t7 \tms\r\n", {Ok(7, 57)}},
      {"icmp_seq=1 ttl=57 time=\v7 ms", {}},  // \s has no vertical tab
      {"icmp_seq=1 ttl=57 time=1.2.3 ms", {Ok(0, 57)}},
      {"icmp_seq=1 ttl=57 time=. ms", {Ok(0, 57)}},
      {"icmp_seq=1 ttl=57 time=12. ms", {Ok(12, 57)}},
      {"From 192.0.2.1 icmp_seq=3 Destination Host Unreachable", {}},
      {"icmp_seq=3 ttl=57\ntime=3 ms", {}},  // one match never spans lines
      {"icmp_seq=1 ttl=57 tempo=12.4 ms", {}},
      // Lazy gaps: two replies on one line are two matches.
      {"icmp_seq=1 ttl=57 time=2 ms icmp_seq=2 ttl=58 time=3 ms",
       {Ok(2, 57), Ok(3, 58)}},
      // A duplicate answers an echo already counted.
      {"icmp_seq=1 ttl=57 time=2 ms\n"
       "icmp_seq=1 ttl=60 time=9 ms (DUP!)\n"
       "icmp_seq=2 ttl=57 time=3 ms\n",
       {Ok(2, 57), Ok(3, 57)}},
      // The order of the lines is kept, not the order of the numbers.
      {"icmp_seq=2 ttl=57 time=5 ms\nicmp_seq=1 ttl=57 time=4 ms\n",
       {Ok(5, 57), Ok(4, 57)}},
      // Past 65535 echoes the numbers come round again: 70000 echoes
      // without loss are 70000 replies, not 4465 of them duplicates.
      {numberedReplies(1, 70000), std::vector<Sample>(70000, Ok(1, 57))},
      // Around the wrap a duplicate is still one, late or not.
      {"icmp_seq=65535 ttl=57 time=2 ms\n"
       "icmp_seq=0 ttl=57 time=3 ms\n"
       "icmp_seq=65535 ttl=60 time=9 ms (DUP!)\n"
       "icmp_seq=0 ttl=60 time=9 ms (DUP!)\n"
       "icmp_seq=1 ttl=57 time=4 ms\n",
       {Ok(2, 57), Ok(3, 57), Ok(4, 57)}},
      {"", {}},
  };
  for (const Row& r : rows) {
    // A long input is named by its start.
    expectSamples(ParsePingReplies(r.in), r.want,
                  testing::PrintToString(r.in.substr(0, 200)));
  }
}

using PingHostTest = test::CommandEnv;

// Runs PingHost against a ping whose output and exit status come from environment variables, and
// checks both sides: the command lines it was started with and the Ping built from what it
// printed.
TEST_F(PingHostTest, RunsPingAndMeasuresItsReplies) {
  // Holds three replies (12.4, 13.1 and 12.7 ms), so the count a row asks for decides whether one
  // is missing (4), all fit (3) or one is surplus (2).
  const std::string iputils = kData + "/ping_iputils.txt";
  const std::string dup = kData + "/ping_dup.txt";
  // busybox: seq 1 answered twice, seq 2 lost.
  const std::string busybox = kData + "/ping_busybox.txt";
  const std::string interval = Fixture(
      "interval",
      "ping: cannot flood; minimal Interval allowed for user is 200ms\n");
  // Neither a reply nor the word "interval" appears here, so no second run may follow. The two
  // lines differ in their number, which shows that the last one becomes the error text.
  const std::string unreachable =
      Fixture("unreachable",
              "From 198.51.100.1 icmp_seq=1 Destination Host Unreachable\n"
              "From 198.51.100.1 icmp_seq=2 Destination Host Unreachable\n");
  // Has the word "interval" as well as a reply. The reply must win, or a working ping would be run
  // twice.
  const std::string replyAndInterval =
      Fixture("reply_interval",
              "64 bytes from 192.0.2.7: icmp_seq=1 ttl=57 time=0.9 ms\n"
              "ping: warning: interval may be too short\n");
  const std::string empty = Fixture("empty", "");
  auto call = [](const char* count, const char* interval, const char* wait,
                 const char* ip) {
    return std::string("[-n][-c][") + count + "][-i][" + interval + "][-W][" +
           wait + "][" + ip + "] LC_ALL=C";
  };

  struct Row {
    const char* name;
    int64_t count;
    // Reaches ping as whole seconds with the fraction cut off, but at least 1: 1500 ms becomes
    // "1", 2900 ms becomes "2", and both 400 ms and 0 become "1".
    milliseconds wait;
    // |outSlow| is the output for the run at the 1 s interval. Rows that set it but expect a
    // single call prove that it was not used. |exit| is text because it travels in an environment
    // variable.
    std::string out, outSlow, exit;
    // The complete list of runs in order, so an unexpected retry fails the row just as a missing
    // one does.
    std::vector<std::string> calls;
    std::vector<Sample> samples;
    // Percentage of the echoes in |samples|, not of |count|: five echoes asked for, four sent and
    // four answered is a loss of 0.
    double loss;
    std::vector<int64_t> ttls;
    std::string error;
  } rows[] = {
      // clang-format off
      {"three replies of four", 4, milliseconds(1500), iputils, "", "1",
       {call("4", "0.25", "1", "192.0.2.7")},
       {Ok(12.4, 57), Ok(13.1, 57), Ok(12.7, 58), Lost()}, 25, {57, 58}, ""},
      {"five lines with a duplicate for four", 4, milliseconds(2900), dup, "",
       "0", {call("4", "0.25", "2", "192.0.2.7")},
       {Ok(10, 60), Ok(20, 60), Ok(30, 60), Ok(40, 60)}, 0, {60}, ""},
      // ping reports four echoes sent: the fifth was never sent, so it is
      // not lost either, and the duplicate does not stand in for it.
      {"the duplicate is no fifth echo", 5, milliseconds(400), dup, "", "0",
       {call("5", "0.25", "1", "192.0.2.7")},
       {Ok(10, 60), Ok(20, 60), Ok(30, 60), Ok(40, 60)}, 0, {60}, ""},
      {"busybox: a duplicate and a lost echo", 5, milliseconds(1000), busybox,
       "", "0", {call("5", "0.25", "1", "192.0.2.7")},
       {Ok(0.132, 64), Ok(0.128, 64), Ok(0.114, 64), Ok(0.092, 64), Lost()},
       20, {64}, ""},
      {"surplus replies are dropped", 2, milliseconds(1000), iputils, "", "0",
       {call("2", "0.25", "1", "192.0.2.7")},
       {Ok(12.4, 57), Ok(13.1, 57)}, 0, {57}, ""},
      {"interval refused: second run at 1 s", 3, milliseconds(0), interval,
       iputils, "2",
       {call("3", "0.25", "1", "192.0.2.7"), call("3", "1", "1", "192.0.2.7")},
       {Ok(12.4, 57), Ok(13.1, 57), Ok(12.7, 58)}, 0, {57, 58}, ""},
      // A router refused every echo: measured, in ping's words.
      {"no reply and no interval: one run", 3, milliseconds(1000), unreachable,
       iputils, "1", {call("3", "0.25", "1", "192.0.2.7")},
       {Lost(), Lost(), Lost()}, 100, {},
       "From 198.51.100.1 icmp_seq=2 Destination Host Unreachable"},
      {"a reply line rules out the second run", 1, milliseconds(1000),
       replyAndInterval, iputils, "0", {call("1", "0.25", "1", "192.0.2.7")},
       {Ok(0.9, 57)}, 0, {57}, ""},
      {"count 0 with replies", 0, milliseconds(1000), iputils, "", "0",
       {call("0", "0.25", "1", "192.0.2.7")}, {}, 0, {}, ""},
      {"count 0 without replies", 0, milliseconds(1000), empty, "", "0",
       {call("0", "0.25", "1", "192.0.2.7")}, {}, 0, {}, ""},
      // clang-format on
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Calls() is compared with this row's runs alone, so the record of the row before has to go
    // first.
    fs::remove(dir_ / "log");
    // The last argument makes setenv overwrite; with 0 the first row's values would stay in force
    // for all the others.
    setenv("FAKE_OUT", r.out.c_str(), 1);
    setenv("FAKE_OUT_SLOW", r.outSlow.c_str(), 1);
    setenv("FAKE_EXIT", r.exit.c_str(), 1);
    Ping p = PingHost("192.0.2.7", r.count, r.wait);
    EXPECT_EQ(Calls(), r.calls);
    expectSamples(p.Samples, r.samples, r.name);
    EXPECT_EQ(p.IP, "192.0.2.7");
    // Sent follows the sample list and can be smaller than the count asked for, as in the row
    // where five are asked for and ping reports four.
    EXPECT_EQ(p.Sent, static_cast<int64_t>(r.samples.size()));
    // Holds for every row, whatever the exit status: total loss and a refused first interval are
    // still measurements.
    EXPECT_EQ(p.Outcome, Outcome::kMeasured);
    EXPECT_EQ(p.LossPct, r.loss);
    EXPECT_EQ(p.TTLs, r.ttls);
    EXPECT_EQ(p.Error, r.error);
  }
}

// The statistics line says how many echoes ping sent, in each form that
// the pings in use print; a line of another kind says nothing.
TEST(ParsePingSentTest, StatisticsLineOfEachPing) {
  struct Row {
    const char* what;
    std::string in;
    // No value and 0 are different answers. 0 means ping reported that it sent nothing; no value
    // means it made no report, and the number of echoes has to be settled some other way.
    std::optional<int64_t> want;
  } rows[] = {
      {"iputils",
       "10 packets transmitted, 9 received, 10% packet loss, "
       "time 2255ms\n",
       10},
      {"iputils with errors",
       "4 packets transmitted, 3 received, +1 errors, 25% packet loss", 4},
      {"inetutils",
       "10 packets transmitted, 9 packets received, 10% packet "
       "loss\n",
       10},
      {"busybox",
       "--- 127.0.0.1 ping statistics ---\n"
       "10 packets transmitted, 9 packets received, 10% packet "
       "loss\n",
       10},
      {"stopped before the first echo", "0 packets transmitted, 0 received\n",
       0},
      {"a reply line only",
       "64 bytes from 127.0.0.1: seq=0 ttl=64 time=0.056 ms\n", std::nullopt},
      {"the heading only", "--- 192.0.2.7 ping statistics ---\n", std::nullopt},
      {"nothing", "", std::nullopt},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(parsePingSent(r.in), r.want) << r.what;
  }
}

// How the command ended decides what the measurement records. Only echoes
// ping reports sent can be lost; a command that never ran its course
// measured nothing, and says why as a code.
TEST(PingEndingTest, WhatEachEndingRecords) {
  // Two replies and no statistics. How many echoes count as sent is left to the rest of the row:
  // the statistics line if there is one, otherwise the way the command ended.
  const std::string twoOfFour =
      "64 bytes from 192.0.2.7: icmp_seq=1 ttl=57 time=10 ms\n"
      "64 bytes from 192.0.2.7: icmp_seq=2 ttl=57 time=20 ms\n";
  const auto stats = [](int sent, int received) {
    return "--- 192.0.2.7 ping statistics ---\n" + std::to_string(sent) +
           " packets transmitted, " + std::to_string(received) + " received\n";
  };
  // A command that ended by itself. As with a real run, status 0 carries no Failure, and any other
  // status appears both in the Failure and in ExitStatus.
  const auto exited = [](std::string out, int status) {
    CommandResult r{std::move(out), std::nullopt, CommandState::kExited};
    if (status != 0) r.Failure = Error{ErrorOp::kExitStatus, "", 0, status};
    r.ExitStatus = status;
    return r;
  };
  // Death by a signal also has the state kExited. What tells it from an ordinary end is the
  // kSignal failure, the signal number and an ExitStatus of -1.
  const auto signalled = [](std::string out, int sig) {
    CommandResult r{std::move(out), Error{ErrorOp::kSignal, "", 0, sig},
                    CommandState::kExited};
    r.ExitStatus = -1;
    r.Signal = sig;
    return r;
  };
  // For the endings where the state alone decides: no output is handed over, so there is nothing
  // to parse and both sent and received must be 0.
  const auto ended = [](CommandState state, Error error) {
    return CommandResult{"", std::move(error), state};
  };
  // One ending and what the Ping must record of it. Every row asks for 10 echoes, so a |sent| of
  // 10 without statistics means that the count asked for was taken over.
  struct Row {
    const char* what;
    CommandResult result;
    Outcome outcome;
    // Without a statistics line, a ping that exited by itself is held to have sent all 10, while
    // one killed by a signal is credited only with the 2 that were answered. With statistics the
    // reported number counts: 4 sent and 2 received leaves 2 lost, not 8.
    int64_t sent, received;
    // Empty where replies or statistics speak for themselves. Otherwise it is ping's own line
    // without its line feed, or the text made from the Error: signal 9 becomes "signal: killed"
    // and EACCES becomes "permission denied".
    std::string error;
  } rows[] = {
      // clang-format off
      {"ran its course", exited(twoOfFour + stats(10, 2), 1),
       Outcome::kMeasured, 10, 2, ""},
      {"ran its course without a statistics line", exited(twoOfFour, 1),
       Outcome::kMeasured, 10, 2, ""},
      {"stopped from outside after four echoes",
       exited(twoOfFour + stats(4, 2), 1), Outcome::kMeasured, 4, 2, ""},
      {"stopped from outside, every echo sent answered",
       exited(twoOfFour + stats(2, 2), 0), Outcome::kMeasured, 2, 2, ""},
      {"killed from outside without statistics", signalled(twoOfFour, 9),
       Outcome::kMeasured, 2, 2, ""},
      {"killed from outside before any reply", signalled("", 9),
       Outcome::kToolFailed, 0, 0, "signal: killed"},
      {"stopped before it sent anything", exited(stats(0, 0), 1),
       Outcome::kToolFailed, 0, 0,
       "0 packets transmitted, 0 received"},
      {"the network refused it",
       exited("ping: sendmsg: No route to host\n", 2), Outcome::kMeasured,
       10, 0, "ping: sendmsg: No route to host"},
      // This machine itself has no route: nothing was sent, nothing lost.
      {"no route from this machine",
       exited("ping: connect: Network is unreachable\n", 2),
       Outcome::kNoRoute, 0, 0, "ping: connect: Network is unreachable"},
      {"no route from this machine (busybox)",
       exited("PING 192.0.2.7 (192.0.2.7): 56 data bytes\n"
              "ping: sendto: Network is unreachable\n", 1),
       Outcome::kNoRoute, 0, 0, "ping: sendto: Network is unreachable"},
      // A router's answer is the network's: those echoes were sent.
      {"a router says the network is unreachable",
       exited("From 198.51.100.1 icmp_seq=1 Destination Net Unreachable\n" +
              stats(10, 0), 1),
       Outcome::kMeasured, 10, 0, ""},
      {"failed on its own", exited("ping: unknown host 192.0.2.7\n", 2),
       Outcome::kToolFailed, 0, 0, "ping: unknown host 192.0.2.7"},
      {"cut by the program", ended(CommandState::kInterrupted, {ErrorOp::kInterrupted}),
       Outcome::kCut, 0, 0, ""},
      {"timed out", ended(CommandState::kTimedOut, {ErrorOp::kTimedOut}),
       Outcome::kTimedOut, 0, 0, ""},
      {"not installed",
       ended(CommandState::kNotFound, {ErrorOp::kNotFound, "ping"}),
       Outcome::kToolMissing, 0, 0,
       "exec: \"ping\": executable file not found in $PATH"},
      {"not started",
       ended(CommandState::kNotStarted,
             {ErrorOp::kStart, "/usr/bin/ping", EACCES}),
       Outcome::kNotStarted, 0, 0,
       "fork/exec /usr/bin/ping: permission denied"},
      // clang-format on
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Ignores its arguments and gives the same result on every call. It refers to the loop's |r|,
    // so it may not outlive this round.
    CommandRunner answer =
        [&](const std::string&, const std::vector<std::string>&,
            std::chrono::nanoseconds, const OutputCheck&) { return r.result; };
    const Ping p = PingHostWith(answer, "192.0.2.7", 10, seconds(1));
    EXPECT_EQ(p.IP, "192.0.2.7");
    EXPECT_EQ(p.Outcome, r.outcome);
    EXPECT_EQ(p.Sent, r.sent);
    EXPECT_EQ(p.Received, r.received);
    // The sample list must agree with |sent| in every ending, so that an ending with nothing sent
    // leaves no padded entries to be read as lost echoes.
    EXPECT_EQ(static_cast<int64_t>(p.Samples.size()), r.sent);
    EXPECT_EQ(p.Error, r.error);
  }
}

// An uninstalled tool must show up as kToolMissing with a text naming it, for ping and traceroute
// alike, and never as an address that lost all its echoes.
TEST_F(PingHostTest, MissingCommandsAreNotMeasured) {
  fs::create_directories(dir_ / "empty");
  // PATH is replaced, not extended, so a ping or traceroute installed on this machine cannot be
  // found.
  setenv("PATH", (dir_ / "empty").c_str(), 1);
  Ping p = PingHost("192.0.2.7", 4, seconds(1));
  EXPECT_EQ(p.Outcome, Outcome::kToolMissing);
  EXPECT_FALSE(p.Measured());
  EXPECT_EQ(p.Error, "exec: \"ping\": executable file not found in $PATH");
  TraceResult t = TracePath("192.0.2.9", 24, seconds(1));
  EXPECT_EQ(t.Outcome, Outcome::kToolMissing);
  EXPECT_EQ(t.Detail,
            "exec: \"traceroute\": executable file not found in $PATH");
}

// The only slow test here: a ping that hangs costs its probe the whole
// deadline of count x 0.4 s + 15 s (15.4 s for one echo), then it is killed
// and reaped. It measured nothing, so nothing counts as lost.
TEST_F(PingHostTest, HangingPingIsKilledAtItsDeadlineAndNotMeasured) {
  // The hanging ping's directory goes in front, because the first match in PATH is the one
  // started. The rest of the path stays usable.
  setenv("PATH", (kData + "/hang:" + originalPath_).c_str(), 1);
  // The steady clock, so that setting the system time during the wait cannot distort the measured
  // duration.
  auto start = steady_clock::now();
  Ping p = PingHost("192.0.2.7", 1, seconds(1));
  auto took = steady_clock::now() - start;
  // The lower bound shows that the ping was given its whole deadline: 1 x 0.4 s + 15 s = 15.4 s.
  // The upper bound leaves almost 10 s for a busy machine.
  EXPECT_GE(took, milliseconds(15400));
  EXPECT_LT(took, seconds(25)) << "not killed at the deadline";
  EXPECT_EQ(p.Outcome, Outcome::kTimedOut);
  EXPECT_FALSE(p.Measured());
  EXPECT_EQ(p.Received, 0);
  EXPECT_EQ(p.LossPct, 0);

  // One run only (nothing said "interval"), and that process is gone.
  std::vector<std::string> pids = Calls();
  // Must be fatal, since pids[0] is read below. In this test each logged entry is the process
  // number of a ping.
  ASSERT_EQ(pids.size(), 1u);
  bool gone = false;
  // Polls for about 5 s at most (500 x 10 ms). The reaping may finish only after PingHost has
  // returned, and a killed process keeps its /proc entry until it is reaped, so a single look
  // could come too early.
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = !fs::exists("/proc/" + pids[0]);
    if (!gone) std::this_thread::sleep_for(milliseconds(10));
  }
  EXPECT_TRUE(gone) << "ping " << pids[0] << " is still there";
  // Looks beyond the logged process number: no other child may be left over either.
  EXPECT_EQ(OurChildren(), std::vector<std::string>{});
}

// A ping that an interrupt cuts short (or keeps from starting) is not
// measured: its echoes were never waited for, so none counts as lost.
TEST_F(PingHostTest, AnInterruptedPingIsNotMeasured) {
  // The interrupt is requested before PingHost is called, so it is already pending when the ping
  // would start. That is why the expected list of calls further down is empty.
  ArmInterrupts();
  RequestInterrupt();
  Ping p = PingHost("192.0.2.7", 4, seconds(1));
  EXPECT_EQ(p.IP, "192.0.2.7");
  EXPECT_FALSE(p.Measured());
  EXPECT_EQ(p.Received, 0);
  EXPECT_EQ(p.LossPct, 0);
  EXPECT_EQ(p.Outcome, Outcome::kCut);
  EXPECT_EQ(Calls(), std::vector<std::string>{}) << "ping started";
  ArmInterrupts();
  DisarmInterrupts();
}

// --- deadlines, through a recording runner -----------------------------------

TEST(ProbeDeadlineTest, DeadlinesFollowCountsHopsAndWait) {
  // The deadlines handed to the runner in the current row, one per run. The runner also tells the
  // first run from a retry by the length of this list.
  std::vector<std::chrono::nanoseconds> seen;
  std::string firstOutput;
  // Records the deadline and starts nothing. Only the first run of a row gets |firstOutput|; a
  // retry gets empty output, so a row that provokes one ends after two runs.
  CommandRunner record =
      [&](const std::string&, const std::vector<std::string>&,
          std::chrono::nanoseconds deadline, const OutputCheck&) {
        seen.push_back(deadline);
        return CommandResult{seen.size() == 1 ? firstOutput : "",
                             Error{ErrorOp::kExitStatus, "", 0, 1}};
      };
  using ms = milliseconds;
  struct Row {
    const char* name;
    bool trace;
    int64_t n;
    ms wait;
    std::string output;
    // A ping gets n x 0.4 s + 15 s: 4 echoes make 16.6 s. The retry gets n x 1 s + 20 s: 3 echoes
    // make 23 s. A trace gets hops x 2 x whole seconds of wait + 30 s: 30 hops at 3.9 s make 30 x
    // 2 x 3 + 30 = 210 s. The wait of 9000000000000 ms still fits in 64-bit nanoseconds; only its
    // product with the hops goes beyond them.
    std::vector<std::chrono::nanoseconds> want;
  } rows[] = {
      // clang-format off
      {"ping 4", false, 4, ms(1500), "", {ms(16600)}},
      {"ping 20", false, 20, ms(1500), "", {ms(23000)}},
      {"ping 0", false, 0, ms(1500), "", {ms(15000)}},
      {"ping 3 with the interval retry", false, 3, ms(1500),
       "ping: bad timing interval", {ms(16200), ms(23000)}},
      {"trace 24 hops, 1.5 s", true, 24, ms(1500), "", {ms(78000)}},
      {"trace 30 hops, 3.9 s", true, 30, ms(3900), "", {ms(210000)}},
      {"trace 5 hops, 0.2 s", true, 5, ms(200), "", {ms(40000)}},
      // Beyond what the clock can count the deadline is held at 100 years
      // (3153600000 s) instead of wrapping round to the past.
      {"trace with a wait of 285 years", true, 24, ms(9000000000000), "",
       {seconds(3153600000)}},
      {"trace with the most hops a number holds", true,
       std::numeric_limits<int64_t>::max(), ms(1000), "",
       {seconds(3153600000)}},
      // clang-format on
  };
  for (const Row& r : rows) {
    // Has to happen in each round: with entries left over, the next row's first run would be taken
    // for a retry and would not get its output.
    seen.clear();
    firstOutput = r.output;
    if (r.trace) {
      TracePathWith(record, "192.0.2.9", r.n, r.wait);
    } else {
      PingHostWith(record, "192.0.2.7", r.n, r.wait);
    }
    // Compares the whole list, so the number of runs is checked along with their deadlines.
    EXPECT_EQ(seen, r.want) << r.name;
  }
}

// The check before a run: one echo to the loopback with the probes' own
// options, through a runner that answers from the table.
TEST(CheckPingTest, TellsAMissingOrBrokenPingFromAWorkingOne) {
  const std::string reply =
      "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n"
      "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.04 ms\n";
  const std::string interval =
      "ping: cannot flood; minimal interval allowed for user is 200ms\n";
  struct Row {
    const char* name;
    std::vector<CommandResult> answers;  // one per run, in order
    // How many runs are expected. Only the refused interval leads to a second one; the other
    // failures are reported after the first.
    size_t runs;
    // The same system words can mean two things. "Operation not permitted" on opening the socket
    // is kNotPermitted, a matter of the user's rights; on sendto or sendmsg it is kFailed.
    std::optional<PingFault> fault;  // none: ping works
    // Chosen in steps: the line of ping's own that holds the system's reason, else all of ping's
    // own lines joined by " / ", else the last line that is not blank. Spaces and a carriage
    // return around the line are trimmed.
    std::string detail;
  } rows[] = {
      // clang-format off
      {"a reply", {{reply, std::nullopt}}, 1, std::nullopt, ""},
      {"busybox's reply",
       {{"PING 127.0.0.1 (127.0.0.1): 56 data bytes\n"
         "64 bytes from 127.0.0.1: seq=0 ttl=64 time=0.112 ms\n",
         std::nullopt}},
       1, std::nullopt, ""},
      {"a reply at the second interval",
       {{interval, Error{ErrorOp::kExitStatus, "", 0, 2}}, {reply, std::nullopt}}, 2,
       std::nullopt, ""},
      {"not installed",
       {{"", Error{ErrorOp::kNotFound, "ping"},
         CommandState::kNotFound}},
       1, PingFault::kMissing,
       "exec: \"ping\": executable file not found in $PATH"},
      {"not runnable",
       {{"", Error{ErrorOp::kStart, "/usr/bin/ping", EACCES},
         CommandState::kNotStarted}},
       1, PingFault::kNotStarted,
       "fork/exec /usr/bin/ping: permission denied"},
      {"not permitted",
       {{"ping: socket: Operation not permitted\n", Error{ErrorOp::kExitStatus, "", 0, 2}}},
       1, PingFault::kNotPermitted, "ping: socket: Operation not permitted"},
      // iputils refused a raw socket: the line with the system's words
      // tells why, not the first one.
      {"refused by the kernel, iputils",
       {{"ping: socktype: SOCK_RAW\n"
         "ping: socket: Operation not permitted\n"
         "ping: => missing cap_net_raw+p capability or setuid?\n",
         Error{ErrorOp::kExitStatus, "", 0, 2}}},
       1, PingFault::kNotPermitted, "ping: socket: Operation not permitted"},
      {"refused, busybox",
       {{"ping: permission denied (are you root?)\n",
         Error{ErrorOp::kExitStatus, "", 0, 1}}},
       1, PingFault::kNotPermitted, "ping: permission denied (are you root?)"},
      // Without the system's words every line of ping's own is kept.
      {"own lines without a reason",
       {{"ping: socktype: SOCK_DGRAM\nping: bad configuration\n",
         Error{ErrorOp::kExitStatus, "", 0, 2}}},
       1, PingFault::kFailed,
       "ping: socktype: SOCK_DGRAM / ping: bad configuration"},
      {"not permitted, busybox",
       {{"PING 127.0.0.1 (127.0.0.1): 56 data bytes\n"
         "ping: permission denied (are you root?)\n",
         Error{ErrorOp::kExitStatus, "", 0, 1}}},
       1, PingFault::kNotPermitted, "ping: permission denied (are you root?)"},
      {"not permitted, inetutils",
       {{"ping: Lacking privilege for icmp socket.\n", Error{ErrorOp::kExitStatus, "", 0, 1}}},
       1, PingFault::kNotPermitted, "ping: Lacking privilege for icmp socket."},
      {"a send that a firewall refuses, busybox",
       {{"PING 127.0.0.1 (127.0.0.1): 56 data bytes\n"
         "ping: sendto: Operation not permitted\n",
         Error{ErrorOp::kExitStatus, "", 0, 1}}},
       1, PingFault::kFailed, "ping: sendto: Operation not permitted"},
      // A firewall's refusal to send is no matter of the user's rights.
      {"its own line among others",
       {{"PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n"
         "  ping: sendmsg: Operation not permitted \r\n"
         "--- 127.0.0.1 ping statistics ---\n",
         Error{ErrorOp::kExitStatus, "", 0, 1}}},
       1, PingFault::kFailed, "ping: sendmsg: Operation not permitted"},
      {"no reply and no complaint: the last line",
       {{"PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n\n"
         "1 packets transmitted, 0 received, 100% packet loss, time 0ms\n\n",
         Error{ErrorOp::kExitStatus, "", 0, 1}}},
       1, PingFault::kFailed,
       "1 packets transmitted, 0 received, 100% packet loss, time 0ms"},
      {"hanging", {{"", Error{ErrorOp::kTimedOut}, CommandState::kTimedOut}}, 1,
       PingFault::kTimedOut, "timed out"},
      // clang-format on
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::vector<std::string>> calls;
    CommandRunner answer = [&](const std::string& name,
                               const std::vector<std::string>& args,
                               std::chrono::nanoseconds, const OutputCheck&) {
      std::vector<std::string> call{name};
      call.insert(call.end(), args.begin(), args.end());
      calls.push_back(call);
      // at() throws if there are more runs than the row has answers, where [] would read past the
      // end of the vector.
      return r.answers.at(calls.size() - 1);
    };
    // 1500 ms must reach ping as "-W 1", the same cutting to whole seconds that the probes use.
    const std::optional<PingProblem> got =
        CheckPingWith(answer, milliseconds(1500));
    // Fatal, because calls[0] is read next and does not exist if nothing was run.
    ASSERT_EQ(calls.size(), r.runs);
    EXPECT_EQ(calls[0],
              (std::vector<std::string>{"ping", "-n", "-c", "1", "-i", "0.25",
                                        "-W", "1", "127.0.0.1"}));
    // Fatal, because |r.fault| is dereferenced below whenever |got| holds a value; the two must
    // agree on that first.
    ASSERT_EQ(got.has_value(), r.fault.has_value());
    if (got) {
      EXPECT_EQ(got->Fault, *r.fault);
      EXPECT_EQ(got->Detail, r.detail);
    }
  }
}

TEST(CollectionMethodTest, NamesTheSystemCommands) {
  // Sets the language first, since the expected text is the English wording.
  SetLang("en");
  EXPECT_EQ(Tell(CollectionMethod()), "system ping/traceroute (linux)");
}

// A run's method says what measured its figures: ping, TCP handshakes on
// their ports, or both.
TEST(CollectionMethodTest, SaysWhatMeasuredTheFigures) {
  SetLang("en");
  // Builds a result with 10 pings or none. Port 0 leaves Tcp empty; any other port adds a series
  // that sent |handshakes|. Tcp has to be filled before its Series can be reached.
  const auto result = [](bool pinged, int64_t port, int64_t handshakes) {
    Result r;
    r.Ping.Sent = pinged ? 10 : 0;
    if (port > 0) r.Tcp = Handshakes{port, {}};
    if (port > 0) r.Tcp->Series.Sent = handshakes;
    return r;
  };
  const struct {
    const char* name;
    // One entry per target. A port used by several targets is named once: 443, 8443 and 443 give
    // "443/8443". A series with Sent 0 measured nothing, so its port is not named at all.
    std::vector<Result> results;
    const char* want;
  } rows[] = {
      {"pings only",
       {result(true, 0, 0), result(true, 0, 0)},
       "system ping/traceroute (linux)"},
      {"handshakes where one address's pings saw nothing",
       {result(true, 0, 0), result(true, 443, 10)},
       "system ping/traceroute, and TCP handshakes on port 443 where the "
       "pings saw nothing (linux)"},
      {"handshakes alone, on two ports",
       {result(false, 443, 5), result(false, 8443, 10), result(false, 443, 10)},
       "TCP handshakes on port 443/8443 (linux)"},
      {"handshakes that sent nothing measured nothing",
       {result(true, 0, 0), result(false, 443, 0)},
       "system ping/traceroute (linux)"},
  };
  for (const auto& r : rows) {
    Report report;
    report.Targets = r.results;
    EXPECT_EQ(Tell(MethodOf(report)), r.want) << r.name;
  }
}

// The deviation divides by n. For 2, 4, 4, 4, 5, 5, 7, 9 the mean is 5 and the squared distances
// add up to 32; 32 / 8 = 4 gives 2, where a divisor of 7 would give about 2.14.
TEST(StatsTest, MinMeanMaxAndPopulationDeviation) {
  struct Row {
    std::vector<double> values;
    // Written in the order Min, Mean, Max, Dev. An empty list must give four zeros, not a division
    // by zero.
    Stats want;
  } rows[] = {
      {{}, {0, 0, 0, 0}},
      {{7.5}, {7.5, 7.5, 7.5, 0}},
      {{30, 10, 20}, {10, 20, 30, 8.16496580927726}},  // sqrt(200/3)
      {{2, 4, 4, 4, 5, 5, 7, 9}, {2, 5, 9, 2}},        // divisor n, not n-1
  };
  for (const Row& r : rows) {
    Stats got = stats(r.values);
    SCOPED_TRACE(testing::PrintToString(r.values));
    EXPECT_DOUBLE_EQ(got.Min, r.want.Min);
    EXPECT_DOUBLE_EQ(got.Mean, r.want.Mean);
    EXPECT_DOUBLE_EQ(got.Max, r.want.Max);
    // A fixed tolerance leaves room for the rounding in the square root and for the expected value
    // being written with 14 decimals.
    EXPECT_NEAR(got.Dev, r.want.Dev, 1e-12);
  }
}

// Checks the figures that BuildPing derives from a finished sample list. Lost echoes count towards
// Sent and the loss, but not towards the times or the TTLs.
TEST(BuildPingTest, StatisticsOfTheSampleList) {
  struct Row {
    const char* name;
    std::vector<Sample> samples;
    int64_t received;
    // Loss is rounded to one decimal and times to two: 1 lost of 3 is 33.3, and 12.345 ms becomes
    // 12.35. Jitter is the population deviation of the answered times: 10, 20 and 30 give sqrt(200
    // / 3), shown as 8.16.
    double loss, min, avg, max, jitter;
    // The distinct TTLs in ascending order. A TTL of 0 stands for none and is left out, though the
    // reply's time still counts.
    std::vector<int64_t> ttls;
    // True as soon as more than one distinct TTL was seen, however often each occurred.
    bool unstable;
  } rows[] = {
      // clang-format off
      {"mixed",
       {Ok(10, 55), Ok(20, 55), Lost(), Ok(30, 54)},
       3, 25, 10, 20, 30, 8.16, {54, 55}, true},
      {"empty", {}, 0, 0, 0, 0, 0, 0, {}, false},
      {"all lost",
       {Lost(), Lost(), Lost(), Lost(), Lost()},
       0, 100, 0, 0, 0, 0, {}, false},
      {"one reply",
       {Ok(12.345, 60)}, 1, 0, 12.35, 12.35, 12.35, 0, {60}, false},
      {"2 of 3", {Ok(1, 9), Ok(1, 9), Lost()}, 2, 33.3, 1, 1, 1, 0, {9}, false},
      {"1 of 3", {Lost(), Ok(1, 9), Lost()}, 1, 66.7, 1, 1, 1, 0, {9}, false},
      {"6 of 7",
       {Ok(1, 9), Ok(1, 9), Ok(1, 9), Lost(), Ok(1, 9), Ok(1, 9), Ok(1, 9)},
       6, 14.3, 1, 1, 1, 0, {9}, false},
      {"5 of 6",
       {Ok(1, 9), Ok(1, 9), Ok(1, 9), Ok(1, 9), Ok(1, 9), Lost()},
       5, 16.7, 1, 1, 1, 0, {9}, false},
      {"ttl 0 counts for timing only",
       {Ok(4, 0), Ok(8, 0)}, 2, 0, 4, 6, 8, 2, {}, false},
      {"ttls ascending whatever the order",
       {Ok(1, 58), Ok(3, 57), Ok(2, 58)},
       3, 0, 1, 2, 3, 0.82, {57, 58}, true},
      {"one ttl is stable",
       {Ok(5, 61), Ok(5, 61)}, 2, 0, 5, 5, 5, 0, {61}, false},
      // clang-format on
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Ping p = BuildPing("192.0.2.1", r.samples);
    EXPECT_EQ(p.IP, "192.0.2.1");
    EXPECT_EQ(p.Sent, static_cast<int64_t>(r.samples.size()));
    EXPECT_EQ(p.Received, r.received);
    // An exact comparison here and for the times below, so an unrounded 33.333... would fail the
    // row.
    EXPECT_EQ(p.LossPct, r.loss);
    EXPECT_EQ(p.MinMs, r.min);
    EXPECT_EQ(p.AvgMs, r.avg);
    EXPECT_EQ(p.MaxMs, r.max);
    EXPECT_EQ(p.JitterMs, r.jitter);
    EXPECT_EQ(p.TTLs, r.ttls);
    EXPECT_EQ(p.TTLUnstable, r.unstable);
    // Stays empty even when every echo is lost: BuildPing sees only samples and has no command
    // output to take a reason from.
    EXPECT_EQ(p.Error, "");
    ASSERT_EQ(p.Samples.size(), r.samples.size());
    // The samples must come through in order and unrounded: the reply of 12.345 ms keeps that
    // value although the average shows 12.35.
    for (size_t i = 0; i < r.samples.size(); ++i) {
      EXPECT_EQ(p.Samples[i].RTT, r.samples[i].RTT) << "sample " << i;
      EXPECT_EQ(p.Samples[i].TTL, r.samples[i].TTL) << "sample " << i;
      EXPECT_EQ(p.Samples[i].OK, r.samples[i].OK) << "sample " << i;
    }
  }
}

}  // namespace
}  // namespace diag
