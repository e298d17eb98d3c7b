// Ctrl-C during the measuring phases. The first SIGINT or SIGTERM asks the
// run to stop: no new measurement starts, the commands running are killed,
// the lookups waiting are given up, and the run goes on to report what it
// has. A second one ends the program at once with status 130, its commands
// killed first. Outside the measuring phases both signals keep their
// default meaning.
#ifndef DIAG_INTERRUPT_POSIX_H_
#define DIAG_INTERRUPT_POSIX_H_

#include <sys/types.h>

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

// What the first signal does; safe inside a signal handler. Tests call it
// to interrupt a run without a signal.
void RequestInterrupt();

// The children a second signal kills. RegisterChild gives the slot that
// UnregisterChild takes back; it must be taken back before the child is
// reaped, so that the number is never signalled after it may have passed
// to another process. kNoSlot when every slot is taken: the child then
// still ends at its deadline or at the first signal.
inline constexpr size_t kNoSlot = static_cast<size_t>(-1);
size_t RegisterChild(pid_t pid);
void UnregisterChild(size_t slot);

}  // namespace diag

#endif  // DIAG_INTERRUPT_POSIX_H_
