#include "diag/watch.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "diag/decimal.h"
#include "diag/host_posix.h"
#include "diag/interrupt_posix.h"
#include "diag/report_files.h"
#include "diag/targets.h"
#include "diag/watch_files.h"
#include "diag/watch_timeline.h"

namespace diag {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

constexpr seconds kRoundEvery{kWatchBatch};
// The wall clock may drift from the monotonic one by this much over a
// batch; beyond it the machine slept or the clock was set.
constexpr seconds kClockJump{3};
// Seconds without a batch, at least this many in a row, were not watched.
constexpr int64_t kPauseS = 2;

class Watch {
 public:
  Watch(const WatchSettings& settings, const CaptureFunc& capture,
        const BatchPing& ping, const BatchHandshake& shake,
        WatchObserver& observer)
      : settings_(settings),
        capture_(capture),
        observer_(observer),
        targets_(allTargets()),
        timeline_(siteCodes(targets_), FineBinSeconds(settings.Length.count())),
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
  static std::vector<std::string> siteCodes(const std::vector<Target>& t) {
    std::vector<std::string> out;
    for (const Target& x : t) out.push_back(x.Site);
    return out;
  }

  int64_t elapsed() const { return WallClock() - start_; }
  int64_t watched() const {
    return std::min<int64_t>(now_, settings_.Length.count());
  }
  // The record without its minutes: what a moment's lines need.
  WatchRecord brief() const;
  WatchRecord record(bool finished) const;
  WatchProgress progress() const;
  void tick() { observer_.Progress(progress()); }
  void writeRecord(bool finished);
  // Tells the moments that began or ended up to now_, taking the full
  // tests they call for.
  void advance();
  void noticed(BadMoment& moment);
  void takeCapture(BadMoment& moment);
  // The seconds from the last batch's end to |at| were not watched: a full
  // test ran, a batch was thrown away, or a batch took far longer than its
  // pace (during an outage, each batch also tries TCP handshakes).
  void notWatchedUntil(int64_t at);

