#include "diag/watch.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "diag/codes.h"
#include "diag/decimal.h"
#include "diag/host_posix.h"
#include "diag/i18n.h"
#include "diag/interrupt_posix.h"
#include "diag/product.h"
#include "diag/render.h"
#include "diag/report_files.h"
#include "diag/targets.h"
#include "diag/text.h"
#include "diag/watch_record.h"
#include "diag/watch_timeline.h"

namespace diag {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

constexpr seconds kRoundEvery{kWatchBatch};
// The wall clock may drift from the monotonic one by this much over a
// batch; beyond it the machine slept or the clock was set.
constexpr seconds kClockJump{3};

std::string localClock(std::time_t t) {
  return FormatTime(LocalTime(t), "%H:%M:%S");
}

// Shows, on a terminal, which phase of a full test runs.
class CaptureObserver : public RunObserver {
 public:
  CaptureObserver(StatusDisplay& status, int64_t number)
      : status_(status), number_(number) {}
  void PhaseBegan(int phase, int64_t /*size*/) override {
    phase_ = phase;
    show();
  }
  void Tick() override { show(); }

 private:
  void show() {
    status_.ShowText(T("watch.capturing", number_, kMostCaptures, phase_));
  }
  StatusDisplay& status_;
  int64_t number_;
  int phase_ = 1;
};

class Watch {
 public:
  Watch(const WatchSettings& settings, const CaptureFunc& capture,
        const BatchPing& ping, const BatchHandshake& shake, std::ostream& out,
        StatusDisplay& status)
      : settings_(settings),
        capture_(capture),
        out_(out),
        status_(status),
        targets_(allTargets()),
        timeline_(controlFlags(targets_)),
        pingers_(targets_, ping, settings.Run.WithDefaults().Timeout, shake,
                 settings.Run.PingProblem.has_value()) {}

  WatchEnd run();

 private:
  static std::vector<Target> allTargets() {
    std::vector<Target> t = controlTargets();
    const auto& dc = datacenterTargets();
    t.insert(t.end(), dc.begin(), dc.end());
    return t;
  }
  static std::vector<bool> controlFlags(const std::vector<Target>& t) {
    std::vector<bool> out;
    for (const Target& x : t) out.push_back(x.Site == "control");
    return out;
  }

  int64_t elapsed() const { return WallClock() - start_; }
  // What a moment's line needs of the record.
  WatchRecord brief() const {
    WatchRecord r;
    r.Start = start_;
    r.Targets = targets_;
    r.WatchedS = std::min<int64_t>(now_, settings_.Length.count());
    return r;
  }
  void line(const std::string& text);
  void showStatus();
  void writeRecord(bool finished);
  void noticed(BadMoment& moment);
  void takeCapture(BadMoment& moment);
  void summary();

