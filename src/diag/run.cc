#include "diag/run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <unordered_set>
#include <utility>

#include "diag/bigpacket_verdict.h"
#include "diag/classify.h"
#include "diag/conclude.h"
#include "diag/decimal.h"
#include "diag/evidence.h"
#include "diag/handshake.h"
#include "diag/host_posix.h"
#include "diag/interrupt_posix.h"
#include "diag/probe.h"
#include "diag/product.h"
#include "diag/targets.h"
#include "diag/task_pool.h"
#include "diag/witness.h"

namespace diag {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the phase's measurements call while they run: the observer's Tick,
// or nothing without one.
std::function<void()> ticker(RunObserver* observer) {
  if (observer == nullptr) return {};
  return [observer] { observer->Tick(); };
}

void measurementEnded(RunObserver* observer) {
  if (observer != nullptr) observer->MeasurementEnded();
}

// |first| judged together with |more| of the same address: the samples of
// both, in order. A second series that measured nothing leaves the first.
Ping withMore(const Ping& first, const Ping& more) {
  if (!more.Measured()) return first;
  std::vector<Sample> all = first.Samples;
  all.insert(all.end(), more.Samples.begin(), more.Samples.end());
  Ping merged = BuildPing(first.IP, std::move(all));
  merged.Error = first.Error;
  return merged;
}

// Whether |p| lost so few echoes that one more or less could change what
// is said of it (evidence.h).
bool doubtful(const Ping& p) {
  return NeedsConfirmation(p.Sent - p.Received, p.Sent);
}

// A series to measure again, with what measures it: the pings, or the
// TCP handshakes, of its address.
struct Doubtful {
  Ping* series;
  std::function<Ping(int64_t count)> more;
};

// Measures each series again, at once and side by side, with more echoes
// at the same pace, and keeps the whole sample of each.
void measureMore(const std::vector<Doubtful>& series, int64_t slots,
                 RunObserver* observer) {
  if (series.empty() || Interrupted()) return;
  RunTasks(
      series.size(), slots,
      [&](size_t k) {
        Ping& p = *series[k].series;
        p = withMore(p, series[k].more(ConfirmationEchoes(p.Sent)));
      },
      [](size_t, const std::string&) {},  // the first series stands
      ticker(observer));
}

// The doubtful ones among |series| measured again. Healthy series cost
// nothing: only those with lost echoes qualify.
void confirmDoubtful(std::vector<Doubtful> series, int64_t slots,
                     RunObserver* observer) {
  std::erase_if(series, [](const Doubtful& d) { return !doubtful(*d.series); });
  measureMore(series, slots, observer);
}

// Measuring |ip| again the way |p| was: its pings.
Doubtful pingsOf(Ping& p, std::chrono::nanoseconds timeout,
                 const Probes& probes) {
  return {&p, [&probes, ip = p.IP, timeout](int64_t count) {
            return probes.Pinger(ip, count, timeout);
          }};
}

// The record of a ping that was not run because ping cannot run here.
Ping pingNotRun(const std::string& ip, const PingProblem& problem) {
  Ping p;
  p.IP = ip;
  p.Error = problem.Detail;
  switch (problem.Fault) {
    case PingFault::kMissing:
      p.Outcome = Outcome::kToolMissing;
      break;
    case PingFault::kNotStarted:
      p.Outcome = Outcome::kNotStarted;
      break;
    case PingFault::kNotPermitted:
    case PingFault::kTimedOut:
    case PingFault::kFailed:
      p.Outcome = Outcome::kToolFailed;
      break;
  }
  return p;
}

// The ordinary pings of |res| and, beside them in the same slot, its
// full-size echoes; then, where only the big ones were lost, the search for
// the size that passes.
void pingWithBigPackets(Result& res, int64_t count,
                        std::chrono::nanoseconds timeout, const Probes& probes,
                        int64_t hint) {
  // What an interrupt that came before either began leaves.
  res.Ping = Ping{};
  res.Ping.IP = res.IP;
  res.Ping.Outcome = Outcome::kCut;
  BigEchoes full{BigOutcome::kCut, "", {}};
  RunTasks(
      2, 2,
      [&](size_t k) {
        if (k == 0) {
          res.Ping = probes.Pinger(res.IP, count, timeout);
        } else {
          full = probes.BigPinger(res.IP, kFullSize, kBigEchoes, timeout);
        }
      },
      [&](size_t k, const std::string& what) {
        if (k == 0) {
          res.Ping = Ping{};
          res.Ping.IP = res.IP;
          res.Ping.Outcome = Outcome::kFailed;
          res.Ping.Error = what;
        } else {
          full = BigEchoes{BigOutcome::kToolFailed, what, {}};
        }
      });
  res.Big =
      SearchBigPackets(res.Ping, full, hint, [&](int64_t size, int64_t n) {
        if (Interrupted()) return BigEchoes{BigOutcome::kCut, "", {}};
        return probes.BigPinger(res.IP, size, n, timeout);
      });
}

// Whether the big packets of |size| pass to a hop whose ordinary series is
// |p|: none when that series lost so many that lost big echoes would say
// nothing, or the big ping measured nothing.
std::optional<bool> bigPassesTo(const std::string& ip, const Ping& p,
                                int64_t size, std::chrono::nanoseconds timeout,
                                const Probes& probes) {
  if (p.Received == 0 || Interrupted()) return std::nullopt;
  const int64_t needed = EchoesBeyondChance(
      static_cast<double>(p.Sent - p.Received) / static_cast<double>(p.Sent));
  if (needed > kMaxStepEchoes) return std::nullopt;
  const BigEchoes e = probes.BigPinger(ip, size, needed, timeout);
  if (e.Outcome != BigOutcome::kMeasured) return std::nullopt;
  if (e.Step.Received > 0) return true;
  if (e.Step.Said || e.Step.Sent >= needed) return false;
  return std::nullopt;
}

void setHopData(Hop& hop, const Ping& p) {
  hop.HasData = p.Measured();
  hop.LossPct = p.LossPct;
  hop.AvgMs = p.AvgMs;
  hop.JitterMs = p.JitterMs;
  hop.RespondsICMP = p.Received > 0;
  hop.Sent = p.Sent;
  hop.Received = p.Received;
  hop.Samples = p.Samples;
}

}  // namespace

