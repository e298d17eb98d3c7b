#include "diag/watch_moments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace diag {
namespace {

// Targets 0-2 are the control group, 3 and 4 Orlando, 5 Miami.
constexpr size_t kEdge = 3, kRouter = 4, kMiami = 5;
MomentDetector sixTargets() {
  return MomentDetector(
      {"control", "control", "control", "orlando", "orlando", "miami"});
}

using Change = MomentDetector::Change;
struct Seen {
  int64_t second;  // the last second weighed when it came
  Change kind;
  size_t moment;
  bool operator==(const Seen&) const = default;
};

// Each second from |from| to |to| (excluded): one echo per target, lost
// where |lost| says, the others answered in |ms(target, second)|; every
// second weighed as it ends. The moments that began or ended.
class Feed {
 public:
  explicit Feed(MomentDetector& t) : t_(t) {}
  std::vector<Seen> Run(int64_t from, int64_t to,
                        const std::function<bool(size_t, int64_t)>& lost = {},
                        const std::function<double(size_t, int64_t)>& ms = {}) {
    std::vector<Seen> seen;
    for (int64_t s = from; s < to; ++s) {
      for (size_t target = 0; target < t_.Targets(); ++target) {
        if (lost && lost(target, s)) {
          t_.AddEcho(target, s, std::nullopt);
        } else {
          t_.AddEcho(target, s, ms ? ms(target, s) : 20.0);
        }
      }
      for (;;) {
        const auto c = t_.Advance(s + 1);
        if (c.Kind == Change::kNone) break;
        seen.push_back({s, c.Kind, c.Moment});
      }
    }
    return seen;
  }

 private:
  MomentDetector& t_;
};

bool in(int64_t s, int64_t from, int64_t to) { return s >= from && s < to; }

std::set<std::optional<size_t>> partsOf(const BadMoment& m) {
  std::set<std::optional<size_t>> out;
  for (const MomentPart& p : m.Parts) out.insert(p.Target);
  return out;
}

// Which stream raises first, and when, at the thresholds: the line at 8
// down seconds in a row (5.1 nats each, 38 to raise), the control group's
// echoes together, a site's together, one address's, and slow echoes. The
// quiet level is still about the 1 % assumed at the start, and every loss
// here is far above it: the sharp level (20 times quiet, 3 nats a lost
// echo, raised at 15.4) is the one that counts.
TEST(WatchRule, WhichStreamRaisesAndWhen) {
  const auto all = [](size_t, int64_t) { return true; };
  const auto controls = [](size_t t, int64_t) { return t < 2; };
  const auto orlando = [](size_t t, int64_t) {
    return t == kEdge || t == kRouter;
  };
  const auto edge = [](size_t t, int64_t) { return t == kEdge; };
  struct Row {
    const char* name;
    std::function<bool(size_t, int64_t)> who;
    int64_t seconds;  // from second 100 on
    std::optional<int64_t> raisedAt;
    BadReason reason;
    std::set<std::optional<size_t>> parts;
  };
  const Row rows[] = {
      {"whole line down 8 s: 40.6 nats",
       all,
       8,
       107,
       BadReason::kControlLoss,
       {std::nullopt}},
      {"whole line down 7 s: 35.5", all, 7, std::nullopt, {}, {}},
      {"whole line down 40 s: the addresses stay out of it",
       all,
       40,
       107,
       BadReason::kControlLoss,
       {std::nullopt}},
      {"two control addresses of three 3 s: 17.4",
       controls,
       3,
       102,
       BadReason::kControlLoss,
       {std::nullopt}},
      {"two control addresses of three 2 s: 11.6",
       controls,
       2,
       std::nullopt,
       {},
       {}},
      {"both Orlando addresses 3 s: 18.0 for the site, 9.0 each",
       orlando,
       3,
       102,
       BadReason::kSiteLoss,
       {kEdge, kRouter}},
      {"both Orlando addresses 2 s", orlando, 2, std::nullopt, {}, {}},
      {"one address 6 s: 18.0; the site joins, with only it",
       edge,
       6,
       105,
       BadReason::kLoss,
       {kEdge}},
      {"one address 5 s: 15.0", edge, 5, std::nullopt, {}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MomentDetector t = sixTargets();
    Feed f(t);
    f.Run(0, 100);
    const auto seen = f.Run(100, 300, [&](size_t target, int64_t s) {
      return s < 100 + row.seconds && row.who(target, s);
    });
    if (!row.raisedAt) {
      EXPECT_TRUE(seen.empty());
      continue;
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], (Seen{*row.raisedAt, Change::kBegan, 0}));
    ASSERT_EQ(t.Moments().size(), 1u);
    const BadMoment& m = t.Moments()[0];
    EXPECT_EQ(m.Trigger.Reason, row.reason);
    EXPECT_EQ(m.StartS, 100);
    EXPECT_EQ(m.EndS, 100 + row.seconds);
    EXPECT_EQ(partsOf(m), row.parts);
  }
}

// Slow echoes: at least 50 ms and 1.5 times the address's median, once it
// has been watched for 2 minutes. The quiet level of slowness starts at
// 2 %, trouble is five times it: a slow echo weighs ln 5 = 1.6 nats, and
// the ninth in a row raises at 13.
TEST(WatchRule, SlowEchoes) {
  struct Row {
    const char* name;
    int64_t from;  // the slow echoes begin (the watch began at 0)
    double usualMs, slowMs;
    int64_t slow;  // how many, one a second
    std::optional<int64_t> raisedAt;
  };
  const Row rows[] = {
      {"9 at 80 ms over 20: raised", 200, 20, 80, 9, 208},
      {"8 are one too few", 200, 20, 80, 8, std::nullopt},
      {"49.9 ms is not slow", 200, 20, 49.9, 30, std::nullopt},
      {"62 ms over a 40 ms median: above 1.5 times", 200, 40, 62, 9, 208},
      {"58 ms over a 40 ms median: under it", 200, 40, 58, 30, std::nullopt},
      {"within the first 2 minutes nothing is slow", 10, 20, 200, 100,
       std::nullopt},
      {"from then on it is: the ninth after 2 minutes raises", 115, 20, 200, 20,
       128},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MomentDetector t = sixTargets();
    Feed f(t);
    const auto seen =
        f.Run(0, row.from + 200, {}, [&](size_t target, int64_t s) {
          return target == kEdge && in(s, row.from, row.from + row.slow)
                     ? row.slowMs
                     : row.usualMs;
        });
    if (!row.raisedAt) {
      EXPECT_TRUE(seen.empty());
      continue;
    }
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].second, *row.raisedAt);
    const BadMoment& m = t.Moments()[0];
    EXPECT_EQ(m.Trigger.Reason, BadReason::kSlow);
    EXPECT_EQ(m.Trigger.Target, kEdge);
    EXPECT_EQ(partsOf(m), (std::set<std::optional<size_t>>{kEdge}));
  }
}

