#include "diag/run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <unordered_set>
#include <utility>

#include "diag/analyze.h"
#include "diag/evidence.h"
#include "diag/host_posix.h"
#include "diag/i18n.h"
#include "diag/interrupt_posix.h"
#include "diag/probe.h"
#include "diag/render.h"
#include "diag/targets.h"
#include "diag/task_pool.h"

namespace diag {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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

// Measures the doubtful series of |pings| again, at once and side by side,
// with more echoes at the same pace, and keeps the whole sample of each.
// Healthy series cost nothing: only those with lost echoes qualify.
void confirmDoubtful(std::vector<Ping*> pings, std::chrono::nanoseconds timeout,
                     int64_t slots, const Probes& probes, const Pulse& pulse) {
  std::erase_if(pings, [](const Ping* p) { return !doubtful(*p); });
  if (pings.empty() || Interrupted()) return;
  RunTasks(
      pings.size(), slots,
      [&](size_t k) {
        Ping& p = *pings[k];
        p = withMore(p, probes.ping(p.IP, ConfirmationEchoes(p.Sent), timeout));
      },
      [](size_t, const std::string&) {},  // the first series stands
      pulse.tick);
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
  if (o.Packets < 1) o.Packets = 20;
  if (o.HopPackets < 1) o.HopPackets = 10;
  // A probe keeps one sample per requested echo, so an absurd count would
  // exhaust memory and end the run without a report. 100000 echoes at the
  // 0.25 s interval already take seven hours.
  o.Packets = std::min(o.Packets, kMaxEchoes);
  o.HopPackets = std::min(o.HopPackets, kMaxEchoes);
  if (o.MaxHops < 1) o.MaxHops = 24;
  if (o.Parallel < 1) o.Parallel = 8;
  if (o.Timeout <= 0ns) o.Timeout = 1500ms;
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
                                   const Pulse& pulse) {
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
        results[i].Ping = probes.ping(targets[i].IP, count, timeout);
        if (pulse.measured) pulse.measured();
      },
      [&](size_t i, const std::string& what) {
        results[i].Ping = Ping{};
        results[i].Ping.IP = targets[i].IP;
        results[i].Ping.Error = T("err.failed", what);
      },
      pulse.tick);
  std::vector<Ping*> measured;
  for (size_t i = 0; i < targets.size(); ++i) {
    if (ran[i]) measured.push_back(&results[i].Ping);
  }
  confirmDoubtful(std::move(measured), timeout, slots, probes, pulse);
  for (size_t i = 0; i < targets.size(); ++i) {
    if (!ran[i] && Interrupted()) results[i].Ping.Error = T("err.cut");
  }
  return results;
}