Options Options::WithDefaults() const {
  Options o = *this;
  if (o.Packets < 1) o.Packets = kDefaultPackets;
  if (o.HopPackets < 1) o.HopPackets = kDefaultHopPackets;
  // A probe keeps one sample per requested echo, so an absurd count would
  // exhaust memory and end the run without a report. 100000 echoes at the
  // 0.25 s interval already take seven hours.
  o.Packets = std::min(o.Packets, kMaxEchoes);
  o.HopPackets = std::min(o.HopPackets, kMaxEchoes);
  if (o.MaxHops < 1) o.MaxHops = kDefaultMaxHops;
  if (o.Parallel < 1) o.Parallel = kDefaultParallel;
  if (o.Timeout <= 0ns) o.Timeout = kDefaultTimeout;
  if (o.Quick) {
    o.Packets = 10;
    o.HopPackets = 5;
    o.MaxHops = 18;
  }
  return o;
}

std::vector<Result> measureTargets(const std::vector<Target>& targets,
                                   int64_t count,
                                   std::chrono::nanoseconds timeout,
                                   int64_t slots, const Probes& probes,
                                   RunObserver* observer,
                                   const std::optional<PingProblem>& noPing,
                                   int64_t bigHint) {
  // Until its task says otherwise, every address is unmeasured.
  std::vector<Result> results(targets.size());
  std::vector<char> ran(targets.size(), 0);
  for (size_t i = 0; i < targets.size(); ++i) {
    results[i] = Result{targets[i], Ping{}, std::nullopt, std::nullopt};
    results[i].Ping.IP = targets[i].IP;
  }
  RunTasks(
      targets.size(), slots,
      [&](size_t i) {
        ran[i] = 1;
        Result& res = results[i];
        if (noPing) {
          res.Ping = pingNotRun(res.IP, *noPing);
          // The handshakes that measure it instead carry no big packets.
          if (probes.BigPinger) {
            res.Big = BigPackets{};
            res.Big->Outcome = BigOutcome::kNoPing;
          }
        } else if (probes.BigPinger && count > 0) {
          pingWithBigPackets(res, count, timeout, probes, bigHint);
        } else {
          res.Ping = probes.Pinger(res.IP, count, timeout);
        }
        if (probes.Handshaker && count > 0) {
          if (std::optional<Ping> tcp =
                  HandshakesWherePingSawNothing(res.Ping, [&] {
                    return probes.Handshaker(res.IP, res.TcpPort, count,
                                             timeout);
                  })) {
            res.Tcp = Handshakes{res.TcpPort, std::move(*tcp)};
          }
        }
        measurementEnded(observer);
      },
      [&](size_t i, const std::string& what) {
        results[i].Ping = Ping{};
        results[i].Ping.IP = targets[i].IP;
        results[i].Ping.Outcome = Outcome::kFailed;
        results[i].Ping.Error = what;
        results[i].Tcp.reset();
        results[i].Big.reset();
      },
      ticker(observer));
  std::vector<Doubtful> measured;
  for (size_t i = 0; i < targets.size(); ++i) {
    if (!ran[i]) continue;
    Result& res = results[i];
    if (res.Tcp && res.Tcp->Series.Received > 0) {
      measured.push_back(
          {&res.Tcp->Series,
           [&probes, ip = res.IP, port = res.TcpPort, timeout](int64_t n) {
             return probes.Handshaker(ip, port, n, timeout);
           }});
    } else if (!noPing) {
      measured.push_back(pingsOf(res.Ping, timeout, probes));
    }
  }
  confirmDoubtful(std::move(measured), slots, observer);
  for (size_t i = 0; i < targets.size(); ++i) {
    if (!ran[i] && Interrupted()) results[i].Ping.Outcome = Outcome::kCut;
  }
  return results;
}

