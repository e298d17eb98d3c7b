// One diagnostic run: the settings and the three phases with their parallel
// measurements, told to an observer as they happen.
#ifndef DIAG_RUN_H_
#define DIAG_RUN_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/bigpacket.h"
#include "diag/probe.h"
#include "diag/rdns_posix.h"
#include "diag/report.h"
#include "diag/trace.h"

namespace diag {

// What a run takes for an option left below 1 (and what -h shows), and
// what -quick asks for.
inline constexpr int64_t kDefaultPackets = 20;
inline constexpr int64_t kDefaultHopPackets = 10;
inline constexpr int64_t kDefaultMaxHops = 24;
inline constexpr int64_t kDefaultParallel = 8;
inline constexpr std::chrono::milliseconds kDefaultTimeout{1500};

struct Options {
  std::string Customer;
  int64_t Packets = 0;
  int64_t HopPackets = 0;
  int64_t MaxHops = 0;
  int64_t Parallel = 0;
  std::chrono::nanoseconds Timeout{0};
  bool Quick = false;
  // The language the report's texts are in, recorded as given.
  std::string Language = "en";
  // Why ping cannot run here, when it cannot: every address is then
  // measured by TCP handshakes alone, and no path is traced.
  std::optional<diag::PingProblem> PingProblem;

  // Defaults for values below 1, echo counts held at kMaxEchoes, then Quick
  // forces 10/5/18.
  Options WithDefaults() const;
};

inline constexpr int64_t kMaxEchoes = 100000;

// The phases of a run, one after another, numbered as the console shows
// them ("[2/3]").
enum class Phase { kControl = 1, kDatacenters = 2, kPaths = 3 };
inline constexpr int64_t kPhaseCount = 3;
inline int64_t PhaseNumber(Phase phase) { return static_cast<int64_t>(phase); }

// What a run tells whoever watches it, as records and counts, never as
// text: the console turns the calls into its lines and its status line.
// Every call but MeasurementEnded comes on Run's own thread.
class RunObserver {
 public:
  virtual ~RunObserver() = default;

  // A phase begins with |size| addresses or paths. A phase the interrupt
  // reached before its start does not begin.
  virtual void PhaseBegan(Phase /*phase*/, int64_t /*size*/) {}
  // Address |index| of the control group's or the datacenters' phase and
  // what was measured of it, in table order once all the phase's
  // measurements have ended.
  virtual void Measured(Phase /*phase*/, int64_t /*index*/,
                        const Result& /*result*/) {}
  // Path |index| begins with the trace towards |target|.
  virtual void TraceStarted(int64_t /*index*/, const Target& /*target*/) {}
  // The trace gave |hops| addresses to measure; their pings begin.
  virtual void HopsFound(int64_t /*hops*/) {}
  // Path |index| is done, whatever became of it.
  virtual void TraceEnded(int64_t /*index*/, const Path& /*path*/) {}
  // One of the measurements the phase or path planned ended. Measurements
  // taken again to confirm a doubtful series are not among them. Called
  // from the task that measured, so calls can come at the same time.
  virtual void MeasurementEnded() {}
  // Time passes: every kTickEvery while measurements run.
  virtual void Tick() {}
};

// What a run measures with: the system's ping, traceroute and resolver in
// the shipped program. Tests put their own in, to run the phases without
// processes (and to make a measurement fail in ways no command would).
struct Probes {
  std::function<Ping(const std::string& ip, int64_t count,
                     std::chrono::nanoseconds wait)>
      Pinger = PingHost;
  // |tcpPort| 0 traces with traceroute's usual probes, else with TCP SYN
  // probes to that port; the trace goes on through silence up to |bound|
  // (TraceBoundOf, 0 for none).
  std::function<TraceResult(const std::string& ip, int64_t maxHops,
                            std::chrono::nanoseconds wait, int64_t tcpPort,
                            int64_t bound)>
      Tracer = TracePath;
  std::function<std::string(const std::string& ip)> Resolver = rdns;
  // The TCP handshakes that measure an address whose pings saw nothing.
  // None in a default Probes, so that a test's fake ping that loses every
  // echo never opens a real connection: SystemProbes has the system's.
  std::function<Ping(const std::string& ip, int64_t port, int64_t count,
                     std::chrono::nanoseconds wait)>
      Handshaker;
  // Whether a path whose target answers only TCP may be traced again with
  // TCP SYN probes: traceroute sends them only for root.
  bool TcpTraces = false;
  // Echoes of |size| bytes that may not be fragmented, sent beside an
  // address's ordinary ones (bigpacket.h). None in a default Probes, so a
  // test's fake ping is never joined by the system's: SystemProbes has it.
  std::function<BigEchoes(const std::string& ip, int64_t size, int64_t count,
                          std::chrono::nanoseconds wait)>
      BigPinger;
};

// The system's ping, traceroute, resolver and TCP handshakes; TCP traces
// when the program runs as root.
Probes SystemProbes();

// Runs the three phases and concludes. Never fails; |observer| may be
// null. Once interrupted (ArmInterrupts), it starts nothing more,
// records what was measured (the rest as not measured, never as loss),
// marks the report Interrupted and concludes on what it has.
Report Run(const Options& options, RunObserver* observer = nullptr,
           const Probes& probes = Probes());

// The measurements of one phase, at most |slots| at a time. A measurement
// whose task failed keeps the failure as its error and counts as not
// measured. An address whose pings saw nothing is measured at once, in the
// same task, by as many TCP handshakes on its port; with |noPing| (ping
// cannot run here: why) only by them. A series whose lost echoes are too
// few to judge is measured again with more echoes and judged on the whole
// sample. With a BigPinger, each address's big packets are measured in
// the same task, beside its ordinary pings (SearchBigPackets, starting
// from |bigHint| where the search needs one).
std::vector<Result> measureTargets(
    const std::vector<Target>& targets, int64_t count,
    std::chrono::nanoseconds timeout, int64_t slots,
    const Probes& probes = Probes(), RunObserver* observer = nullptr,
    const std::optional<PingProblem>& noPing = std::nullopt,
    int64_t bigHint = 0);

// |measured|, when given, is the target's own measurement of the
// datacenter phase: its replies' TTL tells how far the trace goes on
// through silent hops; the series that speaks for it stands for the end of
// a trace that stops before the target, and where that is its TCP
// handshakes, a trace that stops short is made again with TCP probes (when
// the probes may). On a network that blocks ping (|pingBlocked|) the hops
// are listed and named, but not pinged: the path is kPingBlocked. Where
// the target's big packets vanished (a black hole), each hop is pinged
// with the smallest size lost after its ordinary pings, and BigStop says
// where they stop.
Path buildPath(const Target& target, int64_t count,
               std::chrono::nanoseconds timeout, int64_t maxHops, int64_t slots,
               const Probes& probes = Probes(), RunObserver* observer = nullptr,
               const Result* measured = nullptr, bool pingBlocked = false);

}  // namespace diag

#endif  // DIAG_RUN_H_
