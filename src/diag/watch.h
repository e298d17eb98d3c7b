// The watch: the same measuring as a run, told another way. For hours it
// pings every target once a second in short batches, keeps the minutes in
// a timeline, and at a bad moment takes the full test at once, with the
// run's options, as a run writes it, marked with what set it off.
#ifndef DIAG_WATCH_H_
#define DIAG_WATCH_H_

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "diag/product.h"
#include "diag/report.h"
#include "diag/run.h"
#include "diag/status_line.h"
#include "diag/watch_pingers.h"

namespace diag {

// At most one full test per kCaptureCooldown (from the start of the one
// before) and kMostCaptures in a watch; later bad moments are recorded only.
inline constexpr std::chrono::minutes kCaptureCooldown{10};
inline constexpr int64_t kMostCaptures = 6;
// How often the record is written whole while the watch goes on.
inline constexpr std::chrono::minutes kRecordEvery{10};

// What takes a full test: diag::Run in the shipped program.
using CaptureFunc = std::function<Report(const Options&, RunObserver*)>;

struct WatchSettings {
  Options Run;  // the full tests' options
  std::chrono::seconds Length{0};
  std::string Folder;  // -out
  BuildSettings Build;
};

// How a watch ended; the console turns it into the exit status.
enum class WatchEnd {
  kWatched,      // it ran its length and every file it wrote is there
  kInterrupted,  // Ctrl-C ended it (whatever else happened)
  kNotWritten,   // the record or a full test's report could not be written
};

// Watches for |settings.Length| or until the interrupt; the caller has armed
// the interrupts and checked what can measure here (settings.Run.PingProblem
// says when only TCP handshakes can). |shake| (may be empty) measures the
// targets whose pings see nothing. Event lines go to |out|, and
// on a terminal the status line to |status|; at the end the record is
// written a last time and the summary printed.
WatchEnd RunWatch(const WatchSettings& settings, const CaptureFunc& capture,
                  const BatchPing& ping, const BatchHandshake& shake,
                  std::ostream& out, StatusDisplay& status);

}  // namespace diag

#endif  // DIAG_WATCH_H_
