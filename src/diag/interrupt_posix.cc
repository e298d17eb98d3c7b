#include "diag/interrupt_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace diag {
namespace {

// Everything the handler touches is a lock-free atomic or a system call
// that is safe inside a signal handler.
std::atomic<bool> interrupted{false};
std::atomic<int> wakeRead{-1};
std::atomic<int> wakeWrite{-1};

// A slot holds 0 (free), a child's pid, or the negated pid while the
// second signal's handler is killing it. Far more than the measurements
// that ever run at once.
constexpr size_t kSlots = 1024;
std::atomic<pid_t> children[kSlots];

static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<pid_t>::is_always_lock_free);

void wake() {
  const int fd = wakeWrite.load();
  if (fd >= 0) {
    const char byte = 1;
    (void)!write(fd, &byte, 1);
  }
}

void onSignal(int) {
  const int savedErrno = errno;
  if (interrupted.exchange(true)) {
    // The second signal: the children go first, then the program.
    for (std::atomic<pid_t>& slot : children) {
      pid_t pid = slot.load();
      if (pid > 0 && slot.compare_exchange_strong(pid, -pid)) {
        kill(pid, SIGKILL);
      }
    }
    _exit(kExitInterrupted);
  }
  wake();
  errno = savedErrno;
}

// The dispositions the handlers replaced, put back by DisarmInterrupts.
struct sigaction before[2];
constexpr int kSignals[2] = {SIGINT, SIGTERM};

}  // namespace

void ArmInterrupts() {
  if (wakeRead.load() < 0) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
      wakeRead = fds[0];
      wakeWrite = fds[1];
    }
  } else {
    // The pipe lives as long as the program, so no wait can ever poll a
    // closed descriptor; a new arming only empties it.
    char buf[64];
    while (read(wakeRead.load(), buf, sizeof buf) > 0) {
    }
  }
  interrupted = false;
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls go on; the waits learn of the signal from the
  // wake descriptor.
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 2; ++i) {
    sigaction(kSignals[i], nullptr, &before[i]);
    // A signal that whoever started us chose to ignore (a background job
    // of a script ignores SIGINT) stays ignored.
    if (before[i].sa_handler == SIG_IGN) continue;
    sigaction(kSignals[i], &action, nullptr);
  }
}

void DisarmInterrupts() {
  for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &before[i], nullptr);
}

bool Interrupted() { return interrupted.load(); }

int InterruptDescriptor() { return wakeRead.load(); }

void RequestInterrupt() {
  if (!interrupted.exchange(true)) wake();
}

size_t RegisterChild(pid_t pid) {
  for (size_t i = 0; i < kSlots; ++i) {
    pid_t free = 0;
    if (children[i].compare_exchange_strong(free, pid)) return i;
  }
  return kNoSlot;
}

void UnregisterChild(size_t slot) {
  if (slot == kNoSlot) return;
  for (;;) {
    pid_t pid = children[slot].load();
    if (pid > 0 && children[slot].compare_exchange_weak(pid, 0)) return;
    // A negative pid is being killed by the second signal's handler, which
    // then ends the program: the child is not reaped before that kill.
    std::this_thread::yield();
  }
}

}  // namespace diag
