#include "diag/task_pool.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "diag/interrupt_posix.h"
#include "diag/test.h"

namespace diag {
namespace {

namespace fs = std::filesystem;

// Runs n tasks of |pause| each on |workers| and records, per task, how
// often it ran, and the most tasks that ran at once.
struct Tally {
  std::vector<std::atomic<int>> runs;
  std::atomic<int> running{0}, most{0};
  explicit Tally(size_t n) : runs(n) {}

  void run(size_t n, int64_t workers, std::chrono::milliseconds pause) {
    RunTasks(
        n, workers,
        [&](size_t i) {
          const int now = ++running;
          for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
          }
          std::this_thread::sleep_for(pause);
          ++runs[i];
          --running;
        },
        [](size_t i, const std::string& what) {
          ADD_FAILURE() << "task " << i << " failed: " << what;
        });
  }
};

TEST(RunTasksTest, EveryTaskOnceAndAtMostWorkersAtATime) {
  struct Row {
    size_t n;
    int64_t workers;
    int most;  // tasks at once, each taking long enough to overlap
  } rows[] = {
      // clang-format off
      {0, 4, 0},    {1, 8, 1},   {5, 2, 2},   {5, 1, 1},
      {3, 0, 1},    {3, -2, 1},  {6, 8, 6},   {40, 3, 3},
      // clang-format on
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message()
                 << r.n << " tasks, " << r.workers << " workers");
    Tally t(r.n);
    // Long enough that a loaded machine still starts them together.
    t.run(r.n, r.workers, std::chrono::milliseconds(100));
    for (size_t i = 0; i < r.n; ++i) EXPECT_EQ(t.runs[i], 1) << "task " << i;
    EXPECT_EQ(t.most, r.most);
  }
}

TEST(RunTasksTest, ATaskThatThrowsEndsOnlyItself) {
  std::vector<int> done(6, 0);
  std::vector<std::string> failures(6);
  RunTasks(
      6, 3,
      [&](size_t i) {
        if (i == 1) throw std::runtime_error("socket exhausted");
        if (i == 4) throw 7;
        done[i] = 1;
      },
      [&](size_t i, const std::string& what) { failures[i] = what; });
  EXPECT_EQ(done, (std::vector<int>{1, 0, 1, 1, 0, 1}));
  EXPECT_EQ(failures, (std::vector<std::string>{"", "socket exhausted", "", "",
                                                "unknown failure", ""}));
}

// Once the run is interrupted no task starts; those running end as they
// will. While the tasks run, the calling thread ticks.
TEST(RunTasksTest, AnInterruptStartsNoMoreTasksAndTheCallerTicks) {
  ArmInterrupts();
  std::vector<std::atomic<int>> runs(12);
  std::atomic<int> ticks{0};
  const std::thread::id caller = std::this_thread::get_id();
  RunTasks(
      runs.size(), 2,
      [&](size_t i) {
        ++runs[i];
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (i == 3) RequestInterrupt();
      },
      [](size_t, const std::string&) {},
      [&] {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        ++ticks;
      });
  int ran = 0;
  for (const auto& r : runs) ran += r;
  // Two at a time: tasks 0 to 3 ran before the interrupt came from task 3,
  // and task 4 or 5 may have begun beside it; none after.
  EXPECT_GE(ran, 4);
  EXPECT_LE(ran, 5);
  EXPECT_GE(ticks, 1) << "600 ms of work and no tick";
  ArmInterrupts();
  DisarmInterrupts();
}

// Under a process limit that lets only |room| more threads start, eight
// workers are asked for and every task still runs once: by the workers that
// started, or by the calling thread when none could. Root is not held to
// that limit, so the pool runs as a user that nothing else runs as.
TEST(RunTasksTest, TasksRunWhenThreadsCannotStart) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become a lone user";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int room : {0, 1, 3}) {
    SCOPED_TRACE(testing::Message() << "room for " << room << " threads");
    EXPECT_EXIT(
        {
          constexpr uid_t kLoneUser = 61998;
          if (setgroups(0, nullptr) != 0 || setgid(kLoneUser) != 0 ||
              setuid(kLoneUser) != 0) {
            std::_Exit(3);
          }
          rlimit limit;
          limit.rlim_cur = limit.rlim_max = test::TasksOfUser(getuid()) + room;
          if (setrlimit(RLIMIT_NPROC, &limit) != 0) std::_Exit(4);
          std::vector<std::atomic<int>> runs(20);
          std::atomic<int> failed{0};
          RunTasks(
              runs.size(), 8,
              [&](size_t i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ++runs[i];
              },
              [&](size_t, const std::string&) { ++failed; });
          bool once = failed == 0;
          for (const auto& r : runs) once = once && r == 1;
          std::_Exit(once ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace diag
