// The program in a real terminal: a tmux pane of a tmux server of the
// test's own. The run happens under unshare --net with the slow fakes of
// tests/testdata/slow first on PATH, so it lasts long enough to watch its
// status line move and to interrupt it in each phase with the keys a
// customer presses.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using hopwise_test::Invocation;
using hopwise_test::Outcome;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

const std::string kTmux = "/usr/bin/tmux";
const std::string kSlow = HOPWISE_SOURCE_DIR "/tests/testdata/slow";

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Processes of the run whose status goes to |status| (they all carry it
// in their environment) still running one of the slow fakes.
std::vector<std::string> fakesLeft(const fs::path& status) {
  const std::string mark = "STATUS=" + status.string();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmd = readFile(e.path() / "cmdline");
    std::string env = readFile(e.path() / "environ");
    for (char& c : cmd) {
      if (c == '\0') c = ' ';
    }
    for (char& c : env) {
      if (c == '\0') c = '\n';
    }
    if (cmd.find(kSlow + "/") != std::string::npos &&
        ("\n" + env).find("\n" + mark + "\n") != std::string::npos) {
      left.push_back(pid + " " + cmd);
    }
  }
  return left;
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kTmux.c_str(), X_OK) != 0) {
      GTEST_SKIP() << "tmux is not installed";
    }
    std::string why;
    if (!hopwise_test::CanIsolate(&why)) GTEST_SKIP() << why;
    char tmpl[] = "/tmp/terminal_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The pane stays after the program ends, so its status can be read.
    std::ofstream(dir_ / "tmux.conf") << "set -g remain-on-exit on\n"
                                      << "set -g history-limit 5000\n";
  }

  void TearDown() override {
    if (dir_.empty()) return;
    tmux({"kill-server"});
    EXPECT_EQ(hopwise_test::SchemaViolations(dir_), "");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  Outcome tmux(std::vector<std::string> args) {
    std::vector<std::string> argv = {kTmux, "-L", socket_, "-f",
                                     (dir_ / "tmux.conf").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    Invocation inv;
    inv.stdinNull = true;
    inv.limit = seconds(20);
    return hopwise_test::Spawn(argv, inv);
  }

  // Starts the program in a 160 x 50 pane of a tmux server of its own (a
  // server that was just told to end may still hold its socket). bash waits
  // for the program, as a customer's shell does: it catches Ctrl-C itself
  // (a handler, unlike an ignored signal, is not passed on to the program),
  // records the exit status, and keeps the terminal open a moment so that
  // tmux takes in all the program wrote.
  //
  // With |ignoreInterrupt| bash ignores SIGINT instead, as a script's
  // background job or nohup does, and the program starts with it ignored.
  void start(const std::vector<std::string>& args,
             const std::string& echo = "0.2", bool ignoreInterrupt = false,
             const std::vector<std::string>& moreEnv = {}) {
    socket_ =
        "hwterm-" + std::to_string(getpid()) + "-" + std::to_string(++servers_);
    std::vector<std::string> argv = {
        "new-session",  "-d",
        "-s",           "run",
        "-x",           "160",
        "-y",           "50",
        "/usr/bin/env", "PATH=" + kSlow + ":/usr/bin:/bin",
        "LANG=C",       "SLOW_ECHO=" + echo,
        "TERM=screen",  "STATUS=" + (dir_ / "status").string()};
    argv.insert(argv.end(), moreEnv.begin(), moreEnv.end());
    argv.insert(
        argv.end(),
        {"/bin/bash", "-c",
         std::string(ignoreInterrupt ? "trap '' INT" : "trap : INT") +
             "; \"$@\"; echo $? >\"$STATUS\"; sleep 0.5",
         "pane", hopwise_test::UnsharePath(), "--net", "--", HOPWISE_BINARY});
    argv.insert(argv.end(), args.begin(), args.end());
    std::error_code ec;
    fs::remove(dir_ / "status", ec);
    Outcome o = tmux(argv);
    ASSERT_EQ(o.status, 0) << o.err;
  }

  std::string screen() { return tmux({"capture-pane", "-p", "-t", "run"}).out; }

  void keys(const std::vector<std::string>& k) {
    std::vector<std::string> argv = {"send-keys", "-t", "run"};
    argv.insert(argv.end(), k.begin(), k.end());
    tmux(argv);
  }

  // The program's exit status once it has ended, -1 while it runs.
  int deadStatus() {
    std::ifstream in(dir_ / "status");
    int status = -1;
    if (!(in >> status)) return -1;
    return status;
  }

  // Waits up to |limit| for |ready| of the screen; false when it never came.
  template <class Pred>
  bool waitFor(Pred ready, std::chrono::milliseconds limit) {
    const auto until = steady_clock::now() + limit;
    while (steady_clock::now() < until) {
      if (ready()) return true;
      std::this_thread::sleep_for(milliseconds(50));
    }
    return ready();
  }

  bool onScreen(const std::string& text) {
    return screen().find(text) != std::string::npos;
  }

  std::vector<fs::path> reports(const std::string& ext) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir_ / "out")) {
      if (e.path().extension() == ext) found.push_back(e.path());
    }
    return found;
  }

  // The loss figures of a JSON report that are not 0: the fakes answer
  // every echo they send, so any is a loss the network did not cause.
  static std::vector<std::string> lossReported(const std::string& json) {
    std::vector<std::string> found;
    const std::string key = "\"loss_pct\": ";
    for (size_t at = json.find(key); at != std::string::npos;
         at = json.find(key, at + 1)) {
      const size_t value = at + key.size();
      const std::string figure =
          json.substr(value, json.find_first_of(",\n", value) - value);
      if (figure != "0") found.push_back(figure);
    }
    return found;
  }

  fs::path dir_;
  std::string socket_ = "hwterm-none";
  int servers_ = 0;
};

