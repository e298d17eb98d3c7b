#include "diag/console.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "diag/host_posix.h"
#include "diag/i18n.h"
#include "diag/locale_unix.h"
#include "diag/render.h"
#include "diag/selftest.h"
#include "diag/test.h"

namespace diag {
namespace {

namespace fs = std::filesystem;
using test::EndsWith;
using test::Lines;

const std::string kPrompt = "\n  Press ENTER to close...";
const std::string kRule = "  " + std::string(68, '-');

std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& a : v) s += "[" + a + "]";
  return s;
}

// "2025-03-14 09:26:53": digits where the template has 'd'.
bool isStamp(const std::string& s) {
  const std::string shape = "dddd-dd-dd dd:dd:dd";
  if (s.size() != shape.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool digit = s[i] >= '0' && s[i] <= '9';
    if (shape[i] == 'd' ? !digit : s[i] != shape[i]) return false;
  }
  return true;
}

// The head of the banner's line that says when the run began.
const std::string kStartedHead = "  Started : ";

// "  Started : <stamp> (<zone>) | <stamp> UTC" with a non-empty zone.
bool isStartedLine(const std::string& line) {
  const size_t stamp = 19;
  if (line.rfind(kStartedHead, 0) != 0) return false;
  std::string rest = line.substr(kStartedHead.size());
  size_t bar = rest.find(") | ");
  if (rest.size() < stamp + 2 || bar == std::string::npos || bar <= stamp + 2) {
    return false;
  }
  std::string utc = rest.substr(bar + 4);
  return isStamp(rest.substr(0, stamp)) && rest.compare(stamp, 2, " (") == 0 &&
         utc.size() == stamp + 4 && isStamp(utc.substr(0, stamp)) &&
         utc.substr(stamp) == " UTC";
}

std::string describe(const Options& o) {
  return "customer=" + o.Customer + " packets=" + std::to_string(o.Packets) +
         " hop=" + std::to_string(o.HopPackets) +
         " hops=" + std::to_string(o.MaxHops) +
         " parallel=" + std::to_string(o.Parallel) +
         " timeout_ns=" + std::to_string(o.Timeout.count()) +
         " quick=" + (o.Quick ? "1" : "0");
}

// A ping that works: the flow goes on to measure.
std::optional<PingProblem> noPingProblem(std::chrono::nanoseconds) {
  return std::nullopt;
}

// A small finished run: one machine, one start time, one conclusion.
Report smallReport() {
  Report r = test::MorningReport();
  r.OverallState = State::kDegraded;
  Conclusion c;
  c.Level = Level::kWarning;
  c.Title = "Loss on the path to Miami";
  r.Conclusions.push_back(c);
  return r;
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/console_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    savedDetected_ = detectedLang;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    detectedLang = savedDetected_;
    SetLang("en");
  }

  // Runs the flow with reports going to the temporary folder; the fake run
  // records what it was given and returns smallReport().
  int runFlow(std::vector<std::string> args, const std::string& input = "") {
    std::vector<std::string> full = {"-out", dir_};
    full.insert(full.end(), args.begin(), args.end());
    in_.str(input);
    in_.clear();
    out_.str("");
    err_.str("");
    PingCheck check = [this](std::chrono::nanoseconds wait) {
      checkedWait_ = wait;
      return pingProblem_;
    };
    RunFunc run = [this](const Options& o, RunObserver* observer) {
      ++runs_;
      seen_ = o;
      langAtRun_ = currentLang;
      for (const auto& call : calls_) call(*observer);
      if (!throwWhat_.empty()) {
        throw std::runtime_error(throwWhat_);
      }
      return report_;
    };
    TcpCheck tcp = [this] { return tcpRefused_; };
    return RunConsole(full, in_, out_, err_, {check, run, tcp, {}},
                      [this] { return terminalColumns_; });
  }

  std::string remainingInput() {
    std::string rest;
    std::getline(in_, rest, '\0');
    return rest;
  }

  // What the fake run tells the console's observer, in order.
  using Call = std::function<void(RunObserver&)>;

  std::string dir_;
  std::string savedDetected_;
  std::istringstream in_;
  std::ostringstream out_, err_;
  int runs_ = 0;
  Options seen_;
  std::string langAtRun_;
  std::vector<Call> calls_;
  std::string throwWhat_;
  std::optional<PingProblem> pingProblem_;
  std::optional<int> tcpRefused_;
  Report report_ = smallReport();
  int terminalColumns_ = 0;
  std::chrono::nanoseconds checkedWait_{0};
};

