/*
 * Lays a watch record out as plain text, each section appending to one string in a fixed order.
 * RenderWatchText works out the spans not watched once and hands the same list to the strips and
 * to the closing section, so the two agree. Times within the record are seconds since its start;
 * they turn into clock times only when printed, by adding Start and formatting with StartZone.
 * WatchStrip alone judges the minutes, while the sentences about moments come from watch_words.
 */
#include "diag/watch_text.h"

#include <algorithm>

#include "diag/codes.h"
#include "diag/decimal.h"
#include "diag/error_words.h"
#include "diag/format.h"
#include "diag/host_posix.h"
#include "diag/i18n.h"
#include "diag/product.h"
#include "diag/render.h"
#include "diag/start_stamps.h"
#include "diag/text.h"
#include "diag/watch_words.h"
#include "diag/wording.h"
#include "diag/wrap.h"

namespace diag {
namespace {

const std::string kRule(78, '=');
constexpr int64_t kStripRow = 60;  // minutes per row of a strip
constexpr int64_t kWidth = 78;

using Spans = std::vector<std::pair<int64_t, int64_t>>;

// A control target keeps its plain Label with the group's name behind it, as in "Cloudflare
// (control group)"; the others go through LabelText with their key.
std::string targetName(const Target& t) {
  if (t.Site == "control") return t.Label + " (" + T("watch.control") + ")";
  return LabelText(t.Label, t.LabelKey);
}

std::string section(const std::string& title) {
  return Sprintf("\n%s\n  %s\n%s\n", kRule, title, kRule);
}

// The banner, the title, the machine and the span watched, and whether the
// watch goes on or was cut.
void heading(std::string& out, const WatchRecord& r) {
  out += Banner();
  out += kRule + "\n";
  out += Sprintf("  %s\n", T("watch.rec.title", kCompany));
  out += Sprintf("  %s v%s\n", kProgram, kVersion);
  out += kRule + "\n\n";
  out += FieldLine(T("rep.f.machine"), MachineName(r.Machine));
  out += FieldLine(T("rep.f.system"), r.System);
  constexpr const char* kStamp = "%Y-%m-%d %H:%M:%S";
  // The end shown is the start plus the seconds watched, not those planned: 09:00:00 and 3720 s
  // give 10:02:00, told as 1 h 2 min of the plan.
  out += FieldLine(T("watch.rec.watched"),
                   T("watch.rec.span", ClockIn(r.Start, r.StartZone, kStamp),
                     ClockIn(r.Start + r.WatchedS, r.StartZone, kStamp),
                     ClockIn(r.Start, r.StartZone, "%Z"), SpanText(r.WatchedS),
                     SpanText(r.PlannedS)));
  // Interrupted is tested first because a record can be both finished and interrupted, and then
  // has to say it was cut. One that simply finished gets neither line.
  if (r.Interrupted) {
    out += Hanging(T("watch.rec.cut"), kWidth, "  ", "  ") + "\n";
  } else if (!r.Finished) {
    out += Hanging(T("watch.rec.going"), kWidth, "  ", "  ") + "\n";
  }
}

// Per target its strip, a row an hour, each row led by its local time.
void strips(std::string& out, const WatchRecord& r, const Spans& gaps) {
  // One count serves all targets, so their strips are equally long; WatchStrip fills up a target
  // whose own minutes end sooner.
  const int64_t minutes = MinuteCount(r);
  out += section(T("watch.rec.strips"));
  out +=
      Hanging(T("watch.rec.legend", std::string(1, kMarkClean),
                std::string(1, kMarkSomeLoss), std::string(1, kMarkHeavyLoss),
                std::string(1, kMarkNotWatched)),
              kWidth, "  ", "  ") +
      "\n";
  for (size_t t = 0; t < r.Targets.size() && t < r.Minutes.size(); ++t) {
    // The target's name goes on under itself.
    const std::string head = Sprintf("  %-16s ", r.Targets[t].IP);
    // The continuation indent is taken from the head's real length, so an address longer than 16
    // characters moves the wrapped lines along with the name.
    out += "\n" +
           Hanging(targetName(r.Targets[t]), kWidth, head,
                   std::string(head.size(), ' ')) +
           "\n";
    const std::string strip = WatchStrip(r.Minutes[t], minutes, gaps);
    // A last, partly filled row is printed too: 62 minutes give a row of 60 marks and one of 2,
    // while 60 minutes give a single row. Row 0 is printed even with no minutes, where substr(0)
    // of an empty strip is still valid; a later start past the strip's end would throw, which the
    // first condition rules out.
    for (int64_t row = 0; row * kStripRow < minutes || row == 0; ++row) {
      out +=
          Sprintf("    %s  %s\n",
                  ClockIn(r.Start + row * kStripRow * 60, r.StartZone, "%H:%M"),
                  strip.substr(static_cast<size_t>(row * kStripRow),
                               static_cast<size_t>(kStripRow)));
    }
  }
}

// The column of a moment's parts' names: as wide as the widest address
// of the record and the control group's name in any language, so that
// each part's lines start where the others' do.
int64_t partNameWidth(const WatchRecord& r) {
  // Measured over all targets of the record, not just the parts of one moment, so the column stays
  // the same from moment to moment.
  size_t width = WidestText("watch.control");
  for (const Target& t : r.Targets) width = std::max(width, CodePoints(t.IP));
  return static_cast<int64_t>(width);
}

// A moment: its line, what set it off, then each part's own figures.
void moment(std::string& out, const WatchRecord& r, const BadMoment& m) {
  const std::string indent(6, ' ');
  const int64_t nameWidth = partNameWidth(r);
  out += Sprintf("\n%s\n", Hanging(MomentLine(r, m), kWidth, "  ", indent));
  // NoticedS can be later than the moment's start, and the trigger has its own counts: a moment
  // from 09:03:12 with 22.7% of 88 pings lost may have been noticed at 09:03:20 on 37.5% of 8.
  out += Sprintf(
      "%s\n", Hanging(T("watch.rec.first",
                        ClockIn(r.Start + m.NoticedS, r.StartZone, "%H:%M:%S"),
                        TriggerWhat(r, m.Trigger)),
                      kWidth, indent, indent + "  "));
  for (const MomentPart& p : m.Parts) {
    // A part without a target stands for the control group as a whole, so it has a name instead of
    // an address.
    const std::string who =
        p.Target ? AddressOf(r, p.Target) : T("watch.control");
    // The inner call builds the format for the outer one: a width of 17 gives "%s%-17s ", and the
    // figures then start at column 6 + 17 + 1 = 24.
    const std::string head =
        Sprintf(Sprintf("%%s%%-%ds ", nameWidth), indent, who);
    const std::string under(head.size(), ' ');
    out +=
        Sprintf("%s\n", Hanging(T("watch.rec.part", p.Echoes.Sent,
                                  p.Echoes.Lost, Round(1, p.Echoes.LossPct())),
                                kWidth, head, under));
    // A part that was only slow has no worst span of loss to tell. Lost goes before Sent here, the
    // reverse of the line above, because the text reads "12 of 30 lost".
    if (p.Worst.Lost > 0) {
      out += Sprintf(
          "%s\n",
          Hanging(T("watch.rec.worst", kWorstSpanS,
                    ClockIn(r.Start + p.WorstStartS, r.StartZone, "%H:%M:%S"),
                    p.Worst.Lost, p.Worst.Sent),
                  kWidth, under, under));
    }
    if (p.Echoes.Slow > 0) {
      out += Sprintf("%s\n", Hanging(T("watch.rec.slow", p.Echoes.Slow,
                                       Round(0, RecordedMs(p.Echoes.MaxMs))),
                                     kWidth, under, under));
    }
  }
}

void moments(std::string& out, const WatchRecord& r) {
  out += section(T("watch.rec.moments"));
  if (r.Moments.empty()) out += Sprintf("  %s\n", T("watch.rec.nomoments"));
  for (const BadMoment& m : r.Moments) moment(out, r, m);
}

// Each full test: its time and state, its reports or why none was saved.
void captures(std::string& out, const WatchRecord& r) {
  out += section(T("watch.rec.captures"));
  if (r.Captures.empty()) out += Sprintf("  %s\n", T("watch.rec.nothing"));
  for (const WatchCapture& c : r.Captures) {
    std::string state = StateText(c.OverallState);
    if (c.Interrupted) state += " " + T("watch.cap.cut");
    out += Sprintf("  %s  %s\n",
                   ClockIn(r.Start + c.AtS, r.StartZone, "%H:%M:%S"), state);
    // Files and the write error are told independently, so a capture holding both lists its
    // reports first and then the error.
    for (const std::string& f : c.Files) out += Sprintf("            %s\n", f);
    if (c.WriteError) {
      out += Hanging(T("msg.notsaved", Tell(ErrorWording(*c.WriteError))),
                     kWidth, "            ", "            ") +
             "\n";
    }
  }
}

void notWatched(std::string& out, const WatchRecord& r, const Spans& gaps) {
  out += section(T("watch.rec.notwatched"));
  if (gaps.empty()) out += Sprintf("  %s\n", T("watch.rec.nothing"));
  // Both ends are offsets from the start: 600 and 780 in a watch begun at 09:00:00 print as
  // 09:10:00-09:13:00 (3 min).
  for (const auto& [from, to] : gaps) {
    out += Sprintf(
        "  %s-%s (%s)\n", ClockIn(r.Start + from, r.StartZone, "%H:%M:%S"),
        ClockIn(r.Start + to, r.StartZone, "%H:%M:%S"), SpanText(to - from));
  }
}

}  // namespace

std::string WatchStrip(const std::vector<WatchMinute>& minutes, int64_t count,
                       const Spans& notWatched) {
  std::string strip;
  for (int64_t i = 0; i < count; ++i) {
    int64_t unwatched = 0;
    for (const auto& [from, to] : notWatched) {
      // Adds the seconds each span shares with minute i, and the clamp to 0 drops spans that miss
      // it. A span of 1200 to 1240 gives minute 20 its 40 s, but minute 21 would get 1240 - 1260 =
      // -20. The spans must not overlap one another, or shared seconds count twice.
      unwatched += std::max<int64_t>(
          0, std::min(to, (i + 1) * 60) - std::max(from, i * 60));
    }
    // The size test has to come first, as it guards the indexing after it. Exactly 30 s unwatched
    // is enough for the mark, even if echoes were sent in the rest of the minute; 25 s is not.
    if (i >= static_cast<int64_t>(minutes.size()) ||
        !minutes[static_cast<size_t>(i)].Watched() || unwatched * 2 >= 60) {
      strip += kMarkNotWatched;
      continue;
    }
    const WatchMinute& m = minutes[static_cast<size_t>(i)];
    // Sent is above 0 from here on. Clean needs its own test, since no loss would otherwise fall
    // through to the mark for some loss.
    if (m.Lost == 0) {
      // Multiplying out keeps the limit exact in integers: of 60 sent, 6 lost is 600 >= 600 and
      // heavy, 5 lost is 500 and only some loss.
      strip += kMarkClean;
    } else if (m.Lost * 100 >= kHeavyLossPct * m.Sent) {
      strip += kMarkHeavyLoss;
    } else {
      strip += kMarkSomeLoss;
    }
  }
  return strip;
}

std::string RenderWatchText(const WatchRecord& r) {
  ReadTimeZone();
  const Spans gaps = NotWatched(r);
  std::string out;
  heading(out, r);
  strips(out, r, gaps);
  moments(out, r);
  captures(out, r);
  notWatched(out, r, gaps);
  return out;
}

}  // namespace diag
