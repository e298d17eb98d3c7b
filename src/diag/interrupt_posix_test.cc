#include "diag/interrupt_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace diag {
namespace {

namespace fs = std::filesystem;

extern "C" char** environ;

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

void (*disposition(int sig))(int) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

// Every test leaves no interrupt pending and the dispositions as it found
// them.
class InterruptTest : public ::testing::Test {
 protected:
  void TearDown() override {
    ArmInterrupts();
    DisarmInterrupts();
  }
};

TEST_F(InterruptTest, TheFirstSignalAsksTheRunToStopAndWakesItsWaits) {
  ArmInterrupts();
  const int wake = InterruptDescriptor();
  ASSERT_GE(wake, 0);
  EXPECT_FALSE(Interrupted());
  EXPECT_FALSE(readable(wake));

  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    ArmInterrupts();  // a new arming forgets an earlier interrupt
    EXPECT_FALSE(Interrupted());
    EXPECT_FALSE(readable(wake));
    ASSERT_EQ(raise(sig), 0);  // the program goes on
    EXPECT_TRUE(Interrupted());
    EXPECT_TRUE(readable(wake));
    EXPECT_TRUE(readable(wake)) << "the wake descriptor stays readable";
  }
  DisarmInterrupts();

  // Without a signal, as the tests interrupt a run.
  ArmInterrupts();
  RequestInterrupt();
  EXPECT_TRUE(Interrupted());
  EXPECT_TRUE(readable(wake));
  EXPECT_EQ(InterruptDescriptor(), wake) << "one descriptor for the program";
}

// Outside the measuring phases the signals mean what they meant before, and
// one that whoever started the program ignored stays ignored.
TEST_F(InterruptTest, DisarmingPutsBackWhatWasThere) {
  struct sigaction saved[2];
  sigaction(SIGINT, nullptr, &saved[0]);
  sigaction(SIGTERM, nullptr, &saved[1]);

  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_IGN);
  ArmInterrupts();
  EXPECT_NE(disposition(SIGINT), SIG_DFL);
  EXPECT_EQ(disposition(SIGTERM), SIG_IGN);
  DisarmInterrupts();
  EXPECT_EQ(disposition(SIGINT), SIG_DFL);
  EXPECT_EQ(disposition(SIGTERM), SIG_IGN);

  sigaction(SIGINT, &saved[0], nullptr);
  sigaction(SIGTERM, &saved[1], nullptr);
}

// A sleep holding none of our descriptors (the death test waits for the
// end of its output).
pid_t sleeper(const char* seconds) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2}) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>(seconds),
                  nullptr};
  posix_spawnp(&pid, "sleep", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Starts two children, keeps one registered, and signals twice.
void secondSignal(const fs::path& dir) {
  const pid_t kept = sleeper("30");
  const pid_t released = sleeper("31");
  const pid_t late = sleeper("32");
  std::ofstream(dir / "pids") << kept << " " << released << " " << late << "\n";
  const std::string partial = (dir / "report.json.partial").string();
  std::ofstream(partial) << "{\n  \"version\"";
  SetPartialFile(partial.c_str());
  ArmInterrupts();
  RegisterChild(kept);
  UnregisterChild(RegisterChild(released));
  // A start under way on another thread: its slot is taken, and the child
  // is named only after the second signal came.
  const size_t starting = ReserveChild();
  std::thread([starting, late] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    SetChild(starting, late);
  }).detach();
  raise(SIGINT);
  raise(SIGTERM);
  std::_Exit(0);  // not reached
}

// The second signal kills the children still registered, and one whose
// start is under way once it is named, and ends the program at once with
// status 130, removing the report file it was
// writing; a child taken back out of the table before it is reaped is not
// touched.
TEST_F(InterruptTest, TheSecondSignalKillsTheChildrenAndEnds) {
  char tmpl[] = "/tmp/interrupt_test.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  // "fast": the child is a fork of this process, and sees |dir|.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(secondSignal(dir), testing::ExitedWithCode(kExitInterrupted), "");

  pid_t kept = 0, released = 0, late = 0;
  std::ifstream(dir / "pids") >> kept >> released >> late;
  ASSERT_GT(kept, 0);
  ASSERT_GT(released, 0);
  ASSERT_GT(late, 0);
  EXPECT_FALSE(fs::exists(dir / "report.json.partial"));
  // The killed one goes (it may linger a moment as a zombie until init
  // reaps it); the other runs on.
  const auto state = [](pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t paren = line.rfind(')');
    return paren == std::string::npos ? std::string("gone")
                                      : line.substr(paren + 2, 1);
  };
  for (pid_t killed : {kept, late}) {
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
      const std::string s = state(killed);
      gone = s == "gone" || s == "Z";
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(gone) << "sleep " << killed << " still runs";
    if (!gone) kill(killed, SIGKILL);
  }
  const std::string other = state(released);
  EXPECT_TRUE(other == "S" || other == "R") << other;
  kill(released, SIGKILL);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

TEST_F(InterruptTest, EveryRegisteredChildHasASlotOfItsOwn) {
  const size_t a = RegisterChild(1000001);
  const size_t b = RegisterChild(1000002);
  EXPECT_NE(a, kNoSlot);
  EXPECT_NE(b, kNoSlot);
  EXPECT_NE(a, b);
  UnregisterChild(a);
  const size_t c = RegisterChild(1000003);
  EXPECT_EQ(c, a) << "a slot taken back is used again";
  UnregisterChild(b);
  UnregisterChild(c);
  UnregisterChild(kNoSlot);  // a child that found no slot
}

}  // namespace
}  // namespace diag