// An address measured only now and then before its first judged echo (its
// ping failing) is judged against the median of its few answers, never
// against none.
TEST(WatchRule, SlownessNeedsAMedianNotManyAnswers) {
  MomentDetector t = sixTargets();
  for (int64_t s = 0; s < 400; ++s) {
    for (size_t target = 0; target < t.Targets(); ++target) {
      if (target == kEdge && s < 130 && s % 13 != 0) continue;
      t.AddEcho(target, s, 60.0);
    }
    EXPECT_EQ(t.Advance(s + 1).Kind, Change::kNone) << s;
  }
}

// The line's own noise is never a moment; trouble of the same kind is.
TEST(WatchRule, NoiseIsNotTrouble) {
  MomentDetector t = sixTargets();
  Feed f(t);
  // One echo in a hundred lost by each address, in turn, for three hours.
  EXPECT_TRUE(f.Run(0, 3 * 3600, [](size_t target, int64_t s) {
                 return s % 100 == static_cast<int64_t>(target) * 7;
               }).empty());
  // A hiccup of 3 s of the whole line every 5 minutes for an hour.
  EXPECT_TRUE(f.Run(3 * 3600, 4 * 3600, [](size_t, int64_t s) {
                 return s % 300 < 3;
               }).empty());
  // One in twenty lost by one address is the trouble watched for.
  const auto seen = f.Run(4 * 3600, 5 * 3600, [](size_t target, int64_t s) {
    return target == kMiami && s % 20 == 0;
  });
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(partsOf(t.Moments()[0]), (std::set<std::optional<size_t>>{kMiami}));
}

