// The watch's record as a picture support can read at a glance: per group
// (the control group, then each datacenter site) the loss as bars and the
// round trip (median and highest) as lines, over the whole watch, with the
// bad moments shaded where they belong (the control group's over every
// panel, a site's over its own), the full tests marked and the spans not
// watched greyed; the time axis in the local zone, the labels in the current
// language. One self-contained SVG file: no script, no link, no font file.
#ifndef DIAG_WATCH_PICTURE_H_
#define DIAG_WATCH_PICTURE_H_

#include <cstdint>
#include <string>

#include "diag/watch_record.h"

namespace diag {

// The layout, in the picture's own units (pixels at its natural size).
// Each group has a panel of kPanelHeight below the heading; its plot takes
// kPlotHeight from kPlotTop within the panel, between kPlotLeft and
// kPlotRight, and spans the whole watch.
inline constexpr int64_t kPictureWidth = 1200;
inline constexpr int64_t kPlotLeft = 80;
inline constexpr int64_t kPlotRight = 1120;
inline constexpr int64_t kHeadingHeight = 110;
inline constexpr int64_t kPanelHeight = 190;
inline constexpr int64_t kPlotTop = 26;
inline constexpr int64_t kPlotHeight = 140;
inline constexpr int64_t kAxisHeight = 60;

// One bar stands for this many minutes in a watch of |minutes|: 1, 2, 5,
// 10, 15, 30 or 60, the fewest that keep the bars at most kMostBars, so a
// week is as readable as ten minutes.
inline constexpr int64_t kMostBars = 480;
int64_t PictureBinMinutes(int64_t minutes);

// The loss axis of a panel tops at the first of 5, 10, 20, 50 and 100 %
// that holds its highest bar.
int64_t LossScalePct(double highestPct);

std::string RenderWatchSVG(const WatchRecord& record);

}  // namespace diag

#endif  // DIAG_WATCH_PICTURE_H_