// An address of the control group (phase 1) or a datacenter address (2)
// with |sent| echoes, the first |received| answered in 10 ms.
Result measured(const std::string& ip, const std::string& site, int sent,
                int received) {
  Result r;
  r.IP = ip;
  r.Site = site;
  std::vector<Sample> samples(static_cast<size_t>(sent));
  for (int i = 0; i < received; ++i) samples[i] = Sample{i, 10.0, 60, true};
  r.Ping = BuildPing(ip, samples);
  return r;
}

const std::string kTitle1 =
    "  [1/3] Testing this machine's Internet connection...\n";
const std::string kOneOne =
    "        1.1.1.1          loss   0.0%   latency   10.0ms\n";

// Each phase's title once, a line per address and per path begun, nothing
// for a path's hops or its end; later phases are separated from the one
// before by an empty line. Not on a terminal, no status line at all.
TEST(ConsoleObserverTest, PrintsTitlesAndOneLinePerAddressAndPath) {
  SetLang("en");
  std::ostringstream out;
  StatusDisplay status(out, {});
  ConsoleObserver watcher(out, status, Schedule{});
  Target orlando;
  orlando.IP = "203.0.113.10";
  Path path;
  path.Target = orlando.IP;
  watcher.PhaseBegan(Phase::kControl, 2);
  watcher.MeasurementEnded();
  watcher.Tick();
  watcher.Measured(Phase::kControl, 0, measured("1.1.1.1", "", 10, 10));
  watcher.Measured(Phase::kControl, 1, measured("9.9.9.9", "", 10, 0));
  watcher.PhaseBegan(Phase::kDatacenters, 1);
  watcher.Measured(Phase::kDatacenters, 0,
                   measured("203.0.113.20", "miami", 20, 20));
  watcher.PhaseBegan(Phase::kPaths, 1);
  watcher.TraceStarted(0, orlando);
  watcher.HopsFound(4);
  watcher.TraceEnded(0, path);
  EXPECT_EQ(
      out.str(),
      kTitle1 + kOneOne +
          "        9.9.9.9          loss 100.0%   latency        -\n"
          "\n  [2/3] Testing the connection to the datacenters...\n"
          "        203.0.113.20     MIAMI    loss   0.0%   latency   10.0ms\n"
          "\n  [3/3] Tracing the path to each datacenter...\n"
          "        path to 203.0.113.10 ...\n");
}

TEST(WaitEnter, ReadsOneLineOrUntilTheInputEnds) {
  struct Row {
    std::string input, left;
  };
  const std::vector<Row> rows = {
      {"\n", ""},
      {"yes\nmore\n", "more\n"},
      {"", ""},
      {"no newline at all", ""},
  };
  for (const Row& row : rows) {
    std::istringstream in(row.input);
    std::ostringstream out;
    waitEnter(in, out);
    EXPECT_EQ(out.str(), kPrompt) << "input '" << row.input << "'";
    std::string left;
    std::getline(in, left, '\0');
    EXPECT_EQ(left, row.left) << "input '" << row.input << "'";
  }
}

TEST(WaitEnter, ReturnsAtOnceOnAFailedStream) {
  std::istringstream in("never read\n");
  in.setstate(std::ios::badbit);
  std::ostringstream out;
  waitEnter(in, out);
  EXPECT_EQ(out.str(), kPrompt);
}

TEST(StartTimes, LocalTimeZoneAndUtc) {
  const char* old = getenv("TZ");
  const std::string saved = old ? old : "";
  struct Row {
    std::string tz;
    std::time_t when;
    std::string want;
  };
  // clang-format off
  const std::vector<Row> rows = {
      // 2025-03-14 12:26:53 UTC; Sao Paulo keeps UTC-3 all year.
      {"America/Sao_Paulo", 1741955213,
       "2025-03-14 09:26:53 (-03) | 2025-03-14 12:26:53 UTC"},
      // One second after midnight: every part stays two digits wide.
      {"UTC", 1735689601, "2025-01-01 00:00:01 (UTC) | 2025-01-01 00:00:01 UTC"},
      // 2025-07-04 16:05:09 UTC, summer time in New York (UTC-4).
      {"America/New_York", 1751645109,
       "2025-07-04 12:05:09 (EDT) | 2025-07-04 16:05:09 UTC"},
      // 2025-03-14 20:00:00 UTC is already the next day in Tokyo.
      {"Asia/Tokyo", 1741982400,
       "2025-03-15 05:00:00 (JST) | 2025-03-14 20:00:00 UTC"},
  };
  // clang-format on
  for (const Row& row : rows) {
    setenv("TZ", row.tz.c_str(), 1);
    EXPECT_EQ(StartTimes(row.when), row.want) << row.tz;
  }
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(TimeoutFromMillis, ConvertsAndSaturates) {
  struct Row {
    int64_t ms, wantNs;
  };
  const std::vector<Row> rows = {
      {1500, 1500000000},
      {0, 0},
      {-3, -3000000},
      {9223372036854, 9223372036854000000},
      {9223372036855, INT64_MAX},
      {INT64_MAX, INT64_MAX},
      {INT64_MIN, INT64_MIN},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TimeoutFromMillis(row.ms).count(), row.wantNs) << row.ms;
  }
}

