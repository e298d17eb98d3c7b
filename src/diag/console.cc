#include "diag/console.h"

#include <exception>
#include <limits>

#include "diag/host_posix.h"
#include "diag/i18n.h"
#include "diag/interrupt_posix.h"
#include "diag/locale_unix.h"
#include "diag/probe.h"
#include "diag/product.h"
#include "diag/quote.h"
#include "diag/render.h"
#include "diag/report_files.h"
#include "diag/selftest.h"
#include "diag/status_line.h"
#include "diag/tcp_posix.h"
#include "diag/tool_advice.h"
#include "diag/watch.h"
#include "diag/watch_duration.h"

namespace diag {
namespace {

// Two spaces and 68 hyphens: 70 characters in all.
const std::string kRule = "  " + std::string(68, '-') + "\n";

// The exit statuses that -h lists, in order, with what each means after a
// -selftest run where that differs.
struct ExitStatus {
  int status;
  const char* meaning;
  const char* withSelfTest;  // nullptr: the same meaning
};
constexpr ExitStatus kExitStatuses[] = {
    {0, "the diagnostic ran to its end (whatever it found), or help was shown",
     "every check passed"},
    {1, "an unexpected failure stopped the program", "a check failed"},
    {2, "the command line could not be understood", nullptr},
    {kExitPingUnusable,
     "neither ping nor TCP can measure here: nothing was measured", nullptr},
    {kExitReportsNotWritten, "a report file could not be written", nullptr},
    {kExitInterrupted,
     "interrupted (Ctrl-C): the reports hold what was measured until then",
     nullptr},
};

// What -h shows after the options: the exit statuses and the variables the
// language is taken from.
std::string helpEnd() {
  std::string out = "\nExit status:\n";
  for (const ExitStatus& e : kExitStatuses) {
    out += Sprintf("  %-4d  %s\n", e.status, e.meaning);
    if (e.withSelfTest != nullptr) {
      out += Sprintf("        with -selftest: %s\n", e.withSelfTest);
    }
  }
  out +=
      "\nWhere ping sees nothing:\n"
      "  an address whose pings are all lost (a network that lets only TCP\n"
      "  out), and every address when ping is missing or refused, is\n"
      "  measured with TCP handshakes instead, which need no special rights\n"
      "\nEnvironment:\n"
      "  LC_ALL, LC_MESSAGES, LANG, LANGUAGE\n"
      "        without -lang, the first of these that is set and not empty\n"
      "        picks the language: pt... Portuguese, es... Spanish, anything\n"
      "        else English\n";
  return out;
}

// The one line that names the arguments left after the options, which the
// run ignores. Each is quoted (and escaped) so that a name the shell split
// at a space shows as the separate words it became.
std::string ignoredArguments(const std::vector<std::string>& rest) {
  std::string line = "ignored arguments after the options:";
  for (const std::string& arg : rest) line += " " + Quote(arg);
  return line +
         " (a name with spaces needs quotes, as in -client \"ACME Ltd\")\n";
}

// The lines that say why ping cannot measure and what to do: the advice
// fits the cause, and root is never told to run as root. |tcpRefused|:
// TCP cannot measure either, so nothing is measured at all.
void printPingProblem(std::ostream& out, const PingProblem& problem,
                      std::optional<int> tcpRefused) {
  const PingAdvice advice = PingAdviceFor(problem, !tcpRefused);
  out << "  " << advice.Cause << "\n";
  if (tcpRefused)
    out << "  " << T("tool.tcp.none", ErrnoText(*tcpRefused)) << "\n";
  out << "  " << advice.Fix << "\n";
}

// The closing lines: where the reports are and the request to send them.
// Only files that were written are listed; a failed write is said as such.
int printClosing(std::ostream& out, const WrittenReports& written,
                 const std::string& supportContact) {
  const std::vector<std::string>& saved = written.Files;
  if (!saved.empty()) {
    out << "\n  " << T("msg.saved") << "\n";
    for (const std::string& path : saved) out << "    " << path << "\n";
  }
  if (written.Failure)
    out << "\n  " << T("msg.notsaved", *written.Failure) << "\n";
  if (!saved.empty()) {
    // "Both files" only when both were written.
    out << "\n  "
        << T(saved.size() == 2 ? "msg.send" : "msg.send.one", kCompany) << "\n";
    if (!supportContact.empty()) {
      out << "  " << T("send.contact", supportContact) << "\n";
    }
  }
  return written.Failure ? kExitReportsNotWritten : 0;
}

// The measuring phases and the writing of their reports, and only they,
// answer Ctrl-C by keeping what was measured; even when the run throws.
struct MeasuringPhases {
  MeasuringPhases() { ArmInterrupts(); }
  ~MeasuringPhases() { DisarmInterrupts(); }
};

// The guarded part of the flow. Anything it throws reaches RunConsole's
// crash guard.
int flow(const std::vector<std::string>& args, std::istream& in,
         std::ostream& out, std::ostream& err, const Measurer& measurer,
         const TerminalWidth& terminalColumns, const BuildSettings& settings) {
  ParsedFlags flags = ParseFlags(kProgram, ConsoleFlags(), args);
  if (flags.Outcome != ParseOutcome::kOk) {
    err << flags.Message;
    if (flags.Outcome == ParseOutcome::kHelp) err << helpEnd();
    err.flush();
    return flags.ExitStatus();
  }
  // A watch's length is checked with the other options, before anything
  // runs.
  std::optional<WatchDuration> watch;
  if (const FlagValue& w = flags.Get("watch"); w.Given) {
    std::string problem;
    if (flags.Get("selftest").On) {
      problem = "-watch cannot be combined with -selftest";
    } else {
      watch = ParseWatchDuration(w.Text);
      problem = WatchDurationMessage(w.Text, watch->Problem);
    }
    if (!problem.empty()) {
      err << FlagFailure(kProgram, ConsoleFlags(), problem).Message;
      err.flush();
      return 2;
    }
  }
  if (!flags.Rest.empty()) {
    err << ignoredArguments(flags.Rest);
    err.flush();
  }

  SetLang(flags.Get("lang").Text);

  if (flags.Get("selftest").On) {
    int status = RunSelfTest(out);
    out.flush();
    return status;
  }

  const std::string& client = flags.Get("client").Text;
  const bool pause = !flags.Get("no-pause").On;
  printHeader(out, client, watch.has_value());

  Options options;
  options.Customer = client;
  options.Packets = flags.Get("packets").Number;
  options.HopPackets = flags.Get("hop-packets").Number;
  options.MaxHops = flags.Get("max-hops").Number;
  options.Parallel = flags.Get("parallel").Number;
  options.Timeout = TimeoutFromMillis(flags.Get("timeout").Number);
  options.Quick = flags.Get("quick").On;

  // A ping that cannot work here would turn every address into 100 % loss
  // and the verdict into a false alarm: TCP handshakes measure instead,
  // and where they cannot either, nothing is measured.
  if (std::optional<PingProblem> problem =
          measurer.CheckPing(options.WithDefaults().Timeout)) {
    const std::optional<int> tcpRefused = measurer.CheckTcp();
    printPingProblem(out, *problem, tcpRefused);
    out.flush();
    if (tcpRefused) {
      if (pause) waitEnter(in, out);
      return kExitPingUnusable;
    }
    out << "\n";
    options.PingProblem = std::move(problem);
  }

  options.Language = currentLang;
  if (watch) {
    WatchSettings watching;
    watching.Run = options;
    watching.Length = watch->Length;
    watching.Folder = flags.Get("out").Text;
    watching.Build = settings;
    WatchEnd end = WatchEnd::kWatched;
    {
      StatusDisplay status(out, terminalColumns);
      MeasuringPhases phases;
      end = RunWatch(watching, measurer.Run, SystemBatchPing(),
                     measurer.BatchShake, out, status);
    }
    if (pause) waitEnter(in, out);
    switch (end) {
      case WatchEnd::kWatched:
        return 0;
      case WatchEnd::kInterrupted:
        return kExitInterrupted;
      case WatchEnd::kNotWritten:
        return kExitReportsNotWritten;
    }
    return 1;
  }
  StatusDisplay status(out, terminalColumns);
  Report report;
  WrittenReports written;
  {
    // Armed through the writing of the reports too: a second Ctrl-C then
    // removes the unfinished file rather than leave it behind.
    MeasuringPhases phases;
    ConsoleObserver watcher(out, status, ScheduleFor(options));
    report = measurer.Run(options, &watcher);
    status.Clear();
    written = WriteReports(flags.Get("out").Text, report, settings);
  }

  out << "\n" << ConsoleSummary(report) << "\n";
  int exitStatus = printClosing(out, written, settings.SupportContact);
  if (exitStatus == 0 && report.Interrupted) exitStatus = kExitInterrupted;
  out.flush();

  if (pause) waitEnter(in, out);
  return exitStatus;
}

}  // namespace

std::vector<FlagDef> ConsoleFlags() {
  return {
      {"client", FlagKind::kText, "",
       "customer name/reference shown in the report"},
      {"packets", FlagKind::kNumber, std::to_string(kDefaultPackets),
       "ICMP packets per address"},
      {"hop-packets", FlagKind::kNumber, std::to_string(kDefaultHopPackets),
       "ICMP packets per hop of the path"},
      {"max-hops", FlagKind::kNumber, std::to_string(kDefaultMaxHops),
       "maximum number of hops in the path"},
      {"timeout", FlagKind::kNumber, std::to_string(kDefaultTimeout.count()),
       "per-packet wait, in milliseconds"},
      {"parallel", FlagKind::kNumber, std::to_string(kDefaultParallel),
       "how many tests run at once"},
      {"quick", FlagKind::kFlag, "", "short version of the test"},
      {"no-pause", FlagKind::kFlag, "", "do not wait for ENTER at the end"},
      {"out", FlagKind::kText, "", "folder where the reports are written"},
      {"lang", FlagKind::kText, detectedLang, "report language: en, pt or es"},
      {"selftest", FlagKind::kFlag, "",
       "validate the analysis engine (no network)"},
      {"watch", FlagKind::kText, "",
       "watch for this long (90m, 8h, 1h30m; 1m to 7 days) and take the "
       "full test when it goes bad"},
  };
}

Measurer SystemMeasurer() {
  return {CheckPing,
          [](const Options& options, RunObserver* observer) {
            return Run(options, observer, SystemProbes());
          },
          TcpUnavailable, SystemBatchHandshake()};
}

int RunConsole(const std::vector<std::string>& args, std::istream& in,
               std::ostream& out, std::ostream& err, const Measurer& measurer,
               const TerminalWidth& terminalColumns,
               const BuildSettings& settings) {
  std::string failure;
  try {
    return flow(args, in, out, err, measurer, terminalColumns, settings);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }
  // The guard waits whatever -no-pause said: the customer has to be able
  // to read the message before the window closes.
  try {
    out << "\n"
        << T("msg.crash") << " " << failure << "\n"
        << T("msg.crash2") << "\n";
    waitEnter(in, out);
  } catch (...) {
    // Nothing more can be shown; the status still says what happened.
  }
  return 1;
}

void printHeader(std::ostream& out, const std::string& client, bool watching) {
  out << Banner();
  out << "  " << kCompany << " - " << T("app.product") << " (" << kProgram
      << " v" << kVersion << ")\n";
  out << "  " << T("app.subtitle", kCompany) << "\n";
  out << kRule;
  if (!client.empty())
    out << "  " << T("lbl.client") << " : " << client << "\n";
  out << "  " << T("lbl.machine") << " : " << HostName() << " ("
      << SystemString() << ")\n";
  out << "  " << T("lbl.start") << " : " << StartTimes(WallClock()) << "\n";
  out << "  " << T("lbl.method") << " : " << CollectionMethod() << "\n";
  out << kRule;
  out << "\n  " << T(watching ? "msg.wait.watch" : "msg.wait") << "\n\n";
  out.flush();
}

ConsoleObserver::ConsoleObserver(std::ostream& out, StatusDisplay& status,
                                 const Schedule& schedule)
    : out_(out),
      status_(status),
      estimate_(schedule, std::chrono::steady_clock::now()) {}

void ConsoleObserver::PhaseBegan(int phase, int64_t size) {
  const std::string title = T(phase == 1   ? "step.1"
                              : phase == 2 ? "step.2"
                                           : "step.3");
  // Later phases are separated from the one before by an empty line.
  print(phase == 1 ? "  " + title : "\n  " + title);
  if (phase == 3) {
    paths_ = size;
    return;
  }
  estimate_.Phase(phase, size);
  status_.Show(estimate_.Now());
}

void ConsoleObserver::Measured(int phase, int64_t /*index*/,
                               const Result& result) {
  print("        " +
        (phase == 1 ? ControlLine(result) : DatacenterLine(result)));
}

void ConsoleObserver::TraceStarted(int64_t index, const Target& target) {
  print("        " + T("step.3.item", target.IP));
  estimate_.Tracing(target.IP, index, paths_);
  status_.Show(estimate_.Now());
}

void ConsoleObserver::HopsFound(int64_t hops) {
  estimate_.HopsFound(hops);
  status_.Show(estimate_.Now());
}

void ConsoleObserver::TraceEnded(int64_t /*index*/, const Path& /*path*/) {
  status_.Clear();
}

void ConsoleObserver::MeasurementEnded() { estimate_.MeasurementEnded(); }

void ConsoleObserver::Tick() { status_.Show(estimate_.Now()); }

void ConsoleObserver::print(const std::string& text) {
  status_.Clear();
  out_ << text << "\n";
  // Phases take minutes; show each line as soon as it exists.
  out_.flush();
}

void waitEnter(std::istream& in, std::ostream& out) {
  out << "\n  " << T("msg.enter");
  out.flush();
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

std::string StartTimes(std::time_t when) {
  ReadTimeZone();
  const std::tm local = LocalTime(when);
  const std::tm utc = UTCTime(when);
  const char* zone = local.tm_zone != nullptr ? local.tm_zone : "";
  constexpr const char* kStamp = "%Y-%m-%d %H:%M:%S";
  return FormatTime(local, kStamp) + " (" + zone + ") | " +
         FormatTime(utc, kStamp) + " UTC";
}

std::chrono::nanoseconds TimeoutFromMillis(int64_t ms) {
  constexpr int64_t kNsPerMs = 1000000;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  if (ms > kMax / kNsPerMs) return std::chrono::nanoseconds(kMax);
  if (ms < kMin / kNsPerMs) return std::chrono::nanoseconds(kMin);
  return std::chrono::nanoseconds(ms * kNsPerMs);
}

}  // namespace diag
