#include "diag/watch_picture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "diag/decimal.h"
#include "diag/host_posix.h"
#include "diag/i18n.h"
#include "diag/product.h"
#include "diag/start_stamps.h"
#include "diag/text.h"
#include "diag/watch_words.h"

namespace diag {
namespace {

// Colours a reader tells apart, printed in grey too: red bars, a dark blue
// median, an orange highest, a pale red moment, a purple full test.
constexpr const char* kLossColour = "#d62728";
constexpr const char* kMedianColour = "#1f4e9c";
constexpr const char* kHighestColour = "#f28e2b";
constexpr const char* kMomentColour = "#f6b3b3";
constexpr const char* kMomentEdgeColour = "#b24a4a";
// The strip just above a plot where a moment lies, between the panel's
// title and the plot: it shows where the moment lies even where the bars
// and the grey cover its shading, and covers no bar.
constexpr double kRibbonHeight = 6;
constexpr const char* kCaptureColour = "#6a3d9a";
constexpr const char* kGapColour = "#c8c8c8";
constexpr const char* kFrameColour = "#999999";
constexpr const char* kGridColour = "#e4e4e4";
// A legend label's width, for laying the legend out without measuring
// text: wider than DejaVu Sans at 12 px needs.
constexpr double kCharWidth = 7.2;

// Text as XML character data: the markup characters escaped, control
// characters and bytes that are not UTF-8 replaced.
std::string esc(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const Rune r = DecodeRune(s.substr(i));
    const std::string_view bytes = s.substr(i, std::max<size_t>(r.Len, 1));
    i += std::max<size_t>(r.Len, 1);
    if (!r.Valid || r.Code < 0x20 || r.Code == 0x7f) {
      out += '?';
    } else if (r.Code == '&') {
      out += "&amp;";
    } else if (r.Code == '<') {
      out += "&lt;";
    } else if (r.Code == '>') {
      out += "&gt;";
    } else if (r.Code == '"') {
      out += "&quot;";
    } else {
      out += bytes;
    }
  }
  return out;
}

std::string num(double x) { return ShortestReal(Round(1, x)); }

// One bar's worth of one group's minutes.
struct Bin {
  int64_t Sent = 0;
  int64_t Lost = 0;
  std::vector<double> Medians;  // of each answered target-minute
  double Highest = 0;

  bool Watched() const { return Sent > 0; }
  double LossPct() const {
    return Sent > 0
               ? 100.0 * static_cast<double>(Lost) / static_cast<double>(Sent)
               : 0;
  }
  // The median of the minutes' medians: robust to one odd minute.
  double Median() {
    if (Medians.empty()) return 0;
    std::sort(Medians.begin(), Medians.end());
    const size_t n = Medians.size();
    return n % 2 ? Medians[n / 2] : (Medians[n / 2 - 1] + Medians[n / 2]) / 2;
  }
};

// The round-trip axis tops at 1, 2 or 5 times a power of ten, at least
// 10 ms.
double rttScale(double highest) {
  double top = 10;
  while (top < highest) {
    const double decade = std::pow(10, std::floor(std::log10(top) + 1e-9));
    const double step = top / decade;
    top = decade * (step < 2 ? 2 : step < 5 ? 5 : 10);
  }
  return top;
}

// The groups a moment concerns, by its parts, or by what set it off when it
// names none: the sites of its addresses, "control" for the control group
// (or the whole line).
std::vector<std::string> momentGroups(const WatchRecord& r,
                                      const BadMoment& m) {
  std::vector<std::string> out;
  const auto add = [&](std::optional<size_t> target) {
    if (!target) {
      out.push_back("control");
    } else if (*target < r.Targets.size()) {
      out.push_back(r.Targets[*target].Site);
    }
  };
  for (const MomentPart& p : m.Parts) add(p.Target);
  if (m.Parts.empty()) {
    switch (m.Trigger.Reason) {
      case BadReason::kControlLoss:
        add(std::nullopt);
        break;
      case BadReason::kSiteLoss:
        out.push_back(m.Trigger.Site);
        break;
      case BadReason::kLoss:
      case BadReason::kSlow:
        add(m.Trigger.Target);
        break;
    }
  }
  return out;
}

std::string groupTitle(const WatchRecord& r, const std::string& site) {
  if (site == "control") return T("watch.control");
  const auto n = std::count_if(r.Targets.begin(), r.Targets.end(),
                               [&](const Target& t) { return t.Site == site; });
  return n == 1 ? GroupName(site) : T("watch.m.addresses", GroupName(site), n);
}

class Picture {
 public:
  // A watch with fine bins draws a bar per bin; a longer one a bar per
  // minute, or per several minutes (PictureBinMinutes).
  explicit Picture(const WatchRecord& r)
      : r_(r),
        fine_(FineBinCount(r) > 0),
        spanLength_(fine_ ? r.BinS : 60),
        spans_(fine_ ? FineBinCount(r) : std::max<int64_t>(MinuteCount(r), 1)),
        perBar_(fine_ ? 1 : PictureBinMinutes(spans_)),
        bars_((spans_ + perBar_ - 1) / perBar_),
        spanS_(spans_ * spanLength_),
        minutes_((spanS_ + 59) / 60) {
    groups_.push_back("control");
    for (const Target& t : r.Targets) {
      if (std::find(groups_.begin(), groups_.end(), t.Site) == groups_.end()) {
        groups_.push_back(t.Site);
      }
    }
    height_ = kHeadingHeight +
              static_cast<int64_t>(groups_.size()) * kPanelHeight + kAxisHeight;
  }

