// Whether round trips are evidence of a slow or a queueing path, or what
// ordinary noise gives.
//
// A round trip is noisy: most echoes of a path come back within a few ms
// of each other, and now and then one is late by tens of ms (a busy
// router, a radio retry). So every judgement here rests on medians and on
// the spread of the middle half of the echoes, which one slow echo cannot
// move, never on a mean or a single echo:
//
//   - a rise at a hop is a rise of the path only when the hops after it
//     (and the target, where the trace stopped short) keep it; a router
//     whose rise the later hops do not carry is slow to answer pings, and
//     traffic through it is not slowed. Noise only ever adds to a round
//     trip, so what a path keeps is read from the fastest echo of each
//     series, which slow echoes and bursts of them leave alone;
//   - one site is slower than the other, measured at the same moment, only
//     when its echoes stay above the other's by more than the provider's
//     expected difference across the whole sample (a rank test that a
//     quiet line passes by chance about once in 1000 comparisons);
//   - a path queues when the round trips of its end spread over 20 ms or
//     more in their middle half, and, to blame one path, more than the
//     other site's steadily (the same rank test on the echoes' distances
//     from their medians).
#ifndef DIAG_LATENCY_H_
#define DIAG_LATENCY_H_

#include <cstdint>
#include <string>
#include <vector>

#include "diag/report.h"

namespace diag {

// The round trips of the answered echoes, in milliseconds, in order.
std::vector<double> RoundTrips(const std::vector<Sample>& samples);

// The median: the middle value, or the mean of the middle two; 0 for none.
double Median(std::vector<double> values);

// The fastest round trip; 0 for none. Noise only ever adds to a round
// trip, so the fastest echo of a series is the nearest to the path's own.
double Fastest(const std::vector<double>& values);

// How far the middle half of |values| spreads: the third quartile less the
// first (interpolated between the sorted values); 0 for fewer than two.
double MiddleHalf(std::vector<double> values);

// --- A rise along a path ----------------------------------------------------

// A rise of this much over the reference hop is a step worth judging: the
// averages that the step's value reports must rise by it, and so must the
// fastest echoes, so that slow echoes alone make no step.
inline constexpr double kLatencyStepMs = 30.0;

// The smallest drop after a rise that says the rise was the router's own:
// the fastest echoes of two routers of one quiet path differ by a few ms
// (each router's own reply time, a few ms of Wi-Fi), and a router that
// answers late by less than this is of no consequence beside a 30 ms step.
inline constexpr double kRiseToleranceFloorMs = 10.0;

struct Rise {
  bool Persists = true;
  // The lowest median among the later series, as the notes tell it; 0
  // when there is none.
  double LowestAfterMs = 0;
};

// Whether the rise of a hop whose round trips are |hop| persists: the
// fastest echo of every later series that answered (in |after|: the hops
// after it, and the target standing for the path's end) is no more than
// kRiseToleranceFloorMs faster than the hop's own fastest. A router slow to
// answer pings is slow in every reply; a congested moment slows only some
// echoes. A rise with nothing after it persists: nothing contradicts it.
Rise JudgeRise(const std::vector<double>& hop,
               const std::vector<std::vector<double>>& after);

// --- Two sites compared -----------------------------------------------------

// Fewer answered echoes than this on either side cannot show a steady
// difference at the significance below, whatever their figures.
inline constexpr int64_t kMinEchoesToCompare = 8;

// How unlikely the difference must be on a quiet line: the rank test's
// one-sided chance. The echoes of one address are not fully independent
// (a moment of congestion slows several in a row), so the nominal chance
// is kept well below the 1 in 100 runs a false alarm may cost.
inline constexpr double kSlowerChance = 0.001;

enum class SiteVerdict {
  kSame,    // no steady difference beyond the expected one
  kTooFew,  // the medians differ by more than expected, on too few echoes
  kSlower,  // the first series is steadily slower than the second
};

struct SiteComparison {
  SiteVerdict Verdict = SiteVerdict::kSame;
  double SlowerMs = 0;  // the medians of the two series
  double FasterMs = 0;
  // The one-sided chance the rank test gives (1 when it was not run).
  double Chance = 1;
};

// Whether the round trips |slower| are steadily above |faster| by more than
// |expectedMs|: the difference of the medians exceeds it, and a rank test
// (Mann-Whitney, |expectedMs| taken off every echo of |slower|) finds the
// difference less likely than kSlowerChance on a line where it is only the
// expected one. The caller names the series with the higher median first.
SiteComparison CompareRoundTrips(const std::vector<double>& slower,
                                 const std::vector<double>& faster,
                                 double expectedMs);

// The one-sided chance of the rank test that |a| less |shiftMs| lies above
// |b| as often as it does, were both drawn from one distribution (normal
// approximation with the correction for ties).
double ChanceOfAbove(const std::vector<double>& a, const std::vector<double>& b,
                     double shiftMs);

// --- Queueing ---------------------------------------------------------------

// Packets that wait in a queue spread the round trips of a path: the
// middle half of the echoes of a quiet wired line spans 1 or 2 ms, of a
// quiet Wi-Fi a few ms. From 20 ms (what a normal spread with the 15 ms of
// a hop's JITTER finding gives) the path queues; below 10 ms it is calm;
// in between it is neither, and nothing is said.
inline constexpr double kQueueingMs = 20.0;
inline constexpr double kCalmMs = 10.0;
// A group's spread rests on at least this many answered echoes.
inline constexpr int64_t kMinEchoesToSpread = 8;

enum class QueueVerdict { kUnknown, kCalm, kBetween, kQueueing };

struct Queueing {
  QueueVerdict Verdict = QueueVerdict::kUnknown;
  double SpreadMs = 0;
  int64_t Echoes = 0;
  // How far each echo lies from its own address's median.
  std::vector<double> Distances;
};

// How the round trips of a group of addresses (each one's series in
// |series|) spread about each address's own median, taken together: so
// that two addresses that differ steadily do not pass for a spread.
Queueing JudgeQueueing(const std::vector<std::vector<double>>& series);

// The round trips a run's verdicts on latency rest on: of each address the
// series that speaks for it (witness.h), pings or TCP handshakes alike, for
// a handshake's time is a round trip too. A series without its echoes (a
// report written without them) gives none.
struct RoundTripPicture {
  Queueing Control;
  Queueing Everything;  // the control group's and every site's together
  struct Site {
    std::string Name;
    std::vector<double> RoundTrips;  // every address's, together
    Queueing Queue;
  };
  std::vector<Site> Sites;  // in ascending byte order of their names
};

// True when the echoes of |a| stray from their medians steadily more than
// those of |b| (their Distances): the rank test of CompareRoundTrips, so
// that a burst of slow echoes on a few series of one site is not taken for
// its path queueing while the other's stays calm.
bool StraysMore(const Queueing& a, const Queueing& b);

}  // namespace diag

#endif  // DIAG_LATENCY_H_
