#include "diag/watch_json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diag/codes.h"
#include "diag/decimal.h"
#include "diag/product.h"
#include "diag/start_stamps.h"

namespace diag {
namespace {

// Second |s| of the watch as the record's time: "2025-03-14 12:03:20 UTC".
std::string utc(const WatchRecord& r, int64_t s) {
  return StartStampsOf(r.Start + s).UTC;
}

void writeCount(JSONWriter& w, const EchoCount& c) {
  w.Int("sent", c.Sent);
  w.Int("lost", c.Lost);
  w.Real("loss_pct", Round(1, c.LossPct()));
  w.Int("slow", c.Slow);
}

// One target's spans (minutes or fine bins), |count| of them, as one list
// of numbers per field; a span not watched sent 0 and has no round trips.
void writeSpans(JSONWriter& w, const std::vector<WatchMinute>& spans,
                int64_t count) {
  std::vector<std::optional<double>> sent, lost, median, highest;
  for (int64_t i = 0; i < count; ++i) {
    const WatchMinute m = i < static_cast<int64_t>(spans.size())
                              ? spans[static_cast<size_t>(i)]
                              : WatchMinute{};
    sent.push_back(static_cast<double>(m.Sent));
    lost.push_back(static_cast<double>(m.Lost));
    const bool answered = m.Sent > m.Lost;
    median.push_back(answered ? std::optional(RecordedMs(m.MedianMs))
                              : std::nullopt);
    highest.push_back(answered ? std::optional(RecordedMs(m.MaxMs))
                               : std::nullopt);
  }
  w.NumberList("sent", sent);
  w.NumberList("lost", lost);
  w.NumberList("median_ms", median);
  w.NumberList("max_ms", highest);
}

void targetOrNull(JSONWriter& w, const WatchRecord& r,
                  std::optional<size_t> target) {
  if (target && *target < r.Targets.size()) {
    w.Text("target", r.Targets[*target].IP);
  } else {
    w.Null("target");
  }
}

// Per target its minutes and, for a watch short enough, its fine bins.
void writeTargets(JSONWriter& w, const WatchRecord& r, int64_t minutes,
                  int64_t bins) {
  w.BeginArray("targets");
  for (size_t t = 0; t < r.Targets.size() && t < r.Minutes.size(); ++t) {
    w.BeginObject();
    w.Text("ip", r.Targets[t].IP);
    w.Text("site", r.Targets[t].Site);
    w.Text("label", r.Targets[t].Label);
    writeSpans(w, r.Minutes[t], minutes);
    if (bins > 0 && t < r.Bins.size()) {
      w.BeginObject("bins");
      writeSpans(w, r.Bins[t], bins);
      w.EndObject();
    }
    w.EndObject();
  }
  w.EndArray();
}

// What set a moment off: which stream, and what it saw up to then.
void writeTrigger(JSONWriter& w, const WatchRecord& r, const MomentTrigger& t) {
  w.BeginObject("trigger");
  w.Text("reason", BadReasonCode(t.Reason));
  targetOrNull(w, r, t.Target);
  if (t.Site.empty()) {
    w.Null("site");
  } else {
    w.Text("site", t.Site);
  }
  writeCount(w, t.Echoes);
  w.Int("span_s", t.SpanS);
  w.EndObject();
}

// Who took part, with their own figures over the whole moment.
void writePart(JSONWriter& w, const WatchRecord& r, const MomentPart& p) {
  w.BeginObject();
  targetOrNull(w, r, p.Target);
  w.Text("site", SiteOf(r, p.Target));
  writeCount(w, p.Echoes);
  w.Real("max_ms", RecordedMs(p.Echoes.MaxMs));
  w.BeginObject("worst");
  w.Text("start_utc", utc(r, p.WorstStartS));
  w.Int("span_s", kWorstSpanS);
  writeCount(w, p.Worst);
  w.EndObject();
  w.EndObject();
}

void writeMoment(JSONWriter& w, const WatchRecord& r, const BadMoment& m) {
  const int64_t end = m.EndS.value_or(r.WatchedS);
  w.BeginObject();
  w.Text("start_utc", utc(r, m.StartS));
  w.Text("end_utc", utc(r, end));
  w.Int("duration_s", end - m.StartS);
  w.Bool("ongoing", !m.EndS || m.CutByEnd);
  // Its end fell in seconds not watched: bad at least until then.
  if (m.BadUntilS) {
    w.Text("bad_at_least_until_utc", utc(r, *m.BadUntilS));
  } else {
    w.Null("bad_at_least_until_utc");
  }
  w.Text("noticed_utc", utc(r, m.NoticedS));
  writeTrigger(w, r, m.Trigger);
  w.BeginArray("parts");
  for (const MomentPart& p : m.Parts) writePart(w, r, p);
  w.EndArray();
  if (m.Capture) {
    w.Int("capture", static_cast<int64_t>(*m.Capture));
  } else {
    w.Null("capture");
  }
  if (m.NoCapture) {
    w.Text("not_captured", CaptureSkippedCode(*m.NoCapture));
  } else {
    w.Null("not_captured");
  }
  w.EndObject();
}

void writeCaptures(JSONWriter& w, const WatchRecord& r) {
  w.BeginArray("captures");
  for (const WatchCapture& c : r.Captures) {
    w.BeginObject();
    w.Text("time_utc", utc(r, c.AtS));
    w.Text("overall_state", StateCode(c.OverallState));
    w.Bool("interrupted", c.Interrupted);
    w.BeginArray("files");
    for (const std::string& f : c.Files) w.Text({}, f);
    w.EndArray();
    if (c.WriteError) {
      w.Text("error", ErrorText(*c.WriteError));
    } else {
      w.Null("error");
    }
    w.EndObject();
  }
  w.EndArray();
}

void writeNotWatched(JSONWriter& w, const WatchRecord& r) {
  w.BeginArray("not_watched");
  for (const auto& [from, to] : NotWatched(r)) {
    w.BeginObject();
    w.Text("from_utc", utc(r, from));
    w.Text("to_utc", utc(r, to));
    w.Int("seconds", to - from);
    w.EndObject();
  }
  w.EndArray();
}

}  // namespace

JSONDocument RenderWatchJSON(const WatchRecord& r) {
  JSONWriter w;
  w.BeginObject();
  w.Text("version", kVersion);
  w.Text("kind", "watch");
  w.Text("language", r.Language);
  w.Text("machine", r.Machine);
  w.Text("system", r.System);
  WriteStart(w, r.Start, r.StartZone);
  w.Int("planned_s", r.PlannedS);
  w.Int("watched_s", r.WatchedS);
  w.Bool("finished", r.Finished);
  w.Bool("interrupted", r.Interrupted);
  // Every target's lists hold one entry per minute of the watch, minute i
  // beginning i minutes after start_utc; a minute not watched sent 0 and
  // has no round trips (null).
  const int64_t minutes = MinuteCount(r);
  w.Int("minutes", minutes);
  // A watch short enough has bins of bin_s seconds beside its minutes,
  // bin i beginning i x bin_s seconds after start_utc.
  const int64_t bins = FineBinCount(r);
  if (bins > 0) {
    w.Int("bin_s", r.BinS);
    w.Int("bins", bins);
  }
  writeTargets(w, r, minutes, bins);
  w.BeginArray("bad_moments");
  for (const BadMoment& m : r.Moments) writeMoment(w, r, m);
  w.EndArray();
  writeCaptures(w, r);
  writeNotWatched(w, r);
  w.EndObject();
  if (w.Failure()) return {std::string(), w.Failure()};
  return {std::move(w.Out()), std::nullopt};
}

}  // namespace diag
