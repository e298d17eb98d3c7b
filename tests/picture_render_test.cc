// The watch's picture, drawn by a real SVG renderer (librsvg's
// rsvg-convert, through tests/picture_pixels.py): the file is well-formed
// XML, and the bad minute's bar, the moment, the span not watched and the
// legend are where the layout puts them, in their colours.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "diag/i18n.h"
#include "diag/test.h"
#include "diag/watch_picture.h"
#include "run_binary.h"

namespace {

// The x of the first element of class |cls| in |svg|.
int xOf(const std::string& svg, const std::string& cls) {
  const size_t at = svg.find("class=\"" + cls + "\"");
  const size_t x = svg.find(" x=\"", at) + 4;
  return static_cast<int>(std::stod(svg.substr(x, svg.find('"', x) - x)));
}

TEST(PictureRender, TheBadMinutesBarAndTheLegendWhereTheyBelong) {
  diag::SetLang("en");
  const std::string svg =
      diag::RenderWatchSVG(diag::test::WatchWithABadMinute(10, 4, 7, 9));
  std::string dir = "/tmp/PictureRender.XXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string file = dir + "/watch.svg";
  std::ofstream(file) << svg;

  // Orlando's plot: y from 326 to 466; minute m from x = 80 + 104 m. The
  // bad minute's bar is 70 high (25 % on a 50 % scale), so it fills
  // 396-466 of x 496-600; above it the moment's band, which is Orlando's
  // alone. The round trips run at y 382 (median, 60 of 100 ms) and 340
  // (highest, 90). The control group's plot is 190 higher.
  struct Point {
    const char* what;
    int x, y;
    std::string colour;
  };
  const int moment = xOf(svg, "key-moment") + 8;
  const int gap = xOf(svg, "key-gap") + 8;
  const std::vector<Point> points = {
      {"the bad minute's bar", 548, 431, "#d62728"},
      {"the bar's foot", 548, 464, "#d62728"},
      {"above the bar, the moment", 548, 355, "#f6b3b3"},
      {"a clean minute of Orlando", 236, 360, "#ffffff"},
      {"the same minute of the control group", 236, 170, "#ffffff"},
      {"no bar nor moment in the control group's bad minute", 548, 260,
       "#ffffff"},
      {"the minutes not watched", 860, 360, "#c8c8c8"},
      {"the median line", 236, 382, "#1f4e9c"},
      {"the legend's bar", 28, 75, "#d62728"},
      {"the legend's moment", moment, 75, "#f6b3b3"},
      {"the legend's span not watched", gap, 75, "#c8c8c8"},
  };
  hopwise_test::Invocation inv;
  inv.stdinNull = true;
  std::vector<std::string> argv = {
      "/usr/bin/python3", HOPWISE_SOURCE_DIR "/tests/picture_pixels.py", file};
  for (const Point& p : points) {
    argv.push_back(std::to_string(p.x) + "," + std::to_string(p.y));
  }
  const hopwise_test::Outcome o = hopwise_test::Spawn(argv, inv);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(o.started);
  ASSERT_EQ(o.status, 0) << o.out << o.err
                         << "(rsvg-convert: tools/install-deps.sh installs it)";
  std::istringstream lines(o.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "size 1200,740");
  for (const Point& p : points) {
    SCOPED_TRACE(p.what);
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line,
              std::to_string(p.x) + "," + std::to_string(p.y) + " " + p.colour);
  }

  // The legend's words, each once, in the picture's own text.
  for (const char* label :
       {">pings lost, % (one bar per 1 min)</text>",
        ">round trip, median (ms)</text>", ">round trip, highest (ms)</text>",
        ">bad moment</text>", ">full test taken</text>",
        ">not watched</text>"}) {
    EXPECT_EQ(hopwise_test::Count(svg, label), 1u) << label;
  }
}

}  // namespace
