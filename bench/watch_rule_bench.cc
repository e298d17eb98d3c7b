// The watch's rule on simulated lines: how often a quiet line makes a bad
// moment, and how soon trouble is noticed. Every simulated second goes
// through the real WatchTimeline, as the watch feeds it: the nine targets
// (three control addresses, four in Orlando, two in Miami) in batches of 5
// echoes a second apart, the answered echoes of a batch placed first, the
// rule weighed after each batch. A benchmark, run by hand (docs/watch.md
// holds its figures):
//
//     ninja -C build watch_rule_bench
//     ./build/bench/watch_rule_bench [WEEKS_PER_QUIET_LINE]
//     [TRIALS_PER_TROUBLE]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diag/codes.h"
#include "diag/i18n.h"
#include "diag/targets.h"
#include "diag/watch_picture.h"
#include "diag/watch_pingers.h"
#include "diag/watch_record.h"
#include "diag/watch_timeline.h"

namespace {

using diag::BadMoment;
using diag::WatchTimeline;

const std::vector<std::string> kSites = {"control", "control", "control",
                                         "orlando", "orlando", "orlando",
                                         "orlando", "miami",   "miami"};
// Usual round trips from a customer's machine south of the datacenters.
const double kBaseMs[] = {18, 22, 25, 61, 62, 63, 64, 72, 73};
constexpr int64_t kWeek = 7 * 86400;

// splitmix64: the same lines every run.
struct Random {
  uint64_t s;
  explicit Random(uint64_t seed) : s(seed) {}
  uint64_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  double unit() {
    return static_cast<double>(next() >> 11) / 9007199254740992.0;
  }
};

// What one echo of one target at one second met.
struct Echo {
  bool lost = false;
  double ms = 0;
};

// A line: first told of each second (it may decide what the whole line
// does then), then asked what each target's echo sent then met.
struct Line {
  std::function<void(int64_t second, Random& r)> second = [](int64_t, Random&) {
  };
  std::function<Echo(size_t target, int64_t second, Random& r)> echo;
};

// Jitter of a few percent above the usual round trip.
double usual(size_t target, Random& r) {
  return kBaseMs[target] * (1 + 0.03 * -std::log(1 - r.unit()));
}

Line randomLoss(double share) {
  Line l;
  l.echo = [share](size_t t, int64_t, Random& r) {
    return Echo{r.unit() < share, usual(t, r)};
  };
  return l;
}

// Whole-line hiccups of 1 to 3 s (as many of each) taking |share| of the
// seconds.
Line hiccups(double share) {
  auto until = std::make_shared<int64_t>(-1);
  auto down = std::make_shared<std::vector<bool>>(16);
  Line l;
  l.second = [share, until, down](int64_t s, Random& r) {
    if (s >= *until && r.unit() < share / 2) {
      *until = s + 1 + static_cast<int64_t>(r.next() % 3);
    }
    (*down)[static_cast<size_t>(s % 16)] = s < *until;
  };
  l.echo = [down](size_t t, int64_t s, Random& r) {
    return Echo{(*down)[static_cast<size_t>(s % 16)], usual(t, r)};
  };
  return l;
}

Line spikes(double share) {
  Line l;
  l.echo = [share](size_t t, int64_t, Random& r) {
    const double ms = usual(t, r);
    return Echo{false, r.unit() < share ? 2 * kBaseMs[t] : ms};
  };
  return l;
}

// Feeds |seconds| of |line| through |timeline| in batches, from |from| on,
// and calls |onBegan| with each moment as it begins.
void feed(WatchTimeline& timeline, const Line& line, Random& r, int64_t from,
          int64_t seconds,
          const std::function<void(const BadMoment&)>& onBegan) {
  const int64_t batch = diag::kWatchBatch;
  for (int64_t at = from; at < from + seconds; at += batch) {
    for (int64_t i = 0; i < batch; ++i) line.second(at + i, r);
    for (size_t t = 0; t < kSites.size(); ++t) {
      std::vector<double> answered;
      int64_t lost = 0;
      for (int64_t i = 0; i < batch; ++i) {
        const Echo e = line.echo(t, at + i, r);
        if (e.lost) {
          ++lost;
        } else {
          answered.push_back(e.ms);
        }
      }
      int64_t i = 0;
      for (double ms : answered) timeline.AddEcho(t, at + i++, ms);
      for (; i < batch; ++i) timeline.AddEcho(t, at + i, std::nullopt);
    }
    for (;;) {
      const auto c = timeline.Advance(at + batch);
      if (c.Kind == WatchTimeline::Change::kNone) break;
      if (c.Kind == WatchTimeline::Change::kBegan) {
        onBegan(timeline.Moments()[c.Moment]);
      }
    }
  }
}

struct QuietLine {
  const char* name;
  std::function<Line()> make;
};

void quiet(int64_t weeks) {
  const QuietLine lines[] = {
      {"0.5 % random loss", [] { return randomLoss(0.005); }},
      {"0.5 % as whole-line hiccups of 1 to 3 s",
       [] { return hiccups(0.005); }},
      {"1 % random loss", [] { return randomLoss(0.01); }},
      {"2 % of echoes at twice the usual round trip",
       [] { return spikes(0.02); }},
  };
  std::printf("\nQuiet lines: %lld watches of 7 days each\n\n",
              static_cast<long long>(weeks));
  std::printf(
      "| quiet line | days | moments | per day | per week | reasons |\n");
  std::printf("|---|---|---|---|---|---|\n");
  uint64_t seed = 1;
  for (const QuietLine& q : lines) {
    int64_t moments = 0;
    std::string reasons;
    for (int64_t w = 0; w < weeks; ++w) {
      Random r(seed++ * 7919);
      WatchTimeline timeline(kSites);
      const Line line = q.make();
      feed(timeline, line, r, 0, kWeek, [&](const BadMoment& m) {
        ++moments;
        if (reasons.size() < 60) {
          reasons += std::string(reasons.empty() ? "" : ", ") +
                     diag::BadReasonCode(m.Trigger.Reason);
        }
      });
    }
    const double days = 7.0 * static_cast<double>(weeks);
    std::printf("| %s | %.0f | %lld | %.3f | %.2f | %s |\n", q.name, days,
                static_cast<long long>(moments),
                static_cast<double>(moments) / days,
                static_cast<double>(moments) / days * 7,
                reasons.empty() ? "-" : reasons.c_str());
    std::fflush(stdout);
  }
}

// Trouble on top of the ordinary line (0.5 % random loss), on |targets|.
struct Trouble {
  const char* name;
  const char* where;
  std::vector<size_t> targets;
  double loss;   // extra loss on them
  double addMs;  // extra round trip on them
  bool allGone;  // every target loses everything
  int64_t lengthS;
  int64_t withinS;  // to be noticed within
  int64_t warmS;    // the trouble begins this far into the watch, or later
  int64_t warmSpreadS;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(
      v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  return v[i];
}

void troubles(int64_t trials) {
  const std::vector<size_t> orlando = {3, 4, 5, 6}, miami = {7, 8}, one = {5};
  const std::vector<size_t> none;
  const int64_t h = 3600;
  const Trouble rows[] = {
      {"10 % loss for 2 min", "Orlando (4 addresses)", orlando, 0.10, 0, false,
       120, 60, h, 2 * h},
      {"10 % loss for 2 min", "Miami (2 addresses)", miami, 0.10, 0, false, 120,
       60, h, 2 * h},
      {"10 % loss for 2 min", "one address", one, 0.10, 0, false, 120, 60, h,
       2 * h},
      {"10 % loss for 2 min, in the watch's first 15 min",
       "Orlando (4 addresses)", orlando, 0.10, 0, false, 120, 60, 60, 840},
      {"5 % loss for 10 min", "Orlando (4 addresses)", orlando, 0.05, 0, false,
       600, 180, h, 2 * h},
      {"5 % loss for 10 min", "Miami (2 addresses)", miami, 0.05, 0, false, 600,
       180, h, 2 * h},
      {"5 % loss for 10 min", "one address", one, 0.05, 0, false, 600, 180, h,
       2 * h},
      {"3 % loss for 1 h", "Orlando (4 addresses)", orlando, 0.03, 0, false,
       3600, 600, h, 2 * h},
      {"3 % loss for 1 h", "Miami (2 addresses)", miami, 0.03, 0, false, 3600,
       600, h, 2 * h},
      {"3 % loss for 1 h", "one address", one, 0.03, 0, false, 3600, 600, h,
       2 * h},
      {"whole network gone for 20 s", "every target", none, 0, 0, true, 20, 15,
       h, 2 * h},
      {"+100 ms for 2 min", "Orlando (4 addresses)", orlando, 0, 100, false,
       120, 60, h, 2 * h},
      {"+100 ms for 2 min", "one address", one, 0, 100, false, 120, 60, h,
       2 * h},
  };
  std::printf(
      "\nTrouble on the ordinary line (0.5 %% random loss): %lld trials each, "
      "beginning at a random second 1 to 3 h into the watch (unless said)\n\n",
      static_cast<long long>(trials));
  std::printf(
      "| trouble | on | within | one moment, in time, none other within the "
      "hour | "
      "noticed after: median | 95 %% | most | missed | late | extra moments | "
      "the moment says (median) | its length (median) |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  uint64_t seed = 1000;
  for (const Trouble& t : rows) {
    std::vector<double> delays, figures, lengths;
    int64_t good = 0, missed = 0, late = 0, extra = 0;
    for (int64_t i = 0; i < trials; ++i) {
      Random r(seed++ * 104729);
      const int64_t begin =
          (t.warmS + static_cast<int64_t>(
                         r.next() % static_cast<uint64_t>(t.warmSpreadS))) /
              diag::kWatchBatch * diag::kWatchBatch +
          static_cast<int64_t>(r.next() % 5);
      const int64_t end = begin + t.lengthS;
      const Line quiet = randomLoss(0.005);
      Line line;
      line.echo = [&](size_t target, int64_t s, Random& rr) {
        Echo e = quiet.echo(target, s, rr);
        if (s < begin || s >= end) return e;
        if (t.allGone) return Echo{true, e.ms};
        if (std::find(t.targets.begin(), t.targets.end(), target) ==
            t.targets.end()) {
          return e;
        }
        if (rr.unit() < t.loss) e.lost = true;
        e.ms += t.addMs;
        return e;
      };
      WatchTimeline timeline(kSites);
      std::vector<int64_t> noticed;
      const int64_t from = 0;
      const int64_t until = end + 3600;
      feed(timeline, line, r, from, until - from, [&](const BadMoment& m) {
        if (m.NoticedS >= begin) noticed.push_back(m.NoticedS);
      });
      // The moment noticed first after the trouble began, and what it says
      // once it has ended.
      if (noticed.empty()) {
        ++missed;
        continue;
      }
      const double delay = static_cast<double>(noticed[0] - begin);
      delays.push_back(delay);
      const bool inTime = delay <= static_cast<double>(t.withinS);
      if (!inTime) ++late;
      if (noticed.size() > 1) extra += static_cast<int64_t>(noticed.size()) - 1;
      if (inTime && noticed.size() == 1) ++good;
      for (const BadMoment& m : timeline.Moments()) {
        if (m.NoticedS != noticed[0]) continue;
        diag::EchoCount c;
        for (const diag::MomentPart& p : m.Parts) {
          const bool mine =
              t.allGone
                  ? !p.Target
                  : p.Target && std::find(t.targets.begin(), t.targets.end(),
                                          *p.Target) != t.targets.end();
          if (mine) c.Add(p.Echoes);
        }
        figures.push_back(t.addMs > 0 ? static_cast<double>(c.Slow)
                                      : c.LossPct());
        lengths.push_back(
            static_cast<double>(m.EndS.value_or(until) - m.StartS));
      }
    }
    std::printf(
        "| %s | %s | %lld s | %lld of %lld | %.0f s | %.0f s | %.0f s | %lld | "
        "%lld | %lld | "
        "%.0f %s | %.0f s |\n",
        t.name, t.where, static_cast<long long>(t.withinS),
        static_cast<long long>(good), static_cast<long long>(trials),
        percentile(delays, 0.5), percentile(delays, 0.95),
        percentile(delays, 1.0), static_cast<long long>(missed),
        static_cast<long long>(late), static_cast<long long>(extra),
        percentile(figures, 0.5), t.addMs > 0 ? "slow" : "% lost",
        percentile(lengths, 0.5));
    std::fflush(stdout);
  }
}

// Eight hours of an ordinary line (0.5 % lost at random): from 1:30 on,
// 10 % lost on the way to Orlando for five minutes; at 3:00 the whole
// network gone for 40 s; from 4:10 the machine asleep for 20 minutes;
// from 6:00 the round trip to Miami 100 ms longer for three minutes. The
// full tests are taken as the watch takes them (without their pause).
void example(const char* path) {
  const int64_t h = 3600;
  const std::vector<size_t> orlando = {3, 4, 5, 6}, miami = {7, 8};
  const Line quiet = randomLoss(0.005);
  Line line;
  line.echo = [&](size_t t, int64_t s, Random& r) {
    Echo e = quiet.echo(t, s, r);
    const bool inOrlando =
        std::find(orlando.begin(), orlando.end(), t) != orlando.end();
    const bool inMiami =
        std::find(miami.begin(), miami.end(), t) != miami.end();
    if (inOrlando && s >= h + 1800 && s < h + 2100 && r.unit() < 0.1) {
      e.lost = true;
    }
    if (s >= 3 * h && s < 3 * h + 40) e.lost = true;
    if (inMiami && s >= 6 * h && s < 6 * h + 180) e.ms += 100;
    return e;
  };
  Random r(42);
  WatchTimeline timeline(kSites);
  std::vector<diag::WatchCapture> captures;
  for (int64_t at = 0; at < 8 * h; at += diag::kWatchBatch) {
    if (at >= 4 * h + 600 && at < 4 * h + 1800) continue;  // asleep
    feed(timeline, line, r, at, diag::kWatchBatch, [&](const BadMoment& m) {
      BadMoment& mine = timeline.Moments().back();
      if (!captures.empty() && m.NoticedS - captures.back().AtS < 600) {
        mine.NoCapture = diag::CaptureSkipped::kCooldown;
        return;
      }
      mine.Capture = captures.size();
      captures.push_back(
          {m.NoticedS, diag::State::kCritical, false, {}, std::nullopt});
    });
  }
  timeline.Close(8 * h);
  diag::WatchRecord record = diag::RecordOf(timeline);
  record.Machine = "office-pc";
  record.Language = "en";
  record.Start = 1797469200;  // 2026-12-16 22:00 -03
  record.PlannedS = record.WatchedS = 8 * h;
  record.Finished = true;
  record.Targets = diag::controlTargets();
  const auto& dc = diag::datacenterTargets();
  record.Targets.insert(record.Targets.end(), dc.begin(), dc.end());
  record.Captures = captures;
  diag::SetLang("en");
  std::ofstream(path) << diag::RenderWatchSVG(record);
  std::printf("%s: %zu moments, %zu full tests\n", path, record.Moments.size(),
              captures.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "example") {
    example(argv[2]);
    return 0;
  }
  const int64_t weeks = argc > 1 ? std::atoll(argv[1]) : 20;
  const int64_t trials = argc > 2 ? std::atoll(argv[2]) : 200;
  if (weeks > 0) quiet(weeks);
  if (trials > 0) troubles(trials);
  return 0;
}
