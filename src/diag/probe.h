// Probing through the system's own ping: its arguments and deadlines, its
// output parser, the check that it works here, and the statistics of a
// series. The path tracer (trace.h) runs its commands the same way.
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

// The probes with the runner supplied by the caller (tests record the
// command lines and deadlines through it). |enough|, when given, may end
// the command early (runCommand).
using CommandRunner = std::function<CommandResult(
    const std::string& name, const std::vector<std::string>& args,
    std::chrono::nanoseconds deadline, const OutputCheck& enough)>;

// A command's deadline: |n| x |each| + |base| for n >= 0, held at
// kLongestDeadline where the product would go beyond it (a huge -timeout or
// -max-hops must not wrap the deadline round into the past).
std::chrono::nanoseconds DeadlineOf(int64_t n, std::chrono::milliseconds each,
                                    std::chrono::milliseconds base);

// A wait as the commands take it: in whole seconds, the fraction cut off,
// at least 1.
int64_t WholeSeconds(std::chrono::nanoseconds wait);
// The output of pinging |ip| |count| times with the probes' own options,
// then |options|: a second run at one echo a second when this ping refuses
// the short interval to ordinary users.
CommandResult RunPing(const CommandRunner& run, const std::string& ip,
                      int64_t count, std::chrono::nanoseconds wait,
                      std::chrono::milliseconds every,
                      const std::vector<std::string>& options = {});

// What a ping that measured nothing said of why: the line of its own that
// carries the system's description of an error; without one, all of its
// own lines; without any, its last line; without output, how the command
// ended.
std::string PingComplaint(const CommandResult& r);

Ping PingHostWith(const CommandRunner& run, const std::string& ip,
                  int64_t count, std::chrono::nanoseconds wait,
                  std::chrono::milliseconds every = kEchoInterval);

// One echo to this machine's own loopback (127.0.0.1, so no packet leaves
// the machine), with the probes' own options: none when ping answers it,
// else why it cannot measure. The system's refusal to this user (EPERM or
// EACCES in the line that tells the reason, inetutils' "Lacking privilege",
// busybox's "are you root?") is kNotPermitted.
std::optional<PingProblem> CheckPing(std::chrono::nanoseconds wait);
std::optional<PingProblem> CheckPingWith(const CommandRunner& run,
                                         std::chrono::nanoseconds wait);

// The collection-method label, told where it is shown: the system's ping
// and traceroute, as a run begins.
Wording CollectionMethod();

// What measured the figures of |report|, once it has run: the system's
// ping and traceroute, TCP handshakes on their port(s) where the pings saw
// nothing (or could not run), or both.
Wording MethodOf(const Report& report);

// Minimum, mean, maximum and population standard deviation.
struct Stats {
  double Min = 0, Mean = 0, Max = 0, Dev = 0;
};
Stats stats(const std::vector<double>& values);

// The statistics record of one ping measurement.
Ping BuildPing(const std::string& ip, std::vector<Sample> samples);

}  // namespace diag

#endif  // DIAG_PROBE_H_
