#include "diag/watch_record.h"

#include <algorithm>

#include "diag/codes.h"
#include "diag/decimal.h"
#include "diag/host_posix.h"
#include "diag/i18n.h"
#include "diag/product.h"
#include "diag/render.h"
#include "diag/start_stamps.h"
#include "diag/text.h"
#include "diag/watch_picture.h"

namespace diag {
namespace {

const std::string kRule(78, '=');
constexpr int64_t kStripRow = 60;  // minutes per row of a strip


// A round trip as the record keeps it, to a tenth of a millisecond: the
// text says no more than that, so that a record read back says the same.
double recordedMs(double ms) { return Round(1, ms); }

bool watchedAt(const WatchRecord& r, int64_t minute) {
  for (const auto& m : r.Minutes) {
    if (minute < static_cast<int64_t>(m.size()) &&
        m[static_cast<size_t>(minute)].Watched()) {
      return true;
    }
  }
  return false;
}

std::string targetName(const Target& t) {
  if (t.Site == "control") return t.Label + " (" + T("watch.control") + ")";
  return LabelText(t.Label, t.LabelKey);
}

std::string momentSuffix(const BadMoment& m) {
  if (m.Capture) return T("watch.m.captured");
  if (m.NoCapture) {
    switch (*m.NoCapture) {
      case CaptureSkipped::kCooldown:
        return T("watch.m.cooldown");
      case CaptureSkipped::kLimit:
        return T("watch.m.limit");
      case CaptureSkipped::kFailed:
        return T("watch.m.failed");
    }
  }
  return "";
}

int64_t addressesOf(const WatchRecord& r, const std::string& site) {
  return std::count_if(r.Targets.begin(), r.Targets.end(),
                       [&site](const Target& t) { return t.Site == site; });
}

// "23 % of 95 pings lost", "14 of 40 pings slow", or both.
std::string echoesText(const EchoCount& c) {
  if (c.Slow > 0 && c.Lost == 0) return T("watch.m.slowof", c.Slow, c.Sent);
  std::string text = T("watch.m.lost", Round(0, c.LossPct()), c.Sent);
  if (c.Slow > 0) text += ", " + T("watch.m.slow", c.Slow);
  return text;
}

std::string ipOf(const WatchRecord& r, std::optional<size_t> target) {
  return target && *target < r.Targets.size() ? r.Targets[*target].IP : "";
}

std::string siteOf(const WatchRecord& r, std::optional<size_t> target) {
  return target && *target < r.Targets.size() ? r.Targets[*target].Site
                                              : "control";
}

}  // namespace

WatchRecord RecordOf(const WatchTimeline& timeline) {
  WatchRecord r;
  for (size_t t = 0; t < timeline.Targets(); ++t) {
    r.Minutes.push_back(timeline.Minutes(t));
  }
  r.Moments = timeline.Moments();
  r.Paused = timeline.NotWatchedSpans();
  if (timeline.BinS() < 60) {
    r.BinS = timeline.BinS();
    for (size_t t = 0; t < timeline.Targets(); ++t) {
      r.Bins.push_back(timeline.Bins(t));
    }
  }
  return r;
}

int64_t MinuteCount(const WatchRecord& r) {
  int64_t n = (r.WatchedS + 59) / 60;
  for (const auto& m : r.Minutes) {
    n = std::max(n, static_cast<int64_t>(m.size()));
  }
  return n;
}

int64_t FineBinCount(const WatchRecord& r) {
  if (r.BinS >= 60 || r.BinS < 1 || r.Bins.empty()) return 0;
  int64_t n = (r.WatchedS + r.BinS - 1) / r.BinS;
  for (const auto& b : r.Bins) n = std::max(n, static_cast<int64_t>(b.size()));
  return n;
}

std::vector<std::pair<int64_t, int64_t>> NotWatched(const WatchRecord& r) {
  std::vector<std::pair<int64_t, int64_t>> spans = r.Paused;
  const int64_t n = MinuteCount(r);
  for (int64_t m = 0; m < n; ++m) {
    if (!watchedAt(r, m)) spans.emplace_back(m * 60, m * 60 + 60);
  }
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<int64_t, int64_t>> merged;
  for (const auto& s : spans) {
    if (s.second <= s.first) continue;
    if (!merged.empty() && s.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, s.second);
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

std::string WatchStrip(
    const std::vector<WatchMinute>& minutes, int64_t count,
    const std::vector<std::pair<int64_t, int64_t>>& notWatched) {
  std::string strip;
  for (int64_t i = 0; i < count; ++i) {
    int64_t unwatched = 0;
    for (const auto& [from, to] : notWatched) {
      unwatched += std::max<int64_t>(
          0, std::min(to, (i + 1) * 60) - std::max(from, i * 60));
    }
    if (i >= static_cast<int64_t>(minutes.size()) ||
        !minutes[static_cast<size_t>(i)].Watched() || unwatched * 2 >= 60) {
      strip += kMarkNotWatched;
      continue;
    }
    const WatchMinute& m = minutes[static_cast<size_t>(i)];
    if (m.Lost == 0) {
      strip += kMarkClean;
    } else if (m.Lost * 100 >= kHeavyLossPct * m.Sent) {
      strip += kMarkHeavyLoss;
    } else {
      strip += kMarkSomeLoss;
    }
  }
  return strip;
}

std::string Hanging(const std::string& text, int64_t width,
                    const std::string& first, const std::string& rest) {
  // The words, a number kept with the short unit after it ("8 s", "23 %",
  // "28 s)") so that no line starts with a unit.
  std::vector<std::string> chunks;
  const auto number = [](const std::string& w) {
    return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
      return (c >= '0' && c <= '9') || c == '.' || c == ':' || c == '(';
    });
  };
  std::string last;
  for (size_t i = 0; i < text.size();) {
    const size_t end = std::min(text.find(' ', i), text.size());
    const std::string w = text.substr(i, end - i);
    i = end + 1;
    if (w.empty()) continue;
    if (!chunks.empty() && number(last) && w.size() <= 3 &&
        !(w[0] >= '0' && w[0] <= '9')) {
      chunks.back() += " " + w;
    } else {
      chunks.push_back(w);
    }
    last = w;
  }
  std::string out = first;
  size_t length = first.size();
  bool any = false;
  for (const std::string& c : chunks) {
    if (any && static_cast<int64_t>(length + 1 + c.size()) > width) {
      out += "\n" + rest;
      length = rest.size();
      any = false;
    }
    if (any) {
      out += ' ';
      ++length;
    }
    out += c;
    length += c.size();
    any = true;
  }
  return out;
}

std::string SpanText(int64_t seconds) {
  seconds = std::max<int64_t>(seconds, 0);
  if (seconds >= 3600) {
    return Sprintf("%d h %d min", seconds / 3600, seconds / 60 % 60);
  }
  if (seconds >= 60) return Sprintf("%d min %d s", seconds / 60, seconds % 60);
  return Sprintf("%d s", seconds);
}

std::string GroupName(const std::string& site) {
  return site == "control" ? T("watch.control") : AsciiUpper(site);
}

std::string TriggerWhat(const WatchRecord& r, const MomentTrigger& t) {
  std::string who;
  switch (t.Reason) {
    case BadReason::kControlLoss:
      who = GroupName("control");
      break;
    case BadReason::kSiteLoss:
      who = T("watch.m.addresses", GroupName(t.Site), addressesOf(r, t.Site));
      break;
    case BadReason::kLoss:
    case BadReason::kSlow:
      who = GroupName(siteOf(r, t.Target)) + " " + ipOf(r, t.Target);
      break;
  }
  return T("watch.m.over", who + " " + echoesText(t.Echoes), SpanText(t.SpanS));
}

std::string MomentWhat(const WatchRecord& r, const BadMoment& m) {
  // The parts by group, in the order they come (the control group first),
  // a group of several addresses told as one.
  std::vector<std::string> groups;
  for (const MomentPart& p : m.Parts) {
    const std::string site = siteOf(r, p.Target);
    if (std::find(groups.begin(), groups.end(), site) == groups.end()) {
      groups.push_back(site);
    }
  }
  std::string out;
  for (const std::string& site : groups) {
    EchoCount c;
    int64_t n = 0;
    std::string ip;
    for (const MomentPart& p : m.Parts) {
      if (siteOf(r, p.Target) != site) continue;
      c.Add(p.Echoes);
      ++n;
      ip = ipOf(r, p.Target);
    }
    std::string who = GroupName(site);
    if (site != "control") {
      who = n == 1 ? who + " " + ip : T("watch.m.addresses", who, n);
    }
    if (!out.empty()) out += "; ";
    out += who + " " + echoesText(c);
  }
  return out;
}

std::string MomentLine(const WatchRecord& r, const BadMoment& m) {
  const int64_t end = m.EndS.value_or(r.WatchedS);
  std::string line =
      Sprintf("%s-%s (%s) %s", ClockIn(r.Start + m.StartS, r.StartZone, "%H:%M:%S"),
              ClockIn(r.Start + end, r.StartZone, "%H:%M:%S"), SpanText(end - m.StartS),
              MomentWhat(r, m));
  const std::string suffix = momentSuffix(m);
  if (!suffix.empty()) line += ", " + suffix;
  if (!m.EndS || m.CutByEnd) line += " " + T("watch.m.ongoing");
  // Its end fell in seconds the watch did not ping.
  if (m.BadUntilS) {
    const std::string until =
        ClockIn(r.Start + *m.BadUntilS, r.StartZone, "%H:%M:%S");
    line +=
        " " + (m.CutByEnd ? T("watch.m.endunknown.cut", until)
                          : T("watch.m.endunknown", until,
                              ClockIn(r.Start + end, r.StartZone, "%H:%M:%S")));
  }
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
      T("watch.rec.span", ClockIn(r.Start, r.StartZone, kStamp),
        ClockIn(r.Start + r.WatchedS, r.StartZone, kStamp), ClockIn(r.Start, r.StartZone, "%Z"),
        SpanText(r.WatchedS), SpanText(r.PlannedS)));
  if (r.Interrupted) {
    out += Sprintf("  %s\n", T("watch.rec.cut"));
  } else if (!r.Finished) {
    out += Sprintf("  %s\n", T("watch.rec.going"));
  }