namespace {

// What building one path works with: its target, the run's settings and
// probes, and what the datacenter phase measured of the target.
struct PathWork {
  const Target& target;
  int64_t count;
  std::chrono::nanoseconds timeout;
  int64_t maxHops;
  int64_t slots;
  const Probes& probes;
  RunObserver* observer;
  const Result* measured;
  bool pingBlocked;
  // What stands for the end of the path, and whether that is the target's
  // TCP handshakes: its pings then saw nothing, not even at the end of a
  // trace that reaches it.
  const Ping* direct = nullptr;
  bool directByTcp = false;
  // Where the target's big packets vanished, each hop is pinged with them
  // too (the smallest size lost), after its ordinary pings so that they do
  // not share its replies; 0 otherwise.
  int64_t bigSize = 0;
};

// The trace towards the target. Where the target answers only TCP,
// traceroute's usual probes are likely dropped with the pings: TCP SYN
// probes to the port that answers show the path, if the probes may be
// sent; |tcpPort| is then that port.
TraceResult traceOf(const PathWork& w, int64_t* tcpPort) {
  // The target's distance, from its pings' replies, keeps the trace going
  // through a stretch of silent routers that lies before it.
  const int64_t bound =
      w.measured ? TraceBoundOf(w.measured->Ping, w.maxHops) : 0;
  // The trace runs as a task of its own, so that the run's thread stays
  // free to tick while traceroute takes its time.
  const auto traceWith = [&](int64_t port) {
    TraceResult trace;
    RunTasks(
        1, 1,
        [&](size_t) {
          trace =
              w.probes.Tracer(w.target.IP, w.maxHops, w.timeout, port, bound);
        },
        [&](size_t, const std::string& what) {
          trace = TraceResult{{}, Outcome::kFailed, what};
        },
        ticker(w.observer));
    return trace;
  };
  TraceResult trace = traceWith(0);
  if (Interrupted()) return trace;
  const bool reached = trace.Outcome == Outcome::kMeasured &&
                       std::find(trace.Hops.begin(), trace.Hops.end(),
                                 w.target.IP) != trace.Hops.end();
  if (w.directByTcp && w.probes.TcpTraces &&
      trace.Outcome == Outcome::kMeasured && !reached) {
    TraceResult again = traceWith(w.measured->Tcp->Port);
    if (!Interrupted() && again.Outcome == Outcome::kMeasured) {
      *tcpPort = w.measured->Tcp->Port;
      return again;
    }
  }
  return trace;
}

// The hops of a trace, and the positions of those to measure: each router
// once, at the first hop that names it.
std::vector<Hop> hopsOf(TraceResult& trace, std::vector<size_t>* toMeasure) {
  std::vector<Hop> hops(trace.Hops.size());
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < hops.size(); ++i) {
    hops[i].Index = static_cast<int64_t>(i) + 1;
    hops[i].IP = std::move(trace.Hops[i]);
    if (!hops[i].IP.empty() && seen.insert(hops[i].IP).second) {
      toMeasure->push_back(i);
    }
  }
  return hops;
}

