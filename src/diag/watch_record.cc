/*
 * Turns the record of a watch into a text report and a JSON document and writes both to disk.
 * RecordOf copies minutes and moments out of a timeline, the caller fills in the rest, and
 * WriteWatchRecord picks the paths, renders each form and saves it. The renderers work from
 * offsets in seconds after Start and share minuteCount and notWatched, so they agree on the length
 * of the watch and on its gaps. The text uses local time and the current language, the JSON UTC
 * and fixed codes. Targets and Minutes are parallel lists, matched by index.
 */
#include "diag/watch_record.h"

#include <algorithm>

#include "diag/decimal.h"
#include "diag/host_posix.h"
#include "diag/i18n.h"
#include "diag/product.h"
#include "diag/render.h"
#include "diag/text.h"

namespace diag {
namespace {

const std::string kRule(78, '=');
constexpr int64_t kStripRow = 60;  // minutes per row of a strip

std::string localClock(std::time_t t, const char* format) {
  return FormatTime(LocalTime(t), format);
}

// Seconds are rounded up, so a minute just begun counts: 61 s give (61 + 59) / 60 = 2. A target
// whose list is longer than that raises the count, so its last minutes still show.
int64_t minuteCount(const WatchRecord& r) {
  int64_t n = (r.WatchedS + 59) / 60;
  for (const auto& m : r.Minutes)
    n = std::max(n, static_cast<int64_t>(m.size()));
  return n;
}

// One target with echoes is enough. The lists may differ in length, and a minute past the end of
// one is not watched by that target.
bool watchedAt(const WatchRecord& r, int64_t minute) {
  for (const auto& m : r.Minutes) {
    if (minute < static_cast<int64_t>(m.size()) &&
        m[static_cast<size_t>(minute)].Watched()) {
      return true;
    }
  }
  return false;
}

// Runs of minutes in which no target was watched: [first, last].
std::vector<std::pair<int64_t, int64_t>> notWatched(const WatchRecord& r) {
  std::vector<std::pair<int64_t, int64_t>> runs;
  const int64_t n = minuteCount(r);
  for (int64_t m = 0; m < n; ++m) {
    if (watchedAt(r, m)) continue;
    // Minutes are visited in ascending order, so a run grows only when it ended at the minute just
    // before. Minutes 10, 11, 12 and 20 become [10, 12] and [20, 20].
    if (!runs.empty() && runs.back().second == m - 1) {
      runs.back().second = m;
    } else {
      runs.emplace_back(m, m);
    }
  }
  return runs;
}

std::string targetName(const Target& t) {
  if (t.Site == "control") return t.Label + " (" + T("watch.control") + ")";
  return LabelText(t.Label, t.LabelKey);
}

// Capture is tested for presence, not for its value, because 0 is a valid capture number. A
// NoCapture code not listed here gives no suffix, and MomentLine then drops the comma as well.
std::string momentSuffix(const BadMoment& m) {
  if (m.Capture) return T("watch.m.captured");
  if (m.NoCapture == "COOLDOWN") return T("watch.m.cooldown");
  if (m.NoCapture == "LIMIT") return T("watch.m.limit");
  if (m.NoCapture == "FAILED") return T("watch.m.failed");
  return "";
}

}  // namespace

// Minutes are pushed in the timeline's target order. The caller must fill Targets in that same
// order, or strips would appear under the wrong names.
WatchRecord RecordOf(const WatchTimeline& timeline) {
  WatchRecord r;
  for (size_t t = 0; t < timeline.Targets(); ++t) {
    r.Minutes.push_back(timeline.Minutes(t));
  }
  r.Moments = timeline.Moments();
  return r;
}

std::string WatchStrip(const std::vector<WatchMinute>& minutes, int64_t count) {
  std::string strip;
  for (int64_t i = 0; i < count; ++i) {
    // A minute without echoes has nothing lost, so without this test it would pass for a clean
    // one.
    if (i >= static_cast<int64_t>(minutes.size()) ||
        !minutes[static_cast<size_t>(i)].Watched()) {
      strip += kMarkNotWatched;
      continue;
    }
    const WatchMinute& m = minutes[static_cast<size_t>(i)];
    // The share is compared in whole numbers by multiplying out, so rounding cannot move the
    // limit. At a limit of 10 %, 6 lost of 60 give 600 >= 600 and are heavy, while 5 give 500 and
    // are some loss.
    if (m.Lost == 0) {
      strip += kMarkClean;
    } else if (m.Lost * 100 >= kBadLossPct * m.Sent) {
      strip += kMarkHeavyLoss;
    } else {
      strip += kMarkSomeLoss;
    }
  }
  return strip;
}

std::string SpanText(int64_t seconds) {
  // A negative span shows as 0 s. From one hour up the seconds are dropped, not rounded: 29109 s
  // are 8 h and 485 % 60 = 5 min, and the remaining 9 s go unsaid.
  seconds = std::max<int64_t>(seconds, 0);
  if (seconds >= 3600) {
    return Sprintf("%d h %d min", seconds / 3600, seconds / 60 % 60);
  }
  if (seconds >= 60) return Sprintf("%d min %d s", seconds / 60, seconds % 60);
  return Sprintf("%d s", seconds);
}

std::string MomentWhat(const std::vector<Target>& targets,
                       const WindowVerdict& v) {
  // Control loss is judged over the whole group, so the text names the group and v.Target is not
  // used.
  if (v.Reason == BadReason::kControlLoss) {
    return T("watch.why.control", T("watch.control"), Round(0, v.LossPct));
  }
  // An index outside the list leaves site and address empty instead of reading past the end.
  const Target* t = v.Target < targets.size() ? &targets[v.Target] : nullptr;
  const std::string site = t ? AsciiUpper(t->Site) : "";
  const std::string ip = t ? t->IP : "";
  if (v.Reason == BadReason::kSlow) {
    return T("watch.why.slow", site, ip, v.SlowEchoes);
  }
  return T("watch.why.loss", site, ip, Round(0, v.LossPct));
}

std::string MomentLine(const WatchRecord& r, const BadMoment& m) {
  // A moment without an end is measured up to the time watched so far, so its span grows from one
  // writing to the next.
  const int64_t end = m.EndS.value_or(r.WatchedS);
  std::string line =
      Sprintf("%s-%s (%s) %s", localClock(r.Start + m.StartS, "%H:%M:%S"),
              localClock(r.Start + end, "%H:%M:%S"), SpanText(end - m.StartS),
              MomentWhat(r.Targets, m.Verdict));
  const std::string suffix = momentSuffix(m);
  if (!suffix.empty()) line += ", " + suffix;
  if (!m.EndS) line += " " + T("watch.m.ongoing");
  return line;
}

std::string RenderWatchText(const WatchRecord& r) {
  ReadTimeZone();
  std::string out = Banner();
  out += kRule + "\n";
  out += Sprintf("  %s\n", T("watch.rec.title", kCompany));
  out += Sprintf("  %s v%s\n", kProgram, kVersion);
  out += kRule + "\n\n";
  out += Sprintf("  %-24s: %s\n", T("rep.f.machine"), r.Machine);
  out += Sprintf("  %-24s: %s\n", T("rep.f.system"), r.System);
  constexpr const char* kStamp = "%Y-%m-%d %H:%M:%S";
  out += Sprintf(
      "  %-24s: %s\n", T("watch.rec.watched"),
      T("watch.rec.span", localClock(r.Start, kStamp),
        localClock(r.Start + r.WatchedS, kStamp), localClock(r.Start, "%Z"),
        SpanText(r.WatchedS), SpanText(r.PlannedS)));
  // Interrupted is tested first, so a watch cut short says so whether or not Finished is set.
  if (r.Interrupted) {
    out += Sprintf("  %s\n", T("watch.rec.cut"));
  } else if (!r.Finished) {
    out += Sprintf("  %s\n", T("watch.rec.going"));
  }

  const int64_t minutes = minuteCount(r);
  out += Sprintf("\n%s\n  %s\n%s\n", kRule, T("watch.rec.strips"), kRule);
  out += Sprintf(
      "  %s\n", T("watch.rec.legend", std::string(1, kMarkClean),
                  std::string(1, kMarkSomeLoss), std::string(1, kMarkHeavyLoss),
                  std::string(1, kMarkNotWatched)));
  for (size_t t = 0; t < r.Targets.size() && t < r.Minutes.size(); ++t) {
    out += Sprintf("\n  %-16s %s\n", r.Targets[t].IP, targetName(r.Targets[t]));
    const std::string strip = WatchStrip(r.Minutes[t], minutes);
    // The strip has exactly one character per minute, so a row starting below that count is a
    // valid substr position, and the last row may be short. 62 minutes give rows at 0 and 60, the
    // second with 2 marks. Row 0 is printed even for an empty strip, where position 0 is still
    // valid.
    for (int64_t row = 0; row * kStripRow < minutes || row == 0; ++row) {
      out += Sprintf("    %s  %s\n",
                     localClock(r.Start + row * kStripRow * 60, "%H:%M"),
                     strip.substr(static_cast<size_t>(row * kStripRow),
                                  static_cast<size_t>(kStripRow)));
    }
  }

  out += Sprintf("\n%s\n  %s\n%s\n", kRule, T("watch.rec.moments"), kRule);
  if (r.Moments.empty()) out += Sprintf("  %s\n", T("watch.rec.nomoments"));
  for (const BadMoment& m : r.Moments) {
    out += Sprintf("  %s\n", MomentLine(r, m));
  }

  out += Sprintf("\n%s\n  %s\n%s\n", kRule, T("watch.rec.captures"), kRule);
  if (r.Captures.empty()) out += Sprintf("  %s\n", T("watch.rec.nothing"));
  for (const WatchCapture& c : r.Captures) {
    // The record holds a code, such as CRITICAL, and the wording is looked up under the key made
    // from it, state.CRITICAL.
    std::string state = T("state." + c.OverallState);
    if (c.Interrupted) state += " " + T("watch.cap.cut");
    out +=
        Sprintf("  %s  %s\n", localClock(r.Start + c.AtS, "%H:%M:%S"), state);
    for (const std::string& f : c.Files) out += Sprintf("            %s\n", f);
    if (c.WriteError) {
      out += Sprintf("            %s\n", T("msg.notsaved", *c.WriteError));
    }
  }

  out += Sprintf("\n%s\n  %s\n%s\n", kRule, T("watch.rec.notwatched"), kRule);
  const auto gaps = notWatched(r);
  if (gaps.empty()) out += Sprintf("  %s\n", T("watch.rec.nothing"));
  for (const auto& [first, last] : gaps) {
    // The last minute belongs to the gap, so the gap ends one minute after that one starts. For a
    // watch begun at 09:00, minutes 10 to 12 print as 09:10-09:13, 3 min.
    out += Sprintf("  %s-%s (%s)\n", localClock(r.Start + first * 60, "%H:%M"),
                   localClock(r.Start + (last + 1) * 60, "%H:%M"),
                   SpanText((last - first + 1) * 60));
  }
  return out;
}

JSONDocument RenderWatchJSON(const WatchRecord& r) {
  const auto utc = [&r](int64_t s) { return StartStampsOf(r.Start + s).UTC; };
  JSONWriter w;
  w.BeginObject();
  w.Text("version", kVersion);
  w.Text("kind", "watch");
  w.Text("language", r.Language);
  w.Text("machine", r.Machine);
  w.Text("system", r.System);
  WriteStart(w, r.Start);
  w.Int("planned_s", r.PlannedS);
  w.Int("watched_s", r.WatchedS);
  w.Bool("finished", r.Finished);
  w.Bool("interrupted", r.Interrupted);
  w.Int("window_s", kWatchWindowS);
  const int64_t minutes = minuteCount(r);
  w.BeginArray("targets");
  for (size_t t = 0; t < r.Targets.size() && t < r.Minutes.size(); ++t) {
    w.BeginObject();
    w.Text("ip", r.Targets[t].IP);
    w.Text("site", r.Targets[t].Site);
    w.Text("label", r.Targets[t].Label);
    // One entry per minute of the watch; null for a minute not watched.
    w.BeginArray("minutes");
    for (int64_t i = 0; i < minutes; ++i) {
      const auto& ms = r.Minutes[t];
      // The array is filled up to the shared minute count, so position i is the same minute for
      // each target. The null gets no key because it is an array element.
      if (i >= static_cast<int64_t>(ms.size()) ||
          !ms[static_cast<size_t>(i)].Watched()) {
        w.Null({});
        continue;
      }
      const WatchMinute& m = ms[static_cast<size_t>(i)];
      w.BeginObject();
      w.Int("sent", m.Sent);
      w.Int("lost", m.Lost);
      w.Real("avg_ms", Round(2, m.AvgMs()));
      w.Real("max_ms", Round(2, m.MaxMs));
      w.EndObject();
    }
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  w.BeginArray("bad_moments");
  for (const BadMoment& m : r.Moments) {
    // An open moment gets a provisional end, as in the text form; only the ongoing flag tells it
    // from a real one.
    const int64_t end = m.EndS.value_or(r.WatchedS);
    w.BeginObject();
    w.Text("start_utc", utc(m.StartS));
    w.Text("end_utc", utc(end));
    w.Int("duration_s", end - m.StartS);
    w.Bool("ongoing", !m.EndS);
    w.Text("noticed_utc", utc(m.NoticedS));
    w.Text("reason", BadReasonCode(m.Verdict.Reason));
    // A control loss has no single address to give, so the index is ignored even when it is in
    // range.
    if (m.Verdict.Reason == BadReason::kControlLoss ||
        m.Verdict.Target >= r.Targets.size()) {
      w.Null("target");
    } else {
      w.Text("target", r.Targets[m.Verdict.Target].IP);
    }
    w.Real("loss_pct", Round(1, m.Verdict.LossPct));
    w.Int("slow_echoes", m.Verdict.SlowEchoes);
    if (m.Capture) {
      w.Int("capture", static_cast<int64_t>(*m.Capture));
    } else {
      w.Null("capture");
    }
    // The capture and not_captured keys are written for each moment, with null for what is not
    // set, so a reader can count on finding both.
    if (m.NoCapture.empty()) {
      w.Null("not_captured");
    } else {
      w.Text("not_captured", m.NoCapture);
    }
    w.EndObject();
  }
  w.EndArray();
  w.BeginArray("captures");
  for (const WatchCapture& c : r.Captures) {
    w.BeginObject();
    w.Text("time_utc", utc(c.AtS));
    w.Text("overall_state", c.OverallState);
    w.Bool("interrupted", c.Interrupted);
    w.BeginArray("files");
    for (const std::string& f : c.Files) w.Text({}, f);
    w.EndArray();
    if (c.WriteError) {
      w.Text("error", c.WriteError->Message);
    } else {
      w.Null("error");
    }
    w.EndObject();
  }
  w.EndArray();
  w.BeginArray("not_watched");
  for (const auto& [first, last] : notWatched(r)) {
    w.BeginObject();
    w.Text("from_utc", utc(first * 60));
    w.Text("to_utc", utc((last + 1) * 60));
    w.Int("minutes", last - first + 1);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  // The writer is asked for a failure once, after the last call. On failure no bytes are returned,
  // so half a document cannot be taken for a whole one.
  if (w.Failure()) return {std::string(), w.Failure()};
  return {std::move(w.Out()), std::nullopt};
}

// The name depends only on the machine and the start, so later writings of the same watch go to
// the same files and replace the earlier ones.
std::string WatchBasename(const WatchRecord& r) {
  ReadTimeZone();
  return DefaultBasename(r.Machine, LocalTime(r.Start)) + "-watch";
}

// The two forms fail independently: the JSON is tried even when the text could not be written, and
// Files lists only what was written. If both fail, Failure carries the text's error.
WrittenReports WriteWatchRecord(const std::string& folder, const WatchRecord& r,
                                const BuildSettings& settings) {
  const std::string dir = ReportsFolder(folder, settings);
  const std::string base = WatchBasename(r);
  const std::string textPath = JoinPath(dir, base + ".txt");
  const std::string jsonPath = JoinPath(dir, base + ".json");
  WrittenReports out;
  std::optional<Error> textErr = WriteWholeFile(textPath, RenderWatchText(r));
  if (!textErr) out.Files.push_back(textPath);
  JSONDocument doc = RenderWatchJSON(r);
  // A document that could not be rendered is not written, so a JSON file from an earlier writing
  // stays as it was.
  std::optional<Error> jsonErr =
      doc.Failure ? doc.Failure : WriteWholeFile(jsonPath, doc.Bytes);
  if (!jsonErr) out.Files.push_back(jsonPath);
  out.Failure = textErr ? textErr : jsonErr;
  return out;
}

}  // namespace diag