  const int64_t minutes = MinuteCount(r);
  out += Sprintf("\n%s\n  %s\n%s\n", kRule, T("watch.rec.strips"), kRule);
  out += Sprintf(
      "  %s\n", T("watch.rec.legend", std::string(1, kMarkClean),
                  std::string(1, kMarkSomeLoss), std::string(1, kMarkHeavyLoss),
                  std::string(1, kMarkNotWatched)));
  const auto gaps = NotWatched(r);
  for (size_t t = 0; t < r.Targets.size() && t < r.Minutes.size(); ++t) {
    out += Sprintf("\n  %-16s %s\n", r.Targets[t].IP, targetName(r.Targets[t]));
    const std::string strip = WatchStrip(r.Minutes[t], minutes, gaps);
    for (int64_t row = 0; row * kStripRow < minutes || row == 0; ++row) {
      out += Sprintf("    %s  %s\n",
                     ClockIn(r.Start + row * kStripRow * 60, r.StartZone, "%H:%M"),
                     strip.substr(static_cast<size_t>(row * kStripRow),
                                  static_cast<size_t>(kStripRow)));
    }
  }

  // Each moment: its line, what set it off, then each part's own figures.
  out += Sprintf("\n%s\n  %s\n%s\n", kRule, T("watch.rec.moments"), kRule);
  if (r.Moments.empty()) out += Sprintf("  %s\n", T("watch.rec.nomoments"));
  const std::string indent(6, ' ');
  for (const BadMoment& m : r.Moments) {
    out += Sprintf("\n%s\n", Hanging(MomentLine(r, m), 78, "  ", indent));
    out +=
        Sprintf("%s\n", Hanging(T("watch.rec.first",
                                  ClockIn(r.Start + m.NoticedS, r.StartZone, "%H:%M:%S"),
                                  TriggerWhat(r, m.Trigger)),
                                78, indent, indent + "  "));
    for (const MomentPart& p : m.Parts) {
      const std::string who = p.Target ? ipOf(r, p.Target) : T("watch.control");
      const std::string head = Sprintf("%s%-16s ", indent, who);
      const std::string under(head.size(), ' ');
      out += Sprintf("%s\n",
                     Hanging(T("watch.rec.part", p.Echoes.Sent, p.Echoes.Lost,
                               Round(0, p.Echoes.LossPct())),
                             78, head, under));
      if (p.Worst.Lost > 0) {
        out += Sprintf(
            "%s\n", Hanging(T("watch.rec.worst", kWorstSpanS,
                              ClockIn(r.Start + p.WorstStartS, r.StartZone, "%H:%M:%S"),
                              p.Worst.Lost, p.Worst.Sent),
                            78, under, under));
      }
      if (p.Echoes.Slow > 0) {
        out += Sprintf("%s\n", Hanging(T("watch.rec.slow", p.Echoes.Slow,
                                         Round(0, recordedMs(p.Echoes.MaxMs))),
                                       78, under, under));
      }
    }
  }

