#include "diag/run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <unordered_set>
#include <utility>

#include "diag/analyze.h"
#include "diag/decimal.h"
#include "diag/evidence.h"
#include "diag/host_posix.h"
#include "diag/interrupt_posix.h"
#include "diag/probe.h"
#include "diag/product.h"
#include "diag/targets.h"
#include "diag/task_pool.h"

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

// Measures each series of |pings| again, at once and side by side, with
// more echoes at the same pace, and keeps the whole sample of each.
void measureMore(const std::vector<Ping*>& pings,
                 std::chrono::nanoseconds timeout, int64_t slots,
                 const Probes& probes, RunObserver* observer) {
  if (pings.empty() || Interrupted()) return;
  RunTasks(
      pings.size(), slots,
      [&](size_t k) {
        Ping& p = *pings[k];
        p = withMore(p,
                     probes.Pinger(p.IP, ConfirmationEchoes(p.Sent), timeout));
      },
      [](size_t, const std::string&) {},  // the first series stands
      ticker(observer));
}

// The doubtful ones among |pings| measured again. Healthy series cost
// nothing: only those with lost echoes qualify.
void confirmDoubtful(std::vector<Ping*> pings, std::chrono::nanoseconds timeout,
                     int64_t slots, const Probes& probes,
                     RunObserver* observer) {
  std::erase_if(pings, [](const Ping* p) { return !doubtful(*p); });
  measureMore(pings, timeout, slots, probes, observer);
}

void setHopData(Hop& hop, const Ping& p) {
  hop.HasData = p.Measured();
  hop.LossPct = p.LossPct;
  hop.AvgMs = p.AvgMs;
  hop.JitterMs = p.JitterMs;
  hop.RespondsICMP = p.Received > 0;
  hop.Sent = p.Sent;
  hop.Received = p.Received;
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
                                   RunObserver* observer) {
  // Until its task says otherwise, every address is unmeasured.
  std::vector<Result> results(targets.size());
  std::vector<char> ran(targets.size(), 0);
  for (size_t i = 0; i < targets.size(); ++i) {
    results[i] = Result{targets[i], Ping{}};
    results[i].Ping.IP = targets[i].IP;
  }
  RunTasks(
      targets.size(), slots,
      [&](size_t i) {
        ran[i] = 1;
        results[i].Ping = probes.Pinger(targets[i].IP, count, timeout);
        measurementEnded(observer);
      },
      [&](size_t i, const std::string& what) {
        results[i].Ping = Ping{};
        results[i].Ping.IP = targets[i].IP;
        results[i].Ping.Outcome = Outcome::kFailed;
        results[i].Ping.Error = what;
      },
      ticker(observer));
  std::vector<Ping*> measured;
  for (size_t i = 0; i < targets.size(); ++i) {
    if (ran[i]) measured.push_back(&results[i].Ping);
  }
  confirmDoubtful(std::move(measured), timeout, slots, probes, observer);
  for (size_t i = 0; i < targets.size(); ++i) {
    if (!ran[i] && Interrupted()) results[i].Ping.Outcome = Outcome::kCut;
  }
  return results;
}

