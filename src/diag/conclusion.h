// An assessment item, and what the blocks of the assessment share: the
// facts one block needs of the others, the series a verdict rests on, and
// the few phrases every block uses.
#ifndef DIAG_CONCLUSION_H_
#define DIAG_CONCLUSION_H_

#include <optional>
#include <string>
#include <vector>

#include "diag/latency.h"
#include "diag/report.h"

namespace diag {

// What one block of the assessment needs to know of the others, so that
// no item claims what another one contradicts. The blocks run in order
// (conclude.cc) and each may add what a later one needs.
struct RunFacts {
  bool pingBlocked = false;   // this network blocks ping (witness.h)
  bool controlLossy = false;  // the control group lost packets (CRITICAL)
  bool pathAlarm = false;     // some path names a suspect segment
  bool pathTraced = false;    // some path has hops to show
  // Big packets vanished on this machine's connection, or on the way to a
  // site: a healthy item then speaks of the ordinary pings only.
  bool bigLostOnConnection = false;
  bool bigLostToSite = false;
  // This machine had no route to any address: no item speaks of loss.
  bool noRouteAnywhere = false;
  // The control group's item is the lossy one, which names every resolver
  // with what it lost.
  bool controlNamed = false;
  // The round trips the latency verdicts rest on, and where they show this
  // machine's own connection queueing, the item that says so.
  RoundTripPicture roundTrips;
  std::optional<Conclusion> localQueueing;
};

// One block of the assessment: the items it adds to |out|, from the report
// and what the blocks before it found. Only the latency items change the
// report: they word anew the steps of a slower site's paths, and the
// jitter of hops that this machine's own queue explains.
using ConcludeBlock = void (*)(Report& report, RunFacts& facts,
                               std::vector<Conclusion>& out);

// An item's texts; the reason for its confidence is the one of its key
// prefix.
Conclusion MakeConclusion(Level level, Confidence confidence,
                          const std::string& prefix, Wording title,
                          Wording measured, Wording means, Wording action);

// The series the verdicts on |r| rest on (witness.h): on a network that
// blocks ping, an address that answered neither pings nor handshakes has
// none, and counts as not measured.
const Ping& SeriesOf(const Result& r, bool pingBlocked);

// True when every one of |results| that was measured was measured by its
// TCP handshakes (SeriesOf), and at least one was.
bool MeasuredByTcp(const std::vector<Result>& results, bool pingBlocked);

// "203.0.113.10 (23.0%)": an address with the loss it showed.
Wording LossOf(const std::string& ip, double lossPct);

// Addresses or names as a sentence lists them: "203.0.113.10 and
// 203.0.113.11".
Wording ListOf(const std::vector<std::string>& items);

// The sites' names as the items show them: "ORLANDO".
std::vector<std::string> UpperNames(std::vector<std::string> names);

// "8.8.8.8 (1 of 15)": a loss too small to call, with its counts.
Wording CountsOf(const Ping& p);

// "1.1.1.1 port 443 (0.0% lost, 12.3 ms)": what a TCP series answered.
Wording TcpFigures(const Result& r);

// Why one side of an address that answered neither saw nothing.
Wording SilenceOf(const Ping& p);

}  // namespace diag

#endif  // DIAG_CONCLUSION_H_