// Pings and names each hop to measure. The reverse lookup stays inside the
// task: it is part of measuring the hop, and the pool bounds the resolver
// load as well as the pings. A hop whose task failed keeps no data. Where
// the network blocks ping, the hops are only named: their pings could not
// come back.
struct HopPings {
  std::vector<Ping> pings;
  // Per hop measured with big packets: whether they passed to it.
  std::vector<std::optional<bool>> bigPassed;
};

HopPings measureHops(const PathWork& w, std::vector<Hop>& hops,
                     const std::vector<size_t>& toMeasure) {
  HopPings out{std::vector<Ping>(toMeasure.size()),
               std::vector<std::optional<bool>>(toMeasure.size())};
  RunTasks(
      toMeasure.size(), w.slots,
      [&](size_t k) {
        Hop& hop = hops[toMeasure[k]];
        if (!w.pingBlocked) {
          out.pings[k] = w.probes.Pinger(hop.IP, w.count, w.timeout);
          setHopData(hop, out.pings[k]);
          if (w.bigSize > 0) {
            out.bigPassed[k] = bigPassesTo(hop.IP, out.pings[k], w.bigSize,
                                           w.timeout, w.probes);
          }
        }
        hop.RDNS = w.probes.Resolver(hop.IP);
        measurementEnded(w.observer);
      },
      [&](size_t k, const std::string&) {
        Hop& hop = hops[toMeasure[k]];
        Hop bare;
        bare.Index = hop.Index;
        bare.IP = std::move(hop.IP);
        hop = std::move(bare);
        out.pings[k] = Ping{};
        out.bigPassed[k].reset();
      },
      ticker(w.observer));
  return out;
}

// The first hop that lost the big packets, after the last that answered
// them; none where no hop was measured with them or every one answered.
std::optional<BigPacketStop> bigStopOf(
    const std::vector<Hop>& hops, const std::vector<size_t>& toMeasure,
    const std::vector<std::optional<bool>>& bigPassed, int64_t bigSize) {
  const Hop* lastPassed = nullptr;
  for (size_t k = 0; k < toMeasure.size(); ++k) {
    if (!bigPassed[k]) continue;
    const Hop& hop = hops[toMeasure[k]];
    if (*bigPassed[k]) {
      lastPassed = &hop;
      continue;
    }
    return BigPacketStop{hop.Index, hop.IP, lastPassed ? lastPassed->Index : 0,
                         lastPassed ? lastPassed->IP : "", bigSize};
  }
  return std::nullopt;
}

// Measures again the hops whose series one echo could turn: those that
// lost so few that it could be chance, and a rate limit told from real
// loss by one echo, unless its hop already was.
void confirmHops(const PathWork& w, std::vector<Hop>& hops,
                 const std::vector<size_t>& toMeasure,
                 std::vector<Ping>& pings) {
  std::vector<Doubtful> doubtfulHops;
  for (Ping& p : pings) doubtfulHops.push_back(pingsOf(p, w.timeout, w.probes));
  confirmDoubtful(std::move(doubtfulHops), w.slots, w.observer);
  for (size_t k = 0; k < toMeasure.size(); ++k) {
    if (pings[k].Measured()) setHopData(hops[toMeasure[k]], pings[k]);
  }
  std::vector<Doubtful> fragile;
  for (const size_t i : FragileHops(hops, w.direct)) {
    for (size_t k = 0; k < toMeasure.size(); ++k) {
      if (toMeasure[k] == i && pings[k].Sent == w.count)
        fragile.push_back(pingsOf(pings[k], w.timeout, w.probes));
    }
  }
  if (fragile.empty()) return;
  measureMore(fragile, w.slots, w.observer);
  for (size_t k = 0; k < toMeasure.size(); ++k) {
    if (pings[k].Measured()) setHopData(hops[toMeasure[k]], pings[k]);
  }
}

