/*
 * Turns a timeline into a plain record and answers what that record covers. RecordOf fills in only
 * what the timeline holds; targets, start and length are the caller's to set. The counts depend on
 * that length, so it must be set before they are asked for. NotWatched walks the minutes
 * MinuteCount gives and joins the empty ones with the pauses.
 */
#include "diag/watch_record.h"

#include <algorithm>

#include "diag/decimal.h"

namespace diag {
namespace {

bool watchedAt(const WatchRecord& r, int64_t minute) {
  for (const auto& m : r.Minutes) {
    if (minute < static_cast<int64_t>(m.size()) &&
        m[static_cast<size_t>(minute)].Watched()) {
      return true;
    }
  }
  return false;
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
  // A minute begun counts whole: 3720 s make 62 minutes, 3721 s make 63.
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
    // Spans that only touch are joined too: empty minutes 10 to 12 come as [600, 660), [660, 720)
    // and [720, 780) and leave as [600, 780). Comparing with the last span alone is enough because
    // the spans are sorted by start.
    if (!merged.empty() && s.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, s.second);
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

std::string AddressOf(const WatchRecord& r, std::optional<size_t> target) {
  return target && *target < r.Targets.size() ? r.Targets[*target].IP : "";
}

std::string SiteOf(const WatchRecord& r, std::optional<size_t> target) {
  return target && *target < r.Targets.size() ? r.Targets[*target].Site
                                              : "control";
}

double RecordedMs(double ms) { return Round(1, ms); }

}  // namespace diag
