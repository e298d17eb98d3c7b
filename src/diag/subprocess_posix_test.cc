#include "diag/subprocess_posix.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "diag/interrupt_posix.h"
#include "diag/test.h"

namespace diag {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using test::FailureText;
using test::Lines;
using test::OurChildren;
using test::ReadFile;
using test::WriteFile;

int openDescriptors() {
  int n = 0;
  for (auto it = fs::directory_iterator("/proc/self/fd");
       it != fs::directory_iterator(); ++it) {
    ++n;
  }
  return n;
}

using RunCommandTest = test::CommandEnv;

TEST_F(RunCommandTest, FinishedCommandsReturnAtOnceWithOutputAndOutcome) {
  struct Row {
    std::string name;
    std::vector<std::string> args;
    std::string output;
    std::string error;
    std::chrono::nanoseconds deadline = seconds(10);
  } rows[] = {
      // clang-format off
      {kData + "/interleave", {}, "abc", "<none>"},
      // A deadline no clock can reach is no deadline, not one long past.
      {kData + "/interleave", {}, "abc", "<none>",
       std::chrono::nanoseconds::max()},
      {kData + "/exit2", {}, "partial output\n", "exit status 2"},
      {"sh", {"-c", "printf x; kill -TERM $$"}, "x", "signal: terminated"},
      {"sh", {"-c", "kill -KILL $$"}, "", "signal: killed"},
      {"printf", {"%s|", "a b", "$HOME", "*", ""}, "a b|$HOME|*||", "<none>"},
      {"hopwise-no-such-command", {}, "",
       "exec: \"hopwise-no-such-command\": executable file not found in $PATH"},
      {kData + "/not_executable", {}, "",
       "fork/exec " + kData + "/not_executable: permission denied"},
      {kData + "/garbage", {}, "",
       "fork/exec " + kData + "/garbage: exec format error"},
      {kData, {}, "", "fork/exec " + kData + ": permission denied"},
      // clang-format on
  };
  for (const Row& r : rows) {
    auto start = steady_clock::now();
    CommandResult got = runCommand(r.name, r.args, r.deadline);
    auto took = steady_clock::now() - start;
    EXPECT_EQ(got.Output, r.output) << r.name;
    EXPECT_EQ(FailureText(got.Failure), r.error) << r.name;
    EXPECT_LT(took, seconds(5)) << r.name << " waited for the deadline";
  }
}

TEST_F(RunCommandTest, ChildGetsNullInputOnePipeAndOurEnvironmentInTheCLocale) {
  CommandResult fds = runCommand(
      "readlink", {"/proc/self/fd/0", "/proc/self/fd/1", "/proc/self/fd/2"},
      seconds(10));
  ASSERT_FALSE(fds.Failure) << FailureText(fds.Failure);
  std::vector<std::string> targets = Lines(fds.Output);
  ASSERT_EQ(targets.size(), 3u) << fds.Output;
  EXPECT_EQ(targets[0], "/dev/null");
  EXPECT_EQ(targets[1].rfind("pipe:", 0), 0u) << targets[1];
  EXPECT_EQ(targets[1], targets[2]) << "stdout and stderr are not one pipe";

  // Nothing else reaches the child, neither our descriptors nor those this
  // test inherited: ls holds only 0, 1, 2 and the folder it lists.
  CommandResult open = runCommand("ls", {"/proc/self/fd"}, seconds(10));
  EXPECT_EQ(open.Output, "0\n1\n2\n3\n");

  setenv("LC_ALL", "pt_BR.UTF-8", 1);
  setenv("HOPWISE_PROBE_MARK", "kept", 1);
  CommandResult env = runCommand("env", {}, seconds(10));
  std::vector<std::string> vars = Lines(env.Output);
  EXPECT_EQ(std::count(vars.begin(), vars.end(), "LC_ALL=C"), 1) << env.Output;
  EXPECT_EQ(std::count(vars.begin(), vars.end(), "LC_ALL=pt_BR.UTF-8"), 0);
  EXPECT_EQ(std::count(vars.begin(), vars.end(), "HOPWISE_PROBE_MARK=kept"), 1);
  const std::string path = "PATH=" + std::string(getenv("PATH"));
  EXPECT_EQ(std::count(vars.begin(), vars.end(), path), 1);

  CommandResult pwd = runCommand("pwd", {}, seconds(10));
  EXPECT_EQ(pwd.Output, fs::current_path().string() + "\n");
}

TEST_F(RunCommandTest, LeavesNoDescriptorOpenAfterTheCall) {
  int before = openDescriptors();
  runCommand(kData + "/interleave", {}, seconds(10));
  runCommand(kData + "/garbage", {}, seconds(10));
  runCommand("hopwise-no-such-command", {}, seconds(10));
  EXPECT_EQ(openDescriptors(), before);
}

TEST_F(RunCommandTest, PathLookupTakesTheFirstExecutableRegularFile) {
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b" / "tool");  // a folder, not a file
  fs::create_directories(dir_ / "c");
  fs::create_directories(dir_ / "d");
  WriteFile(dir_ / "a" / "tool", "#!/bin/sh\necho a\n");  // no execute bit
  for (const char* d : {"c", "d"}) {
    WriteFile(dir_ / d / "tool", std::string("#!/bin/sh\necho ") + d + "\n");
    fs::permissions(dir_ / d / "tool", fs::perms::owner_all);
  }
  const std::string notFound =
      "exec: \"tool\": executable file not found in $PATH";
  struct Row {
    std::string path;
    std::string output;
    std::string error;
  } rows[] = {
      {"a:b:c:d", "c\n", "<none>"},
      {"d:c", "d\n", "<none>"},
      {"a:b", "", notFound},
      {"", "", notFound},
  };
  for (const Row& r : rows) {
    std::string path;
    for (char c : r.path) {
      path += c == ':' ? ":" : (dir_ / std::string(1, c)).string();
    }
    setenv("PATH", path.c_str(), 1);
    CommandResult got = runCommand("tool", {}, seconds(10));
    EXPECT_EQ(got.Output, r.output) << "PATH " << r.path;
    EXPECT_EQ(FailureText(got.Failure), r.error) << "PATH " << r.path;
  }
}

// A file with an execute bit that this user may not run is passed over, as
// a shell passes it over, so a stray copy early in PATH cannot hide the real
// command. Mode 070 gives the bit to the file's group only; the lookup then
// runs as an unprivileged user outside that group (root may run anything
// with an execute bit at all).
TEST_F(RunCommandTest, PathLookupSkipsFilesThisUserMayNotRun) {
  fs::create_directories(dir_ / "a");
  fs::create_directories(dir_ / "b");
  WriteFile(dir_ / "a" / "tool", "#!/bin/sh\necho a\n");
  WriteFile(dir_ / "b" / "tool", "#!/bin/sh\necho b\n");
  fs::permissions(dir_ / "a" / "tool", fs::perms::group_all);
  fs::permissions(dir_ / "b" / "tool",
                  fs::perms::owner_all | fs::perms::group_read |
                      fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec);
  fs::permissions(dir_, fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add);
  setenv("PATH", ((dir_ / "a").string() + ":" + (dir_ / "b").string()).c_str(),
         1);
  // "fast": the child is a fork of this process and uses its scratch
  // folder, which TearDown then removes.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 ||
                               setgid(65534) != 0 || setuid(65534) != 0)) {
          std::_Exit(3);
        }
        CommandResult got = runCommand("tool", {}, seconds(10));
        std::_Exit(got.Output == "b\n" && !got.Failure ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The calling thread waits for the child itself, so a user's process limit
// that leaves room for the child and nothing more still lets the command
// run. Root is not held to that limit, so the call runs as a user that
// nothing else runs as, whose count of tasks cannot change under the test.
TEST_F(RunCommandTest, RoomForTheChildAloneIsEnough) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a lone user";
  constexpr uid_t kLoneUser = 61999;
  // The death test runs this body again in a fresh process, whose own
  // temporary folder it removes before it becomes the lone user; the tool
  // sits in a folder named after the test's main process, which both
  // processes find and the main process removes.
  const bool inChild = !GTEST_FLAG_GET(internal_run_death_test).empty();
  const fs::path shared =
      fs::temp_directory_path() /
      ("probe_lone." + std::to_string(inChild ? getppid() : getpid()));
  fs::create_directories(shared);
  const fs::path tool = shared / "tool";
  WriteFile(tool, "#!/bin/sh\necho ran\n");
  fs::permissions(tool, fs::perms::owner_all | fs::perms::others_read |
                            fs::perms::others_exec);
  fs::permissions(shared, fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::add);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        if (setgroups(0, nullptr) != 0 || setgid(kLoneUser) != 0 ||
            setuid(kLoneUser) != 0) {
          std::_Exit(3);
        }
        rlimit room;
        room.rlim_cur = room.rlim_max = test::TasksOfUser(getuid()) + 1;
        if (setrlimit(RLIMIT_NPROC, &room) != 0) std::_Exit(4);
        CommandResult got = runCommand(tool.string(), {}, seconds(10));
        const bool ok = got.Output == "ran\n" && !got.Failure &&
                        got.State == CommandState::kExited &&
                        OurChildren().empty();
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  std::error_code ec;
  fs::remove_all(shared, ec);
}

