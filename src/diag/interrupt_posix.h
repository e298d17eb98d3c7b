// Ctrl-C during the measuring phases. The first SIGINT or SIGTERM asks the
// run to stop: no new measurement starts, the commands running are killed,
// the lookups waiting are given up, and the run goes on to report what it
// has. A second one ends the program at once with status 130, its commands
// killed first. Outside the measuring phases both signals keep their
// default meaning.
#ifndef DIAG_INTERRUPT_POSIX_H_
#define DIAG_INTERRUPT_POSIX_H_

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>

namespace diag {

// The status of a program that a signal stopped (128 + SIGINT).
inline constexpr int kExitInterrupted = 130;

// Installs the handlers for the measuring phases, with no interrupt
// pending; DisarmInterrupts puts back the dispositions they replaced. A
// signal ignored when the program started stays ignored. Called on the
// run's own thread while no measurement runs.
void ArmInterrupts();
void DisarmInterrupts();

// True once the first signal came (or RequestInterrupt was called) since
// the handlers were armed.
bool Interrupted();

// A descriptor that becomes readable, and stays so, once the run is
// interrupted: waits that poll it end at once. -1 before the first arming.
int InterruptDescriptor();

// Waits |span|, or less when the run is interrupted meanwhile; true when
// it was (or already had been).
bool SleepUnlessInterrupted(std::chrono::nanoseconds span);

// What the first signal does; safe inside a signal handler. Tests call it
// to interrupt a run without a signal.
void RequestInterrupt();

// The children a second signal kills, each with its whole process group
// (every child leads a group of its own). A slot is taken before the child
// exists, so that no child lives outside the table: ReserveChild takes it
// (kNoSlot when every slot is taken: the child then still ends at its
// deadline or at the first signal), SetChild names the child once it runs,
// and UnregisterChild gives the slot back, before the child is reaped, so
// that the number is never signalled after it may have passed to another
// process. Between ReserveChild and SetChild (or UnregisterChild, when the
// start failed) the calling thread keeps both signals blocked (see
// BlockInterrupts); a second signal on another thread waits for the slot to
// be named.
inline constexpr size_t kNoSlot = static_cast<size_t>(-1);
size_t ReserveChild();
void SetChild(size_t slot, pid_t pid);
void UnregisterChild(size_t slot);
// ReserveChild and SetChild at once, for a child that already runs.
size_t RegisterChild(pid_t pid);

// Blocks SIGINT and SIGTERM in the calling thread for its lifetime, so
// that their handler cannot run there; other threads still take them.
class BlockInterrupts {
 public:
  BlockInterrupts();
  ~BlockInterrupts();
  BlockInterrupts(const BlockInterrupts&) = delete;
  BlockInterrupts& operator=(const BlockInterrupts&) = delete;

 private:
  sigset_t before_;
};

// The temporary file a report is being written to: the second signal
// removes it before it ends the program, so that no half-written report is
// left behind. Only the run's own thread calls these; a path longer than
// the room kept for it is not removed.
void SetPartialFile(const char* path);
void ClearPartialFile();

}  // namespace diag

#endif  // DIAG_INTERRUPT_POSIX_H_
