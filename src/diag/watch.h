// The watch: the same measuring as a run, told another way. For hours it
// pings every target once a second in short batches, keeps the minutes in
// a timeline, and at a bad moment takes the full test at once, with the
// run's options, as a run writes it, marked with what set it off. It tells
// an observer what happens, as records; the console (watch_console.h)
// turns them into lines.
#ifndef DIAG_WATCH_H_
#define DIAG_WATCH_H_

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "diag/product.h"
#include "diag/report.h"
#include "diag/report_files.h"
#include "diag/run.h"
#include "diag/watch_pingers.h"
#include "diag/watch_record.h"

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
  Options Run;  // the full tests' options (Language: the record's too)
  std::chrono::seconds Length{0};
  std::string Folder;  // -out
  BuildSettings Build;
};

// One group's echoes in the latest whole minute: the control group or a
// datacenter site ("control", "orlando", "miami").
struct GroupMinute {
  std::string Site;
  int64_t Sent = 0;
  int64_t Lost = 0;
};

// Where the watch stands, told about once a second.
struct WatchProgress {
  int64_t ElapsedS = 0;
  int64_t LengthS = 0;
  int64_t Captures = 0;  // full tests taken so far
  std::vector<GroupMinute> LastMinute;
};

// What a watch tells whoever follows it, as records and counts, never as
// text. Every call comes on the watch's own thread. |record| is the record
// as it stands (its start, its targets and what it watched so far).
class WatchObserver {
 public:
  virtual ~WatchObserver() = default;

  // The watch begins.
  virtual void Began(const WatchRecord& /*record*/) {}
  // Time passes.
  virtual void Progress(const WatchProgress& /*progress*/) {}
  // A bad moment began; whether a full test is taken for it follows
  // (CaptureBegan), or its NoCapture says why not.
  virtual void MomentBegan(const WatchRecord& /*record*/,
                           const BadMoment& /*moment*/) {}
  // A bad moment ended, with its own figures.
  virtual void MomentEnded(const WatchRecord& /*record*/,
                           const BadMoment& /*moment*/) {}
  // Full test |number| (of at most kMostCaptures) begins at |when|; the
  // observer the run tells, if any.
  virtual RunObserver* CaptureBegan(int64_t /*number*/, std::time_t /*when*/) {
    return nullptr;
  }
  // It ended with |report|, written as |capture| says.
  virtual void CaptureEnded(const Report& /*report*/,
                            const WatchCapture& /*capture*/) {}
  // The watch ended: the record as last written, and where.
  virtual void Ended(const WatchRecord& /*record*/,
                     const WrittenReports& /*files*/) {}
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
// targets whose pings see nothing. At the end the record is written a last
// time.
WatchEnd RunWatch(const WatchSettings& settings, const CaptureFunc& capture,
                  const BatchPing& ping, const BatchHandshake& shake,
                  WatchObserver& observer);

}  // namespace diag

#endif  // DIAG_WATCH_H_