  std::string Render();

 private:
  // Where second |s| (counted from the watch's start) lies across the
  // plots.
  double x(double s) const {
    return static_cast<double>(kPlotLeft) +
           static_cast<double>(kPlotRight - kPlotLeft) * s /
               static_cast<double>(spanS_);
  }
  // The seconds one bar stands for.
  int64_t barS() const { return perBar_ * spanLength_; }
  // Whether moment |m| is shaded in the panel of |group|. Trouble of the
  // control group (or of the whole line) is trouble of this machine's
  // connection, so it stands over every panel; a site's or an address's
  // moment only over its own site, so that loss on the path to Orlando
  // never reads as loss of the control group. A moment that names no group
  // of the picture stands over every panel rather than vanish.
  bool shades(const BadMoment& m, const std::string& group) const {
    bool namesAPanel = false;
    for (const std::string& g : momentGroups(r_, m)) {
      if (std::find(groups_.begin(), groups_.end(), g) == groups_.end()) {
        continue;
      }
      if (g == "control" || g == group) return true;
      namesAPanel = true;
    }
    return !namesAPanel;
  }
  // One group's panel: where it lies, its bars and its two scales.
  struct Panel {
    std::string Site;
    int64_t Top = 0;
    double PlotTop = 0, PlotBottom = 0;
    std::vector<Bin> Bins;  // one a bar
    double LossTop = 0, RttTop = 0;
  };
  // Where bar |b| begins and ends across the plots.
  double barX0(int64_t b) const { return x(static_cast<double>(b * barS())); }
  double barX1(int64_t b) const {
    return x(static_cast<double>(std::min((b + 1) * barS(), spanS_)));
  }

  void heading();
  void legend();
  void panel(size_t index);
  Panel panelOf(size_t index) const;
  void frame(const Panel& p);
  // Where moment |m| begins and ends across the plots, at least 3 wide.
  std::pair<double, double> momentX(const BadMoment& m) const;
  void momentShades(const Panel& p);
  void notWatchedShades(const Panel& p);
  void momentRibbons(const Panel& p);
  void lossBars(const Panel& p);
  void roundTrips(Panel& p);
  void captureMarks(const Panel& p);
  void scales(const Panel& p);
  void timeAxis();
  // The ticks of the time axis: round local times, at most a dozen.
  std::vector<std::time_t> ticks() const;
  int64_t tickEvery() const;

