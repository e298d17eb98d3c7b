#include "diag/run.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <unordered_set>
#include <utility>

#include "diag/analyze.h"
#include "diag/host_posix.h"
#include "diag/i18n.h"
#include "diag/probe.h"
#include "diag/render.h"
#include "diag/targets.h"
#include "diag/task_pool.h"

namespace diag {
namespace {

using namespace std::chrono_literals;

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
                                   int64_t slots, const Probes& probes) {
  std::vector<Result> results(targets.size());
  RunTasks(
      targets.size(), slots,
      [&](size_t i) {
        results[i] =
            Result{targets[i], probes.ping(targets[i].IP, count, timeout)};
      },
      [&](size_t i, const std::string& what) {
        results[i] = Result{targets[i], Ping{}};
        results[i].Ping.IP = targets[i].IP;
        results[i].Ping.Error = T("err.failed", what);
      });
  return results;
}

Path buildPath(const Target& target, int64_t count,
               std::chrono::nanoseconds timeout, int64_t maxHops, int64_t slots,
               const Probes& probes) {
  Path path;
  path.Target = target.IP;
  path.Label = target.Name();
  path.Site = target.Site;

  TraceResult trace = probes.trace(target.IP, maxHops, timeout);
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

  // The reverse lookup stays inside the task: it is part of measuring the
  // hop, and the pool bounds the resolver load as well as the pings. A hop
  // whose task failed keeps no data.
  RunTasks(
      toMeasure.size(), slots,
      [&](size_t k) {
        Hop& hop = hops[toMeasure[k]];
        const Ping p = probes.ping(hop.IP, count, timeout);
        hop.HasData = p.Measured();
        hop.LossPct = p.LossPct;
        hop.AvgMs = p.AvgMs;
        hop.JitterMs = p.JitterMs;
        hop.RespondsICMP = p.Received > 0;
        hop.RDNS = probes.name(hop.IP);
      },
      [&](size_t k, const std::string&) {
        Hop& hop = hops[toMeasure[k]];
        Hop bare;
        bare.Index = hop.Index;
        bare.IP = std::move(hop.IP);
        hop = std::move(bare);
      });

  Classification c = ClassifyHops(hops);
  path.Hops = std::move(hops);
  path.Findings = std::move(c.Findings);
  path.Culprit = std::move(c.Culprit);
  path.ReachedDest = c.ReachedDest;
  path.LossAtDest = c.LossAtDest;
  return path;
}

Report Run(const Options& options, const ProgressFunc& progress,
           const Probes& probes) {
  const Options opt = options.WithDefaults();
  auto report = [&progress](int64_t step, int64_t total, int64_t index,
                            const std::string& title, const std::string& line) {
    if (progress) progress(step, total, index, title, line);
  };

  Report r;
  r.Machine = HostName();
  const std::time_t start = WallClock();
  const auto startMono = std::chrono::steady_clock::now();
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

  // Phase 1: the control group, with half the packets.
  {
    const std::string title = T("step.1");
    const std::vector<Target>& targets = controlTargets();
    const auto total = static_cast<int64_t>(targets.size());
    report(1, total, 0, title, "");
    r.Control = measureTargets(targets, opt.Packets / 2, opt.Timeout,
                               opt.Parallel, probes);
    for (size_t k = 0; k < r.Control.size(); ++k) {
      report(1, total, static_cast<int64_t>(k) + 1, title,
             ControlLine(r.Control[k]));
    }
  }

  // Phase 2: the datacenter addresses.
  {
    const std::string title = T("step.2");
    const std::vector<Target>& targets = datacenterTargets();
    const auto total = static_cast<int64_t>(targets.size());
    report(2, total, 0, title, "");
    r.Targets =
        measureTargets(targets, opt.Packets, opt.Timeout, opt.Parallel, probes);
    for (size_t k = 0; k < r.Targets.size(); ++k) {
      report(2, total, static_cast<int64_t>(k) + 1, title,
             DatacenterLine(r.Targets[k]));
    }
  }

  // Phase 3: one path after another.
  {
    const std::string title = T("step.3");
    std::vector<Target> traced;
    for (const Target& t : datacenterTargets()) {
      if (t.Trace) traced.push_back(t);
    }
    const auto total = static_cast<int64_t>(traced.size());
    report(3, total, 0, title, "");
    for (size_t j = 0; j < traced.size(); ++j) {
      const auto index = static_cast<int64_t>(j);
      report(3, total, index, title, T("step.3.item", traced[j].IP));
      r.Paths.push_back(buildPath(traced[j], opt.HopPackets, opt.Timeout,
                                  opt.MaxHops, opt.Parallel, probes));
      report(3, total, index + 1, title, "");
    }
  }

  const std::chrono::duration<double> elapsed =
      std::chrono::steady_clock::now() - startMono;
  r.DurationS = Round(1, elapsed.count());
  Conclude(r);
  return r;
}

}  // namespace diag