// A moment's own figures: from where its evidence began to past its last
// bad second, per address that took part (or the control group together),
// with the worst 30 s; what set it off, and what it saw until then.
TEST(WatchMoments, Figures) {
  struct Part {
    std::optional<size_t> target;
    int64_t sent, lost, slow;
    double maxMs;
    int64_t worstStartS, worstSent, worstLost;
  };
  struct Row {
    const char* name;
    std::function<bool(size_t, int64_t)> lost;
    std::function<double(size_t, int64_t)> ms;
    int64_t startS, noticedS, endS;
    BadReason reason;
    std::string site;
    EchoCount trigger;
    int64_t triggerSpanS;
    std::vector<Part> parts;
  };
  const Row rows[] = {
      // Every echo lost from 200 to 207: raised at the eighth second by
      // the line. The control group sent 3 a second; its worst 30 s hold
      // all 24 losses, first in the window 178-207.
      {"the whole line down 8 s",
       [](size_t, int64_t s) { return in(s, 200, 208); },
       {},
       200,
       208,
       208,
       BadReason::kControlLoss,
       "",
       {24, 24, 0, 0},
       8,
       {{std::nullopt, 24, 24, 0, 0, 178, 90, 24}}},
      // Both Orlando addresses lose every other second from 200 to 258:
      // the site raises at its third lost second (204), the addresses at
      // their sixth (210) and join. Each: 59 sent, 30 lost; 15 of 30 in
      // its worst 30 s, first 199-228.
      {"Orlando losing every other second for a minute",
       [](size_t t, int64_t s) {
         return (t == kEdge || t == kRouter) && in(s, 200, 259) && s % 2 == 0;
       },
       {},
       200,
       205,
       259,
       BadReason::kSiteLoss,
       "orlando",
       {10, 6, 0, 0},
       5,
       {{kEdge, 59, 30, 0, 20, 199, 30, 15},
        {kRouter, 59, 30, 0, 20, 199, 30, 15}}},
      // One address at 80 ms instead of 20 for 20 s: raised at the ninth.
      {"20 slow echoes",
       {},
       [](size_t t, int64_t s) {
         return t == kEdge && in(s, 200, 220) ? 80.0 : 20.0;
       },
       200,
       209,
       220,
       BadReason::kSlow,
       "",
       {9, 0, 9, 80},
       9,
       {{kEdge, 20, 0, 20, 80, 171, 30, 0}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MomentDetector t = sixTargets();
    Feed f(t);
    const auto seen = f.Run(0, 400, row.lost, row.ms);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, Change::kBegan);
    EXPECT_EQ(seen[1].kind, Change::kEnded);
    ASSERT_EQ(t.Moments().size(), 1u);
    const BadMoment& m = t.Moments()[0];
    EXPECT_EQ(m.StartS, row.startS);
    EXPECT_EQ(m.NoticedS, row.noticedS);
    EXPECT_EQ(m.EndS, row.endS);
    EXPECT_FALSE(m.CutByEnd);
    EXPECT_EQ(m.Trigger.Reason, row.reason);
    EXPECT_EQ(m.Trigger.Site, row.site);
    EXPECT_EQ(m.Trigger.Echoes.Sent, row.trigger.Sent);
    EXPECT_EQ(m.Trigger.Echoes.Lost, row.trigger.Lost);
    EXPECT_EQ(m.Trigger.Echoes.Slow, row.trigger.Slow);
    EXPECT_EQ(m.Trigger.SpanS, row.triggerSpanS);
    ASSERT_EQ(m.Parts.size(), row.parts.size());
    for (size_t i = 0; i < row.parts.size(); ++i) {
      SCOPED_TRACE(i);
      const MomentPart& got = m.Parts[i];
      const Part& want = row.parts[i];
      EXPECT_EQ(got.Target, want.target);
      EXPECT_EQ(got.Echoes.Sent, want.sent);
      EXPECT_EQ(got.Echoes.Lost, want.lost);
      EXPECT_EQ(got.Echoes.Slow, want.slow);
      EXPECT_DOUBLE_EQ(got.Echoes.MaxMs, want.maxMs);
      EXPECT_EQ(got.WorstStartS, want.worstStartS);
      EXPECT_EQ(got.Worst.Sent, want.worstSent);
      EXPECT_EQ(got.Worst.Lost, want.worstLost);
    }
  }
}

// Nothing watched for a while (a full test, a ping restarting) proves
// nothing: the moment goes on, and ends only on evidence. A watch that
// ends while one lasts ends it there, and says so.
TEST(WatchMoments, APauseDoesNotEndAMomentTheWatchsEndDoes) {
  MomentDetector t = sixTargets();
  Feed f(t);
  f.Run(0, 100);
  ASSERT_EQ(f.Run(100, 110, [](size_t, int64_t) { return true; }).size(), 1u);
  EXPECT_TRUE(t.Advance(500).Kind == Change::kNone);  // 390 s without echoes
  EXPECT_FALSE(t.Moments()[0].EndS);
  const auto seen = f.Run(500, 520);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, Change::kEnded);
  EXPECT_EQ(t.Moments()[0].EndS, 110);

  // A second spell is a second moment, still going on at the end.
  ASSERT_EQ(f.Run(600, 610, [](size_t, int64_t) { return true; }).size(), 1u);
  ASSERT_EQ(t.Moments().size(), 2u);
  t.Close(640);
  const BadMoment& m = t.Moments()[1];
  EXPECT_EQ(m.EndS, 640);
  EXPECT_TRUE(m.CutByEnd);
  ASSERT_EQ(m.Parts.size(), 1u);
  EXPECT_EQ(m.Parts[0].Echoes.Lost, 30);
}