// The line under the phase shows what runs and how far it is, and moves
// while the run goes on; when the run is over it is gone, and the screen's
// regular lines are those of a run without it.
TEST_F(TerminalTest, StatusLineMovesDuringTheRunAndIsGoneAfterIt) {
  fs::create_directories(dir_ / "out");
  start({"-no-pause", "-quick", "-out", (dir_ / "out").string()});

  std::vector<std::string> seen;
  const auto until = steady_clock::now() + seconds(60);
  while (deadStatus() < 0 && steady_clock::now() < until) {
    std::istringstream lines(screen());
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" elapsed") != std::string::npos &&
          (seen.empty() || seen.back() != line)) {
        seen.push_back(line);
      }
    }
    std::this_thread::sleep_for(milliseconds(100));
  }
  ASSERT_EQ(deadStatus(), 0) << screen();

  // Seen in every phase, and changing.
  for (const char* phase : {"[1/3]", "[2/3]", "[3/3]"}) {
    bool found = false;
    for (const std::string& s : seen) found = found || s.find(phase) == 2;
    EXPECT_TRUE(found) << phase << " never had a status line";
  }
  EXPECT_GE(seen.size(), 4u);
  bool hops = false;
  for (const std::string& s : seen) {
    hops = hops || s.find("hops ") != std::string::npos;
  }
  EXPECT_TRUE(hops) << "no hop count in phase 3";

  const std::string last = screen();
  EXPECT_EQ(last.find(" elapsed"), std::string::npos) << last;
  EXPECT_NE(last.find("\n  Send both files to VANTARIUM support.\n"),
            std::string::npos)
      << last;
  EXPECT_EQ(reports(".json").size(), 1u);
}

// Ctrl-C in the middle of each phase: within moments the program reports
// what it measured, marked interrupted, and ends with status 130, no
// command of it left running.
TEST_F(TerminalTest, CtrlCInEachPhaseKeepsWhatWasMeasured) {
  struct Row {
    const char* phase;
    std::string cue;  // on screen once the phase is under way
  } rows[] = {
      {"phase 1", "[1/3] addresses"},
      {"phase 2", "[2/3] addresses"},
      {"phase 3", "path to 203.0.113.12 ..."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.phase);
    tmux({"kill-server"});
    std::error_code ec;
    fs::remove_all(dir_ / "out", ec);
    fs::create_directories(dir_ / "out");
    // Echoes half a second apart: what is left of the run after the cue
    // takes well over ten seconds.
    start({"-no-pause", "-quick", "-out", (dir_ / "out").string()}, "0.5");
    ASSERT_TRUE(waitFor([&] { return onScreen(r.cue); }, seconds(90)))
        << screen();
    std::this_thread::sleep_for(milliseconds(300));
    const auto pressed = steady_clock::now();
    keys({"C-c"});
    ASSERT_TRUE(waitFor([&] { return deadStatus() >= 0; }, seconds(20)))
        << screen();
    // Within moments, not at the end of the run (the bound is loose for
    // a loaded machine; the terminal adds half a second).
    EXPECT_LT(steady_clock::now() - pressed, seconds(6));
    EXPECT_EQ(deadStatus(), 130) << screen();
    EXPECT_EQ(fakesLeft(dir_ / "status"), std::vector<std::string>{});

    const std::string last = screen();
    EXPECT_NE(last.find("  The run was interrupted after "), std::string::npos)
        << last;
    EXPECT_NE(last.find("; the results are partial.\n"), std::string::npos)
        << last;
    EXPECT_EQ(last.find(" elapsed"), std::string::npos) << last;
    std::vector<fs::path> json = reports(".json");
    ASSERT_EQ(json.size(), 1u);
    EXPECT_NE(readFile(json[0]).find("\n  \"interrupted\": true,\n"),
              std::string::npos);
    // The Ctrl-C reached the program alone: no ping in flight was cut
    // into a loss.
    EXPECT_EQ(lossReported(readFile(json[0])), std::vector<std::string>{});
    std::vector<fs::path> txt = reports(".txt");
    ASSERT_EQ(txt.size(), 1u);
    EXPECT_NE(readFile(txt[0]).find("  The run was interrupted after "),
              std::string::npos);
  }
}