  const WatchSettings& settings_;
  const CaptureFunc& capture_;
  WatchObserver& observer_;
  std::vector<Target> targets_;
  WatchTimeline timeline_;
  WatchPingers pingers_;
  std::time_t start_ = 0;
  int64_t now_ = 0;  // seconds since the start, at the latest round
  std::vector<WatchCapture> captures_;
  std::optional<Clock::time_point> lastCapture_;
  // Past the last second the pings covered: seconds after it that no
  // batch covers were not watched.
  int64_t watchedUntil_ = 0;
  // The result of the latest write only; each write replaces it.
  WrittenReports record_;
  bool writeFailed_ = false;
  bool interrupted_ = false;
};

WatchRecord Watch::brief() const {
  WatchRecord r;
  r.Language = settings_.Run.Language;
  r.Start = start_;
  r.PlannedS = settings_.Length.count();
  r.WatchedS = watched();
  r.Targets = targets_;
  return r;
}

WatchRecord Watch::record(bool finished) const {
  WatchRecord r = RecordOf(timeline_);
  const WatchRecord b = brief();
  r.Machine = HostName();
  r.System = SystemString();
  r.Language = b.Language;
  r.Start = b.Start;
  r.PlannedS = b.PlannedS;
  r.WatchedS = b.WatchedS;
  r.Finished = finished;
  r.Interrupted = interrupted_;
  r.Targets = targets_;
  r.Captures = captures_;
  return r;
}

// The last whole minute's echoes per group: the control group, then each
// site in the targets' order.
WatchProgress Watch::progress() const {
  WatchProgress p;
  p.ElapsedS = std::min<int64_t>(elapsed(), settings_.Length.count());
  p.LengthS = settings_.Length.count();
  p.Captures = static_cast<int64_t>(captures_.size());
  const int64_t minute = now_ / 60 - 1;
  std::vector<std::string> groups = {"control"};
  for (const Target& t : targets_) {
    if (std::find(groups.begin(), groups.end(), t.Site) == groups.end()) {
      groups.push_back(t.Site);
    }
  }
  for (const std::string& site : groups) {
    GroupMinute g;
    g.Site = site;
    for (size_t t = 0; t < targets_.size() && minute >= 0; ++t) {
      const auto& m = timeline_.Minutes(t);
      if (targets_[t].Site != site || static_cast<size_t>(minute) >= m.size()) {
        continue;
      }
      g.Sent += m[static_cast<size_t>(minute)].Sent;
      g.Lost += m[static_cast<size_t>(minute)].Lost;
    }
    p.LastMinute.push_back(g);
  }
  return p;
}

void Watch::writeRecord(bool finished) {
  record_ =
      WriteWatchRecord(settings_.Folder, record(finished), settings_.Build);
  if (finished && record_.Failure) writeFailed_ = true;
}

void Watch::advance() {
  for (;;) {
    const WatchTimeline::MomentChange c = timeline_.Advance(now_);
    if (c.Kind == WatchTimeline::Change::kNone) return;
    BadMoment& m = timeline_.Moments()[c.Moment];
    if (c.Kind == WatchTimeline::Change::kBegan) {
      noticed(m);
    } else {
      observer_.MomentEnded(brief(), m);
    }
  }
}

// The capture policy: at a moment's start the full test runs at once,
// unless one began less than kCaptureCooldown before or kMostCaptures were
// taken.
void Watch::noticed(BadMoment& moment) {
  const auto now = Clock::now();
  if (static_cast<int64_t>(captures_.size()) >= kMostCaptures) {
    moment.NoCapture = CaptureSkipped::kLimit;
  } else if (lastCapture_ && now - *lastCapture_ < kCaptureCooldown) {
    moment.NoCapture = CaptureSkipped::kCooldown;
  }
  observer_.MomentBegan(brief(), moment);
  if (moment.NoCapture) return;
  lastCapture_ = now;
  takeCapture(moment);
}

void Watch::notWatchedUntil(int64_t at) {
  // One second lost to the pace's rounding is no pause.
  if (at - watchedUntil_ >= kPauseS) timeline_.NotWatched(watchedUntil_, at);
  watchedUntil_ = std::max(watchedUntil_, at);
}

// The full test, at once: the pings of the watch wait meanwhile. Its
// report keeps what set it off, with the figure that did.
void Watch::takeCapture(BadMoment& moment) {
  const int64_t number = static_cast<int64_t>(captures_.size()) + 1;
  // Taken as the moment is noticed, in the watch's own seconds (a clock set
  // meanwhile does not move it).
  WatchCapture c;
  c.AtS = moment.NoticedS;
  RunObserver* runObserver = observer_.CaptureBegan(number, WallClock());
  Report report = capture_(settings_.Run, runObserver);
  const MomentTrigger& why = moment.Trigger;
  Trigger trigger;
  trigger.Time = start_ + moment.NoticedS;
  trigger.Reason = why.Reason;
  if (why.Target && *why.Target < targets_.size()) {
    trigger.Target = targets_[*why.Target].IP;
  }
  trigger.Site = why.Site;
  trigger.LossPct = Round(1, why.Echoes.LossPct());
  trigger.SlowEchoes = why.Echoes.Slow;
  trigger.WindowS = why.SpanS;
  report.Trigger = trigger;
  const WrittenReports written =
      WriteReports(settings_.Folder, report, settings_.Build);
  c.OverallState = report.OverallState;
  c.Interrupted = report.Interrupted;
  c.Files = written.Files;
  c.WriteError = written.Failure;
  if (written.Failure) writeFailed_ = true;
  if (written.Files.empty()) {
    moment.NoCapture = CaptureSkipped::kFailed;
  } else {
    moment.Capture = captures_.size();
  }
  captures_.push_back(c);
  observer_.CaptureEnded(report, c);
}

WatchEnd Watch::run() {
  start_ = WallClock();
  const auto began = Clock::now();
  const int64_t length = settings_.Length.count();
  observer_.Began(brief());
  writeRecord(false);
  auto nextRecord = began + kRecordEvery;

  while (!Interrupted()) {
    const std::time_t wall0 = WallClock();
    const auto mono0 = Clock::now();
    const int64_t at = wall0 - start_;
    notWatchedUntil(std::min(at, length));
    if (at >= length) break;
    const int64_t count = std::min<int64_t>(kWatchBatch, length - at);
    std::vector<WatchBatch> batches =
        pingers_.Round(mono0, count, [this] { tick(); });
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
      watchedUntil_ = at + count;
    }
    // Never past the planned end, so that nothing the watch notices lies
    // beyond what it watched.
    now_ = std::min<int64_t>(std::max<int64_t>(now_, wall1 - start_), length);
    advance();
    tick();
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
      tick();
    }
    if (stop) break;
  }
  interrupted_ = Interrupted();
  now_ = std::min<int64_t>(std::max<int64_t>(now_, elapsed()), length);
  // A watch that ended during a full test did not watch its last seconds.
  notWatchedUntil(now_);
  timeline_.Close(now_);
  writeRecord(true);
  observer_.Ended(record(true), record_);
  if (interrupted_) return WatchEnd::kInterrupted;
  return writeFailed_ ? WatchEnd::kNotWritten : WatchEnd::kWatched;
}

}  // namespace

WatchEnd RunWatch(const WatchSettings& settings, const CaptureFunc& capture,
                  const BatchPing& ping, const BatchHandshake& shake,
                  WatchObserver& observer) {
  Watch watch(settings, capture, ping ? ping : SystemBatchPing(), shake,
              observer);
  return watch.run();
}

}  // namespace diag