// While a full test runs the watch does not ping. A moment that was bad
// when the test began lasts until the pings see the line clean again after
// it; where they see it clean at once, its end is not known, and it was
// bad at least until it was noticed. Where the pings saw the line clean
// before the pause, or bad after it, its end is known.
TEST(WatchMoments, AFullTestDuringAMoment) {
  const auto down = [](int64_t until) {
    return [until](size_t, int64_t s) { return in(s, 100, until); };
  };
  struct Row {
    const char* name;
    std::function<bool(size_t, int64_t)> lost;
    int64_t pauseFrom, pauseTo, resume;  // the pings resume at |resume|
    std::optional<int64_t> closeAt;      // the watch ends there
    int64_t endS;
    std::optional<int64_t> badUntilS;
    bool cut;
    int64_t lostWatched;  // by the control group, in the seconds watched
  };
  const Row rows[] = {
      // The line down from 100 to 140; noticed at 108, when the test began;
      // the test ran until 141, and the line was back by then.
      {"bad when the test began, clean after it", down(140), 108, 141, 141,
       std::nullopt, 141, 108, false, 24},
      {"still bad after the test: its end is seen", down(160), 108, 141, 141,
       std::nullopt, 160, std::nullopt, false, 24 + 3 * 19},
      {"the watch ended during the test", down(140), 108, 150, 150, 150, 150,
       108, true, 24},
      // Four seconds clean before the pause: the pings saw it end.
      {"seen clean before the pause", down(108), 112, 150, 150, std::nullopt,
       108, std::nullopt, false, 24},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MomentDetector t = sixTargets();
    Feed f(t);
    f.Run(0, 100);
    ASSERT_EQ(f.Run(100, row.pauseFrom, row.lost).size(), 1u);
    t.NotWatched(row.pauseFrom, row.pauseTo);
    if (row.closeAt) {
      t.Close(*row.closeAt);
    } else {
      const auto seen = f.Run(row.resume, 400, row.lost);
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].kind, Change::kEnded);
    }
    ASSERT_EQ(t.Moments().size(), 1u);
    const BadMoment& m = t.Moments()[0];
    EXPECT_EQ(m.StartS, 100);
    EXPECT_EQ(m.NoticedS, 108);
    EXPECT_EQ(m.EndS, row.endS);
    EXPECT_EQ(m.BadUntilS, row.badUntilS);
    EXPECT_EQ(m.CutByEnd, row.cut);
    EXPECT_EQ(t.NotWatchedSpans(), (std::vector<std::pair<int64_t, int64_t>>{
                                       {row.pauseFrom, row.pauseTo}}));
    // The moment's figures are those of the seconds watched.
    ASSERT_EQ(m.Parts.size(), 1u);
    EXPECT_EQ(m.Parts[0].Echoes.Lost, row.lostWatched);
  }
}

// The watch weighs a batch of 5 echoes whole: their order is not known,
// and its lost echoes are placed after its answered ones. One echo in
// three lost by both Orlando addresses for a minute is one moment from its
// first placed loss to its last, whatever the order within the batches,
// and it says about a third.
TEST(WatchMoments, ABatchIsWeighedWhole) {
  MomentDetector t = sixTargets();
  std::vector<Seen> seen;
  int64_t lost = 0;
  for (int64_t at = 0; at < 400; at += 5) {
    for (size_t target = 0; target < t.Targets(); ++target) {
      int64_t losses = 0;
      for (int64_t i = 0; i < 5; ++i) {
        const bool orlando = target == kEdge || target == kRouter;
        if (orlando && in(at + i, 200, 260) && (at + i) % 3 == 0) ++losses;
      }
      if (target == kEdge) lost += losses;
      for (int64_t i = 0; i < 5; ++i) {
        t.AddEcho(target, at + i,
                  i < 5 - losses ? std::optional(20.0) : std::nullopt);
      }
    }
    for (;;) {
      const auto c = t.Advance(at + 5);
      if (c.Kind == Change::kNone) break;
      seen.push_back({at + 4, c.Kind, c.Moment});
    }
  }
  ASSERT_EQ(lost, 20);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, Change::kBegan);
  EXPECT_EQ(seen[1].kind, Change::kEnded);
  const BadMoment& m = t.Moments()[0];
  // Seconds 201, 204 lost in the batch 200-204: placed at 203 and 204.
  // The last batch, 255-259, lost 255 and 258: placed at 258 and 259.
  EXPECT_EQ(m.StartS, 203);
  EXPECT_EQ(m.EndS, 260);
  ASSERT_EQ(m.Parts.size(), 2u);
  EXPECT_EQ(m.Parts[0].Echoes.Sent, 57);
  EXPECT_EQ(m.Parts[0].Echoes.Lost, 20);
}

}  // namespace
}  // namespace diag