// The target that answers only TCP does not answer its pings at the end
// of the trace either: its handshakes, standing for the end of the path,
// say what it carries, and its hop keeps no ping figures.
void leaveTargetToTcp(const PathWork& w, std::vector<Hop>& hops) {
  if (!w.directByTcp) return;
  for (Hop& hop : hops) {
    if (hop.IP == w.target.IP && hop.Received == 0) {
      Hop bare;
      bare.Index = hop.Index;
      bare.IP = std::move(hop.IP);
      bare.RDNS = std::move(hop.RDNS);
      hop = std::move(bare);
    }
  }
}

}  // namespace

Path buildPath(const Target& target, int64_t count,
               std::chrono::nanoseconds timeout, int64_t maxHops, int64_t slots,
               const Probes& probes, RunObserver* observer,
               const Result* measured, bool pingBlocked) {
  Path path;
  path.Target = target.IP;
  path.Label = target.Label;
  path.LabelKey = target.LabelKey;
  path.Site = target.Site;
  // A path that the interrupt reached before its end is not analysed: no
  // finding and no suspect segment come from half a path.
  const auto cut = [&path] {
    path.Outcome = Outcome::kCut;
    return path;
  };
  if (Interrupted()) return cut();

  PathWork w{target, count,    timeout,  maxHops,    slots,
             probes, observer, measured, pingBlocked};
  w.direct = measured ? WitnessOf(*measured, pingBlocked) : nullptr;
  w.directByTcp =
      w.direct && measured->Tcp && w.direct == &measured->Tcp->Series;
  if (probes.BigPinger && measured && measured->Big &&
      ShapeOf(*measured->Big) == BigShape::kBlackHole) {
    w.bigSize = measured->Big->SmallestLost;
  }

  TraceResult trace = traceOf(w, &path.TcpTracePort);
  if (Interrupted()) return cut();
  if (trace.Outcome != Outcome::kMeasured) {
    path.Outcome = trace.Outcome;
    path.Error = trace.Detail;
    return path;
  }

  std::vector<size_t> toMeasure;
  std::vector<Hop> hops = hopsOf(trace, &toMeasure);
  if (observer != nullptr) {
    observer->HopsFound(static_cast<int64_t>(toMeasure.size()));
  }
  HopPings measuredHops = measureHops(w, hops, toMeasure);
  path.BigStop = bigStopOf(hops, toMeasure, measuredHops.bigPassed, w.bigSize);
  std::vector<Ping>& pings = measuredHops.pings;
  if (pingBlocked) {
    path.Hops = std::move(hops);
    if (Interrupted()) return cut();
    path.Outcome = Outcome::kPingBlocked;
    path.TraceReachedTarget = TargetHopOf(path) != nullptr;
    return path;
  }
  confirmHops(w, hops, toMeasure, pings);
  leaveTargetToTcp(w, hops);

  path.Hops = std::move(hops);
  // The hops measured are kept; a hop the interrupt cut short has no data.
  if (Interrupted()) return cut();
  // A target whose pings could not measure it, where its handshakes did:
  // its hop's missing data is the measurement's fault.
  const bool pingFailed = w.directByTcp && !measured->Ping.Measured();
  Classification c =
      ClassifyHops(path.Hops, w.direct, w.directByTcp, pingFailed);
  path.Findings = std::move(c.Findings);
  path.Culprit = std::move(c.Culprit);
  path.ReachedDest = c.ReachedDest;
  path.LossAtDest = c.LossAtDest;
  path.TraceReachedTarget = c.TraceReachedTarget;
  return path;
}