TEST_F(ConsoleTest, HeaderLines) {
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(host, sizeof host), 0);

  struct Row {
    std::vector<std::string> args;
    std::string clientLine;  // empty: no Client line at all
  };
  const std::vector<Row> rows = {
      {{"-client", "ACME Ltd"}, "  Client  : ACME Ltd"},
      {{}, ""},
      {{"-client", ""}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.clientLine.empty() ? "no client" : row.clientLine);
    std::vector<std::string> args = {"-no-pause", "-lang", "en"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    ASSERT_EQ(runFlow(args), 0);
    const std::string out = out_.str();
    const std::string banner = Banner();
    ASSERT_EQ(out.compare(0, banner.size(), banner), 0) << out;

    std::vector<std::string> want = {
        "  VANTARIUM - Network Diagnostics (hopwise-client v1.1)",
        "  Connectivity test to VANTARIUM datacenters: Orlando and Miami",
        kRule,
    };
    if (!row.clientLine.empty()) want.push_back(row.clientLine);
    want.push_back(std::string("  Machine : ") + host + " (" + SystemString() +
                   ")");
    want.push_back("STARTED");
    want.push_back("  Method  : system ping/traceroute (linux)");
    want.push_back(kRule);
    want.push_back("");
    want.push_back(
        "  This takes a few minutes. Please do not close this window.");
    want.push_back("");

    std::vector<std::string> lines = Lines(out.substr(banner.size()));
    ASSERT_GE(lines.size(), want.size()) << out;
    for (size_t i = 0; i < want.size(); ++i) {
      if (want[i] == "STARTED") {
        EXPECT_TRUE(isStartedLine(lines[i])) << lines[i];
      } else {
        EXPECT_EQ(lines[i], want[i]) << "header line " << i;
      }
    }
    EXPECT_EQ(kRule.size(), 70u);
    EXPECT_EQ(err_.str(), "");
  }
}

TEST_F(ConsoleTest, HeaderFollowsTheLanguage) {
  ASSERT_EQ(runFlow({"-no-pause", "-lang", "pt", "-client", "X"}), 0);
  EXPECT_NE(out_.str().find("\n  Cliente : X\n  Maquina : "), std::string::npos)
      << out_.str();
}