  const WatchRecord& r_;
  bool fine_;
  // The record's spans drawn (fine bins, else minutes), each |spanLength_|
  // seconds, |perBar_| to a bar; the plot covers |spanS_| seconds, about
  // |minutes_| minutes.
  int64_t spanLength_, spans_, perBar_, bars_, spanS_, minutes_;
  std::vector<std::string> groups_;
  int64_t height_ = 0;
  std::string out_;
};

void Picture::heading() {
  out_ += Sprintf(
      "<text x=\"20\" y=\"30\" font-size=\"18\" font-weight=\"bold\">%s - "
      "%s</text>\n",
      esc(T("watch.rec.title", kCompany)), esc(r_.Machine));
  constexpr const char* kStamp = "%Y-%m-%d %H:%M:%S";
  const auto local = [this](int64_t s, const char* f) {
    return ClockIn(r_.Start + s, r_.StartZone, f);
  };
  out_ += Sprintf(
      "<text x=\"20\" y=\"52\">%s: %s</text>\n", esc(T("watch.rec.watched")),
      esc(T("watch.rec.span", local(0, kStamp), local(r_.WatchedS, kStamp),
            local(0, "%Z"), SpanText(r_.WatchedS), SpanText(r_.PlannedS))));
}

// The keys in a row under the heading, a second row where a language's
// words need it.
void Picture::legend() {
  double at = 20;
  double y = 76;
  out_ += "<g class=\"legend\">\n";
  const auto width = [](const std::string& label) {
    return 22 + kCharWidth * static_cast<double>(CodePoints(label)) + 18;
  };
  const auto box = [&](const char* fill, const char* cls) {
    return Sprintf(
        "<rect class=\"%s\" x=\"%s\" y=\"%s\" width=\"16\" height=\"10\" "
        "fill=\"%s\"/>\n",
        cls, num(at), num(y - 6), fill);
  };
  const auto stroke = [&](const char* colour, const char* cls,
                          const char* extra) {
    return Sprintf(
        "<line class=\"%s\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" "
        "stroke=\"%s\" stroke-width=\"3\"%s/>\n",
        cls, num(at), num(y), num(at + 16), num(y), colour, extra);
  };
  struct Key {
    std::string label;
    std::function<std::string()> swatch;
  };
  const Key keys[] = {
      {T("watch.svg.loss", SpanText(barS())),
       [&] { return box(kLossColour, "key-loss"); }},
      {T("watch.svg.median"),
       [&] { return stroke(kMedianColour, "key-median", ""); }},
      {T("watch.svg.highest"),
       [&] { return stroke(kHighestColour, "key-highest", ""); }},
      // The moment's key is its ribbon over its shading.
      {T("watch.svg.moment"),
       [&] {
         return box(kMomentColour, "key-moment") +
                Sprintf(
                    "<rect class=\"key-moment-ribbon\" x=\"%s\" y=\"%s\" "
                    "width=\"16\" height=\"4\" fill=\"%s\" stroke=\"%s\" "
                    "stroke-width=\"1\"/>\n",
                    num(at), num(y - 6), kMomentColour, kMomentEdgeColour);
       }},
      {T("watch.svg.capture"),
       [&] {
         return stroke(kCaptureColour, "key-capture",
                       " stroke-dasharray=\"4 2\"");
       }},
      {T("watch.svg.notwatched"), [&] { return box(kGapColour, "key-gap"); }},
  };
  for (const Key& k : keys) {
    if (at > 20 && at + width(k.label) > static_cast<double>(kPictureWidth)) {
      at = 20;
      y += 20;
    }
    out_ += k.swatch();
    out_ += Sprintf("<text x=\"%s\" y=\"%s\">%s</text>\n", num(at + 22),
                    num(y + 4), esc(k.label));
    at += width(k.label);
  }
  out_ += "</g>\n";
}

// A panel is its layers, drawn in order: each covers the ones before it.
void Picture::panel(size_t index) {
  Panel p = panelOf(index);
  out_ += Sprintf("<g class=\"panel\" id=\"panel-%s\">\n", esc(p.Site));
  frame(p);
  // The moments, then the seconds not watched over them (where a moment's
  // end fell while the watch did not ping, the grey shows it), under the
  // bars and lines; the moments' ribbons above the plot, so that a moment
  // the bars or the grey hide still shows where it lies.
  momentShades(p);
  notWatchedShades(p);
  lossBars(p);
  roundTrips(p);
  momentRibbons(p);
  captureMarks(p);
  scales(p);
  out_ += "</g>\n";
}

Picture::Panel Picture::panelOf(size_t index) const {
  Panel p;
  p.Site = groups_[index];
  p.Top = kHeadingHeight + static_cast<int64_t>(index) * kPanelHeight;
  p.PlotTop = static_cast<double>(p.Top + kPlotTop);
  p.PlotBottom = p.PlotTop + static_cast<double>(kPlotHeight);

  p.Bins.resize(static_cast<size_t>(bars_));
  const auto& source = fine_ ? r_.Bins : r_.Minutes;
  for (size_t t = 0; t < r_.Targets.size() && t < source.size(); ++t) {
    if (r_.Targets[t].Site != p.Site) continue;
    const auto& ms = source[t];
    for (size_t m = 0; m < ms.size() && static_cast<int64_t>(m) < spans_; ++m) {
      Bin& b = p.Bins[m / static_cast<size_t>(perBar_)];
      b.Sent += ms[m].Sent;
      b.Lost += ms[m].Lost;
      // The round trips to the tenth, as the JSON record keeps them, so
      // that the picture of a record read back is this one.
      if (ms[m].Sent > ms[m].Lost) {
        b.Medians.push_back(Round(1, ms[m].MedianMs));
        b.Highest = std::max(b.Highest, Round(1, ms[m].MaxMs));
      }
    }
  }
  double worst = 0, highest = 0;
  for (const Bin& b : p.Bins) {
    worst = std::max(worst, b.LossPct());
    highest = std::max(highest, b.Highest);
  }
  p.LossTop = static_cast<double>(LossScalePct(worst));
  p.RttTop = rttScale(highest);
  return p;
}

// The group's title, the plot's box with its middle line, and the ticks of
// the time axis across it.
void Picture::frame(const Panel& p) {
  const double plotH = static_cast<double>(kPlotHeight);
  out_ += Sprintf(
      "<text class=\"panel-title\" x=\"%d\" y=\"%d\" font-size=\"14\" "
      "font-weight=\"bold\">%s</text>\n",
      kPlotLeft, p.Top + 14, esc(groupTitle(r_, p.Site)));
  out_ += Sprintf(
      "<rect class=\"plot\" x=\"%d\" y=\"%s\" width=\"%d\" height=\"%d\" "
      "fill=\"#ffffff\" stroke=\"%s\"/>\n",
      kPlotLeft, num(p.PlotTop), kPlotRight - kPlotLeft, kPlotHeight,
      kFrameColour);
  out_ +=
      Sprintf("<line x1=\"%d\" y1=\"%s\" x2=\"%d\" y2=\"%s\" stroke=\"%s\"/>\n",
              kPlotLeft, num(p.PlotTop + plotH / 2), kPlotRight,
              num(p.PlotTop + plotH / 2), kGridColour);
  for (std::time_t tick : ticks()) {
    const double tx = x(static_cast<double>(tick - r_.Start));
    out_ += Sprintf(
        "<line class=\"tick\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" "
        "stroke=\"%s\"/>\n",
        num(tx), num(p.PlotTop), num(tx), num(p.PlotBottom), kGridColour);
  }
}

std::pair<double, double> Picture::momentX(const BadMoment& m) const {
  const double x0 = x(static_cast<double>(m.StartS));
  const double end = static_cast<double>(m.EndS.value_or(r_.WatchedS));
  return {x0, x0 + std::max(x(end) - x0, 3.0)};
}

// The moments that stand over this panel.
void Picture::momentShades(const Panel& p) {
  for (const BadMoment& m : r_.Moments) {
    if (!shades(m, p.Site)) continue;
    const auto [x0, x1] = momentX(m);
    out_ += Sprintf(
        "<rect class=\"moment\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%d\" "
        "fill=\"%s\"/>\n",
        num(x0), num(p.PlotTop), num(x1 - x0), kPlotHeight, kMomentColour);
  }
}

void Picture::momentRibbons(const Panel& p) {
  for (const BadMoment& m : r_.Moments) {
    if (!shades(m, p.Site)) continue;
    const auto [x0, x1] = momentX(m);
    out_ += Sprintf(
        "<rect class=\"moment-ribbon\" x=\"%s\" y=\"%s\" width=\"%s\" "
        "height=\"%s\" fill=\"%s\" stroke=\"%s\" stroke-width=\"1\"/>\n",
        num(x0), num(p.PlotTop - kRibbonHeight - 1), num(x1 - x0),
        num(kRibbonHeight), kMomentColour, kMomentEdgeColour);
  }
}

void Picture::notWatchedShades(const Panel& p) {
  for (const auto& [from, to] : NotWatched(r_)) {
    const double x0 = x(static_cast<double>(std::min(from, spanS_)));
    const double x1 = x(static_cast<double>(std::min(to, spanS_)));
    if (x1 <= x0) continue;
    out_ += Sprintf(
        "<rect class=\"gap\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%d\" "
        "fill=\"%s\"/>\n",
        num(x0), num(p.PlotTop), num(x1 - x0), kPlotHeight, kGapColour);
  }
}

// A bar for each bar's worth that lost anything, at least 1 high, cut at
// the top of the loss scale; a gap of 1 between bars wide enough.
void Picture::lossBars(const Panel& p) {
  const double plotH = static_cast<double>(kPlotHeight);
  for (int64_t b = 0; b < bars_; ++b) {
    const Bin& bin = p.Bins[static_cast<size_t>(b)];
    if (bin.Lost == 0) continue;
    const double x0 = barX0(b), x1 = barX1(b);
    const double gap = x1 - x0 >= 4 ? 1 : 0;
    const double h =
        std::max(1.0, plotH * std::min(bin.LossPct(), p.LossTop) / p.LossTop);
    out_ += Sprintf(
        "<rect class=\"loss\" x=\"%s\" y=\"%s\" width=\"%s\" height=\"%s\" "
        "fill=\"%s\"/>\n",
        num(x0 + gap / 2), num(p.PlotBottom - h),
        num(std::max(x1 - x0 - gap, 1.0)), num(h), kLossColour);
  }
}

// The round trips, the highest under the median: one line through each
// run of watched bars.
void Picture::roundTrips(Panel& p) {
  const double plotH = static_cast<double>(kPlotHeight);
  const auto line = [&](const char* cls, const char* colour, double width,
                        auto value) {
    std::string points;
    const auto flush = [&] {
      if (points.empty()) return;
      out_ += Sprintf(
          "<polyline class=\"%s\" points=\"%s\" fill=\"none\" stroke=\"%s\" "
          "stroke-width=\"%s\" stroke-linejoin=\"round\"/>\n",
          cls, points, colour, num(width));
      points.clear();
    };
    for (int64_t b = 0; b < bars_; ++b) {
      Bin& bin = p.Bins[static_cast<size_t>(b)];
      if (bin.Medians.empty()) {
        flush();
        continue;
      }
      const double v = std::min(value(bin), p.RttTop);
      if (!points.empty()) points += ' ';
      points += num((barX0(b) + barX1(b)) / 2) + "," +
                num(p.PlotBottom - plotH * v / p.RttTop);
    }
    flush();
  };
  line("highest", kHighestColour, 1.2, [](Bin& b) { return b.Highest; });
  line("median", kMedianColour, 2, [](Bin& b) { return b.Median(); });
}

// Each full test: a dashed line at its time, with its number.
void Picture::captureMarks(const Panel& p) {
  for (size_t c = 0; c < r_.Captures.size(); ++c) {
    const double cx = x(static_cast<double>(r_.Captures[c].AtS));
    out_ += Sprintf(
        "<line class=\"capture\" x1=\"%s\" y1=\"%s\" x2=\"%s\" y2=\"%s\" "
        "stroke=\"%s\" stroke-width=\"2\" stroke-dasharray=\"4 2\"/>\n",
        num(cx), num(p.PlotTop), num(cx), num(p.PlotBottom), kCaptureColour);
    out_ += Sprintf(
        "<text class=\"capture-number\" x=\"%s\" y=\"%s\" font-size=\"11\" "
        "fill=\"%s\">%d</text>\n",
        num(cx + 3), num(p.PlotTop + 11), kCaptureColour,
        static_cast<int64_t>(c + 1));
  }
}

// The scales: loss on the left, round trip on the right.
void Picture::scales(const Panel& p) {
  const double plotH = static_cast<double>(kPlotHeight);
  const auto label = [&](double ax, double ay, const char* anchor,
                         const std::string& text, const char* colour) {
    out_ += Sprintf(
        "<text x=\"%s\" y=\"%s\" text-anchor=\"%s\" font-size=\"11\" "
        "fill=\"%s\">%s</text>\n",
        num(ax), num(ay), anchor, colour, esc(text));
  };
  const double left = static_cast<double>(kPlotLeft) - 6;
  const double right = static_cast<double>(kPlotRight) + 6;
  label(left, p.PlotTop + 10, "end",
        Sprintf("%d%%", static_cast<int64_t>(p.LossTop)), kLossColour);
  label(left, p.PlotTop + plotH / 2 + 4, "end", num(p.LossTop / 2) + "%",
        kLossColour);
  label(left, p.PlotBottom, "end", "0%", kLossColour);
  label(right, p.PlotTop + 10, "start", num(p.RttTop) + " ms", kMedianColour);
  label(right, p.PlotTop + plotH / 2 + 4, "start", num(p.RttTop / 2) + " ms",
        kMedianColour);
  label(right, p.PlotBottom, "start", "0 ms", kMedianColour);
}

int64_t Picture::tickEvery() const {
  for (int64_t t : {1, 2, 5, 10, 15, 30, 60, 120, 180, 360, 720, 1440}) {
    if (minutes_ / t <= 12) return t;
  }
  return 2880;
}

std::vector<std::time_t> Picture::ticks() const {
  const int64_t offset = OffsetIn(r_.Start, r_.StartZone);
  const int64_t step = tickEvery() * 60;
  const int64_t local = r_.Start + offset;
  std::vector<std::time_t> out;
  for (int64_t tick = (local + step - 1) / step * step - offset;
       tick <= r_.Start + spanS_; tick += step) {
    out.push_back(static_cast<std::time_t>(tick));
  }
  return out;
}

// The ticks' labels: the clock, the date once the watch spans days.
void Picture::timeAxis() {
  const double axisTop = static_cast<double>(
      kHeadingHeight + static_cast<int64_t>(groups_.size()) * kPanelHeight);
  const char* format = tickEvery() >= 1440 ? "%m-%d"
                       : minutes_ > 1440   ? "%m-%d %H:%M"
                                           : "%H:%M";
  out_ += "<g class=\"time-axis\">\n";
  for (std::time_t tick : ticks()) {
    const double tx = x(static_cast<double>(tick - r_.Start));
    out_ += Sprintf(
        "<text class=\"tick-label\" x=\"%s\" y=\"%s\" "
        "text-anchor=\"middle\">%s</text>\n",
        num(tx), num(axisTop + 4), esc(ClockIn(tick, r_.StartZone, format)));
  }
  out_ += Sprintf(
      "<text x=\"%d\" y=\"%s\">%s</text>\n", kPlotLeft, num(axisTop + 28),
      esc(T("watch.svg.time", ClockIn(r_.Start, r_.StartZone, "%Z"))));
  out_ += "</g>\n";
}

std::string Picture::Render() {
  ReadTimeZone();
  out_ = Sprintf(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
      "viewBox=\"0 0 %d %d\" font-family=\"DejaVu Sans, Verdana, Arial, "
      "sans-serif\" font-size=\"12\" fill=\"#222222\">\n",
      kPictureWidth, height_, kPictureWidth, height_);
  out_ += Sprintf("<title>%s</title>\n", esc(T("watch.rec.title", kCompany)));
  out_ += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  heading();
  legend();
  for (size_t i = 0; i < groups_.size(); ++i) panel(i);
  timeAxis();
  out_ += "</svg>\n";
  return out_;
}

}  // namespace

int64_t PictureBinMinutes(int64_t minutes) {
  for (int64_t b : {1, 2, 5, 10, 15, 30}) {
    if ((minutes + b - 1) / b <= kMostBars) return b;
  }
  return 60;
}

int64_t LossScalePct(double highestPct) {
  for (int64_t top : {5, 10, 20, 50}) {
    if (highestPct <= static_cast<double>(top)) return top;
  }
  return 100;
}

std::string RenderWatchSVG(const WatchRecord& record) {
  return Picture(record).Render();
}

}  // namespace diag
