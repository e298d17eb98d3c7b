#include "diag/console.h"

#include <exception>
#include <limits>

#include "diag/error_words.h"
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
#include "diag/show.h"
#include "diag/start_stamps.h"
#include "diag/status_line.h"
#include "diag/tcp_posix.h"
#include "diag/tool_advice.h"
#include "diag/watch.h"
#include "diag/watch_console.h"
#include "diag/watch_duration.h"
#include "diag/wording.h"
#include "diag/wrap.h"

namespace diag {
namespace {

// Two spaces and 68 hyphens: 70 characters in all.
const std::string kRule = "  " + std::string(68, '-') + "\n";

// The exit statuses that -h lists, in order, with the keys of what each
// means, and of what it means after a -selftest run where that differs.
struct ExitStatus {
  int status;
  const char* meaning;
  const char* withSelfTest;  // nullptr: the same meaning
  const char* withShow;      // nullptr: nothing more with -show
};
constexpr ExitStatus kExitStatuses[] = {
    {0, "help.exit.0", "help.exit.0.selftest", nullptr},
    {1, "help.exit.1", "help.exit.1.selftest", nullptr},
    {2, "help.exit.2", nullptr, "help.exit.2.show"},
    {kExitPingUnusable, "help.exit.3", nullptr, nullptr},
    {kExitReportsNotWritten, "help.exit.4", nullptr, nullptr},
    {kExitInterrupted, "help.exit.130", nullptr, nullptr},
};

// The width the environment's paragraph is wrapped at, under its
// eight-space indent.
constexpr int64_t kHelpWidth = 72;

// What -h shows after the options: the exit statuses and the variables the
// language is taken from.
std::string helpEnd() {
  std::string out = "\n" + T("help.exit") + "\n";
  // Each meaning under the others, wrapped under itself.
  const std::string under(8, ' ');
  for (const ExitStatus& e : kExitStatuses) {
    out += Hanging(T(e.meaning), kTextWidth, Sprintf("  %-4d  ", e.status),
                   under) +
           "\n";
    if (e.withSelfTest != nullptr) {
      out += Hanging(T("help.selftest", T(e.withSelfTest)), kTextWidth, under,
                     under) +
             "\n";
    }
    if (e.withShow != nullptr) {
      out += Hanging(T(e.withShow), kTextWidth, under, under) + "\n";
    }
  }
  out += "\n" + T("help.tcp") + "\n" +
         wrap(T("help.tcp.text"), kHelpWidth, "  ") + "\n";
  out += "\n" + T("help.env") + "\n  LC_ALL, LC_MESSAGES, LANG, LANGUAGE\n" +
         wrap(T("help.env.lang"), kHelpWidth, "        ") + "\n";
  return out;
}

// The one line that names the arguments left after the options, which the
// run ignores. Each is quoted (and escaped) so that a name the shell split
// at a space shows as the separate words it became.
std::string ignoredArguments(const std::vector<std::string>& rest) {
  std::string quoted;
  for (const std::string& arg : rest) quoted += " " + Quote(arg);
  return T("opt.ignored", quoted) + "\n";
}

// The last -lang value anywhere on the command line, empty when there is
// none: the language of what is said before the options are understood,
// an error among them included. The value of an option that takes one is
// skipped, so "-client -lang" names a customer.
std::string langOnCommandLine(const std::vector<std::string>& args,
                              const std::vector<FlagDef>& defs) {
  std::string lang;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') continue;
    arg.remove_prefix(arg[1] == '-' ? 2 : 1);
    const size_t eq = arg.find('=');
    const std::string_view name = arg.substr(0, eq);
    const FlagDef* def = nullptr;
    for (const FlagDef& d : defs) {
      if (d.Name == name) def = &d;
    }
    if (def == nullptr || def->Kind == FlagKind::kFlag) continue;
    if (eq != std::string_view::npos) {
      if (name == "lang") lang = std::string(arg.substr(eq + 1));
    } else if (i + 1 < args.size()) {
      if (name == "lang") lang = args[i + 1];
      ++i;
    }
  }
  return lang;
}

// The lines that say why ping cannot measure and what to do: the advice
// fits the cause, and root is never told to run as root. |tcpRefused|:
// TCP cannot measure either, so nothing is measured at all.
void printPingProblem(std::ostream& out, const PingProblem& problem,
                      std::optional<int> tcpRefused) {
  const PingAdvice advice = PingAdviceFor(problem, !tcpRefused);
  out << "  " << Tell(advice.Cause) << "\n";
  if (tcpRefused)
    out << "  " << T("tool.tcp.none", Tell(ErrnoWording(*tcpRefused))) << "\n";
  out << "  " << Tell(advice.Fix) << "\n";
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
    out << "\n  " << T("msg.notsaved", Tell(ErrorWording(*written.Failure)))
        << "\n";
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

// What every mode of the flow speaks through, and the options all of them
// share.
struct Session {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
  const Measurer& measurer;
  const TerminalWidth& terminalColumns;
  const BuildSettings& settings;
  std::string folder = "";  // -out
  bool pause = true;        // wait for ENTER before the window may close
};

// An option error after the options parsed: the problem, then the usage.
int optionError(Session& s, const std::string& problem) {
  s.err << FlagFailure(kProgram, ConsoleFlags(), ConsoleFlagWords(), problem)
               .Message;
  s.err.flush();
  return 2;
}

// -show measures nothing: it reads a report and tells it again.
int showMode(Session& s, const std::string& file) {
  const Shown shown = ShowReport(file, s.folder, s.settings.SupportContact);
  if (shown.Failure) {
    s.err << *shown.Failure << "\n";
    s.err.flush();
    return shown.NotWritten ? kExitReportsNotWritten : 2;
  }
  s.out << shown.Text;
  s.out.flush();
  return 0;
}

Options optionsOf(const ParsedFlags& flags) {
  Options options;
  options.Customer = flags.Get("client").Text;
  options.Packets = flags.Get("packets").Number;
  options.HopPackets = flags.Get("hop-packets").Number;
  options.MaxHops = flags.Get("max-hops").Number;
  options.Parallel = flags.Get("parallel").Number;
  options.Timeout = TimeoutFromMillis(flags.Get("timeout").Number);
  options.Quick = flags.Get("quick").On;
  return options;
}

// A ping that cannot work here would turn every address into 100 % loss
// and the verdict into a false alarm: TCP handshakes measure instead, and
// where they cannot either, nothing is measured (kExitPingUnusable).
std::optional<int> checkPing(Session& s, Options& options) {
  std::optional<PingProblem> problem =
      s.measurer.CheckPing(options.WithDefaults().Timeout);
  if (!problem) return std::nullopt;
  const std::optional<int> tcpRefused = s.measurer.CheckTcp();
  printPingProblem(s.out, *problem, tcpRefused);
  s.out.flush();
  if (tcpRefused) {
    if (s.pause) waitEnter(s.in, s.out);
    return kExitPingUnusable;
  }
  s.out << "\n";
  options.PingProblem = std::move(problem);
  return std::nullopt;
}

// A watch of |length|, with a full test at each bad moment.
int watchMode(Session& s, const Options& options, std::chrono::seconds length) {
  WatchSettings watching;
  watching.Run = options;
  watching.Length = length;
  watching.Folder = s.folder;
  watching.Build = s.settings;
  WatchEnd end = WatchEnd::kWatched;
  {
    StatusDisplay status(s.out, s.terminalColumns);
    WatchConsole console(s.out, status, s.settings.SupportContact);
    MeasuringPhases phases;
    end = RunWatch(watching, s.measurer.Run, SystemBatchPing(),
                   s.measurer.BatchShake, console);
  }
  if (s.pause) waitEnter(s.in, s.out);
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

// One diagnostic run, its reports and its summary.
int runMode(Session& s, const Options& options) {
  StatusDisplay status(s.out, s.terminalColumns);
  Report report;
  WrittenReports written;
  {
    // Armed through the writing of the reports too: a second Ctrl-C then
    // removes the unfinished file rather than leave it behind.
    MeasuringPhases phases;
    ConsoleObserver watcher(s.out, status, ScheduleFor(options));
    report = s.measurer.Run(options, &watcher);
    status.Clear();
    written = WriteReports(s.folder, report, s.settings);
  }

  s.out << "\n" << ConsoleSummary(report) << "\n";
  int exitStatus = printClosing(s.out, written, s.settings.SupportContact);
  if (exitStatus == 0 && report.Interrupted) exitStatus = kExitInterrupted;
  s.out.flush();

  if (s.pause) waitEnter(s.in, s.out);
  return exitStatus;
}

// The guarded part of the flow: the options, then the mode they ask for.
// Anything it throws reaches RunConsole's crash guard.
int flow(const std::vector<std::string>& args, Session& s) {
  // Help and option errors speak the customer's language too, so it is
  // settled before the options are read.
  const std::string asked = langOnCommandLine(args, ConsoleFlags());
  SetLang(asked.empty() ? detectedLang : asked);
  ParsedFlags flags =
      ParseFlags(kProgram, ConsoleFlags(), ConsoleFlagWords(), args);
  if (flags.Outcome != ParseOutcome::kOk) {
    s.err << flags.Message;
    if (flags.Outcome == ParseOutcome::kHelp) s.err << helpEnd();
    s.err.flush();
    return flags.ExitStatus();
  }
  // What the options say rules from here on; a -lang after the first
  // argument that is not an option is ignored with it.
  SetLang(flags.Get("lang").Text);
  s.folder = flags.Get("out").Text;
  s.pause = !flags.Get("no-pause").On;
  const bool selfTest = flags.Get("selftest").On;

  if (const FlagValue& show = flags.Get("show"); show.Given) {
    if (flags.Get("watch").Given || selfTest) {
      return optionError(s, T("opt.show.alone"));
    }
    return showMode(s, show.Text);
  }

  // A watch's length is checked with the other options, before anything
  // runs.
  std::optional<WatchDuration> watch;
  if (const FlagValue& w = flags.Get("watch"); w.Given) {
    if (selfTest) return optionError(s, T("opt.watch.selftest"));
    watch = ParseWatchDuration(w.Text);
    const std::string problem = WatchDurationMessage(w.Text, watch->Problem);
    if (!problem.empty()) return optionError(s, problem);
  }
  if (!flags.Rest.empty()) {
    s.err << ignoredArguments(flags.Rest);
    s.err.flush();
  }

  if (selfTest) {
    int status = RunSelfTest(s.out);
    s.out.flush();
    return status;
  }

  Options options = optionsOf(flags);
  printHeader(s.out, options.Customer, watch.has_value());
  if (std::optional<int> unusable = checkPing(s, options)) return *unusable;
  options.Language = currentLang;
  return watch ? watchMode(s, options, watch->Length) : runMode(s, options);
}

}  // namespace

std::vector<FlagDef> ConsoleFlags() {
  std::vector<FlagDef> defs = {
      {"client", FlagKind::kText, "", ""},
      {"packets", FlagKind::kNumber, std::to_string(kDefaultPackets), ""},
      {"hop-packets", FlagKind::kNumber, std::to_string(kDefaultHopPackets),
       ""},
      {"max-hops", FlagKind::kNumber, std::to_string(kDefaultMaxHops), ""},
      {"timeout", FlagKind::kNumber, std::to_string(kDefaultTimeout.count()),
       ""},
      {"parallel", FlagKind::kNumber, std::to_string(kDefaultParallel), ""},
      {"quick", FlagKind::kFlag, "", ""},
      {"no-pause", FlagKind::kFlag, "", ""},
      {"out", FlagKind::kText, "", "", T("help.folder")},
      {"lang", FlagKind::kText, detectedLang, ""},
      {"selftest", FlagKind::kFlag, "", ""},
      {"watch", FlagKind::kText, "", "", T("help.duration")},
      {"show", FlagKind::kText, "", "", T("help.file")},
  };
  for (FlagDef& d : defs) d.Description = T("flag." + d.Name);
  return defs;
}

FlagWords ConsoleFlagWords() {
  return {T("help.usage"),    T("help.text"),    T("help.number"),
          T("help.flag"),     T("help.default"), T("opt.syntax"),
          T("opt.undefined"), T("opt.notbool"),  T("opt.novalue"),
          T("opt.range"),     T("opt.number")};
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
    Session session{in, out, err, measurer, terminalColumns, settings};
    return flow(args, session);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = T("msg.crash.unknown");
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
  // A long customer's or machine's name wraps under itself.
  if (!client.empty()) out << LabelLine("  " + T("lbl.client") + " : ", client);
  out << LabelLine("  " + T("lbl.machine") + " : ",
                   HostName() + " (" + SystemString() + ")");
  out << "  " << T("lbl.start") << " : " << StartTimes(WallClock()) << "\n";
  out << "  " << T("lbl.method") << " : " << Tell(CollectionMethod()) << "\n";
  out << kRule;
  out << "\n  " << T(watching ? "msg.wait.watch" : "msg.wait") << "\n\n";
  out.flush();
}

ConsoleObserver::ConsoleObserver(std::ostream& out, StatusDisplay& status,
                                 const Schedule& schedule)
    : out_(out),
      status_(status),
      estimate_(schedule, std::chrono::steady_clock::now()) {}

void ConsoleObserver::PhaseBegan(Phase phase, int64_t size) {
  const std::string title = T("step." + std::to_string(PhaseNumber(phase)),
                              PhaseNumber(phase), kPhaseCount);
  // Later phases are separated from the one before by an empty line.
  print(phase == Phase::kControl ? "  " + title : "\n  " + title);
  if (phase == Phase::kPaths) {
    paths_ = size;
    return;
  }
  estimate_.PhaseBegan(phase, size);
  status_.Show(estimate_.Now());
}

void ConsoleObserver::Measured(Phase phase, int64_t /*index*/,
                               const Result& result) {
  const std::string lines =
      phase == Phase::kControl ? ControlLine(result) : DatacenterLine(result);
  std::string text;
  for (size_t from = 0, end = 0; end != std::string::npos; from = end + 1) {
    end = lines.find('\n', from);
    text += (from == 0 ? "        " : "\n        ") +
            lines.substr(from, end - from);
  }
  print(text);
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
  const StartStamps stamps = StartStampsOf(when);
  return stamps.Local + " (" + stamps.Zone + ") | " + stamps.UTC;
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