TEST_F(ConsoleTest, PassesTheOptionsAsGiven) {
  struct Row {
    std::vector<std::string> args;
    std::string want;
  };
  const std::vector<Row> rows = {
      {{},
       "customer= packets=20 hop=10 hops=24 parallel=8 "
       "timeout_ns=1500000000 quick=0"},
      {{"-client", "ACME Ltd", "-packets", "50", "-hop-packets", "3",
        "-max-hops", "12", "-parallel", "2", "-timeout", "250", "-quick"},
       "customer=ACME Ltd packets=50 hop=3 hops=12 parallel=2 "
       "timeout_ns=250000000 quick=1"},
      // No range checks here: Run replaces what is below 1.
      {{"--packets=-3", "-timeout", "0", "-parallel=0"},
       "customer= packets=-3 hop=10 hops=24 parallel=0 timeout_ns=0 quick=0"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"-no-pause"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    runs_ = 0;
    ASSERT_EQ(runFlow(args), 0);
    ASSERT_EQ(runs_, 1);
    EXPECT_EQ(describe(seen_), row.want);
  }
}

TEST_F(ConsoleTest, SelectsTheLanguage) {
  detectedLang = "pt";
  struct Row {
    std::vector<std::string> args;
    std::string want;
  };
  const std::vector<Row> rows = {
      {{}, "pt"},  // the detected language is the default
      {{"-lang", "es"}, "es"},
      {{"-lang", "en"}, "en"},
      {{"-lang", "PT"}, "en"},
      {{"-lang", "fr"}, "en"},
      {{"-lang="}, "en"},
      // "extra" ends the parsing: the -lang after it is not an option.
      {{"-quick", "extra", "-lang", "es"}, "pt"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"-no-pause"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    SetLang("en");
    ASSERT_EQ(runFlow(args), 0);
    EXPECT_EQ(langAtRun_, row.want) << "args " << join(row.args);
  }
}

TEST_F(ConsoleTest, ProgressThenSummaryPathsAndSendingLine) {
  Target x;
  x.IP = "203.0.113.10";
  calls_ = {
      [](RunObserver& o) { o.PhaseBegan(Phase::kControl, 3); },
      [](RunObserver& o) {
        o.Measured(Phase::kControl, 0, measured("1.1.1.1", "", 10, 10));
      },
      [](RunObserver& o) { o.PhaseBegan(Phase::kDatacenters, 6); },
      [](RunObserver& o) { o.PhaseBegan(Phase::kPaths, 6); },
      [x](RunObserver& o) { o.TraceStarted(0, x); },
      [x](RunObserver& o) { o.TraceEnded(0, Path{}); },
  };
  ASSERT_EQ(runFlow({"-no-pause", "-lang", "en"}), 0);

  // The files WriteReports names from the report's machine and start time.
  const std::string base = dir_ + "/vantarium-hopwise-pc-01-20250314-092653";
  EXPECT_TRUE(fs::exists(base + ".txt"));
  EXPECT_TRUE(fs::exists(base + ".json"));

  const std::string want =
      "\n  This takes a few minutes. Please do not close this "
      "window.\n\n" +
      kTitle1 + kOneOne +
      "\n  [2/3] Testing the connection to the datacenters...\n"
      "\n  [3/3] Tracing the path to each datacenter...\n"
      "        path to 203.0.113.10 ...\n"
      "\n" +
      ConsoleSummary(smallReport()) +
      "\n"
      "\n  Report saved to:\n"
      "    " +
      base +
      ".txt\n"
      "    " +
      base +
      ".json\n"
      "\n  Send both files to VANTARIUM support.\n";
  // With -no-pause the sending line is the very end.
  EXPECT_TRUE(EndsWith(out_.str(), want)) << out_.str();
  EXPECT_EQ(err_.str(), "");
}

// When neither ping nor TCP can measure here, nothing is measured and no
// report is written: the header, the lines that name the cause and the
// fix, the wait, and a status of its own.
TEST_F(ConsoleTest, WhereNeitherPingNorTcpCanMeasureTheRunEndsBeforeItStarts) {
  struct Row {
    const char* lang;
    PingProblem problem;
    std::string lines;
  } rows[] = {
      {"en",
       {PingFault::kMissing, "exec: \"ping\": not found"},
       "  The ping command is not installed on this machine, so nothing was "
       "measured.\n"
       "  TCP connections cannot be opened on this machine either: operation "
       "not permitted\n"
       "  Install it (Debian or Ubuntu: sudo apt-get install --reinstall "
       "iputils-ping), then run this program again.\n"},
      {"en",
       {PingFault::kNotStarted, "fork/exec /bin/ping: permission denied"},
       "  The ping command could not be started, so nothing was measured: "
       "/bin/ping (permission denied)\n"
       "  TCP connections cannot be opened on this machine either: operation "
       "not permitted\n"
       "  Install it (Debian or Ubuntu: sudo apt-get install --reinstall "
       "iputils-ping), then run this program again.\n"},
      // Refused to an ordinary user: root, the sysctl or the capability.
      {"en",
       {PingFault::kNotPermitted, "ping: socket: Operation not permitted",
        false},
       "  This user may not use the ping command, so nothing was measured: "
       "ping: socket: Operation not permitted\n"
       "  TCP connections cannot be opened on this machine either: operation "
       "not permitted\n"
       "  Run this program as root (sudo), or let ordinary users ping: sudo "
       "sysctl -w net.ipv4.ping_group_range=\"0 2147483647\" (or: sudo setcap "
       "cap_net_raw+ep /usr/bin/ping).\n"},
      {"pt",
       {PingFault::kNotPermitted, "ping: permission denied (are you root?)",
        false},
       "  O usuario atual nao tem permissao para usar o comando ping, entao "
       "nada foi medido: ping: permission denied (are you root?)\n"
       "  Tambem nao foi possivel abrir conexoes TCP nesta maquina: "
       "operacao nao permitida\n"
       "  Execute este programa como root (sudo) ou permita o ping a usuarios "
       "comuns: sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\" "
       "(ou: sudo setcap cap_net_raw+ep /usr/bin/ping).\n"},
      // Refused to root: never "run as root".
      {"en",
       {PingFault::kNotPermitted, "ping: socket: Operation not permitted",
        true},
       "  This user may not use the ping command, so nothing was measured: "
       "ping: socket: Operation not permitted\n"
       "  TCP connections cannot be opened on this machine either: operation "
       "not permitted\n"
       "  This program already runs as root, and the system still refuses "
       "ping: a container or a security policy withholds the right to send "
       "pings (CAP_NET_RAW). Allow it there, or run this program on a machine "
       "where ping works.\n"},
      // Any other failure (a firewall refusing what ping sends): ping's own
      // words, and that ping fails here.
      {"en",
       {PingFault::kFailed, "ping: sendmsg: Operation not permitted"},
       "  The ping command does not work on this machine, so nothing was "
       "measured: ping: sendmsg: Operation not permitted\n"
       "  TCP connections cannot be opened on this machine either: operation "
       "not permitted\n"
       "  The ping command itself fails here, so the network cannot be "
       "measured with it. Show the message above to whoever looks after this "
       "machine, or send it to support.\n"},
      {"es",
       {PingFault::kTimedOut, "timed out"},
       "  El comando ping no funciona en esta maquina, asi que no se midio "
       "nada: tiempo agotado\n"
       "  Tampoco se pueden abrir conexiones TCP en esta maquina: operacion "
       "no permitida\n"
       "  El propio comando ping falla aqui, asi que la red no se puede medir "
       "con ese comando. Muestre el mensaje de arriba a quien administra esta "
       "maquina o envielo al soporte.\n"},
  };
  tcpRefused_ = EPERM;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.lines);
    pingProblem_ = r.problem;
    ASSERT_EQ(runFlow({"-lang", r.lang}, "\nafter"), 3);
    EXPECT_EQ(runs_, 0);
    EXPECT_EQ(checkedWait_, std::chrono::milliseconds(1500));
    const std::string out = out_.str();
    EXPECT_TRUE(EndsWith(out, "\n\n" + r.lines + "\n  " + T("msg.enter")))
        << out;
    EXPECT_EQ(remainingInput(), "after");
    EXPECT_TRUE(fs::is_empty(dir_));
    EXPECT_EQ(err_.str(), "");
  }
  // -no-pause holds here as everywhere.
  ASSERT_EQ(runFlow({"-lang", "en", "-no-pause"}, "\nafter"), 3);
  EXPECT_EQ(remainingInput(), "\nafter");
}

