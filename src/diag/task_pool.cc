#include "diag/task_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <latch>
#include <semaphore>
#include <system_error>
#include <thread>
#include <vector>

#include "diag/interrupt_posix.h"

namespace diag {

void RunTasks(size_t n, int64_t workers,
              const std::function<void(size_t)>& task,
              const std::function<void(size_t, const std::string&)>& failed,
              const std::function<void()>& tick) {
  if (n == 0) return;
  const size_t wanted =
      std::min(n, static_cast<size_t>(std::max<int64_t>(workers, 1)));
  std::atomic<size_t> next{0};
  // Written once, before |go| opens; the workers read it only after.
  size_t active = 0;
  std::latch go(1);

  const auto runAll = [&] {
    // After an interrupt no task starts; those that never ran are the
    // caller's to mark.
    for (size_t i = next.fetch_add(1); i < n && !Interrupted();
         i = next.fetch_add(1)) {
      try {
        task(i);
      } catch (const std::exception& e) {
        failed(i, e.what());
      } catch (...) {
        failed(i, "unknown failure");
      }
    }
  };
  std::counting_semaphore<> ended(0);
  const auto work = [&](size_t self) {
    go.wait();
    if (self < active) runAll();
    ended.release();
  };

  // Threads and processes count alike against a process limit, and each
  // worker starts one command at a time. So twice as many threads start as
  // workers are wanted, and only the first half of those that could start
  // go on to work: the others end at once, which leaves each worker the
  // place its command needs.
  std::vector<std::thread> threads;
  threads.reserve(2 * wanted);
  for (size_t k = 0; k < 2 * wanted; ++k) {
    try {
      threads.emplace_back(work, k);
    } catch (const std::system_error&) {
      break;
    }
  }
  active = threads.size() / 2;
  go.count_down();
  if (active == 0) runAll();
  // The caller keeps |tick| going while the workers work.
  auto nextTick = std::chrono::steady_clock::now() + kTickEvery;
  for (size_t running = threads.size(); running > 0;) {
    if (ended.try_acquire_until(nextTick)) {
      --running;
    } else {
      if (tick) tick();
      nextTick = std::chrono::steady_clock::now() + kTickEvery;
    }
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace diag