Probes SystemProbes() {
  Probes p;
  p.Handshaker = HandshakeHost;
  p.BigPinger = BigPingHost;
  p.TcpTraces = RunningAsRoot();
  return p;
}

Report Run(const Options& options, RunObserver* observer,
           const Probes& probes) {
  const Options opt = options.WithDefaults();
  RunObserver none;
  RunObserver& watcher = observer != nullptr ? *observer : none;

  Report r;
  r.Machine = HostName();
  r.Start = WallClock();
  const auto startMono = Clock::now();

  r.Version = kVersion;
  r.Language = opt.Language;
  r.Customer = opt.Customer;
  r.System = SystemString();
  r.Method = CollectionMethod();
  r.PingProblem = opt.PingProblem;

  std::vector<Target> traced;
  for (const Target& t : datacenterTargets()) {
    if (t.Trace) traced.push_back(t);
  }

  // Phase 1: the control group, with half the packets.
  {
    const std::vector<Target>& targets = controlTargets();
    watcher.PhaseBegan(Phase::kControl, static_cast<int64_t>(targets.size()));
    r.Control = measureTargets(targets, opt.Packets / 2, opt.Timeout,
                               opt.Parallel, probes, observer, opt.PingProblem);
    for (size_t k = 0; k < r.Control.size(); ++k) {
      watcher.Measured(Phase::kControl, static_cast<int64_t>(k), r.Control[k]);
    }
    r.PingBlocked = NetworkBlocksPing(r.Control);
  }

  // Phase 2: the datacenter addresses. After an interrupt, a phase that
  // never began tells nothing, and its addresses are not measured.
  {
    const std::vector<Target>& targets = datacenterTargets();
    const bool began = !Interrupted();
    if (began)
      watcher.PhaseBegan(Phase::kDatacenters,
                         static_cast<int64_t>(targets.size()));
    // Where the control group found a black hole, the size it found is
    // the first the datacenter addresses' search tries.
    int64_t bigHint = 0;
    for (const Result& c : r.Control) {
      if (c.Big && ShapeOf(*c.Big) == BigShape::kBlackHole) {
        bigHint =
            bigHint == 0 ? c.Big->Largest : std::min(bigHint, c.Big->Largest);
      }
    }
    r.Targets = measureTargets(targets, opt.Packets, opt.Timeout, opt.Parallel,
                               probes, observer, opt.PingProblem, bigHint);
    for (size_t k = 0; began && k < r.Targets.size(); ++k) {
      watcher.Measured(Phase::kDatacenters, static_cast<int64_t>(k),
                       r.Targets[k]);
    }
  }

  // Phase 3: one path after another. Without ping no hop can be measured:
  // the paths are not traced.
  if (opt.PingProblem) {
    for (const Target& t : traced) {
      Path p;
      p.Target = t.IP;
      p.Label = t.Label;
      p.LabelKey = t.LabelKey;
      p.Site = t.Site;
      p.Outcome = Interrupted() ? Outcome::kCut : Outcome::kNoPing;
      r.Paths.push_back(std::move(p));
    }
  } else {
    if (!Interrupted())
      watcher.PhaseBegan(Phase::kPaths, static_cast<int64_t>(traced.size()));
    for (size_t j = 0; j < traced.size(); ++j) {
      const auto index = static_cast<int64_t>(j);
      const bool began = !Interrupted();
      if (began) watcher.TraceStarted(index, traced[j]);
      // The target's own measurement stands for the end of a trace that
      // stops short of it.
      const Result* measured = nullptr;
      for (const Result& res : r.Targets) {
        if (res.IP == traced[j].IP) measured = &res;
      }
      r.Paths.push_back(buildPath(traced[j], opt.HopPackets, opt.Timeout,
                                  opt.MaxHops, opt.Parallel, probes, observer,
                                  measured, r.PingBlocked));
      if (began) watcher.TraceEnded(index, r.Paths.back());
    }
  }

  const std::chrono::duration<double> elapsed = Clock::now() - startMono;
  r.DurationS = Round(1, elapsed.count());
  r.Method = MethodOf(r);
  r.Interrupted = Interrupted();
  Conclude(r);
  return r;
}

}  // namespace diag
