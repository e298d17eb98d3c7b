// Probing through the system's own commands: the ping probe and the path
// tracer, their arguments and deadlines, and their output parsers.
#ifndef DIAG_PROBE_H_
#define DIAG_PROBE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/format.h"
#include "diag/report.h"
#include "diag/subprocess_posix.h"

namespace diag {

// Every reply line of a ping output, as answered samples, counting only the
// first reply of each sequence number (icmp_seq, or busybox's seq) within
// one cycle of the 16-bit numbering (duplicates are not a second echo; a
// number that comes round again after the wrap from 65535 to 0 is).
std::vector<Sample> ParsePingReplies(std::string_view output);

// How many echoes a ping output's statistics line says were sent
// ("10 packets transmitted, 9 received" of iputils, "10 packets
// transmitted, 9 packets received" of inetutils and busybox); none without
// that line.
std::optional<int64_t> parsePingSent(std::string_view output);

// The pace of a ping's echoes: every probe asks for one each 0.25 s.
inline constexpr std::chrono::milliseconds kEchoInterval{250};

// Pings |ip| |count| times. Never fails. Only echoes that ping sent count:
// Sent is what its statistics line reports (the count when it ran its
// course), so a ping stopped from outside is judged on what it sent. A
// ping that reports the network's refusal (unreachable, no route) lost
// every echo and keeps its words in Error. A command that timed out, was
// cut by the interrupt, could not start or failed on its own measured
// nothing: Sent 0, with the Outcome saying why.
Ping PingHost(const std::string& ip, int64_t count,
              std::chrono::nanoseconds wait);
// The same at another pace: |every| between echoes (the watch's one a
// second).
Ping PingHostEvery(const std::string& ip, int64_t count,
                   std::chrono::nanoseconds wait,
                   std::chrono::milliseconds every);

// One entry per hop line of a traceroute output: the first valid IPv4
// address on the line, or "" for a hop without one.
std::vector<std::string> ParseTraceHops(std::string_view output);

struct TraceResult {
  std::vector<std::string> Hops;  // only with kMeasured
  diag::Outcome Outcome = diag::Outcome::kMeasured;
  // What the runner said of a command that failed ("exit status 1").
  std::string Detail;
};

// A trace gives up after this many silent hops in a row past its last
// answer: past them, a router that still answered would be one that
// ignores every probe before it, and waiting for the maximum hop count
// costs seconds per path where a firewall swallows the probes.
inline constexpr int64_t kSilentHopsToStop = 5;

// True when the hop lines of |output| end in kSilentHopsToStop lines
// without an address: the trace has nothing more to give.
bool TraceWentSilent(std::string_view output);

// Traces the path to |ip| with traceroute's usual probes, or, with a
// |tcpPort|, with TCP SYN probes to that port (traceroute -T: only root
// may send them). The trace stops once it went silent.
TraceResult TracePath(const std::string& ip, int64_t maxHops,
                      std::chrono::nanoseconds wait, int64_t tcpPort = 0);

// The probes with the runner supplied by the caller (tests record the
// command lines and deadlines through it). |enough|, when given, may end
// the command early (runCommand).
using CommandRunner = std::function<CommandResult(
    const std::string& name, const std::vector<std::string>& args,
    std::chrono::nanoseconds deadline, const OutputCheck& enough)>;
Ping PingHostWith(const CommandRunner& run, const std::string& ip,
                  int64_t count, std::chrono::nanoseconds wait,
                  std::chrono::milliseconds every = kEchoInterval);
TraceResult TracePathWith(const CommandRunner& run, const std::string& ip,
                          int64_t maxHops, std::chrono::nanoseconds wait,
                          int64_t tcpPort = 0);

// One echo to this machine's own loopback (127.0.0.1, so no packet leaves
// the machine), with the probes' own options: none when ping answers it,
// else why it cannot measure. The system's refusal to this user (EPERM or
// EACCES in the line that tells the reason, inetutils' "Lacking privilege",
// busybox's "are you root?") is kNotPermitted.
std::optional<PingProblem> CheckPing(std::chrono::nanoseconds wait);
std::optional<PingProblem> CheckPingWith(const CommandRunner& run,
                                         std::chrono::nanoseconds wait);

// The collection-method label in the current language.
std::string CollectionMethod();

// Minimum, mean, maximum and population standard deviation.
struct Stats {
  double Min = 0, Mean = 0, Max = 0, Dev = 0;
};
Stats stats(const std::vector<double>& values);

// The statistics record of one ping measurement.
Ping BuildPing(const std::string& ip, std::vector<Sample> samples);

}  // namespace diag

#endif  // DIAG_PROBE_H_
