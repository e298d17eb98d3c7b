/*
 * Turns each record of the watch into text on one stream, which it shares with a status display.
 * The display's line is redrawn in place while printed lines stay, so every method that prints a
 * lasting line later in the watch clears the display first. Began comes before the others because
 * it reads the time zone that their clock times use. During a full test the run reports its phases
 * to the observer CaptureBegan hands out, and CaptureEnded then prints the result.
 */
#include "diag/watch_console.h"

#include <utility>

#include "diag/codes.h"
#include "diag/error_words.h"
#include "diag/host_posix.h"
#include "diag/i18n.h"
#include "diag/render.h"
#include "diag/text.h"
#include "diag/watch_words.h"
#include "diag/wording.h"
#include "diag/wrap.h"

namespace diag {
namespace {

constexpr int64_t kWidth = 78;

std::string localClock(std::time_t t) {
  return FormatTime(LocalTime(t), "%H:%M:%S");
}

}  // namespace

// The number comes from Start and the phase from the latest PhaseBegan, so a Tick merely redraws
// the same text.
void WatchConsole::CaptureStatus::show() {
  status_.ShowText(T("watch.capturing", number_, kMostCaptures,
                     PhaseNumber(phase_), kPhaseCount));
}

// The stream and the display are held by reference and must outlive the console. The nested
// capture status draws on the same display, so the two never compete for the line.
WatchConsole::WatchConsole(std::ostream& out, StatusDisplay& status,
                           std::string supportContact)
    : out_(out),
      status_(status),
      supportContact_(std::move(supportContact)),
      capture_(status) {}

// Without the Clear, the text would begin in the middle of whatever status line is showing.
// Flushing makes the line appear at once even when the output goes to a file.
void WatchConsole::line(const std::string& text) {
  status_.Clear();
  out_ << Hanging(text, kWidth, "  ", "    ") << "\n";
  out_.flush();
}

void WatchConsole::Began(const WatchRecord& record) {
  ReadTimeZone();
  // The planned end is start plus length: 09:00:00 and 8 h give 17:00:00. The date is printed too,
  // since a watch may run past midnight.
  line(T("watch.start", SpanText(record.PlannedS),
         FormatTime(LocalTime(record.Start + record.PlannedS),
                    "%Y-%m-%d %H:%M:%S")));
  out_ << "\n";
  out_.flush();
}

// Elapsed and left, the full tests so far, then the last whole minute's
// loss per site and for the control group: a narrow terminal cuts the
// line's end.
void WatchConsole::Progress(const WatchProgress& p) {
  std::string losses;
  // A group that sent nothing has no loss rate, so the flag passed to FmtF is false and a dash
  // appears; the inner test keeps the division from seeing zero. With 24 of 240 lost it adds
  // "ORLANDO 10.0%".
  const auto add = [&losses](const GroupMinute& g) {
    const std::string name =
        g.Site == "control" ? T("watch.control") : AsciiUpper(g.Site);
    if (!losses.empty()) losses += " ";
    losses += name + " " +
              FmtF(g.Sent > 0,
                   g.Sent > 0 ? 100.0 * static_cast<double>(g.Lost) /
                                    static_cast<double>(g.Sent)
                              : 0,
                   "%");
  };
  // Two passes put the control group last wherever it stands in the list, so a cut line loses it
  // before the sites.
  for (const GroupMinute& g : p.LastMinute) {
    if (g.Site != "control") add(g);
  }
  for (const GroupMinute& g : p.LastMinute) {
    if (g.Site == "control") add(g);
  }
  status_.ShowText(T("watch.status",
                     ClockText(std::chrono::seconds(p.ElapsedS)),
                     ClockText(std::chrono::seconds(p.LengthS - p.ElapsedS)),
                     p.Captures, losses));
}

void WatchConsole::MomentBegan(const WatchRecord& record,
                               const BadMoment& moment) {
  // The time shown is when the moment was noticed, which can be some seconds after the bad stretch
  // itself began.
  line(T("watch.began", localClock(record.Start + moment.NoticedS),
         TriggerWhat(record, moment.Trigger)));
}

void WatchConsole::MomentEnded(const WatchRecord& record,
                               const BadMoment& moment) {
  // The clock in front is the time of printing; the moment's own start and end are inside
  // MomentLine.
  line(T("watch.ended", localClock(WallClock()), MomentLine(record, moment)));
}

RunObserver* WatchConsole::CaptureBegan(int64_t number, std::time_t when) {
  line(T("watch.capture", localClock(when), number, kMostCaptures));
  // Start also sets the phase back to the first, so a Tick before the new run's first PhaseBegan
  // can't show the phase the previous test ended in. The returned pointer is to a member and lives
  // as long as the console.
  capture_.Start(number);
  return &capture_;
}

void WatchConsole::CaptureEnded(const Report& report,
                                const WatchCapture& capture) {
  // The summary is written straight to the stream, not through line(), so the status line has to
  // be cleared here.
  status_.Clear();
  // A person at the terminal reads the result as a run shows it; a log
  // gets one line.
  if (status_.OnTerminal()) out_ << "\n" << ConsoleSummary(report) << "\n\n";
  line(T("watch.captured", localClock(WallClock()),
         StateText(report.OverallState)));
  // A path is never wrapped: it may hold blanks.
  for (const std::string& f : capture.Files) out_ << "    " << f << "\n";
  // An error doesn't replace the list of files: those that were written are still shown above it.
  if (capture.WriteError) {
    out_ << "    " << T("msg.notsaved", Tell(ErrorWording(*capture.WriteError)))
         << "\n";
  }
  out_.flush();
}

void WatchConsole::Ended(const WatchRecord& record,
                         const WrittenReports& files) {
  status_.Clear();
  out_ << "\n";
  if (record.Interrupted) {
    out_ << "  " << T("watch.cut", SpanText(record.WatchedS)) << "\n";
  }
  out_ << Hanging(T("watch.done", SpanText(record.WatchedS),
                    static_cast<int64_t>(record.Moments.size()),
                    static_cast<int64_t>(record.Captures.size())),
                  kWidth, "  ", "  ")
       << "\n";
  // Each moment wrapped under its own start, so that nothing of it stands
  // alone at the start of a line a terminal broke.
  for (const BadMoment& m : record.Moments) {
    out_ << Hanging(MomentLine(record, m), kWidth, "    ", "      ") << "\n";
  }
  // The watch's own files come first, then those of each full test in the order taken.
  std::vector<std::string> all = files.Files;
  for (const WatchCapture& c : record.Captures) {
    all.insert(all.end(), c.Files.begin(), c.Files.end());
  }
  if (files.Failure) {
    out_ << "\n  " << T("msg.notsaved", Tell(ErrorWording(*files.Failure)))
         << "\n";
  }
  // With no file written there is nothing to send, so the request and the contact are left out as
  // well.
  if (!all.empty()) {
    out_ << "\n  " << T("watch.files") << "\n";
    for (const std::string& f : all) out_ << "    " << f << "\n";
    out_ << "\n  " << T("watch.send", kCompany) << "\n";
    if (!supportContact_.empty()) {
      out_ << "  " << T("send.contact", supportContact_) << "\n";
    }
  }
  out_.flush();
}

}  // namespace diag
