// The latency items on simulated runs: how often a quiet line gets one,
// and from which size a trouble is found 19 times in 20. Each simulated run
// is a whole Report (the three control addresses, four in Orlando, two in
// Miami, a traced path to each) whose echoes carry ordinary round-trip
// noise; its paths go through the real ClassifyHops and the report through
// the real Conclude, as a run's do. A benchmark, run by hand
// (docs/verdict-benchmark.md holds its figures):
//
//     ninja -C build latency_bench
//     ./build/bench/latency_bench [QUIET_RUNS] [RUNS_PER_POINT]
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "diag/classify.h"
#include "diag/conclude.h"
#include "diag/probe.h"
#include "diag/report.h"

namespace {

using diag::Conclusion;
using diag::Report;

// splitmix64: the same runs every time.
struct Random {
  uint64_t s;
  explicit Random(uint64_t seed) : s(seed) {}
  uint64_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  double unit() {
    return static_cast<double>(next() >> 11) / 9007199254740992.0;
  }
  double exponential(double mean) { return -mean * std::log(1 - unit()); }
};

// What a line adds to the round trip of every echo: a tail of a few ms
// (exponential), now and then a slow echo (20 to 150 ms), and now and then
// a short burst of congestion that slows three echoes in a row by 10 to
// 40 ms, so that the echoes of one address are not independent. A burst
// on one path slows one series; a burst on this machine's own link (a busy
// Wi-Fi) slows every series measured at that moment, as a run's phase
// measures its addresses, or a path's hops, side by side.
struct Noise {
  double tailMs = 1.5;
  double slowShare = 0.02;
  double burstShare = 0.10;     // of the series
  double linkBurstShare = 0.0;  // of the phases (and of the paths)
};

// Three echoes in a row slowed by 10 to 40 ms, or none.
struct Burst {
  bool on = false;
  size_t at = 0;
  double ms = 0;
};

Burst burst(double share, size_t n, Random& r) {
  Burst b;
  b.on = r.unit() < share;
  b.at = n > 3 ? r.next() % (n - 2) : 0;
  b.ms = 10 + 30 * r.unit();
  return b;
}

struct Line {
  Noise noise;
  double orlandoExtraMs = 0;  // a detour from the Orlando transit router on
  double miamiBaseMs = 0;     // Miami's usual difference to Orlando
  double queueAllMs = 0;      // mean queueing delay on this machine's link
  double queueOrlandoMs = 0;  // mean queueing delay into Orlando only
  double routerSlowMs = 0;    // hop 2 answers its own pings this late
};

// A series of |n| echoes with round trips base + noise (+ queueing), and
// the burst of the link at that moment.
std::vector<diag::Sample> series(size_t n, double base, double queueMs,
                                 const Noise& noise, const Burst& link,
                                 Random& r) {
  std::vector<diag::Sample> out;
  const Burst own = burst(noise.burstShare, n, r);
  for (size_t i = 0; i < n; ++i) {
    double ms = base + r.exponential(noise.tailMs);
    if (r.unit() < noise.slowShare) ms += 20 + 130 * r.unit();
    for (const Burst* b : {&own, &link}) {
      if (b->on && i >= b->at && i < b->at + 3) ms += b->ms;
    }
    if (queueMs > 0) ms += r.exponential(queueMs);
    out.push_back({static_cast<int64_t>(i + 1), ms, 60, true});
  }
  return out;
}

diag::Result result(std::string ip, std::string site, size_t n, double base,
                    double queueMs, const Noise& noise, const Burst& link,
                    Random& r) {
  diag::Result res;
  res.IP = ip;
  res.Site = site;
  res.Ping = diag::BuildPing(ip, series(n, base, queueMs, noise, link, r));
  return res;
}

// One run at |packets| echoes per datacenter address (half for the control
// group) and |hopPackets| per hop.
Report simulate(const Line& line, int64_t packets, int64_t hopPackets,
                Random& r) {
  Report rep;
  const auto n = static_cast<size_t>(packets);
  const auto hn = static_cast<size_t>(hopPackets);
  const char* control[] = {"1.1.1.1", "8.8.8.8", "9.9.9.9"};
  const double controlMs[] = {18, 22, 25};
  const Burst phase1 = burst(line.noise.linkBurstShare, n / 2, r);
  for (int i = 0; i < 3; ++i) {
    rep.Control.push_back(result(control[i], "control", n / 2, controlMs[i],
                                 line.queueAllMs, line.noise, phase1, r));
  }
  const Burst phase2 = burst(line.noise.linkBurstShare, n, r);
  struct Dc {
    const char* ip;
    const char* site;
    double ms;
  } dcs[] = {{"203.0.113.10", "orlando", 61}, {"203.0.113.11", "orlando", 62},
             {"203.0.113.12", "orlando", 63}, {"203.0.113.13", "orlando", 64},
             {"203.0.113.20", "miami", 62},   {"203.0.113.21", "miami", 63}};
  for (const Dc& d : dcs) {
    const bool orl = std::string(d.site) == "orlando";
    const double base = d.ms + (orl ? line.orlandoExtraMs : line.miamiBaseMs);
    const double queue = line.queueAllMs + (orl ? line.queueOrlandoMs : 0);
    rep.Targets.push_back(
        result(d.ip, d.site, n, base, queue, line.noise, phase2, r));

    // The path: the customer's router, the ISP's core, the transit
    // exchange, the site's transit router after a long leg, the address.
    diag::Path p;
    p.Target = d.ip;
    p.Site = d.site;
    const std::string siteRouter = orl ? "10.1.1.1" : "10.1.2.1";
    const std::vector<std::string> ips = {"10.0.0.1", "10.0.0.2", "10.0.0.3",
                                          siteRouter, d.ip};
    const double hopMs[] = {1, 5, 12, base - 1, base};
    const Burst hopsAtOnce = burst(line.noise.linkBurstShare, hn, r);
    for (size_t h = 0; h < ips.size(); ++h) {
      double ms = hopMs[h];
      if (h == 1) ms += line.routerSlowMs;
      const double queue =
          line.queueAllMs + (orl && h >= 3 ? line.queueOrlandoMs : 0);
      const diag::Ping ping = diag::BuildPing(
          ips[h], series(hn, ms, queue, line.noise, hopsAtOnce, r));
      diag::Hop hop;
      hop.Index = static_cast<int64_t>(h) + 1;
      hop.IP = ips[h];
      hop.HasData = true;
      hop.RespondsICMP = true;
      hop.AvgMs = ping.AvgMs;
      hop.JitterMs = ping.JitterMs;
      hop.Sent = ping.Sent;
      hop.Received = ping.Received;
      hop.Samples = ping.Samples;
      p.Hops.push_back(hop);
    }
    diag::Classification c = diag::ClassifyHops(p.Hops);
    p.Findings = std::move(c.Findings);
    p.ReachedDest = c.ReachedDest;
    p.TraceReachedTarget = true;
    rep.Paths.push_back(std::move(p));
  }
  diag::Conclude(rep);
  return rep;
}

std::string keyOf(const diag::Wording& w) {
  const auto* words = std::get_if<diag::Words>(&w.V);
  return words ? words->Key : "";
}

std::string firstArg(const diag::Wording& w) {
  const auto* words = std::get_if<diag::Words>(&w.V);
  if (!words || words->Args.empty()) return "";
  const auto* s = std::get_if<std::string>(&words->Args[0].V);
  return s ? *s : "";
}

// What one run said on latency.
struct Said {
  bool anyItem = false;  // any latency item, INFO included
  bool warning = false;  // a latency WARNING
  bool orlandoSlower = false;
  bool miamiSlower = false;
  bool tooFew = false;
  bool orlandoQueue = false;  // the path to Orlando queueing, alone or in
                              // the slower item
  bool siteQueue = false;     // some site's path queueing
  bool localQueue = false;
  bool slowReplyAt2 = false;  // every path's hop 2 slow to answer pings
  bool stepAt2 = false;       // some path's hop 2 read as a step
  bool stepMisread = false;   // some path's long leg read as a slow reply
};

Said said(const Report& rep) {
  Said s;
  for (const Conclusion& c : rep.Conclusions) {
    const std::string k = keyOf(c.Title);
    const bool latency = k.rfind("c.lat.", 0) == 0 || k == "c.ctrl.queue.title";
    if (!latency) continue;
    s.anyItem = true;
    if (c.Level == diag::Level::kWarning) s.warning = true;
    if (k == "c.lat.site.title") {
      (firstArg(c.Title) == "ORLANDO" ? s.orlandoSlower : s.miamiSlower) = true;
      const auto& args = std::get<diag::Words>(c.Measured.V).Args;
      if (keyOf(args.back()) == "c.lat.site.queue" &&
          firstArg(c.Title) == "ORLANDO") {
        s.orlandoQueue = true;
      }
    }
    if (k == "c.lat.few.title") s.tooFew = true;
    if (k == "c.lat.queue.title") {
      s.siteQueue = true;
      if (firstArg(c.Title) == "ORLANDO") s.orlandoQueue = true;
    }
    if (k == "c.ctrl.queue.title") s.localQueue = true;
  }
  bool every2 = true;
  for (const diag::Path& p : rep.Paths) {
    bool slow2 = false;
    for (const diag::Finding& f : p.Findings) {
      if (f.Hop == 2 && f.Type == diag::FindingType::kICMPSlowReply)
        slow2 = true;
      if (f.Hop == 2 && f.Type == diag::FindingType::kLatencyStep)
        s.stepAt2 = true;
      if (f.Hop == 4 && f.Type == diag::FindingType::kICMPSlowReply)
        s.stepMisread = true;
    }
    every2 = every2 && slow2;
  }
  s.slowReplyAt2 = every2;
  return s;
}

double share(const Line& line, int64_t packets, int64_t hopPackets,
             int64_t runs, uint64_t seed,
             const std::function<bool(const Said&)>& what) {
  Random r(seed);
  int64_t hits = 0;
  for (int64_t i = 0; i < runs; ++i) {
    if (what(said(simulate(line, packets, hopPackets, r)))) ++hits;
  }
  return static_cast<double>(hits) / static_cast<double>(runs);
}

struct Counts {
  const char* name;
  int64_t packets, hopPackets;
};
const Counts kCounts[] = {{"quick", 10, 5}, {"standard", 20, 10}};

void quietLine(const char* name, const Line& line, int64_t runs) {
  for (const Counts& c : kCounts) {
    Random r(1);
    int64_t any = 0, site = 0, local = 0, few = 0, misread = 0;
    for (int64_t i = 0; i < runs; ++i) {
      const Said s = said(simulate(line, c.packets, c.hopPackets, r));
      any += s.anyItem;
      site += s.orlandoSlower || s.miamiSlower || s.siteQueue;
      local += s.localQueue;
      few += s.tooFew;
      misread += s.stepMisread;
    }
    const double n = static_cast<double>(runs) / 100;
    printf(
        "| %s | %s | %lld | %.2f %% | %.2f %% | %.2f %% | %.2f %% | %.2f %% "
        "|\n",
        name, c.name, static_cast<long long>(runs), any / n, site / n,
        local / n, few / n, misread / n);
  }
}

// The smallest value of the sweep at which |what| holds in 19 runs of 20
// or more, with the share at each point.
void sweep(const char* name, const std::vector<double>& values,
           const std::function<Line(double)>& lineAt, int64_t runs,
           const std::function<bool(const Said&)>& what) {
  for (const Counts& c : kCounts) {
    std::string points;
    double found = -1;
    for (double v : values) {
      const double p = share(lineAt(v), c.packets, c.hopPackets, runs, 7, what);
      char cell[64];
      snprintf(cell, sizeof cell, "%s%g: %.0f %%", points.empty() ? "" : ", ",
               v, 100 * p);
      points += cell;
      if (found < 0 && p >= 0.95) found = v;
    }
    if (found >= 0) {
      printf("| %s | %s | %g | %s |\n", name, c.name, found, points.c_str());
    } else {
      printf("| %s | %s | beyond %g | %s |\n", name, c.name, values.back(),
             points.c_str());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t quietRuns = argc > 1 ? std::atoll(argv[1]) : 20000;
  const int64_t pointRuns = argc > 2 ? std::atoll(argv[2]) : 2000;
  if (quietRuns < 1 || pointRuns < 1) {
    fprintf(stderr, "usage: latency_bench [QUIET_RUNS] [RUNS_PER_POINT]\n");
    return 2;
  }

  printf(
      "Lines with nothing wrong: the share of runs with any latency item, "
      "with a site named slower or its path queueing, with this machine's "
      "own connection queueing, with 'too few to tell', and with a long leg "
      "read as a router slow to answer pings.\n\n");
  printf(
      "| Line | Counts | Runs | Any item | A site blamed | This machine "
      "queueing | Too few | Step misread |\n"
      "|---|---|---|---|---|---|---|---|\n");
  Line wired;
  quietLine("wired, sites equal", wired, quietRuns);
  Line boundary;
  boundary.miamiBaseMs = 15;
  quietLine("wired, Miami 15 ms behind (the expected difference)", boundary,
            quietRuns);
  Line wifi;
  wifi.noise = Noise{4, 0.05, 0.1, 0};
  quietLine("quiet Wi-Fi, sites equal", wifi, quietRuns);
  Line wifiBoundary = wifi;
  wifiBoundary.miamiBaseMs = 15;
  quietLine("quiet Wi-Fi, Miami 15 ms behind", wifiBoundary, quietRuns);
  Line busy;
  busy.noise = Noise{4, 0.05, 0.1, 0.3};
  quietLine("busy Wi-Fi (its own bursts in 30 % of the phases)", busy,
            quietRuns);

  printf(
      "\nTroubles: the smallest size found 19 times in 20 (share of runs "
      "at each size).\n\n");
  printf(
      "| Trouble (size in ms) | Counts | Found 19 in 20 from | Share found "
      "|\n|---|---|---|---|\n");
  const std::vector<double> detour = {16, 18, 20, 22, 25, 30, 40};
  sweep(
      "Orlando slower (detour, wired)", detour,
      [](double v) {
        Line l;
        l.orlandoExtraMs = v;
        return l;
      },
      pointRuns, [](const Said& s) { return s.orlandoSlower; });
  sweep(
      "Orlando slower (detour, quiet Wi-Fi)", detour,
      [](double v) {
        Line l;
        l.noise = Noise{4, 0.05, 0.1, 0};
        l.orlandoExtraMs = v;
        return l;
      },
      pointRuns, [](const Said& s) { return s.orlandoSlower; });
  const std::vector<double> queue = {10, 14, 18, 22, 26, 30, 40};
  sweep(
      "Path to Orlando queueing (mean delay)", queue,
      [](double v) {
        Line l;
        l.queueOrlandoMs = v;
        return l;
      },
      pointRuns, [](const Said& s) { return s.orlandoQueue; });
  sweep(
      "This machine's link queueing (mean delay)", queue,
      [](double v) {
        Line l;
        l.queueAllMs = v;
        return l;
      },
      pointRuns, [](const Said& s) { return s.localQueue; });
  const std::vector<double> late = {20, 25, 30, 35, 40, 50, 100};
  sweep(
      "Hop 2 slow to answer pings (its delay)", late,
      [](double v) {
        Line l;
        l.routerSlowMs = v;
        return l;
      },
      pointRuns, [](const Said& s) { return s.slowReplyAt2 && !s.stepAt2; });
  return 0;
}
