#include "diag/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diag/i18n.h"
#include "diag/test.h"

namespace diag {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(ParseTraceHopsTest, OneEntryPerHopLine) {
  using V = std::vector<std::string>;
  struct Row {
    std::string in;
    V want;
  } rows[] = {
      {"traceroute to 192.0.2.9 (192.0.2.9), 24 hops max, 60 byte packets\n"
       " 1  192.168.1.1  0.512 ms  0.430 ms\n"
       " 2  * *\n"
       " 3  10.0.0.1  5.1 ms 10.0.0.2  5.3 ms\n",
       {"192.168.1.1", "", "10.0.0.1"}},
      {" 4  300.1.2.3  1.0 ms 10.1.1.1  1.1 ms", {"10.1.1.1"}},
      {" 5  256.256.256.256  1.0 ms", {""}},
      {"10  192.0.2.9  20.1 ms !H  20.0 ms !H", {"192.0.2.9"}},
      {"1\t10.0.0.1\t0.3 ms", {"10.0.0.1"}},
      {" 1  192.168.1.1  0.5 ms\r\n 2  10.0.0.1  1.0 ms\r\n",
       {"192.168.1.1", "10.0.0.1"}},
      {" 6  1.2.3.4.5  1 ms", {"1.2.3.4"}},
      {" 7  x10.0.0.1  1 ms", {""}},  // no word boundary before the 1
      {" 8 ", {""}},
      {"12", {}},
      {"traceroute to 10.0.0.1 (10.0.0.1), 30 hops max", {}},
      {"", {}},
      {"\n\n", {}},
  };
  for (const Row& r : rows) {
    // PrintToString escapes tabs and line ends, so a failing row can be told from its neighbours.
    EXPECT_EQ(ParseTraceHops(r.in), r.want) << testing::PrintToString(r.in);
  }
}

using TracePathTest = test::CommandEnv;

TEST_F(TracePathTest, RunsTracerouteAndReadsItsHops) {
  const std::string debian = kData + "/traceroute_debian.txt";
  const std::string busybox = kData + "/traceroute_busybox.txt";
  const std::string blank = Fixture("blank", " \n\t\n");
  const std::string empty = Fixture("empty", "");
  const std::string noHops =
      Fixture("nohops",
              "192.0.2.9: Name or service not known\n"
              "Cannot handle \"host\" cmdline arg `192.0.2.9' on position 1 "
              "(argc 8)\n");
  const std::string noRoute = Fixture(
      "noroute",
      "traceroute to 192.0.2.9 (192.0.2.9), 24 hops max, 60 byte packets\n"
      "connect: Network is unreachable\n");
  const std::string noRouteBusybox = Fixture(
      "noroute-busybox",
      "traceroute: can't connect to remote host (192.0.2.9): Network is "
      "unreachable\n");
  const std::vector<std::string> debianHops{"192.168.1.1", "", "10.0.0.1"};
  struct Row {
    const char* name;
    const char* lang;
    int64_t maxHops;
    milliseconds wait;
    std::string out, exit;
    std::string call;
    std::vector<std::string> hops;
    Outcome outcome;
    std::string detail;
  } rows[] = {
      // clang-format off
      {"hops", "en", 24, milliseconds(1500), debian, "0",
       "[-n][-q][2][-w][1][-m][24][192.0.2.9]", debianHops,
       Outcome::kMeasured, ""},
      {"busybox's hops, hop 3 silent", "en", 24, milliseconds(1000), busybox,
       "0", "[-n][-q][2][-w][1][-m][24][192.0.2.9]",
       {"10.200.1.1", "10.200.2.2", "", "10.200.4.2", "203.0.113.10"},
       Outcome::kMeasured, ""},
      {"hops despite a failed exit", "en", 1, milliseconds(400), debian, "1",
       "[-n][-q][2][-w][1][-m][1][192.0.2.9]", debianHops,
       Outcome::kMeasured, ""},
      {"blank output and an error", "en", 30, milliseconds(3900), blank, "1",
       "[-n][-q][2][-w][3][-m][30][192.0.2.9]", {}, Outcome::kToolFailed,
       "exit status 1"},
      {"empty output, no error", "en", 30, milliseconds(1000), empty, "0",
       "[-n][-q][2][-w][1][-m][30][192.0.2.9]", {}, Outcome::kToolFailed, ""},
      {"blank output, no error", "en", 30, milliseconds(1000), blank, "0",
       "[-n][-q][2][-w][1][-m][30][192.0.2.9]", {}, Outcome::kToolFailed, ""},
      {"text without hop lines and an error", "en", 30, milliseconds(1000),
       noHops, "2", "[-n][-q][2][-w][1][-m][30][192.0.2.9]", {},
       Outcome::kNoHops, ""},
      // This machine has no route: traceroute says so in the system's words.
      {"no route from this machine", "en", 24, milliseconds(1000), noRoute,
       "1", "[-n][-q][2][-w][1][-m][24][192.0.2.9]", {}, Outcome::kNoRoute,
       "connect: Network is unreachable"},
      {"no route from this machine (busybox)", "en", 24, milliseconds(1000),
       noRouteBusybox, "1", "[-n][-q][2][-w][1][-m][24][192.0.2.9]", {},
       Outcome::kNoRoute,
       "traceroute: can't connect to remote host (192.0.2.9): Network is "
       "unreachable"},
      // clang-format on
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetLang(r.lang);
    fs::remove(dir_ / "log");
    setenv("FAKE_OUT", r.out.c_str(), 1);
    setenv("FAKE_EXIT", r.exit.c_str(), 1);
    TraceResult t = TracePath("192.0.2.9", r.maxHops, r.wait);
    EXPECT_EQ(Calls(), std::vector<std::string>{r.call});
    EXPECT_EQ(t.Outcome, r.outcome);
    EXPECT_EQ(t.Detail, r.detail);
    EXPECT_EQ(t.Hops, r.hops);
  }
}

// A trace goes silent once its last five whole hop lines hold no address
// and, where the target's distance is known, the last of them lies past
// it: what lies past them would only cost seconds per path.
TEST(TraceWentSilentTest, Table) {
  const auto lines = [](std::vector<const char*> hops) {
    std::string out = "traceroute to 192.0.2.9, 30 hops max\n";
    int n = 0;
    for (const char* h : hops)
      out += " " + std::to_string(++n) + "  " + h + "\n";
    return out;
  };
  const char* const a = "10.0.0.1 1 ms";
  const char* const s = "* *";
  const struct {
    const char* name;
    std::string output;
    int64_t bound;
    bool silent;
  } rows[] = {
      {"nothing yet", "", 0, false},
      {"answering", lines({a, "10.0.0.2 2 ms"}), 0, false},
      {"four silent", lines({a, s, s, s, s}), 0, false},
      {"five silent after an answer", lines({a, s, s, s, s, s}), 0, true},
      {"five silent from the start", lines({s, s, s, s, s}), 0, true},
      {"an answer among them", lines({s, s, "* 10.0.0.3 3 ms", s, s}), 0,
       false},
      // The fifth line is still arriving: it may yet hold an address.
      {"the last line unfinished", lines({a, s, s, s, s}) + " 6  * ", 0, false},
      // The target answered ping from hop 11 (bound 14): a silent stretch
      // before it is no end.
      {"five silent, the target still ahead", lines({a, s, s, s, s, s}), 14,
       false},
      {"eleven silent, the last one at the bound",
       lines({a, a, a, s, s, s, s, s, s, s, s, s, s, s}), 14, false},
      {"silent past the bound",
       lines({a, a, a, s, s, s, s, s, s, s, s, s, s, s, s}), 14, true},
      {"five silent ending just past the bound",
       lines({a, a, a, a, s, s, s, s, s}), 8, true},
      {"five silent ending at the bound", lines({a, a, a, s, s, s, s, s}), 8,
       false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(TraceWentSilent(r.output, r.bound), r.silent) << r.name;
  }
}

// A runner that hands traceroute's output over line by line, as the
// system's does, and stops it once the tracer says it has enough.
CommandRunner streaming(const std::string& output, int* calls = nullptr) {
  return [output, calls](const std::string&, const std::vector<std::string>&,
                         std::chrono::nanoseconds, const OutputCheck& enough) {
    if (calls) ++*calls;
    for (size_t lf = output.find('\n'); lf != std::string::npos;
         lf = output.find('\n', lf + 1)) {
      const std::string sofar = output.substr(0, lf + 1);
      if (enough && enough(sofar)) {
        return CommandResult{sofar, std::nullopt, CommandState::kStopped};
      }
    }
    return CommandResult{output, std::nullopt, CommandState::kExited};
  };
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Two traces of the shape the Internet draws: a cloud backbone whose
// routers send no time-exceeded for five hops (the target 19 hops away)
// and one silent for eleven (25 hops away). The target's own pings came
// back with TTL 46 (64 - 18) and 104 (128 - 24): knowing that, the trace
// goes on through the silence and keeps every hop to the target; without
// it, the trace gives up after the fifth silent hop.
TEST(TraceProbeTest, ASilentStretchBeforeAKnownTargetIsNoEnd) {
  const std::string data = HOPWISE_SOURCE_DIR "/src/diag/testdata/probe";
  const std::string b19 = readFile(data + "/traceroute_backbone_19.txt");
  const std::string b25 = readFile(data + "/traceroute_backbone_25.txt");
  ASSERT_FALSE(b19.empty());
  ASSERT_FALSE(b25.empty());
  Ping ttl46, ttl104;
  ttl46.TTLs = {46};
  ttl104.TTLs = {104};
  const struct {
    const char* name;
    std::string output;
    int64_t bound;
    size_t hops, silent;
    std::string last;
  } rows[] = {
      {"19 hops, five silent, distance known", b19, TraceBoundOf(ttl46, 30), 19,
       5, "203.0.113.50"},
      {"19 hops, five silent, distance unknown", b19, 0, 10, 5, ""},
      {"25 hops, eleven silent, distance known", b25, TraceBoundOf(ttl104, 30),
       25, 11, "203.0.113.80"},
      {"25 hops, eleven silent, distance unknown", b25, 0, 8, 5, ""},
      // A target that answered from 8 hops away lies before the silence:
      // past its hop and the margin, the silence ends the trace.
      {"25 hops, the silence past a nearer target's bound", b25, 12, 13, 10,
       ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    int calls = 0;
    const TraceResult t =
        TracePathWith(streaming(r.output, &calls), "203.0.113.50", 30,
                      seconds(1), 0, r.bound);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(t.Outcome, Outcome::kMeasured);
    ASSERT_EQ(t.Hops.size(), r.hops);
    EXPECT_EQ(t.Hops.back(), r.last);
    EXPECT_EQ(static_cast<size_t>(
                  std::count(t.Hops.begin(), t.Hops.end(), std::string())),
              r.silent);
  }
}

// TCP SYN probes go to the port asked for; the usual probes take no port.
// A trace the runner stopped early keeps the hops it had, up to where it
// went silent, and a hop that answered in the same read.
TEST(TraceProbeTest, ProbesPortAndAnEarlyStop) {
  std::vector<std::vector<std::string>> calls;
  bool checked = false;
  CommandRunner answer =
      [&](const std::string& name, const std::vector<std::string>& args,
          std::chrono::nanoseconds, const OutputCheck& enough) {
        std::vector<std::string> call{name};
        call.insert(call.end(), args.begin(), args.end());
        calls.push_back(call);
        const std::string silent =
            " 1  10.0.0.1  1 ms\n 2  * *\n 3  * *\n 4  * *\n 5  * *\n 6  * *\n";
        checked = enough && enough(silent);
        // A line that came in the same read as the fifth silent one.
        return CommandResult{silent + " 7  10.0.0.7  7 ms\n", std::nullopt,
                             CommandState::kStopped};
      };
  TraceResult t = TracePathWith(answer, "192.0.2.9", 18, seconds(1), 443);
  EXPECT_TRUE(checked);
  EXPECT_EQ(t.Outcome, Outcome::kMeasured);
  EXPECT_EQ(t.Hops, (std::vector<std::string>{"10.0.0.1", "", "", "", "", "",
                                              "10.0.0.7"}));
  t = TracePathWith(answer, "192.0.2.9", 18, seconds(1));
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], (std::vector<std::string>{"traceroute", "-T", "-p", "443",
                                                "-n", "-q", "2", "-w", "1",
                                                "-m", "18", "192.0.2.9"}));
  EXPECT_EQ(calls[1],
            (std::vector<std::string>{"traceroute", "-n", "-q", "2", "-w", "1",
                                      "-m", "18", "192.0.2.9"}));
}

}  // namespace
}  // namespace diag
