// The measurement pool: a phase's tasks run on a few worker threads that
// each take the next task in turn.
#ifndef DIAG_TASK_POOL_H_
#define DIAG_TASK_POOL_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace diag {

// Runs task(i) for every i below |n| on at most |workers| threads (at least
// one) and returns when every task has ended; until then the caller must not
// touch what the tasks write. Each task writes only its own results, so the
// tasks share nothing.
//
// A machine that cannot start that many threads (a process limit in a
// container) still gets every task run: fewer workers run them, each with
// room left for the command it starts, and with none the calling thread
// runs them itself. A task that throws ends only itself: |failed| gets its
// index and the exception's text. Once the run is interrupted no further
// task starts.
//
// While the workers work, the calling thread calls |tick| (when given) every
// kTickEvery: a run's status line is redrawn from the run's own thread.
inline constexpr std::chrono::milliseconds kTickEvery{250};
void RunTasks(size_t n, int64_t workers,
              const std::function<void(size_t)>& task,
              const std::function<void(size_t, const std::string&)>& failed,
              const std::function<void()>& tick = {});

}  // namespace diag

#endif  // DIAG_TASK_POOL_H_