// Where only ping cannot measure, the run goes on with TCP handshakes: the
// lines say why ping cannot and what to do, and the run is told why, so
// that the report can say it again.
TEST_F(ConsoleTest, WhereOnlyPingCannotMeasureTheRunGoesOnWithTcp) {
  pingProblem_ = PingProblem{PingFault::kNotPermitted,
                             "ping: socket: Operation not permitted", false};
  ASSERT_EQ(runFlow({"-lang", "en", "-no-pause"}), 0);
  EXPECT_EQ(runs_, 1);
  ASSERT_TRUE(seen_.PingProblem.has_value());
  EXPECT_EQ(seen_.PingProblem->Fault, PingFault::kNotPermitted);
  const std::string out = out_.str();
  EXPECT_NE(out.find("\n  This user may not use the ping command (ping: "
                     "socket: Operation not permitted). Instead of ping, every "
                     "address is measured with TCP handshakes, which need no "
                     "special rights; without ping, the hops of the paths "
                     "cannot be measured.\n  Run this program as root (sudo), "
                     "or let ordinary users ping:"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Report saved to:"), std::string::npos) << out;
}

// What the terminal shows once every status line is drawn over: each
// "\r ... ESC[K" goes.
std::string withoutStatusLines(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      i = s.find("\x1b[K", i);
      if (i == std::string::npos) return out + "<unfinished status line>";
      i += 2;
      continue;
    }
    out += s[i];
  }
  return out;
}

// Two runs' banners start at their own second: the "Started" line is the
// one regular line that may differ between them, so it is cut to its head.
std::string withoutStartStamp(std::string s) {
  size_t at = s.find("\n" + kStartedHead);
  if (at == std::string::npos) return s;
  at += 1 + kStartedHead.size();
  return s.erase(at, s.find('\n', at) - at);
}