Path buildPath(const Target& target, int64_t count,
               std::chrono::nanoseconds timeout, int64_t maxHops, int64_t slots,
               const Probes& probes, RunObserver* observer,
               const Ping* direct) {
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

  // The trace runs as a task of its own, so that the run's thread stays
  // free to tick while traceroute takes its time.
  TraceResult trace;
  RunTasks(
      1, 1, [&](size_t) { trace = probes.Tracer(target.IP, maxHops, timeout); },
      [&](size_t, const std::string& what) {
        trace = TraceResult{{}, Outcome::kFailed, what};
      },
      ticker(observer));
  if (Interrupted()) return cut();
  if (trace.Outcome != Outcome::kMeasured) {
    path.Outcome = trace.Outcome;
    path.Error = trace.Detail;
    return path;
  }

  std::vector<Hop> hops(trace.Hops.size());
  std::vector<size_t> toMeasure;
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < hops.size(); ++i) {
    hops[i].Index = static_cast<int64_t>(i) + 1;
    hops[i].IP = std::move(trace.Hops[i]);
    if (!hops[i].IP.empty() && seen.insert(hops[i].IP).second) {
      toMeasure.push_back(i);
    }
  }
  if (observer != nullptr) {
    observer->HopsFound(static_cast<int64_t>(toMeasure.size()));
  }

  // The reverse lookup stays inside the task: it is part of measuring the
  // hop, and the pool bounds the resolver load as well as the pings. A hop
  // whose task failed keeps no data.
  std::vector<Ping> pings(toMeasure.size());
  RunTasks(
      toMeasure.size(), slots,
      [&](size_t k) {
        Hop& hop = hops[toMeasure[k]];
        pings[k] = probes.Pinger(hop.IP, count, timeout);
        setHopData(hop, pings[k]);
        hop.RDNS = probes.Resolver(hop.IP);
        measurementEnded(observer);
      },
      [&](size_t k, const std::string&) {
        Hop& hop = hops[toMeasure[k]];
        Hop bare;
        bare.Index = hop.Index;
        bare.IP = std::move(hop.IP);
        hop = std::move(bare);
        pings[k] = Ping{};
      },
      ticker(observer));
  std::vector<Ping*> doubtfulHops;
  for (Ping& p : pings) doubtfulHops.push_back(&p);
  confirmDoubtful(std::move(doubtfulHops), timeout, slots, probes, observer);
  for (size_t k = 0; k < toMeasure.size(); ++k) {
    if (pings[k].Measured()) setHopData(hops[toMeasure[k]], pings[k]);
  }
  // A rate limit told from real loss by one echo is measured again too,
  // unless its hop already was.
  std::vector<Ping*> fragile;
  for (const size_t i : FragileHops(hops, direct)) {
    for (size_t k = 0; k < toMeasure.size(); ++k) {
      if (toMeasure[k] == i && pings[k].Sent == count)
        fragile.push_back(&pings[k]);
    }
  }
  if (!fragile.empty()) {
    measureMore(fragile, timeout, slots, probes, observer);
    for (size_t k = 0; k < toMeasure.size(); ++k) {
      if (pings[k].Measured()) setHopData(hops[toMeasure[k]], pings[k]);
    }
  }

  path.Hops = std::move(hops);
  // The hops measured are kept; a hop the interrupt cut short has no data.
  if (Interrupted()) return cut();
  Classification c = ClassifyHops(path.Hops, direct);
  path.Findings = std::move(c.Findings);
  path.Culprit = std::move(c.Culprit);
  path.ReachedDest = c.ReachedDest;
  path.LossAtDest = c.LossAtDest;
  path.TraceReachedTarget = c.TraceReachedTarget;
  return path;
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

  std::vector<Target> traced;
  for (const Target& t : datacenterTargets()) {
    if (t.Trace) traced.push_back(t);
  }

  // Phase 1: the control group, with half the packets.
  {
    const std::vector<Target>& targets = controlTargets();
    watcher.PhaseBegan(1, static_cast<int64_t>(targets.size()));
    r.Control = measureTargets(targets, opt.Packets / 2, opt.Timeout,
                               opt.Parallel, probes, observer);
    for (size_t k = 0; k < r.Control.size(); ++k) {
      watcher.Measured(1, static_cast<int64_t>(k), r.Control[k]);
    }
  }

  // Phase 2: the datacenter addresses. After an interrupt, a phase that
  // never began tells nothing, and its addresses are not measured.
  {
    const std::vector<Target>& targets = datacenterTargets();
    const bool began = !Interrupted();
    if (began) watcher.PhaseBegan(2, static_cast<int64_t>(targets.size()));
    r.Targets = measureTargets(targets, opt.Packets, opt.Timeout, opt.Parallel,
                               probes, observer);
    for (size_t k = 0; began && k < r.Targets.size(); ++k) {
      watcher.Measured(2, static_cast<int64_t>(k), r.Targets[k]);
    }
  }

  // Phase 3: one path after another.
  if (!Interrupted())
    watcher.PhaseBegan(3, static_cast<int64_t>(traced.size()));
  for (size_t j = 0; j < traced.size(); ++j) {
    const auto index = static_cast<int64_t>(j);
    const bool began = !Interrupted();
    if (began) watcher.TraceStarted(index, traced[j]);
    // The target's own ping stands for the end of a trace that stops
    // short of it.
    const Ping* direct = nullptr;
    for (const Result& res : r.Targets) {
      if (res.IP == traced[j].IP) direct = &res.Ping;
    }
    r.Paths.push_back(buildPath(traced[j], opt.HopPackets, opt.Timeout,
                                opt.MaxHops, opt.Parallel, probes, observer,
                                direct));
    if (began) watcher.TraceEnded(index, r.Paths.back());
  }

  const std::chrono::duration<double> elapsed = Clock::now() - startMono;
  r.DurationS = Round(1, elapsed.count());
  r.Interrupted = Interrupted();
  Conclude(r);
  return r;
}

}  // namespace diag
