// The path tracer: traceroute's arguments and deadline, reading its hop
// lines as they come, and giving up where the trace goes silent.
#ifndef DIAG_TRACE_H_
#define DIAG_TRACE_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diag/probe.h"
#include "diag/report.h"
#include "diag/trace_bound.h"

namespace diag {

// One entry per hop line of a traceroute output: the first valid IPv4
// address on the line, or "" for a hop without one.
std::vector<std::string> ParseTraceHops(std::string_view output);

struct TraceResult {
  std::vector<std::string> Hops;  // only with kMeasured
  diag::Outcome Outcome = diag::Outcome::kMeasured;
  // What the runner said of a command that failed ("exit status 1").
  std::string Detail;
};

// True when the whole hop lines of |output| have nothing more to give
// (TraceGivesUp with |bound|, 0 for none known).
bool TraceWentSilent(std::string_view output, int64_t bound = 0);

// Traces the path to |ip| with traceroute's usual probes, or, with a
// |tcpPort|, with TCP SYN probes to that port (traceroute -T: only root
// may send them). The trace goes on through silent hops up to |bound|
// (TraceBoundOf; 0 when the target's distance is not known) and stops once
// it went silent past it.
TraceResult TracePath(const std::string& ip, int64_t maxHops,
                      std::chrono::nanoseconds wait, int64_t tcpPort = 0,
                      int64_t bound = 0);

// The tracer with the runner supplied by the caller.
TraceResult TracePathWith(const CommandRunner& run, const std::string& ip,
                          int64_t maxHops, std::chrono::nanoseconds wait,
                          int64_t tcpPort = 0, int64_t bound = 0);

}  // namespace diag

#endif  // DIAG_TRACE_H_