  const WatchSettings& settings_;
  const CaptureFunc& capture_;
  std::ostream& out_;
  StatusDisplay& status_;
  std::vector<Target> targets_;
  WatchTimeline timeline_;
  WatchPingers pingers_;
  std::time_t start_ = 0;
  int64_t now_ = 0;  // seconds since the start, at the latest round
  std::vector<WatchCapture> captures_;
  std::optional<Clock::time_point> lastCapture_;
  WrittenReports record_;
  bool writeFailed_ = false;
  bool interrupted_ = false;
};

void Watch::line(const std::string& text) {
  status_.Clear();
  out_ << wrap(text, 78, "  ") << "\n";
  out_.flush();
}

// Elapsed and left, the full tests so far, then the last whole minute's
// loss per site and for the control group.
void Watch::showStatus() {
  const int64_t minute = now_ / 60 - 1;
  std::string losses;
  for (const char* site : {"orlando", "miami", "control"}) {
    int64_t sent = 0, lost = 0;
    for (size_t t = 0; t < targets_.size(); ++t) {
      if (targets_[t].Site != site || minute < 0) continue;
      const auto& m = timeline_.Minutes(t);
      if (static_cast<size_t>(minute) >= m.size()) continue;
      sent += m[static_cast<size_t>(minute)].Sent;
      lost += m[static_cast<size_t>(minute)].Lost;
    }
    const std::string name =
        std::string(site) == "control" ? T("watch.control") : AsciiUpper(site);
    if (!losses.empty()) losses += " ";
    losses +=
        name + " " + FmtF(sent > 0, sent > 0 ? 100.0 * lost / sent : 0, "%");
  }
  const int64_t passed = std::min<int64_t>(elapsed(), settings_.Length.count());
  // The loss comes last: a narrow terminal cuts the line's end.
  status_.ShowText(T("watch.status", ClockText(std::chrono::seconds(passed)),
                     ClockText(settings_.Length - std::chrono::seconds(passed)),
                     static_cast<int64_t>(captures_.size()), losses));
}

void Watch::writeRecord(bool finished) {
  WatchRecord r = RecordOf(timeline_);
  r.Machine = HostName();
  r.System = SystemString();
  r.Language = currentLang;
  r.Start = start_;
  r.PlannedS = settings_.Length.count();
  r.WatchedS = std::min<int64_t>(now_, r.PlannedS);
  r.Finished = finished;
  r.Interrupted = interrupted_;
  r.Targets = targets_;
  r.Captures = captures_;
  record_ = WriteWatchRecord(settings_.Folder, r, settings_.Build);
  if (finished && record_.Failure) writeFailed_ = true;
}

void Watch::noticed(BadMoment& moment) {
  line(T("watch.began", localClock(start_ + moment.NoticedS),
         MomentWhat(targets_, moment.Verdict)));
  const auto now = Clock::now();
  if (static_cast<int64_t>(captures_.size()) >= kMostCaptures) {
    moment.NoCapture = "LIMIT";
  } else if (lastCapture_ && now - *lastCapture_ < kCaptureCooldown) {
    moment.NoCapture = "COOLDOWN";
  } else {
    lastCapture_ = now;
    takeCapture(moment);
  }
}

// The full test, at once: the pings of the watch wait meanwhile.
void Watch::takeCapture(BadMoment& moment) {
  const int64_t number = static_cast<int64_t>(captures_.size()) + 1;
  line(T("watch.capture", localClock(WallClock()), number, kMostCaptures));
  CaptureObserver observer(status_, number);
  WatchCapture c;
  c.AtS = elapsed();
  Report report = capture_(settings_.Run, &observer);
  Trigger trigger;
  trigger.Time = start_ + moment.NoticedS;
  trigger.Reason = BadReasonCode(moment.Verdict.Reason);
  if (moment.Verdict.Reason != BadReason::kControlLoss) {
    trigger.Target = targets_[moment.Verdict.Target].IP;
  }
  trigger.LossPct = Round(1, moment.Verdict.LossPct);
  trigger.SlowEchoes = moment.Verdict.SlowEchoes;
  trigger.WindowS = kWatchWindowS;
  report.Trigger = trigger;
  const WrittenReports written =
      WriteReports(settings_.Folder, report, settings_.Build);
  c.OverallState = StateCode(report.OverallState);
  c.Interrupted = report.Interrupted;
  c.Files = written.Files;
  c.WriteError = written.Failure;
  if (written.Failure) writeFailed_ = true;
  if (written.Files.empty()) {
    moment.NoCapture = "FAILED";
  } else {
    moment.Capture = captures_.size();
  }
  captures_.push_back(c);
  status_.Clear();
  // A person at the terminal reads the result as a run shows it; a log
  // gets one line.
  if (status_.OnTerminal()) out_ << "\n" << ConsoleSummary(report) << "\n\n";
  line(T("watch.captured", localClock(WallClock()),
         StateText(report.OverallState)));
  for (const std::string& f : written.Files) line("  " + f);
  if (written.Failure) line("  " + T("msg.notsaved", *written.Failure));
}

void Watch::summary() {
  status_.Clear();
  const int64_t watched = std::min<int64_t>(now_, settings_.Length.count());
  out_ << "\n";
  if (interrupted_) out_ << "  " << T("watch.cut", SpanText(watched)) << "\n";
  out_ << "  "
       << T("watch.done", SpanText(watched),
            static_cast<int64_t>(timeline_.Moments().size()),
            static_cast<int64_t>(captures_.size()))
       << "\n";
  const WatchRecord r = brief();
  for (const BadMoment& m : timeline_.Moments()) {
    out_ << "    " << MomentLine(r, m) << "\n";
  }
  std::vector<std::string> files = record_.Files;
  for (const WatchCapture& c : captures_) {
    files.insert(files.end(), c.Files.begin(), c.Files.end());
  }
  if (record_.Failure) {
    out_ << "\n  " << T("msg.notsaved", *record_.Failure) << "\n";
  }
  if (!files.empty()) {
    out_ << "\n  " << T("watch.files") << "\n";
    for (const std::string& f : files) out_ << "    " << f << "\n";
    out_ << "\n  " << T("watch.send", kCompany) << "\n";
    if (!settings_.Build.SupportContact.empty()) {
      out_ << "  " << T("send.contact", settings_.Build.SupportContact) << "\n";
    }
  }
  out_.flush();
}

WatchEnd Watch::run() {
  ReadTimeZone();
  start_ = WallClock();
  const auto began = Clock::now();
  const int64_t length = settings_.Length.count();
  line(T("watch.start", SpanText(length),
         FormatTime(LocalTime(start_ + length), "%Y-%m-%d %H:%M:%S")));
  out_ << "\n";
  writeRecord(false);
  auto nextRecord = began + kRecordEvery;

  while (!Interrupted()) {
    const std::time_t wall0 = WallClock();
    const auto mono0 = Clock::now();
    const int64_t at = wall0 - start_;
    if (at >= length) break;
    const int64_t count = std::min<int64_t>(kWatchBatch, length - at);
    std::vector<WatchBatch> batches =
        pingers_.Round(mono0, count, [this] { showStatus(); });
    const std::time_t wall1 = WallClock();
    const auto mono1 = Clock::now();
    if (Interrupted()) break;
    // A machine that slept through the batch (the wall clock went on, the
    // monotonic one did not) or a clock set meanwhile: what the batch saw
    // cannot be placed in time, and its minutes stay not watched.
    const auto monoSpan = std::chrono::duration_cast<seconds>(mono1 - mono0);
    const seconds wallSpan(wall1 - wall0);
    if (std::chrono::abs(wallSpan - monoSpan) <= kClockJump && at >= now_) {
      for (size_t t = 0; t < batches.size(); ++t) {
        const auto& echoes = batches[t].Echoes;
        for (size_t i = 0; i < echoes.size(); ++i) {
          timeline_.AddEcho(t, at + static_cast<int64_t>(i), echoes[i]);
        }
      }
    }
    now_ = std::max<int64_t>(now_, wall1 - start_);
    switch (timeline_.Advance(now_)) {
      case WatchTimeline::Change::kBegan:
        noticed(timeline_.Moments().back());
        break;
      case WatchTimeline::Change::kEnded:
        line(T("watch.ended", localClock(WallClock()),
               MomentLine(brief(), timeline_.Moments().back())));
        break;
      case WatchTimeline::Change::kNone:
        break;
    }
    showStatus();
    if (Clock::now() >= nextRecord) {
      writeRecord(false);
      nextRecord = Clock::now() + kRecordEvery;
    }
    // The next batch on the pace of one echo a second, or at once when a
    // capture or a slow batch used its time.
    const auto next = mono0 + kRoundEvery;
    bool stop = false;
    while (!stop && Clock::now() < next) {
      stop = SleepUnlessInterrupted(
          std::min<Clock::duration>(next - Clock::now(), seconds(1)));
      showStatus();
    }
    if (stop) break;
  }
  interrupted_ = Interrupted();
  now_ = std::min<int64_t>(std::max<int64_t>(now_, elapsed()), length);
  timeline_.Close(now_);
  writeRecord(true);
  summary();
  if (interrupted_) return WatchEnd::kInterrupted;
  return writeFailed_ ? WatchEnd::kNotWritten : WatchEnd::kWatched;
}

}  // namespace

WatchEnd RunWatch(const WatchSettings& settings, const CaptureFunc& capture,
                  const BatchPing& ping, const BatchHandshake& shake,
                  std::ostream& out, StatusDisplay& status) {
  Watch watch(settings, capture, ping ? ping : SystemBatchPing(), shake, out,
              status);
  return watch.run();
}

}  // namespace diag
