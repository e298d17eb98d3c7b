// Feeds a day of one-echo-a-second to the nine targets through the watch's
// bookkeeping (WatchTimeline: the minutes, the 30 s window, the median,
// the bad-moment rule judged every second) and prints the time it took and
// the process's peak memory, then the time of one writing of the record
// (text, JSON and picture) at the end of that day. A benchmark, run by
// hand; with OUT_DIR it leaves the three files there, to look at:
//
//     ninja -C build watch_bench && ./build/bench/watch_bench [HOURS] [OUT_DIR]
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "diag/watch_json.h"
#include "diag/watch_picture.h"
#include "diag/watch_record.h"
#include "diag/watch_text.h"
#include "diag/watch_timeline.h"

namespace {

int64_t peakKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// A small deterministic generator: the same day every run.
struct Lcg {
  uint64_t s = 88172645463325252ull;
  double next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int64_t hours = argc > 1 ? std::atoll(argv[1]) : 24;
  const int64_t seconds = hours * 3600;
  const std::vector<std::string> sites = {"control", "control", "control",
                                          "orlando", "orlando", "orlando",
                                          "orlando", "miami",   "miami"};
  const int64_t before = peakKiB();
  diag::WatchTimeline timeline(sites);
  Lcg rng;
  int64_t echoes = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int64_t s = 0; s < seconds; ++s) {
    // Half a percent lost at random, and a bad spell of two minutes every
    // three hours, so the rule also has moments to find.
    const bool spell = s % 10800 >= 5400 && s % 10800 < 5520;
    for (size_t t = 0; t < sites.size(); ++t) {
      const double r = rng.next();
      const bool lost = r < 0.005 || (spell && t == 3 && r < 0.3);
      timeline.AddEcho(
          t, s,
          lost ? std::nullopt
               : std::optional<double>(10 + 5 * t + 3 * rng.next()));
      ++echoes;
    }
    while (timeline.Advance(s + 1).Kind != diag::WatchTimeline::Change::kNone) {
    }
  }
  const auto t1 = std::chrono::steady_clock::now();
  const int64_t afterFeed = peakKiB();

  diag::WatchRecord record = diag::RecordOf(timeline);
  record.Machine = "bench";
  record.Language = "en";
  record.Finished = true;
  record.Start = 1741953600;
  record.PlannedS = seconds;
  record.WatchedS = seconds;
  for (size_t t = 0; t < sites.size(); ++t) {
    record.Targets.push_back(
        {"192.0.2." + std::to_string(t + 1), sites[t], "target", "", false});
  }
  const auto t2 = std::chrono::steady_clock::now();
  const std::string text = diag::RenderWatchText(record);
  const diag::JSONDocument json = diag::RenderWatchJSON(record);
  const std::string svg = diag::RenderWatchSVG(record);
  const auto t3 = std::chrono::steady_clock::now();
  if (argc > 2) {
    for (const auto& [ext, bytes] :
         {std::pair<const char*, const std::string*>{".txt", &text},
          {".json", &json.Bytes},
          {".svg", &svg}}) {
      std::ofstream(std::string(argv[2]) + "/watch-bench" + ext) << *bytes;
    }
  }

  const auto ms = [](auto d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  std::printf("watched: %lld h, %lld echoes to %zu targets\n",
              static_cast<long long>(hours), static_cast<long long>(echoes),
              sites.size());
  std::printf(
      "bookkeeping: %.1f ms (%.1f ns per echo, the rule weighed every "
      "second)\n",
      ms(t1 - t0), 1e6 * ms(t1 - t0) / static_cast<double>(echoes));
  std::printf("bad moments found: %zu\n", timeline.Moments().size());
  std::printf(
      "peak memory: %lld KiB before, %lld KiB after the feed "
      "(+%lld KiB)\n",
      static_cast<long long>(before), static_cast<long long>(afterFeed),
      static_cast<long long>(afterFeed - before));
  std::printf(
      "record at the end: %.1f ms to render, %zu bytes of text, %zu "
      "bytes of JSON, %zu bytes of picture; peak memory then %lld KiB\n",
      ms(t3 - t2), text.size(), json.Bytes.size(), svg.size(),
      static_cast<long long>(peakKiB()));
  return 0;
}
