// Probing through the system's own commands: a child-process runner with a
// deadline, the ping probe and the path tracer, plus their output parsers.
#ifndef DIAG_PROBE_UNIX_H_
#define DIAG_PROBE_UNIX_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diag.h"

namespace diag {

struct CommandResult {
  std::string output;          // stdout and stderr, in write order
  std::optional<Error> error;  // none after a clean exit with status 0
};

// Runs |name| (looked up in PATH unless it holds a '/') with |args|, no
// shell, stdin from /dev/null, LC_ALL=C in the environment. At the deadline
// the child is killed and the call returns at once with empty output and
// the err.timeout text; a background task reaps the child.
CommandResult runCommand(const std::string& name,
                         const std::vector<std::string>& args,
                         std::chrono::nanoseconds deadline);

// Every reply line of a ping output, as answered samples, counting only the
// first reply of each icmp_seq within one cycle of the 16-bit numbering
// (duplicates are not a second echo; a number that comes round again after
// the wrap from 65535 to 0 is).
std::vector<Sample> parsePingReplies(std::string_view output);

// Pings |ip| |count| times. Never fails: a measurement with no reply line
// carries Error "no reply".
Ping PingHost(const std::string& ip, int64_t count,
              std::chrono::nanoseconds wait);

// One entry per hop line of a traceroute output: the first valid IPv4
// address on the line, or "" for a hop without one.
std::vector<std::string> parseTraceHops(std::string_view output);

struct TraceResult {
  std::vector<std::string> hops;
  std::optional<Error> error;  // when set, hops is meaningless
};

TraceResult TracePath(const std::string& ip, int64_t maxHops,
                      std::chrono::nanoseconds wait);

// The probes with the runner supplied by the caller (tests record the
// command lines and deadlines through it).
using CommandRunner = std::function<CommandResult(
    const std::string& name, const std::vector<std::string>& args,
    std::chrono::nanoseconds deadline)>;
Ping pingHostWith(const CommandRunner& run, const std::string& ip,
                  int64_t count, std::chrono::nanoseconds wait);
TraceResult tracePathWith(const CommandRunner& run, const std::string& ip,
                          int64_t maxHops, std::chrono::nanoseconds wait);

// The collection-method label in the current language.
std::string CollectionMethod();

}  // namespace diag

#endif  // DIAG_PROBE_UNIX_H_