TEST_F(RunCommandTest, KeepsAtMostSixteenMebibytesAndStillFinishes) {
  CommandResult got =
      runCommand("head", {"-c", "20000000", "/dev/zero"}, seconds(30));
  EXPECT_FALSE(got.Failure) << FailureText(got.Failure);
  EXPECT_EQ(got.Output.size(), size_t{16} << 20);
}

// At the deadline the command's whole group goes: the command itself, and
// whatever it started and left running (a wrapper's own child).
TEST_F(RunCommandTest, DeadlineKillsTheChildWithItsGroupAndReapsIt) {
  const fs::path pids = dir_ / "pids";
  struct Row {
    const char* what;
    std::string name;
    std::vector<std::string> args;
  } rows[] = {
      {"a command that hangs", kData + "/sleeper", {pids.string()}},
      {"a wrapper whose child hangs",
       "sh",
       {"-c", "sleep 30 & echo $! >\"$0\"; echo $$ >>\"$0\"; wait",
        pids.string()}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove(pids);
    auto start = steady_clock::now();
    CommandResult got = runCommand(r.name, r.args, milliseconds(1500));
    auto took = steady_clock::now() - start;
    EXPECT_EQ(got.Output, "");
    EXPECT_EQ(got.State, CommandState::kTimedOut);
    EXPECT_GE(took, milliseconds(1500));
    EXPECT_LT(took, seconds(10)) << "not killed at the deadline";

    const std::vector<std::string> started = Lines(ReadFile(pids));
    ASSERT_FALSE(started.empty());
    for (const std::string& pid : started) {
      bool gone = false;
      for (int i = 0; i < 500 && !gone; ++i) {
        // A grandchild lingers as a zombie until init reaps it.
        const std::string stat = ReadFile("/proc/" + pid + "/stat");
        const size_t paren = stat.rfind(')');
        gone = paren == std::string::npos || stat.substr(paren + 2, 1) == "Z";
        if (!gone) std::this_thread::sleep_for(milliseconds(10));
      }
      EXPECT_TRUE(gone) << "process " << pid << " is still there";
    }
    EXPECT_EQ(OurChildren(), std::vector<std::string>{});
  }
}

// A caller whose check says the output holds enough ends the command at
// once: what it printed so far comes back, the command and what it started
// are gone.
TEST_F(RunCommandTest, EnoughOutputEndsTheCommandEarly) {
  const auto start = steady_clock::now();
  CommandResult got = runCommand(
      "sh", {"-c", "echo one; echo two; sleep 30 & wait; echo never"},
      seconds(20), [](std::string_view out) {
        return out.find("two\n") != std::string_view::npos;
      });
  EXPECT_LT(steady_clock::now() - start, seconds(10));
  EXPECT_EQ(got.State, CommandState::kStopped);
  EXPECT_EQ(got.Output, "one\ntwo\n");
  EXPECT_EQ(OurChildren(), std::vector<std::string>{});
}

// Every command leads a process group of its own, so a Ctrl-C at the
// terminal reaches this program alone; it starts with the default action
// for every signal, except that a SIGINT or SIGTERM this program ignores
// stays ignored for it too.
TEST_F(RunCommandTest, ChildLeadsItsOwnGroupWithTheSignalsItNeeds) {
  // The pid and the process group of sh, from its /proc entry.
  CommandResult group =
      runCommand("sh",
                 {"-c",
                  "read -r pid comm state ppid pgrp rest </proc/$$/stat; "
                  "echo \"$pid $pgrp\""},
                 seconds(10));
  const std::vector<std::string> ids = Lines(group.Output);
  ASSERT_EQ(ids.size(), 1u) << group.Output;
  const std::string pid = ids[0].substr(0, ids[0].find(' '));
  EXPECT_EQ(ids[0], pid + " " + pid);

  // SigIgn of the child, as a hexadecimal mask; bit n-1 stands for signal n.
  const auto ignored = [] {
    CommandResult r =
        runCommand("grep", {"SigIgn", "/proc/self/status"}, seconds(10));
    const std::string mask = r.Output.substr(r.Output.find_last_of(" \t") + 1);
    // The C library keeps two real-time signals (32 and 33) for itself.
    return std::stoull(mask, nullptr, 16) & 0x7fffffffull;
  };
  struct sigaction saved[3];
  const int signals[3] = {SIGINT, SIGTERM, SIGPIPE};
  for (int i = 0; i < 3; ++i) sigaction(signals[i], nullptr, &saved[i]);
  const auto bit = [](int sig) { return 1ull << (sig - 1); };
  struct Row {
    const char* what;
    void (*interrupt)(int);
    bool armed;
    unsigned long long want;
  } rows[] = {
      {"default", SIG_DFL, false, 0},
      {"handled by the run", SIG_DFL, true, 0},
      {"ignored by whoever started us", SIG_IGN, false,
       bit(SIGINT) | bit(SIGTERM)},
      {"ignored, then the run arms", SIG_IGN, true, bit(SIGINT) | bit(SIGTERM)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::signal(SIGINT, r.interrupt);
    std::signal(SIGTERM, r.interrupt);
    std::signal(SIGPIPE, SIG_IGN);  // as the program runs: never passed on
    if (r.armed) ArmInterrupts();
    EXPECT_EQ(ignored(), r.want);
    if (r.armed) DisarmInterrupts();
  }
  for (int i = 0; i < 3; ++i) sigaction(signals[i], &saved[i], nullptr);
}

// A pause of the whole program and its commands (Ctrl-Z, SIGSTOP, a
// suspended machine) is not time the command took: stopped past its
// deadline and resumed, a command that needs less than its deadline of
// running time still finishes and keeps its output.
TEST_F(RunCommandTest, TimeStoppedDoesNotCountAgainstTheDeadline) {
  const fs::path pidFile = dir_ / "pid";
  const pid_t runner = fork();
  ASSERT_GE(runner, 0);
  if (runner == 0) {
    CommandResult got = runCommand(
        "sh", {"-c", "echo $$ >\"$0\"; sleep 1; echo done", pidFile.string()},
        seconds(2));
    std::_Exit(got.Output == "done\n" && !got.Failure ? 0 : 1);
  }
  std::string command;
  for (int i = 0; i < 500 && command.empty(); ++i) {
    std::this_thread::sleep_for(milliseconds(10));
    const std::vector<std::string> lines = Lines(ReadFile(pidFile));
    if (!lines.empty()) command = lines[0];
  }
  ASSERT_FALSE(command.empty()) << "the command never started";
  std::this_thread::sleep_for(milliseconds(200));
  kill(runner, SIGSTOP);
  kill(-std::stoi(command), SIGSTOP);
  std::this_thread::sleep_for(milliseconds(2500));  // past the deadline
  kill(-std::stoi(command), SIGCONT);
  kill(runner, SIGCONT);
  int status = 0;
  ASSERT_EQ(waitpid(runner, &status, 0), runner);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the pause counted as the command's time";
}

// An interrupt ends the command running at once, however long its deadline,
// and keeps any other from starting.
TEST_F(RunCommandTest, AnInterruptKillsTheChildAndStartsNoOther) {
  ArmInterrupts();
  const fs::path pidFile = dir_ / "pid";
  std::thread interrupter([] {
    std::this_thread::sleep_for(milliseconds(300));
    RequestInterrupt();
  });
  const auto start = steady_clock::now();
  CommandResult got =
      runCommand(kData + "/sleeper", {pidFile.string()}, seconds(60));
  const auto took = steady_clock::now() - start;
  interrupter.join();
  EXPECT_EQ(got.Output, "");
  EXPECT_EQ(got.State, CommandState::kInterrupted);
  EXPECT_LT(took, seconds(10)) << "not killed at the interrupt";
  EXPECT_EQ(OurChildren(), std::vector<std::string>{});

  const fs::path touched = dir_ / "touched";
  got = runCommand("touch", {touched.string()}, seconds(10));
  EXPECT_EQ(got.State, CommandState::kInterrupted);
  EXPECT_FALSE(fs::exists(touched)) << "a command started after the interrupt";

  ArmInterrupts();
  DisarmInterrupts();
}

}  // namespace
}  // namespace diag
