#include "diag/render.h"

#include <algorithm>
#include <array>
#include <utility>

#include "diag/bigpacket_verdict.h"
#include "diag/classify.h"
#include "diag/codes.h"
#include "diag/decimal.h"
#include "diag/i18n.h"
#include "diag/outcome_text.h"
#include "diag/path_end.h"
#include "diag/product.h"
#include "diag/targets.h"
#include "diag/text.h"
#include "diag/witness.h"
#include "diag/wording.h"
#include "diag/wrap.h"

namespace diag {

// The dash keeps "not measured" apart from a real 0.0; FmtF(true, 12.34, "ms") gives 12.3ms.
std::string FmtF(bool ok, double value, std::string_view unit) {
  if (!ok) return "-";
  return Sprintf("%.1f%s", value, unit);
}
namespace {

// The double rule is as wide as the 78 columns that wrap is given for the report's paragraphs.
const std::string kDoubleRule(78, '=');
const std::string kSingleRule(74, '-');
const std::string kConsoleRule(70, '=');

// The run's own length, written as every text writes a length of time.
std::string runLength(const Report& r) {
  return SpanText(static_cast<int64_t>(Round(0, r.DurationS)));
}

// A sentence of the report under the two-space margin, wrapped, with its
// newline.
std::string paragraph(std::string_view text) {
  return Hanging(text, kTextWidth, "  ", "  ") + "\n";
}

// An item's heading, "  3. [CRITICAL] Path to ...", its title wrapped under
// the level.
std::string itemHeading(int64_t n, const Conclusion& c) {
  return Hanging(Sprintf("[%s] %s", LevelText(c.Level), Tell(c.Title)),
                 kTextWidth, Sprintf("  %d. ", n), "     ") +
         "\n";
}

// Five rows per glyph, each glyph drawn with its own letter. Every row of a
// glyph has the glyph's full width so the columns line up.
struct Glyph {
  // The key glyphFor looks up; upper case only, as the table holds no other letters.
  char letter;
  std::array<const char*, 5> rows;
};

// clang-format off
constexpr Glyph kGlyphs[] = {
    {'V', {"V   V",
           "V   V",
           "V   V",
           " V V ",
           "  V  "}},
    {'A', {" AAA ",
           "A   A",
           "AAAAA",
           "A   A",
           "A   A"}},
    {'N', {"N   N",
           "NN  N",
           "N N N",
           "N  NN",
           "N   N"}},
    {'T', {"TTTTT",
           "  T  ",
           "  T  ",
           "  T  ",
           "  T  "}},
    {'R', {"RRRR ",
           "R   R",
           "RRRR ",
           "R  R ",
           "R   R"}},
    {'I', {"III",
           " I ",
           " I ",
           " I ",
           "III"}},
    {'U', {"U   U",
           "U   U",
           "U   U",
           "U   U",
           " UUU "}},
    {'M', {"M   M",
           "MM MM",
           "M M M",
           "M   M",
           "M   M"}},
};
// clang-format on

const Glyph& glyphFor(char letter) {
  // A letter missing from the table would be drawn as the first glyph, V, so a change of kCompany
  // must bring glyphs for its new letters.
  for (const Glyph& g : kGlyphs) {
    if (g.letter == letter) return g;
  }
  return kGlyphs[0];  // unreachable for the company word
}

// The three number cells of a measured result: loss, latency, jitter.
struct Cells {
  std::string loss, lat, jitter;
};

// Loss needs a measured series, but latency and jitter need at least one reply: a measured series
// whose pings were all lost shows its loss beside two dashes.
Cells cellsOf(const Ping& p) {
  return {FmtF(p.Measured(), p.LossPct, "%"),
          FmtF(p.Received > 0, p.AvgMs, "ms"),
          FmtF(p.Received > 0, p.JitterMs, "ms")};
}

// A ping row's cells. On a network that blocks ping, pings that all went
// unanswered show the filter, not loss: the loss cell says so, and the
// handshakes' row under it has the figures.
Cells pingCellsOf(const Report& r, const Ping& p) {
  Cells c = cellsOf(p);
  if (r.PingBlocked && p.Measured() && p.Received == 0) {
    c.loss = T("cell.blocked");
  }
  return c;
}

// The widths of a table's figure columns. Where a loss cell may be a word
// (pingCellsOf), the loss column is a blank wider than that word, so that
// the word never reads as the end of the text before it ("VANTARIUM
// Orlando - blocked"); it takes what it lacks from the latency column, then
// from the jitter column, down to what their headings and usual figures
// need ("LATENCIA" and "1234.5ms", "JITTER" and "12.3ms"), so that the rows
// keep their width; what they cannot give, |fromText|, the table's text
// column gives.
struct FigureColumns {
  int64_t loss = 8;
  int64_t lat = 10;
  int64_t jitter = 10;
  int64_t fromText = 0;
};

FigureColumns figureColumns(const Report& r, FigureColumns f) {
  if (!r.PingBlocked) return f;
  int64_t more =
      static_cast<int64_t>(CodePoints(T("cell.blocked"))) + 1 - f.loss;
  if (more <= 0) return f;
  f.loss += more;
  const int64_t fromLat = std::clamp<int64_t>(f.lat - 8, 0, more);
  f.lat -= fromLat;
  more -= fromLat;
  const int64_t fromJitter = std::clamp<int64_t>(f.jitter - 6, 0, more);
  f.jitter -= fromJitter;
  f.fromText = more - fromJitter;
  return f;
}

// Whether the report's addresses were measured with big packets: only
// then do its tables have the MTU column.
bool hasBigPackets(const Report& r) {
  for (const auto* results : {&r.Control, &r.Targets}) {
    for (const Result& res : *results) {
      if (res.Big) return true;
    }
  }
  return false;
}

// The MTU cell: the largest packet that passed, in bytes on the wire (1500
// when the full size did); "-" when big packets were not measured.
std::string mtuCell(const Result& res) {
  if (ShapeOf(res) == BigShape::kNotMeasured) return "-";
  return std::to_string(res.Big->Largest);
}

// Under a table, why its "-" MTU cells have no size: one line per reason,
// in the order of the codes. An interrupted run already says what it did
// not measure.
void appendMtuNotes(std::string& out, const std::vector<Result>& results) {
  std::vector<BigOutcome> why;
  for (const Result& res : results) {
    if (!res.Big || res.Big->Outcome == BigOutcome::kMeasured ||
        res.Big->Outcome == BigOutcome::kCut) {
      continue;
    }
    if (std::find(why.begin(), why.end(), res.Big->Outcome) == why.end()) {
      why.push_back(res.Big->Outcome);
    }
  }
  std::sort(why.begin(), why.end());
  for (BigOutcome o : why) {
    out += Sprintf("%s\n", wrap(T("note.mtu", BigOutcomeText(o)), 78, "  "));
  }
}

void appendIdentification(std::string& out, const Report& r) {
  if (!r.Customer.empty()) out += FieldLine(T("rep.f.client"), r.Customer);
  out += FieldLine(T("rep.f.machine"), MachineName(r.Machine));
  out += FieldLine(T("rep.f.system"), r.System);
  const StartStamps start = StartStampsOf(r.Start, r.StartZone);
  out += FieldLine(T("rep.f.start_loc"),
                   Sprintf("%s (%s)", start.Local, start.Zone));
  out += FieldLine(T("rep.f.start_utc"), start.UTC);
  out += FieldLine(T("rep.f.duration"), runLength(r));
  out += FieldLine(T("rep.f.method"), Tell(r.Method));
  if (r.Interrupted) out += paragraph(T("msg.cut", runLength(r)));
  out += "\n";
}

void appendControl(std::string& out, const Report& r) {
  out += Sprintf("%s\n  %s\n%s\n\n", kDoubleRule, T("sec.1"), kDoubleRule);
  // The MTU column ends the row at 80 characters; a row without an MTU
  // cell (a handshakes row) ends at its jitter. A reference wider than its
  // column goes on under itself.
  const bool big = hasBigPackets(r);
  const FigureColumns f = figureColumns(r, {});
  const std::string plain = Sprintf("  %%-16s %%-24s %%%ds %%%ds %%%ds%%s\n",
                                    f.loss, f.lat, f.jitter);
  const std::string row =
      big ? Sprintf("  %%-16s %%-24s %%%ds %%%ds %%%ds %%5s\n", f.loss, f.lat,
                    f.jitter)
          : plain;
  out += Sprintf(row, T("col.address"), T("col.ref"), T("col.loss"),
                 T("col.lat"), T("col.jitter"), big ? T("col.mtu") : "");
  for (const Result& res : r.Control) {
    Cells c = pingCellsOf(r, res.Ping);
    const std::vector<std::string> ref =
        CellLines(LabelText(res.Label, res.LabelKey), 24);
    out += Sprintf(row, res.IP, ref[0], c.loss, c.lat, c.jitter,
                   big ? mtuCell(res) : "");
    for (size_t i = 1; i < ref.size(); ++i) {
      out += Sprintf("  %-16s %s\n", "", ref[i]);
    }
    // The handshakes made where the pings saw nothing, under the same
    // columns.
    if (res.Tcp) {
      c = cellsOf(res.Tcp->Series);
      out += Sprintf(plain, "", T("row.tcp", res.Tcp->Port), c.loss, c.lat,
                     c.jitter, "");
    }
  }
  appendMtuNotes(out, r.Control);
}

// The columns of the datacenter table around its description: address and
// site before it, loss, latency, jitter and MTU after it, each with the
// blank that parts it from the one before. The site and the figures are as
// wide as their longest word in any language ("ORLANDO", "PERDIDA",
// "LATENCIA", "1234.5ms").
constexpr int64_t kTargetsBefore = 2 + 16 + 1 + 8 + 1;
constexpr FigureColumns kTargetsFigures = {7, 9, 8, 0};
constexpr int64_t kTargetsAfter = 1 + 7 + 1 + 9 + 1 + 8 + 1 + 5;

void appendTargets(std::string& out, const Report& r) {
  out += Sprintf("\n%s\n  %s\n%s\n\n", kDoubleRule, T("sec.2"), kDoubleRule);
  // The description column is as wide as the widest datacenter label of
  // the run's language (or a wider one the report holds), up to what the
  // page leaves it beside the MTU column: a longer label goes on under
  // itself. The figures after it line up on every row, and every report in
  // a language has the same columns whichever addresses it measured, with
  // or without the MTU column.
  const std::string heading = T("col.desc");
  size_t width = CodePoints(heading);
  for (const Target& t : datacenterTargets()) {
    width = std::max(width, CodePoints(LabelText(t.Label, t.LabelKey)));
  }
  for (const Result& res : r.Targets) {
    width = std::max(width, CodePoints(LabelText(res.Label, res.LabelKey)));
    if (res.Tcp) {
      width = std::max(width, CodePoints(T("row.tcp", res.Tcp->Port)));
    }
  }
  const FigureColumns f = figureColumns(r, kTargetsFigures);
  const auto cell = static_cast<int64_t>(
      std::min<size_t>(width, static_cast<size_t>(kPageWidth - kTargetsBefore -
                                                  kTargetsAfter - f.fromText)));
  const bool big = hasBigPackets(r);
  const std::string plain =
      Sprintf("  %%-16s %%-8s %%-%ds %%%ds %%%ds %%%ds%%s\n", cell, f.loss,
              f.lat, f.jitter);
  const std::string row =
      big ? Sprintf("  %%-16s %%-8s %%-%ds %%%ds %%%ds %%%ds %%5s\n", cell,
                    f.loss, f.lat, f.jitter)
          : plain;
  const std::string under = Sprintf("  %-16s %-8s %%s\n", "", "");
  out += Sprintf(row, T("col.address"), T("col.site"), heading, T("col.loss"),
                 T("col.lat"), T("col.jitter"), big ? T("col.mtu") : "");
  for (const Result& res : r.Targets) {
    Cells c = pingCellsOf(r, res.Ping);
    const std::vector<std::string> desc =
        CellLines(LabelText(res.Label, res.LabelKey), cell);
    out += Sprintf(row, res.IP, Cut(AsciiUpper(res.Site), 8), desc[0], c.loss,
                   c.lat, c.jitter, big ? mtuCell(res) : "");
    for (size_t i = 1; i < desc.size(); ++i) out += Sprintf(under, desc[i]);
    if (res.Tcp) {
      c = cellsOf(res.Tcp->Series);
      out += Sprintf(plain, "", "", T("row.tcp", res.Tcp->Port), c.loss, c.lat,
                     c.jitter, "");
    }
    if (res.Ping.TTLUnstable) {
      // An empty address column puts the note under the site column, and
      // the words after its caret under each other.
      const std::string head = Sprintf("  %-16s ", "");
      out += Hanging(T("note.ttl", Tell(res.Ping.TTLs)), kTextWidth, head,
                     head + "  ") +
             "\n";
    }
  }
  appendMtuNotes(out, r.Targets);
}

// The series that stands for the end of path |p|: its target's witness
// (witness.h), and how it was measured.
struct PathEnd {
  bool found = false;  // the target is among the report's targets
  const Ping* series = nullptr;
  MeasuredBy by = MeasuredBy::kPing;
};

PathEnd endOf(const Path& p, const Report& r) {
  for (const Result& res : r.Targets) {
    if (res.IP != p.Target) continue;
    const Ping* series = WitnessOf(res, r.PingBlocked);
    return {true, series, MeasuredByOf(res, series)};
  }
  return {};
}

void appendPath(std::string& out, const Path& p, const Report& r) {
  out += "\n" +
         Hanging(T("path.to", p.Target, LabelText(p.Label, p.LabelKey)),
                 kTextWidth, "  ", "    ") +
         "\n";
  const std::string margin(4, ' ');
  if (p.Outcome == Outcome::kNoPing) {
    out += Hanging(PathErrorText(p), kTextWidth, margin, margin) + "\n";
    return;
  }
  if (p.Outcome != Outcome::kMeasured && p.Outcome != Outcome::kPingBlocked) {
    out += Hanging(T("path.failed", PathErrorText(p)), kTextWidth, margin,
                   margin) +
           "\n";
    return;
  }
  // A hop's row keeps its marker beside its figures in every language; its
  // name, when it has one, stands on the line under its address, cut only
  // where it passes the page.
  out += Sprintf("    %-4s %-16s %8s %10s\n", T("col.hop"), T("col.address"),
                 T("col.loss"), T("col.lat"));
  const std::string nameHead = Sprintf("    %-4s ", "");
  for (const Hop& h : p.Hops) {
    out += Sprintf("    %-4d %-16s %8s %10s%s\n", h.Index,
                   h.IP.empty() ? std::string("*") : h.IP,
                   FmtF(h.HasData, h.LossPct, "%"),
                   FmtF(h.RespondsICMP, h.AvgMs, "ms"), HopMarker(p, h.Index));
    if (!h.RDNS.empty()) {
      out += nameHead +
             Cut(h.RDNS, kPageWidth - static_cast<int64_t>(nameHead.size())) +
             "\n";
    }
  }
  // A trace that stopped short: where, and what the target answered to its
  // own pings (or handshakes).
  const Hop* last = nullptr;
  for (const Hop& h : p.Hops) {
    if (!h.IP.empty()) last = &h;
  }
  std::vector<std::string> notes;
  if (p.TcpTracePort > 0) notes.push_back(T("path.tcptrace", p.TcpTracePort));
  if (p.Outcome == Outcome::kPingBlocked) {
    // Nothing past the last router answered traceroute's probes.
    if (p.TcpTracePort == 0 && last && last->IP != p.Target) {
      notes.push_back(T("path.blocked.trace", last->Index));
    }
    notes.push_back(T("path.blocked.ping"));
  } else {
    // Neither the trace nor the target's own pings (or handshakes)
    // measured the target: the path says nothing about what reaches it.
    const PathEnd end = endOf(p, r);
    const Hop* targetHop = TargetHopOf(p);
    const bool endMeasured = end.series && end.series->Measured();
    const bool targetUnmeasured =
        end.found && !(targetHop && targetHop->HasData) && !endMeasured;
    if (endMeasured) {
      const std::string note = Tell(PathEndNote(p, *end.series, end.by, false));
      if (!note.empty()) notes.push_back(note);
    }
    if (p.BigStop) {
      const BigPacketStop& b = *p.BigStop;
      notes.push_back(
          b.PreviousHop > 0
              ? T("path.mtu", b.Size, b.Hop, b.IP, b.PreviousHop, b.Previous)
              : T("path.mtu.first", b.Size, b.Hop, b.IP));
    }
    if (p.Culprit && p.Culprit->Hop == 0) {
      notes.push_back(T("path.suspect.after", p.Culprit->Segment,
                        p.Culprit->LossPct, p.Culprit->AfterHop));
    } else if (p.Culprit) {
      notes.push_back(T("path.suspect", p.Culprit->Segment, p.Culprit->LossPct,
                        p.Culprit->Hop));
    } else if (targetUnmeasured) {
      notes.push_back(T("path.nodest"));
    } else if (p.ReachedDest) {
      // Beside big packets that stop, "no loss" is that of the ordinary pings.
      notes.push_back(T(p.BigStop ? "path.clean.big" : "path.clean"));
    }
  }
  // Each note after its ">>", the lines after the first under its words.
  if (!notes.empty()) out += "\n";
  for (const std::string& n : notes) {
    out += Hanging(n, kTextWidth, "    ", "       ") + "\n";
  }
}

void appendAssessment(std::string& out, const Report& r) {
  out += Sprintf("\n%s\n  %s\n%s\n\n", kDoubleRule, T("sec.4"), kDoubleRule);
  out += Sprintf("  %s\n\n", T("assess.state", StateText(r.OverallState)));
  const std::string body(7, ' ');
  int64_t n = 0;
  for (const Conclusion& c : r.Conclusions) {
    ++n;
    out += Sprintf("  %s\n", kSingleRule);
    out += itemHeading(n, c) + "\n";
    out += Sprintf("     %s\n%s\n\n", T("assess.measured"),
                   wrap(Tell(c.Measured), 78, body));
    out += Sprintf("     %s\n%s\n\n", T("assess.means"),
                   wrap(Tell(c.Means), 78, body));
    out += Sprintf("     %s\n%s\n\n", T("assess.action"),
                   wrap(Tell(c.Action), 78, body));
    out += Sprintf("%s\n\n", wrap(T("assess.conf", ConfidenceText(c.Confidence),
                                    Tell(c.ConfidenceReason)),
                                  78, "     "));
  }
}

void appendSending(std::string& out, bool jsonBeside,
                   std::string_view supportContact) {
  out += Sprintf("%s\n  %s\n%s\n\n", kDoubleRule, T("sec.send"), kDoubleRule);
  out += paragraph(T(jsonBeside ? "send.plain" : "send.plain.alone", kCompany));
  if (!supportContact.empty()) {
    out += paragraph(T("send.contact", supportContact));
  }
  out += Sprintf("%s\n\n", wrap(T("send.again"), 78, "  "));
  out += Sprintf("%s\n", wrap(T("send.note"), 78, "  "));
}

}  // namespace

std::string Banner() {
  const char* word = kCompany;
  std::string out = "\n";
  // Text goes out line by line, so the outer loop runs over the glyph rows and the inner one over
  // the letters. The nine letters take 43 columns, the gaps 16 and the margin 2, 61 in all.
  for (size_t row = 0; row < 5; ++row) {
    std::string line = "  ";
    for (const char* c = word; *c; ++c) {
      if (c != word) line += "  ";
      line += glyphFor(*c).rows[row];
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  }
  return out;
}

std::string FieldLine(std::string_view label, std::string_view value) {
  return LabelLine(Sprintf("  %-24s: ", label), value);
}

std::string LabelLine(std::string_view head, std::string_view value) {
  // A value that fits stays as it was given, its blanks and controls
  // included: a name reads back as the customer typed it.
  if (CodePoints(head) + CodePoints(value) <= static_cast<size_t>(kTextWidth)) {
    return std::string(head) + std::string(value) + "\n";
  }
  std::string text =
      Hanging(value, kTextWidth, head, std::string(head.size(), ' '));
  if (text.empty()) return std::string(head) + "\n";
  // A word too long to follow the label (a machine's name of 64
  // characters) puts the whole value on the lines under it.
  size_t from = 0;
  for (size_t end = 0; end != std::string::npos; from = end + 1) {
    end = text.find('\n', from);
    if (std::string_view(text).substr(from, end - from).size() >
        static_cast<size_t>(kTextWidth)) {
      text = std::string(head.substr(0, head.size() - 1)) + "\n" +
             Hanging(value, kTextWidth, "    ", "    ");
      break;
    }
  }
  return text + "\n";
}

std::string MachineName(std::string_view name) {
  return Cut(name, kPageWidth - 4);
}

std::string HopMarker(const Path& path, int64_t index) {
  std::string marker;
  for (const Finding& f : path.Findings) {
    if (f.Hop != index) continue;
    if (f.Type == FindingType::kRealLoss) {
      marker = T("mark.realloss");
    } else if (f.Type == FindingType::kLatencyStep && marker.empty()) {
      marker = T("mark.latstep", f.Value);
    } else if (f.Type == FindingType::kICMPRateLimit && marker.empty()) {
      marker = T("mark.ratelim");
    } else if (f.Type == FindingType::kICMPSlowReply && marker.empty()) {
      marker = T("mark.slowreply");
    }
  }
  return marker;
}

namespace {

// The loss and latency of one series, as the progress lines show them.
std::string inlineFigures(const Ping& p) {
  const Cells c = cellsOf(p);
  // The cells are padded on the left so that successive lines agree: 100.0% just fills its six
  // columns.
  return Sprintf("%s %6s   %s %8s", T("inline.loss"), c.loss, T("inline.lat"),
                 c.lat);
}

// What the handshakes of |result| showed, on a line of its own under its
// pings' figures: beside them it would pass the page.
std::string inlineTcp(const Result& result) {
  if (!result.Tcp) return "";
  return Sprintf("\n%-16s %s %s", "", T("inline.tcp", result.Tcp->Port),
                 inlineFigures(result.Tcp->Series));
}

}  // namespace

std::string ControlLine(const Result& result) {
  return Sprintf("%-16s %s", result.IP, inlineFigures(result.Ping)) +
         inlineTcp(result);
}

std::string DatacenterLine(const Result& result) {
  return Sprintf("%-16s %-8s %s", result.IP, Cut(AsciiUpper(result.Site), 8),
                 inlineFigures(result.Ping)) +
         inlineTcp(result);
}

std::string RenderText(const Report& report, bool jsonBeside,
                       std::string_view supportContact) {
  std::string out = Banner();
  out += Sprintf("%s\n", kDoubleRule);
  out += Sprintf("  %s\n", T("rep.title", kCompany));
  out += Sprintf("  %s\n", T("rep.subtitle", kCompany));
  out += Sprintf("  %s v%s\n", kProgram, kVersion);
  out += Sprintf("%s\n\n", kDoubleRule);
  if (report.Trigger) out += paragraph(TriggerLine(*report.Trigger)) + "\n";
  appendIdentification(out, report);
  appendControl(out, report);
  appendTargets(out, report);
  out += Sprintf("\n%s\n  %s\n%s\n", kDoubleRule, T("sec.3"), kDoubleRule);
  for (const Path& p : report.Paths) appendPath(out, p, report);
  appendAssessment(out, report);
  appendSending(out, jsonBeside, supportContact);
  return out;
}

std::string TriggerLine(const Trigger& t) {
  switch (t.Reason) {
    case BadReason::kControlLoss:
      return T("trigger.control", t.LossPct, SpanText(t.WindowS));
    case BadReason::kSlow:
      return T("trigger.slow", t.SlowEchoes, t.Target, SpanText(t.WindowS));
    case BadReason::kSiteLoss:
      return T("trigger.site", AsciiUpper(t.Site), t.LossPct,
               SpanText(t.WindowS));
    case BadReason::kLoss:
      break;
  }
  return T("trigger.loss", t.Target, t.LossPct, SpanText(t.WindowS));
}

std::string ConsoleSummary(const Report& report) {
  std::string out = kConsoleRule + "\n";
  out += Sprintf("  %s\n",
                 T("res.header", kCompany, StateText(report.OverallState)));
  out += kConsoleRule + "\n";
  if (report.Trigger) out += paragraph(TriggerLine(*report.Trigger));
  if (report.Interrupted) out += paragraph(T("msg.cut", runLength(report)));
  int64_t n = 0;
  for (const Conclusion& c : report.Conclusions) out += itemHeading(++n, c);
  // The pings stand without traceroute; the customer learns why the paths
  // are missing and how to get them next time.
  const bool noTracer =
      !report.Paths.empty() &&
      std::all_of(report.Paths.begin(), report.Paths.end(), [](const Path& p) {
        return p.Outcome == Outcome::kToolMissing ||
               p.Outcome == Outcome::kNotStarted;
      });
  if (noTracer) out += "\n" + paragraph(T("tool.trace.missing"));
  out += "\n" + Hanging(T("res.detail"), kTextWidth, "  ", "  ");
  return out;
}

}  // namespace diag