// On a terminal the status line is drawn in place, at most four times a
// second, cut to the terminal's width, and erased before every regular
// line; the regular lines are the same as without a terminal.
TEST_F(ConsoleTest, StatusLineOnATerminalLeavesTheRegularLinesAlone) {
  calls_ = {
      [](RunObserver& o) {
        o.PhaseBegan(Phase::kControl, 3);
      },  // drawn at once
      [](RunObserver& o) { o.MeasurementEnded(); },
      [](RunObserver& o) { o.Tick(); },  // within the quarter second: not drawn
      [](RunObserver& o) {
        o.Measured(Phase::kControl, 0, measured("1.1.1.1", "", 10, 10));
      },
      [](RunObserver& o) { o.Tick(); },  // after a regular line: drawn again
  };
  ASSERT_EQ(runFlow({"-no-pause", "-lang", "en"}), 0);
  const std::string plain = out_.str();
  EXPECT_EQ(plain.find('\r'), std::string::npos);
  EXPECT_EQ(plain.find('\x1b'), std::string::npos);

  // The default schedule, worked out by hand: the control group's 3 pings
  // of 10 echoes in one round of 8 slots take 2.5 s, the 6 datacenter
  // addresses' 20 echoes 5 s, and each of 6 paths of 12 hops (the guess)
  // two rounds of 10 echoes, 5 s: 37.5 s in all at the start.
  struct Row {
    int columns;
    std::string firstDrawn, soonDrawn;
  } rows[] = {
      {100, "\r  [1/3] addresses 0/3 | 0:00 elapsed, about 0:37 left\x1b[K",
       "\r  [1/3] addresses 1/3 | 0:00 elapsed, about 0:37 left\x1b[K"},
      {20, "\r  [1/3] addresses 0\x1b[K", "\r  [1/3] addresses 1\x1b[K"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.columns);
    terminalColumns_ = r.columns;
    ASSERT_EQ(runFlow({"-no-pause", "-lang", "en"}), 0);
    const std::string term = out_.str();
    EXPECT_EQ(withoutStartStamp(withoutStatusLines(term)),
              withoutStartStamp(plain));
    // Drawn, then erased before the line; drawn again, erased before the
    // closing lines.
    EXPECT_NE(term.find(kTitle1 + r.firstDrawn + "\r\x1b[K" + kOneOne +
                        r.soonDrawn + "\r\x1b[K\n"),
              std::string::npos)
        << testing::PrintToString(term);
  }
}

// A window made narrower during the run: the next status line fits the
// new width, not the one the run began with.
TEST_F(ConsoleTest, StatusLineFollowsAResizedTerminal) {
  calls_ = {
      [](RunObserver& o) { o.PhaseBegan(Phase::kControl, 3); },
      [](RunObserver& o) {
        o.Measured(Phase::kControl, 0, measured("1.1.1.1", "", 10, 10));
      },
      [this](RunObserver& o) {
        terminalColumns_ = 20;
        o.Tick();
      },
  };
  terminalColumns_ = 100;
  ASSERT_EQ(runFlow({"-no-pause", "-lang", "en"}), 0);
  EXPECT_NE(out_.str().find(kOneOne + "\r  [1/3] addresses 0\x1b[K\r\x1b[K\n"),
            std::string::npos)
      << testing::PrintToString(out_.str());
}

// A run that fails with its status line drawn: the line is erased before
// the crash message, which starts on a clean line.
TEST_F(ConsoleTest, StatusLineIsErasedBeforeTheCrashMessage) {
  calls_ = {[](RunObserver& o) { o.PhaseBegan(Phase::kControl, 3); }};
  throwWhat_ = "boom";
  terminalColumns_ = 100;
  ASSERT_EQ(runFlow({"-no-pause", "-lang", "en"}), 1);
  const std::string out = out_.str();
  EXPECT_NE(out.find("left\x1b[K\r\x1b[K\n" + T("msg.crash") + " boom\n"),
            std::string::npos)
      << testing::PrintToString(out);
}

TEST_F(ConsoleTest, AnInterruptedRunEndsWithStatus130) {
  report_.Interrupted = true;
  ASSERT_EQ(runFlow({"-no-pause", "-lang", "en"}), 130);
  EXPECT_NE(out_.str().find("\n  Send both files to VANTARIUM support.\n"),
            std::string::npos);
}

// With only the text report written, neither the console nor the text
// asks for two files.
TEST_F(ConsoleTest, OneFileWrittenIsOneFileToSend) {
  const std::string base = dir_ + "/vantarium-hopwise-pc-01-20250314-092653";
  ASSERT_TRUE(std::filesystem::create_directory(base + ".json"));
  ASSERT_EQ(runFlow({"-no-pause", "-lang", "en"}), 4);
  const std::string out = out_.str();
  EXPECT_NE(out.find("\n  Send this file to VANTARIUM support.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Send both files"), std::string::npos) << out;
  const std::string text = test::ReadFile(base + ".txt");
  EXPECT_NE(text.find("Send this .txt file to VANTARIUM support."),
            std::string::npos);
  EXPECT_EQ(text.find(".json"), std::string::npos);
}

