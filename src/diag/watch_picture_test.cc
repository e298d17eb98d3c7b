#include "diag/watch_picture.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "diag/i18n.h"
#include "diag/test.h"

namespace diag {
namespace {

using test::WatchWithABadMinute;

// The attributes of each element of |cls| within the panel of |site| (or
// anywhere, for an empty |site|), as the picture writes them.
std::vector<std::map<std::string, std::string>> elements(
    const std::string& svg, const std::string& site, const std::string& cls) {
  size_t from = 0, to = svg.size();
  if (!site.empty()) {
    from = svg.find("id=\"panel-" + site + "\"");
    to = svg.find("</g>", from);
  }
  std::vector<std::map<std::string, std::string>> out;
  const std::string marker = "class=\"" + cls + "\"";
  for (size_t at = svg.find(marker, from); at < to;
       at = svg.find(marker, at + 1)) {
    const size_t end = svg.find('>', at);
    std::map<std::string, std::string> attrs;
    size_t p = at;
    while (p < end) {
      const size_t eq = svg.find("=\"", p);
      if (eq >= end) break;
      const size_t nameAt = svg.rfind(' ', eq) + 1;
      const size_t close = svg.find('"', eq + 2);
      attrs[svg.substr(nameAt, eq - nameAt)] =
          svg.substr(eq + 2, close - eq - 2);
      p = close + 1;
    }
    out.push_back(attrs);
  }
  return out;
}

double number(const std::map<std::string, std::string>& e,
              const std::string& name) {
  return std::stod(e.at(name));
}

std::vector<std::string> texts(const std::string& svg, const std::string& cls) {
  std::vector<std::string> out;
  const std::string marker = "class=\"" + cls + "\"";
  for (size_t at = svg.find(marker); at != std::string::npos;
       at = svg.find(marker, at + 1)) {
    const size_t open = svg.find('>', at) + 1;
    out.push_back(svg.substr(open, svg.find('<', open) - open));
  }
  return out;
}

TEST(WatchPicture, BinsAndScales) {
  EXPECT_EQ(PictureBinMinutes(1), 1);
  EXPECT_EQ(PictureBinMinutes(480), 1);
  EXPECT_EQ(PictureBinMinutes(481), 2);
  EXPECT_EQ(PictureBinMinutes(24 * 60), 5);
  EXPECT_EQ(PictureBinMinutes(7 * 24 * 60), 30);
  EXPECT_EQ(LossScalePct(0), 5);
  EXPECT_EQ(LossScalePct(5), 5);
  EXPECT_EQ(LossScalePct(5.1), 10);
  EXPECT_EQ(LossScalePct(25), 50);
  EXPECT_EQ(LossScalePct(100), 100);
}

// The picture at three lengths: where the bad minute's bar stands and how
// high, the span not watched, the moment, the full test, the time axis.
// The Orlando panel is the second: its plot runs from y = 110 + 190 + 26
// = 326 to 466, and x from 80 to 1120 spans the whole watch.
TEST(WatchPicture, LayoutAtThreeLengths) {
  SetLang("en");
  struct Row {
    const char* name;
    int64_t minutes, bad, gapFrom, gapTo;
    // The bar: its bin covers the bad minute; 1040 units over the watch.
    double barX, barWidth, barHeight;
    double gapX, gapWidth;
    std::vector<std::string> ticks;
  };
  const Row rows[] = {
      // 10 bars of 104 units, a blank unit between them; 25 % lost tops
      // the 50 % scale at half its 140.
      {"10 minutes",
       10,
       4,
       7,
       9,
       80 + 4 * 104 + 0.5,
       103,
       70,
       80 + 7 * 104,
       208,
       {"09:00", "09:01", "09:02", "09:03", "09:04", "09:05", "09:06", "09:07",
        "09:08", "09:09", "09:10"}},
      // 480 bars of 2.17 units, too narrow for a blank between them; the
      // bad minute 200.
      {"8 hours",
       480,
       200,
       300,
       330,
       80 + 200 * 1040.0 / 480,
       1040.0 / 480,
       70,
       80 + 300 * 1040.0 / 480,
       30 * 1040.0 / 480,
       {"09:00", "10:00", "11:00", "12:00", "13:00", "14:00", "15:00", "16:00",
        "17:00"}},
      // 336 bars of 30 minutes, 3.1 units; in the bad minute's bar 4 x 15
      // lost of 30 x 240 sent is 0.83 %, on a 5 % scale: 23.3 units high.
      {"7 days",
       7 * 1440,
       3000,
       6000,
       6120,
       80 + 100 * 30 * 1040.0 / 10080,
       30 * 1040.0 / 10080,
       140 * (15 * 4.0 / 7200 * 100) / 5,
       80 + 6000 * 1040.0 / 10080,
       120 * 1040.0 / 10080,
       {"03-15", "03-16", "03-17", "03-18", "03-19", "03-20", "03-21"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string svg = RenderWatchSVG(
        WatchWithABadMinute(row.minutes, row.bad, row.gapFrom, row.gapTo));
    const auto bars = elements(svg, "orlando", "loss");
    ASSERT_EQ(bars.size(), 1u);
    EXPECT_NEAR(number(bars[0], "x"), row.barX, 0.06);
    EXPECT_NEAR(number(bars[0], "width"), row.barWidth, 0.06);
    EXPECT_NEAR(number(bars[0], "height"), row.barHeight, 0.06);
    EXPECT_NEAR(number(bars[0], "y") + number(bars[0], "height"), 466, 0.06);
    EXPECT_TRUE(elements(svg, "control", "loss").empty());
    EXPECT_TRUE(elements(svg, "miami", "loss").empty());
    for (const char* site : {"control", "orlando", "miami"}) {
      const auto gaps = elements(svg, site, "gap");
      ASSERT_EQ(gaps.size(), 1u) << site;
      EXPECT_NEAR(number(gaps[0], "x"), row.gapX, 0.06);
      EXPECT_NEAR(number(gaps[0], "width"), row.gapWidth, 0.06);
      // The round trips are drawn on both sides of the gap, not across.
      EXPECT_EQ(elements(svg, site, "median").size(), 2u) << site;
      const auto capture = elements(svg, site, "capture");
      ASSERT_EQ(capture.size(), 1u);
      EXPECT_NEAR(number(capture[0], "x1"),
                  80 + (static_cast<double>(row.bad) + 20.0 / 60) * 1040.0 /
                           static_cast<double>(row.minutes),
                  0.06);
    }
    // Orlando's moment is shaded over Orlando alone.
    const auto moment = elements(svg, "orlando", "moment");
    ASSERT_EQ(moment.size(), 1u);
    EXPECT_NEAR(number(moment[0], "x"),
                80 + row.bad * 1040.0 / static_cast<double>(row.minutes), 0.06);
    EXPECT_TRUE(elements(svg, "control", "moment").empty());
    EXPECT_TRUE(elements(svg, "miami", "moment").empty());
    EXPECT_EQ(texts(svg, "tick-label"), row.ticks);
  }
}

// A watch of minutes is drawn with bars of its fine bins. Two and a half
// minutes of 5 s bins: 30 bars of 34.67 units. The line went down at 30 s;
// the watch noticed it and its full test ran from 52 s to 85 s, while the
// pings paused: the bars show the line down from 30 s to 50 s (the bin of
// 50-55 s holds 2 echoes of 5 per address, both lost), the grey the
// seconds not watched, over the moment's shading, which runs from its
// start to where the pings saw the line clean again.
TEST(WatchPicture, AWatchOfMinutesDrawsFineBarsAndWhereItPaused) {
  SetLang("en");
  const WatchRecord r = test::WatchOfMinutesWithAFullTest();
  const std::string svg = RenderWatchSVG(r);
  const double bar = 1040.0 / 30;
  for (const char* site : {"control", "orlando", "miami"}) {
    SCOPED_TRACE(site);
    const auto bars = elements(svg, site, "loss");
    ASSERT_EQ(bars.size(), 5u);
    EXPECT_NEAR(number(bars[0], "x"), 80 + 6 * bar + 0.5, 0.06);
    EXPECT_NEAR(number(bars[0], "width"), bar - 1, 0.06);
    EXPECT_NEAR(number(bars[4], "x"), 80 + 10 * bar + 0.5, 0.06);
    const auto gaps = elements(svg, site, "gap");
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_NEAR(number(gaps[0], "x"), 80 + 52 * 1040.0 / 150, 0.06);
    EXPECT_NEAR(number(gaps[0], "width"), 33 * 1040.0 / 150, 0.06);
    const auto moment = elements(svg, site, "moment");
    ASSERT_EQ(moment.size(), 1u);
    EXPECT_NEAR(number(moment[0], "x"), 80 + 30 * 1040.0 / 150, 0.06);
    EXPECT_NEAR(number(moment[0], "width"), 55 * 1040.0 / 150, 0.06);
    // The grey lies over the moment's shading, where the end is not known,
    // and the bars too; the moment's ribbon, as wide as its shading, lies
    // above the plot, so that the moment still shows where it lies and no
    // bar is covered.
    const size_t panel = svg.find("id=\"panel-" + std::string(site));
    EXPECT_GT(svg.find("class=\"gap\"", panel),
              svg.find("class=\"moment\"", panel));
    const auto ribbon = elements(svg, site, "moment-ribbon");
    ASSERT_EQ(ribbon.size(), 1u);
    EXPECT_EQ(ribbon[0].at("x"), moment[0].at("x"));
    EXPECT_EQ(ribbon[0].at("width"), moment[0].at("width"));
    const auto plot = elements(svg, site, "plot");
    ASSERT_EQ(plot.size(), 1u);
    EXPECT_LE(number(ribbon[0], "y") + number(ribbon[0], "height"),
              number(plot[0], "y"));
  }
  EXPECT_NE(svg.find(">pings lost, % (one bar per 5 s)</text>"),
            std::string::npos);
}

// A moment is shaded over the panels it concerns: the control group's (the
// connection of this machine) over all of them, a site's or an address's
// over its own site; a moment without parts where its trigger points, and
// one that names nothing the picture has over every panel.
TEST(WatchPicture, MomentsShadeThePanelsTheyConcern) {
  SetLang("en");
  const auto part = [](std::optional<size_t> target) {
    MomentPart p;
    p.Target = target;
    return p;
  };
  struct Row {
    const char* name;
    std::vector<MomentPart> parts;
    BadReason reason;
    std::optional<size_t> target;
    std::string site;
    std::vector<std::string> shaded;
  };
  const Row rows[] = {
      {"the control group",
       {part(std::nullopt)},
       BadReason::kControlLoss,
       std::nullopt,
       "",
       {"control", "orlando", "miami"}},
      {"one Miami address", {part(7)}, BadReason::kLoss, 7, "", {"miami"}},
      {"Orlando and the control group",
       {part(std::nullopt), part(3)},
       BadReason::kSiteLoss,
       std::nullopt,
       "orlando",
       {"control", "orlando", "miami"}},
      {"no parts, a slow Miami address",
       {},
       BadReason::kSlow,
       8,
       "",
       {"miami"}},
      {"no parts, the control group",
       {},
       BadReason::kControlLoss,
       std::nullopt,
       "",
       {"control", "orlando", "miami"}},
      // A record read back that names no address or site of the picture:
      // the moment still shows, everywhere.
      {"no parts, an address it does not have",
       {},
       BadReason::kLoss,
       42,
       "",
       {"control", "orlando", "miami"}},
      {"no parts, a site it does not have",
       {},
       BadReason::kSiteLoss,
       std::nullopt,
       "tampa",
       {"control", "orlando", "miami"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WatchRecord r = WatchWithABadMinute(10, 4, 7, 9);
    BadMoment& m = r.Moments[0];
    m.Parts = row.parts;
    m.Trigger.Reason = row.reason;
    m.Trigger.Target = row.target;
    m.Trigger.Site = row.site;
    const std::string svg = RenderWatchSVG(r);
    std::vector<std::string> shaded;
    for (const char* site : {"control", "orlando", "miami"}) {
      const bool shade = !elements(svg, site, "moment").empty();
      EXPECT_EQ(shade, !elements(svg, site, "moment-ribbon").empty()) << site;
      if (shade) shaded.push_back(site);
    }
    EXPECT_EQ(shaded, row.shaded);
  }
}

// The panels, the legend and the scales in the run's language; text that
// is not the program's own is escaped.
TEST(WatchPicture, LabelsInTheRunsLanguage) {
  WatchRecord r = WatchWithABadMinute(10, 4, 7, 9);
  r.Machine = "pc<&>\x01";
  SetLang("pt");
  const std::string svg = RenderWatchSVG(r);
  SetLang("en");
  EXPECT_EQ(
      texts(svg, "panel-title"),
      (std::vector<std::string>{"grupo de controle", "ORLANDO (4 enderecos)",
                                "MIAMI (2 enderecos)"}));
  for (const char* want :
       {">pings perdidos, % (uma barra a cada 1 min)</text>",
        ">tempo de resposta, mediana (ms)</text>",
        ">tempo de resposta, maximo (ms)</text>", ">problema</text>",
        ">teste completo realizado</text>", ">sem monitoramento</text>",
        ">hora local (-03)</text>", "- pc&lt;&amp;&gt;?</text>", ">50%</text>",
        ">100 ms</text>"}) {
    EXPECT_NE(svg.find(want), std::string::npos) << want;
  }
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_EQ(svg.find("href"), std::string::npos);
}

}  // namespace
}  // namespace diag