// A second Ctrl-C right after the first ends the program at once: status
// 130, its commands killed. (Whether the first had time to write the
// reports is a race; interrupt_posix_test pins the second signal's path.)
TEST_F(TerminalTest, SecondCtrlCEndsAtOnce) {
  fs::create_directories(dir_ / "out");
  // The program ends from the signal's handler with its measuring threads
  // where they stand: that is the point, so ThreadSanitizer's build is told
  // not to call them leaked (an unknown variable to every other build).
  start({"-no-pause", "-quick", "-out", (dir_ / "out").string()}, "0.2", false,
        {"TSAN_OPTIONS=halt_on_error=1:report_thread_leaks=0"});
  ASSERT_TRUE(waitFor([&] { return onScreen("[2/3] addresses"); }, seconds(60)))
      << screen();
  // Two presses, as a hand makes them: signals sent closer together would
  // arrive as one.
  keys({"C-c"});
  std::this_thread::sleep_for(milliseconds(30));
  keys({"C-c"});
  ASSERT_TRUE(waitFor([&] { return deadStatus() >= 0; }, seconds(5)))
      << screen();
  EXPECT_EQ(deadStatus(), 130) << screen();
  EXPECT_EQ(fakesLeft(dir_ / "status"), std::vector<std::string>{});
}

// Started with SIGINT ignored, the program ignores a Ctrl-C, and so do its
// commands: the run goes on to its end, whole, and nothing reads as loss.
TEST_F(TerminalTest, CtrlCIgnoredFromTheStartChangesNothing) {
  fs::create_directories(dir_ / "out");
  start({"-no-pause", "-quick", "-out", (dir_ / "out").string()}, "0.2", true);
  ASSERT_TRUE(waitFor([&] { return onScreen("[2/3] addresses"); }, seconds(60)))
      << screen();
  keys({"C-c"});
  std::this_thread::sleep_for(milliseconds(500));
  keys({"C-c"});
  ASSERT_TRUE(waitFor([&] { return deadStatus() >= 0; }, seconds(90)))
      << screen();
  EXPECT_EQ(deadStatus(), 0) << screen();
  std::vector<fs::path> json = reports(".json");
  ASSERT_EQ(json.size(), 1u);
  const std::string doc = readFile(json[0]);
  EXPECT_EQ(doc.find("\"interrupted\""), std::string::npos);
  EXPECT_EQ(doc.find("\"error\""), std::string::npos) << doc;
  EXPECT_EQ(lossReported(doc), std::vector<std::string>{});
}

// A ping stopped from outside (SIGINT to it alone) reports the echoes it
// sent, all answered: it is judged on those, and the echoes it never sent
// are not loss.
TEST_F(TerminalTest, APingStoppedFromOutsideIsJudgedOnWhatItSent) {
  fs::create_directories(dir_ / "out");
  start({"-no-pause", "-quick", "-out", (dir_ / "out").string()}, "0.3");
  ASSERT_TRUE(waitFor([&] { return onScreen("[2/3] addresses"); }, seconds(60)))
      << screen();
  std::this_thread::sleep_for(milliseconds(800));
  std::vector<std::string> pings;
  for (const std::string& p : fakesLeft(dir_ / "status")) {
    if (p.find("/ping ") != std::string::npos) pings.push_back(p);
  }
  ASSERT_FALSE(pings.empty()) << "no ping in flight";
  for (const std::string& p : pings) kill(std::stoi(p), SIGINT);
  ASSERT_TRUE(waitFor([&] { return deadStatus() >= 0; }, seconds(90)))
      << screen();
  EXPECT_EQ(deadStatus(), 0) << screen();
  std::vector<fs::path> json = reports(".json");
  ASSERT_EQ(json.size(), 1u);
  const std::string doc = readFile(json[0]);
  EXPECT_EQ(lossReported(doc), std::vector<std::string>{});
  // Quick runs send 10 echoes to each datacenter address; the stopped
  // ones sent fewer, and say so.
  const size_t from = doc.find("\n  \"targets\": [");
  const std::string targets =
      doc.substr(from, doc.find("\n  \"paths\": ") - from);
  size_t fewer = 0;
  for (int sent = 1; sent < 10; ++sent) {
    fewer += hopwise_test::Count(
        targets, "\"sent\": " + std::to_string(sent) +
                     ",\n        \"received\": " + std::to_string(sent) + ",");
  }
  EXPECT_GE(fewer, 1u) << doc;
}

}  // namespace