TEST_F(ConsoleTest, WaitsForEnterUnlessNoPause) {
  ASSERT_EQ(runFlow({"-lang", "en"}, "\nafter"), 0);
  EXPECT_TRUE(EndsWith(out_.str(),
                       "\n  Send both files to VANTARIUM support.\n" + kPrompt))
      << out_.str();
  EXPECT_EQ(remainingInput(), "after");

  ASSERT_EQ(runFlow({"-lang", "en", "-no-pause"}, "\nafter"), 0);
  EXPECT_EQ(out_.str().find(kPrompt), std::string::npos);
  EXPECT_EQ(remainingInput(), "\nafter");
}

TEST_F(ConsoleTest, CrashGuardShowsTheFailureAndWaitsEvenWithNoPause) {
  throwWhat_ = "boom";
  ASSERT_EQ(runFlow({"-no-pause", "-lang", "en"}, "x\nleft"), 1);
  const std::string out = out_.str();
  EXPECT_TRUE(EndsWith(out,
                       "\nUNEXPECTED ERROR: boom\n"
                       "Please send this screen to support.\n" +
                           kPrompt))
      << out;
  EXPECT_EQ(remainingInput(), "left");
  EXPECT_EQ(out.find("Report saved to:"), std::string::npos);
  EXPECT_EQ(err_.str(), "");
}

TEST_F(ConsoleTest, CrashGuardCatchesAnythingThrown) {
  struct Row {
    const char* lang;
    std::string end;
  } rows[] = {
      {"en",
       "\nUNEXPECTED ERROR: unknown failure\n"
       "Please send this screen to support.\n" +
           kPrompt},
      {"pt",
       "\nERRO INESPERADO: falha desconhecida\n"
       "Por favor, envie ao suporte uma captura desta tela.\n"
       "\n  Pressione ENTER para fechar..."},
  };
  for (const Row& r : rows) {
    std::istringstream in("");
    std::ostringstream out, err;
    int status =
        RunConsole({"-out", dir_, "-lang", r.lang}, in, out, err,
                   {noPingProblem,
                    [](const Options&, RunObserver*) -> Report { throw 42; },
                    {},
                    {}});
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(EndsWith(out.str(), r.end)) << out.str();
  }
}

TEST_F(ConsoleTest, SelfTestEndsWithItsStatusAndNothingElse) {
  std::ostringstream direct;
  const int want = RunSelfTest(direct);
  SetLang("en");

  ASSERT_EQ(runFlow({"-selftest", "-client", "ACME", "-lang", "en"}, "keep\n"),
            want);
  EXPECT_EQ(runs_, 0);
  EXPECT_EQ(out_.str(), direct.str());    // no header, no closing lines
  EXPECT_EQ(remainingInput(), "keep\n");  // no wait for ENTER
  EXPECT_EQ(err_.str(), "");
}

TEST_F(ConsoleTest, OptionErrorsAndHelpGoToStderrOnly) {
  struct Row {
    std::vector<std::string> args;
    int status;
  };
  // clang-format off
  const std::vector<Row> rows = {
      {{"-h"}, 0},
      {{"--help"}, 0},
      {{"-nope"}, 2},
      {{"-packets"}, 2},
      {{"-packets", "many"}, 2},
      {{"-selftest=maybe"}, 2},
  };
  // clang-format on
  for (const Row& row : rows) {
    runs_ = 0;
    SCOPED_TRACE("args " + join(row.args));
    EXPECT_EQ(runFlow(row.args, "keep\n"), row.status);
    EXPECT_EQ(out_.str(), "");
    EXPECT_NE(err_.str().find("-packets"), std::string::npos);
    EXPECT_EQ(runs_, 0);
    EXPECT_EQ(remainingInput(), "keep\n");
  }
}

