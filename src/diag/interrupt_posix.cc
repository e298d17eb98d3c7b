#include "diag/interrupt_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>

namespace diag {
namespace {

// Everything the handler touches is a lock-free atomic or a system call
// that is safe inside a signal handler.
std::atomic<bool> interrupted{false};
std::atomic<int> wakeRead{-1};
std::atomic<int> wakeWrite{-1};

// A slot holds 0 (free), kPending (taken for a child about to start), a
// child's pid, or the negated pid while the second signal's handler is
// killing it. Far more than the measurements that ever run at once.
constexpr size_t kSlots = 1024;
constexpr pid_t kPending = INT_MIN;
std::atomic<pid_t> children[kSlots];

// The report file being written, for the second signal to remove.
char partialPath[4096];
std::atomic<bool> partialSet{false};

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

// Kills a child and the group it leads. A slot still pending belongs to a
// start under way on another thread (the starting thread blocks both
// signals); it is named within moments, so the wait is short and bounded.
void killSlot(std::atomic<pid_t>& slot) {
  pid_t pid = slot.load();
  for (int naps = 0; pid == kPending && naps < 2000; ++naps) {
    const timespec nap{0, 1000000};  // 1 ms, at most 2 s in all
    nanosleep(&nap, nullptr);
    pid = slot.load();
  }
  if (pid > 0 && slot.compare_exchange_strong(pid, -pid)) {
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
  }
}

void onSignal(int) {
  const int savedErrno = errno;
  if (interrupted.exchange(true)) {
    // The second signal: the children go first, then the half-written
    // report, then the program.
    for (std::atomic<pid_t>& slot : children) killSlot(slot);
    if (partialSet.load()) unlink(partialPath);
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
  // Neither signal interrupts the handler of the other: a second signal
  // waits until the first one's handler has returned.
  sigemptyset(&action.sa_mask);
  for (int sig : kSignals) sigaddset(&action.sa_mask, sig);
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

bool SleepUnlessInterrupted(std::chrono::nanoseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (!Interrupted()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // A negative descriptor (no interrupt armed) is passed over by poll,
    // which then only waits.
    pollfd p{InterruptDescriptor(), POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
  }
  return true;
}

void RequestInterrupt() {
  if (!interrupted.exchange(true)) wake();
}

size_t ReserveChild() {
  for (size_t i = 0; i < kSlots; ++i) {
    pid_t free = 0;
    if (children[i].compare_exchange_strong(free, kPending)) return i;
  }
  return kNoSlot;
}

void SetChild(size_t slot, pid_t pid) {
  if (slot != kNoSlot) children[slot].store(pid);
}

size_t RegisterChild(pid_t pid) {
  const size_t slot = ReserveChild();
  SetChild(slot, pid);
  return slot;
}

void UnregisterChild(size_t slot) {
  if (slot == kNoSlot) return;
  for (;;) {
    pid_t pid = children[slot].load();
    if ((pid > 0 || pid == kPending) &&
        children[slot].compare_exchange_weak(pid, 0)) {
      return;
    }
    // A negative pid is being killed by the second signal's handler, which
    // then ends the program: the child is not reaped before that kill.
    std::this_thread::yield();
  }
}

BlockInterrupts::BlockInterrupts() {
  sigset_t both;
  sigemptyset(&both);
  for (int sig : kSignals) sigaddset(&both, sig);
  pthread_sigmask(SIG_BLOCK, &both, &before_);
}

BlockInterrupts::~BlockInterrupts() {
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void SetPartialFile(const char* path) {
  partialSet = false;
  const size_t n = std::strlen(path);
  if (n >= sizeof partialPath) return;
  std::memcpy(partialPath, path, n + 1);
  partialSet = true;
}

void ClearPartialFile() { partialSet = false; }

}  // namespace diag
