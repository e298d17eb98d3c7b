// The console front end: turns the command line into one diagnostic run and
// frames it for a customer who is not a network specialist — the header,
// the progress lines, the closing lines, the wait for ENTER and the crash
// guard that turns an unexpected failure into a message for support.
//
// Everything the flow prints goes to |out|; only the option parser's usage
// and error messages go to |err|.
#ifndef DIAG_CONSOLE_H_
#define DIAG_CONSOLE_H_

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "diag/flags.h"
#include "diag/probe.h"
#include "diag/product.h"
#include "diag/report.h"
#include "diag/run.h"
#include "diag/status_line.h"
#include "diag/watch_pingers.h"

namespace diag {

// What the flow calls to measure; diag::Run in the shipped program. Tests
// pass their own to run the flow without processes or network.
using RunFunc = std::function<Report(const Options&, RunObserver*)>;

// What the flow asks before it measures: whether ping can measure here at
// all; CheckPing in the shipped program.
using PingCheck =
    std::function<std::optional<PingProblem>(std::chrono::nanoseconds wait)>;

// Whether a TCP socket can be opened here: the errno that refuses it, or
// none; TcpUnavailable in the shipped program.
using TcpCheck = std::function<std::optional<int>()>;

struct Measurer {
  PingCheck CheckPing;
  RunFunc Run;
  TcpCheck CheckTcp = [] { return std::optional<int>(); };
  // What a watch measures a target with where its pings see nothing; none
  // in tests that leave it out.
  BatchHandshake BatchShake;
};

// CheckPing, TcpUnavailable and diag::Run with the system's probes.
Measurer SystemMeasurer();

// Exit statuses besides 0 (a normal run or a help request), 1 (an
// unexpected failure) and 2 (an option error).
inline constexpr int kExitPingUnusable = 3;       // neither ping nor TCP works
inline constexpr int kExitReportsNotWritten = 4;  // a report file is missing

// The command-line options in declaration order, described in the current
// language. -lang defaults to the language detected from the environment at
// start-up.
std::vector<FlagDef> ConsoleFlags();

// The words of the usage list and of the option errors, in the current
// language.
FlagWords ConsoleFlagWords();

// The whole flow, guarded: select the language (the last -lang anywhere in
// |args|, else the one detected), parse |args| (without the program name),
// select the language the options give, run the self-test or the diagnostic,
// write the reports and print the closing lines. Returns the exit status: 0
// after a normal run or a help request, 1 after an unexpected failure, 2 after
// an option error, kExitPingUnusable when neither ping nor a TCP socket can
// measure on this machine (nothing is measured and no report written; where
// only ping cannot, every address is measured by TCP handshakes instead),
// kExitReportsNotWritten when a report file could not be written,
// kExitInterrupted after a run that Ctrl-C stopped, RunSelfTest's status with
// -selftest.
//
// |terminalColumns| gives the width of the terminal that |out| writes to,
// at each status line, 0 (or nothing) when it is none: only on a terminal
// does the run keep a status line.
int RunConsole(const std::vector<std::string>& args, std::istream& in,
               std::ostream& out, std::ostream& err,
               const Measurer& measurer = SystemMeasurer(),
               const TerminalWidth& terminalColumns = {},
               const BuildSettings& settings = {});

// The banner, product and machine lines and the wait message. The Client
// line appears only when |client| is not empty. A watch does not promise
// "a few minutes": its own first line says how long it watches.
void printHeader(std::ostream& out, const std::string& client,
                 bool watching = false);

// What a person watches while the run measures: each phase's title, a line
// per address measured and per path begun, and on a terminal the status
// line under them with the time left by |schedule|.
class ConsoleObserver : public RunObserver {
 public:
  ConsoleObserver(std::ostream& out, StatusDisplay& status,
                  const Schedule& schedule);

  void PhaseBegan(Phase phase, int64_t size) override;
  void Measured(Phase phase, int64_t index, const Result& result) override;
  void TraceStarted(int64_t index, const Target& target) override;
  void HopsFound(int64_t hops) override;
  void TraceEnded(int64_t index, const Path& path) override;
  void MeasurementEnded() override;
  void Tick() override;

 private:
  // A regular line, in place of the status line.
  void print(const std::string& text);

  std::ostream& out_;
  StatusDisplay& status_;
  Estimate estimate_;
  int64_t paths_ = 0;
};

// Prints the closing prompt and reads up to and including the first newline;
// end of input or a read error ends the wait as well.
void waitEnter(std::istream& in, std::ostream& out);

// "2025-03-14 09:26:53 (-03) | 2025-03-14 12:26:53 UTC" for |when|: local
// time and zone abbreviation, then the same instant in UTC.
std::string StartTimes(std::time_t when);

// A -timeout value in milliseconds as a duration, saturated at the limits
// of the duration type instead of overflowing.
std::chrono::nanoseconds TimeoutFromMillis(int64_t ms);

}  // namespace diag

#endif  // DIAG_CONSOLE_H_