  out += Sprintf("\n%s\n  %s\n%s\n", kRule, T("watch.rec.captures"), kRule);
  if (r.Captures.empty()) out += Sprintf("  %s\n", T("watch.rec.nothing"));
  for (const WatchCapture& c : r.Captures) {
    std::string state = StateText(c.OverallState);
    if (c.Interrupted) state += " " + T("watch.cap.cut");
    out +=
        Sprintf("  %s  %s\n", ClockIn(r.Start + c.AtS, r.StartZone, "%H:%M:%S"), state);
    for (const std::string& f : c.Files) out += Sprintf("            %s\n", f);
    if (c.WriteError) {
      out += Sprintf("            %s\n", T("msg.notsaved", *c.WriteError));
    }
  }

  out += Sprintf("\n%s\n  %s\n%s\n", kRule, T("watch.rec.notwatched"), kRule);
  if (gaps.empty()) out += Sprintf("  %s\n", T("watch.rec.nothing"));
  for (const auto& [from, to] : gaps) {
    out += Sprintf(
        "  %s-%s (%s)\n", ClockIn(r.Start + from, r.StartZone, "%H:%M:%S"),
        ClockIn(r.Start + to, r.StartZone, "%H:%M:%S"), SpanText(to - from));
  }
  return out;
}