// Help and option errors speak the language of the last -lang anywhere on
// the command line, even one after the mistake, else the detected one. The
// value of an option that takes one is no -lang.
TEST_F(ConsoleTest, HelpAndOptionErrorsSpeakTheCustomersLanguage) {
  detectedLang = "es";
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string first;  // the first line on stderr (two, wrapped at 78)
  };
  const std::vector<Row> rows = {
      {{"-nope"}, 2, "opcion desconocida: -nope"},
      {{"-nope", "-lang=pt"}, 2, "opcao desconhecida: -nope"},
      {{"-lang", "pt", "-packets", "many"},
       2,
       "valor incorreto \"many\" para a opcao -packets: use um numero "
       "inteiro"},
      {{"-client", "-lang", "-nope"}, 2, "opcion desconocida: -nope"},
      {{"-watch", "45s"},
       2,
       "valor incorrecto \"45s\" para la opcion -watch: el monitoreo dura "
       "como minimo 1\n  minuto"},
      {{"-lang", "en", "-watch", "45s"},
       2,
       "invalid value \"45s\" for option -watch: a watch lasts at least 1 "
       "minute"},
      {{"-lang", "pt", "-h"}, 0, "Uso de hopwise-client:"},
      {{"-lang", "fr", "-h"}, 0, "Usage of hopwise-client:"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("args " + join(row.args));
    EXPECT_EQ(runFlow(row.args), row.status);
    const std::string err = err_.str();
    EXPECT_EQ(err.substr(0, row.first.size() + 1), row.first + "\n");
  }
  // The whole help is in that language, the exit statuses included.
  ASSERT_EQ(runFlow({"-h", "-lang", "pt"}), 0);
  EXPECT_NE(err_.str().find("\n  -packets <numero>\n"
                            "        pings por endereco (padrao: 20)\n"),
            std::string::npos)
      << err_.str();
  // Each meaning wrapped under itself within 78 columns.
  EXPECT_NE(err_.str().find("\nCodigo de saida:\n"
                            "  0     o diagnostico chegou ao fim (qualquer que "
                            "seja o resultado) ou a ajuda\n"
                            "        foi exibida\n"),
            std::string::npos)
      << err_.str();
}

// Parsing ends at the first argument that is not an option; the run goes on
// without the rest, and one line on stderr names what was left out.
TEST_F(ConsoleTest, IgnoredArgumentsAreNamedOnStderr) {
  const std::string hint =
      " (a name with spaces needs quotes, as in -client \"ACME Ltd\")\n";
  struct Row {
    std::vector<std::string> args;
    std::string customer;
    std::string err;
  };
  const std::vector<Row> rows = {
      {{"-client", "ACME", "Ltd", "-lang", "es"},
       "ACME",
       "ignored arguments after the options: \"Ltd\" \"-lang\" \"es\"" + hint},
      {{"-client", "ACME Ltd", "--", "-quick"},
       "ACME Ltd",
       "ignored arguments after the options: \"-quick\"" + hint},
      {{"-", "x y\tz"},
       "",
       "ignored arguments after the options: \"-\" \"x y\\tz\"" + hint},
      {{"-client", "ACME Ltd", "--"}, "ACME Ltd", ""},
      {{"-client", "ACME Ltd"}, "ACME Ltd", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("args " + join(row.args));
    std::vector<std::string> args = {"-no-pause", "-lang", "en"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    runs_ = 0;
    ASSERT_EQ(runFlow(args), 0);
    EXPECT_EQ(runs_, 1);
    EXPECT_EQ(seen_.Customer, row.customer);
    EXPECT_FALSE(seen_.Quick);
    EXPECT_EQ(langAtRun_, "en");
    EXPECT_EQ(err_.str(), row.err);
  }
}

TEST_F(ConsoleTest, HelpEndsWithTheExitStatusesAndTheLanguageVariables) {
  const std::string end =
      "\nExit status:\n"
      "  0     the diagnostic ran to its end (whatever it found), or help was "
      "shown\n"
      "        with -selftest: every check passed\n"
      "  1     an unexpected failure stopped the program\n"
      "        with -selftest: a check failed\n"
      "  2     the command line could not be understood\n"
      "        with -show: the file cannot be read or is not a report of this "
      "program\n"
      "  3     neither ping nor TCP can measure here: nothing was measured\n"
      "  4     a report file could not be written\n"
      "  130   interrupted (Ctrl-C): the reports hold what was measured until "
      "then\n"
      "\nWhere ping sees nothing:\n"
      "  addresses whose pings are all lost (on a network that lets only TCP\n"
      "  out), and every address when ping is missing or refused, are "
      "measured\n"
      "  with TCP handshakes instead, which need no special rights\n"
      "\nEnvironment:\n"
      "  LC_ALL, LC_MESSAGES, LANG, LANGUAGE\n"
      "        without -lang, the first of these that is set and not empty\n"
      "        picks the language: pt... Portuguese, es... Spanish, anything\n"
      "        else English\n";
  for (const char* help : {"-h", "-help", "--help"}) {
    ASSERT_EQ(runFlow({help}), 0);
    const std::string err = err_.str();
    EXPECT_TRUE(EndsWith(err, "\n" + end)) << err;
    // The option list comes first, whole.
    EXPECT_EQ(err.substr(0, err.size() - end.size()),
              FlagUsage("hopwise-client", ConsoleFlags(), ConsoleFlagWords()));
  }
  // An option error shows the options only.
  ASSERT_EQ(runFlow({"-nope"}), 2);
  EXPECT_EQ(err_.str().find("Exit status:"), std::string::npos);
}

}  // namespace
}  // namespace diag
