#include "diag/task_pool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <latch>
#include <system_error>
#include <thread>
#include <vector>

namespace diag {

void RunTasks(size_t n, int64_t workers,
              const std::function<void(size_t)>& task,
              const std::function<void(size_t, const std::string&)>& failed) {
  if (n == 0) return;
  const size_t wanted =
      std::min(n, static_cast<size_t>(std::max<int64_t>(workers, 1)));
  std::atomic<size_t> next{0};
  // Written once, before |go| opens; the workers read it only after.
  size_t active = 0;
  std::latch go(1);

  const auto runAll = [&] {
    for (size_t i = next.fetch_add(1); i < n; i = next.fetch_add(1)) {
      try {
        task(i);
      } catch (const std::exception& e) {
        failed(i, e.what());
      } catch (...) {
        failed(i, "unknown failure");
      }
    }
  };
  const auto work = [&](size_t self) {
    go.wait();
    if (self < active) runAll();
  };

  std::vector<std::thread> threads;
  threads.reserve(wanted);
  bool shortOfThreads = false;
  for (size_t k = 0; k < wanted; ++k) {
    try {
      threads.emplace_back(work, k);
    } catch (const std::system_error&) {
      shortOfThreads = true;
      break;
    }
  }
  // At the limit, every started worker holds a place that its command
  // would need: half of them give theirs up.
  active = shortOfThreads ? threads.size() / 2 : threads.size();
  go.count_down();
  if (active == 0) runAll();
  for (std::thread& t : threads) t.join();
}

}  // namespace diag
