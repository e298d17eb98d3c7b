// One diagnostic run: the settings and the three phases with their parallel
// measurements and progress calls.
#ifndef DIAG_RUN_H_
#define DIAG_RUN_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/diag.h"
#include "diag/probe.h"
#include "diag/rdns_posix.h"
#include "diag/status_line.h"

namespace diag {

struct Options {
  std::string Customer;
  int64_t Packets = 0;
  int64_t HopPackets = 0;
  int64_t MaxHops = 0;
  int64_t Parallel = 0;
  std::chrono::nanoseconds Timeout{0};
  bool Quick = false;

  // Defaults for values below 1, echo counts held at kMaxEchoes, then Quick
  // forces 10/5/18.
  Options WithDefaults() const;
};

inline constexpr int64_t kMaxEchoes = 100000;

// step (1..3), total, index, title, line. Called only on Run's own thread.
using ProgressFunc =
    std::function<void(int64_t step, int64_t total, int64_t index,
                       const std::string& title, const std::string& line)>;

// What a run measures with: the system's ping, traceroute and resolver in
// the shipped program. Tests put their own in, to run the phases without
// processes (and to make a measurement fail in ways no command would).
struct Probes {
  std::function<Ping(const std::string& ip, int64_t count,
                     std::chrono::nanoseconds wait)>
      ping = PingHost;
  std::function<TraceResult(const std::string& ip, int64_t maxHops,
                            std::chrono::nanoseconds wait)>
      trace = TracePath;
  std::function<std::string(const std::string& ip)> name = rdns;
};

// Runs the three phases and concludes. Never fails; |progress| and |status|
// may be empty. Once interrupted (ArmInterrupts), it starts nothing more,
// records what was measured (the rest as not measured, never as loss),
// marks the report Interrupted and concludes on what it has.
Report Run(const Options& options, const ProgressFunc& progress,
           const Probes& probes = Probes(), const StatusFunc& status = {});

// The measurements of one phase, at most |slots| at a time. A measurement
// whose task failed keeps the failure as its error and counts as not
// measured. A series whose lost echoes are too few to judge is measured
// again with more echoes and judged on the whole sample.
std::vector<Result> measureTargets(const std::vector<Target>& targets,
                                   int64_t count,
                                   std::chrono::nanoseconds timeout,
                                   int64_t slots,
                                   const Probes& probes = Probes(),
                                   const Pulse& pulse = {});

// |direct|, when given, is the target's own ping of the datacenter phase:
// it stands for the end of a trace that stops before the target.
Path buildPath(const Target& target, int64_t count,
               std::chrono::nanoseconds timeout, int64_t maxHops, int64_t slots,
               const Probes& probes = Probes(), const Pulse& pulse = {},
               const Ping* direct = nullptr);

}  // namespace diag

#endif  // DIAG_RUN_H_