namespace {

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
    median.push_back(answered ? std::optional(recordedMs(m.MedianMs))
                              : std::nullopt);
    highest.push_back(answered ? std::optional(recordedMs(m.MaxMs))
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

}  // namespace

JSONDocument RenderWatchJSON(const WatchRecord& r) {
  const auto utc = [&r](int64_t s) { return StartStampsOf(r.Start + s).UTC; };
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
  w.BeginArray("bad_moments");
  for (const BadMoment& m : r.Moments) {
    const int64_t end = m.EndS.value_or(r.WatchedS);
    w.BeginObject();
    w.Text("start_utc", utc(m.StartS));
    w.Text("end_utc", utc(end));
    w.Int("duration_s", end - m.StartS);
    w.Bool("ongoing", !m.EndS || m.CutByEnd);
    // Its end fell in seconds not watched: bad at least until then.
    if (m.BadUntilS) {
      w.Text("bad_at_least_until_utc", utc(*m.BadUntilS));
    } else {
      w.Null("bad_at_least_until_utc");
    }
    w.Text("noticed_utc", utc(m.NoticedS));
    // What set it off: which stream, and what it saw up to then.
    w.BeginObject("trigger");
    w.Text("reason", BadReasonCode(m.Trigger.Reason));
    targetOrNull(w, r, m.Trigger.Target);
    if (m.Trigger.Site.empty()) {
      w.Null("site");
    } else {
      w.Text("site", m.Trigger.Site);
    }
    writeCount(w, m.Trigger.Echoes);
    w.Int("span_s", m.Trigger.SpanS);
    w.EndObject();
    // Who took part, with their own figures over the whole moment.
    w.BeginArray("parts");
    for (const MomentPart& p : m.Parts) {
      w.BeginObject();
      targetOrNull(w, r, p.Target);
      w.Text("site", siteOf(r, p.Target));
      writeCount(w, p.Echoes);
      w.Real("max_ms", recordedMs(p.Echoes.MaxMs));
      w.BeginObject("worst");
      w.Text("start_utc", utc(p.WorstStartS));
      w.Int("span_s", kWorstSpanS);
      writeCount(w, p.Worst);
      w.EndObject();
      w.EndObject();
    }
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
  w.EndArray();
  w.BeginArray("captures");
  for (const WatchCapture& c : r.Captures) {
    w.BeginObject();
    w.Text("time_utc", utc(c.AtS));
    w.Text("overall_state", StateCode(c.OverallState));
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
  for (const auto& [from, to] : NotWatched(r)) {
    w.BeginObject();
    w.Text("from_utc", utc(from));
    w.Text("to_utc", utc(to));
    w.Int("seconds", to - from);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  if (w.Failure()) return {std::string(), w.Failure()};
  return {std::move(w.Out()), std::nullopt};
}

std::string WatchBasename(const WatchRecord& r) {
  ReadTimeZone();
  return DefaultBasename(r.Machine, LocalTime(r.Start)) + "-watch";
}

WrittenReports WriteWatchRecord(const std::string& folder, const WatchRecord& r,
                                const BuildSettings& settings) {
  const std::string dir = ReportsFolder(folder, settings);
  const std::string base = WatchBasename(r);
  WrittenReports out;
  std::optional<Error> failure;
  const auto write = [&](const std::string& ext, const std::string& bytes,
                         const std::optional<Error>& made) {
    const std::string path = JoinPath(dir, base + ext);
    std::optional<Error> err = made ? made : WriteWholeFile(path, bytes);
    if (!err) out.Files.push_back(path);
    if (err && !failure) failure = err;
  };
  write(".txt", RenderWatchText(r), std::nullopt);
  JSONDocument doc = RenderWatchJSON(r);
  write(".json", doc.Bytes, doc.Failure);
  write(".svg", RenderWatchSVG(r), std::nullopt);
  out.Failure = failure;
  return out;
}

}  // namespace diag