Path buildPath(const Target& target, int64_t count,
               std::chrono::nanoseconds timeout, int64_t maxHops, int64_t slots,
               const Probes& probes, const Pulse& pulse, const Ping* direct) {
  Path path;
  path.Target = target.IP;
  path.Label = target.Name();
  path.Site = target.Site;
  // A path that the interrupt reached before its end is not analysed: no
  // finding and no suspect segment come from half a path.
  const auto cut = [&path] {
    path.Error = T("err.cut");
    path.Cut = true;
    return path;
  };
  if (Interrupted()) return cut();

  // The trace runs as a task of its own, so that the run's thread stays
  // free to tick while traceroute takes its time.
  TraceResult trace;
  RunTasks(
      1, 1, [&](size_t) { trace = probes.trace(target.IP, maxHops, timeout); },
      [&](size_t, const std::string& what) {
        trace = TraceResult{{}, Error{T("err.failed", what)}};
      },
      pulse.tick);
  if (Interrupted()) return cut();
  if (trace.error) {
    path.Error = trace.error->message;
    path.TracerUnavailable = trace.tracerUnavailable;
    return path;
  }
  if (trace.hops.empty()) {
    path.Error = T("err.nohops");
    return path;
  }

  std::vector<Hop> hops(trace.hops.size());
  std::vector<size_t> toMeasure;
  std::unordered_set<std::string> seen;
  for (size_t i = 0; i < hops.size(); ++i) {
    hops[i].Index = static_cast<int64_t>(i) + 1;
    hops[i].IP = std::move(trace.hops[i]);
    if (!hops[i].IP.empty() && seen.insert(hops[i].IP).second) {
      toMeasure.push_back(i);
    }
  }
  if (pulse.hopsFound) pulse.hopsFound(static_cast<int64_t>(toMeasure.size()));

  // The reverse lookup stays inside the task: it is part of measuring the
  // hop, and the pool bounds the resolver load as well as the pings. A hop
  // whose task failed keeps no data.
  std::vector<Ping> pings(toMeasure.size());
  RunTasks(
      toMeasure.size(), slots,
      [&](size_t k) {
        Hop& hop = hops[toMeasure[k]];
        pings[k] = probes.ping(hop.IP, count, timeout);
        setHopData(hop, pings[k]);
        hop.RDNS = probes.name(hop.IP);
        if (pulse.measured) pulse.measured();
      },
      [&](size_t k, const std::string&) {
        Hop& hop = hops[toMeasure[k]];
        Hop bare;
        bare.Index = hop.Index;
        bare.IP = std::move(hop.IP);
        hop = std::move(bare);
        pings[k] = Ping{};
      },
      pulse.tick);
  std::vector<Ping*> doubtfulHops;
  for (Ping& p : pings) doubtfulHops.push_back(&p);
  confirmDoubtful(std::move(doubtfulHops), timeout, slots, probes, pulse);
  for (size_t k = 0; k < toMeasure.size(); ++k) {
    if (pings[k].Measured()) setHopData(hops[toMeasure[k]], pings[k]);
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

Report Run(const Options& options, const ProgressFunc& progress,
           const Probes& probes, const StatusFunc& status) {
  const Options opt = options.WithDefaults();
  auto report = [&progress](int64_t step, int64_t total, int64_t index,
                            const std::string& title, const std::string& line) {
    if (progress) progress(step, total, index, title, line);
  };

  Report r;
  r.Machine = HostName();
  const std::time_t start = WallClock();
  const auto startMono = Clock::now();
  ReadTimeZone();
  const std::tm utc = UTCTime(start);
  const std::tm local = LocalTime(start);

  r.Version = kVersion;
  r.Language = currentLang;
  r.Customer = opt.Customer;
  r.System = SystemString();
  r.StartUTC = FormatTime(utc, "%Y-%m-%d %H:%M:%S UTC");
  r.StartLocal = FormatTime(local, "%Y-%m-%d %H:%M:%S");
  r.LocalZone = FormatTime(local, "%Z");
  r.Method = CollectionMethod();

  std::vector<Target> traced;
  for (const Target& t : datacenterTargets()) {
    if (t.Trace) traced.push_back(t);
  }
  Schedule schedule;
  schedule.Slots = opt.Parallel;
  schedule.ControlEchoes = opt.Packets / 2;
  schedule.TargetEchoes = opt.Packets;
  schedule.HopEchoes = opt.HopPackets;
  schedule.Controls = static_cast<int64_t>(controlTargets().size());
  schedule.Targets = static_cast<int64_t>(datacenterTargets().size());
  schedule.Paths = static_cast<int64_t>(traced.size());
  // A guess for paths not traced yet: most reach a datacenter in a dozen
  // hops.
  ProgressTracker tracker(
      status, schedule, startMono,
      static_cast<double>(std::min<int64_t>(12, opt.MaxHops)));
  const Pulse pulse = tracker.pulse();

  // Phase 1: the control group, with half the packets.
  {
    const std::string title = T("step.1");
    const std::vector<Target>& targets = controlTargets();
    const auto total = static_cast<int64_t>(targets.size());
    report(1, total, 0, title, "");
    tracker.phase(1, total);
    r.Control = measureTargets(targets, opt.Packets / 2, opt.Timeout,
                               opt.Parallel, probes, pulse);
    for (size_t k = 0; k < r.Control.size(); ++k) {
      report(1, total, static_cast<int64_t>(k) + 1, title,
             ControlLine(r.Control[k]));
    }
  }

  // Phase 2: the datacenter addresses. After an interrupt, a phase that
  // never began shows nothing, and its addresses are not measured.
  {
    const std::string title = T("step.2");
    const std::vector<Target>& targets = datacenterTargets();
    const auto total = static_cast<int64_t>(targets.size());
    const bool began = !Interrupted();
    if (began) {
      report(2, total, 0, title, "");
      tracker.phase(2, total);
    }
    r.Targets = measureTargets(targets, opt.Packets, opt.Timeout, opt.Parallel,
                               probes, pulse);
    for (size_t k = 0; began && k < r.Targets.size(); ++k) {
      report(2, total, static_cast<int64_t>(k) + 1, title,
             DatacenterLine(r.Targets[k]));
    }
  }

  // Phase 3: one path after another.
  {
    const std::string title = T("step.3");
    const auto total = static_cast<int64_t>(traced.size());
    if (!Interrupted()) report(3, total, 0, title, "");
    for (size_t j = 0; j < traced.size(); ++j) {
      const auto index = static_cast<int64_t>(j);
      const bool began = !Interrupted();
      if (began) {
        report(3, total, index, title, T("step.3.item", traced[j].IP));
        tracker.tracing(traced[j].IP, index, total);
      }
      // The target's own ping stands for the end of a trace that stops
      // short of it.
      const Ping* direct = nullptr;
      for (const Result& res : r.Targets) {
        if (res.IP == traced[j].IP) direct = &res.Ping;
      }
      r.Paths.push_back(buildPath(traced[j], opt.HopPackets, opt.Timeout,
                                  opt.MaxHops, opt.Parallel, probes, pulse,
                                  direct));
      if (began) report(3, total, index + 1, title, "");
    }
  }

  const std::chrono::duration<double> elapsed = Clock::now() - startMono;
  r.DurationS = Round(1, elapsed.count());
  r.Interrupted = Interrupted();
  Conclude(r);
  return r;
}

}  // namespace diag
