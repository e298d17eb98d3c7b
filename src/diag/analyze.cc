#include "diag/analyze.h"

#include <algorithm>
#include <map>
#include <string>

#include "diag/i18n.h"
#include "diag/text.h"

namespace diag {
namespace {

// Below this loss a hop, a result or a site counts as clean.
constexpr double kLossThreshold = 1.0;
constexpr double kLatencyStepMs = 30.0;
constexpr double kJitterMs = 15.0;

Finding makeFinding(const Hop& h, const char* type, std::string note,
                    double value) {
  return Finding{h.Index, h.IP, type, std::move(note), value};
}

// The five catalogue texts of an item, from its key prefix. The texts that
// take arguments are passed in already formatted.
Conclusion makeConclusion(const char* level, const char* confidence,
                          const std::string& prefix, std::string title,
                          std::string measured, std::string means,
                          std::string action) {
  return Conclusion{level,
                    std::move(title),
                    std::move(measured),
                    std::move(means),
                    std::move(action),
                    confidence,
                    T(prefix + ".conf")};
}

// The item an interrupted run opens its assessment with: how much it
// measured, and that nothing missing counts as loss.
void concludeInterruption(const Report& report, std::vector<Conclusion>& out) {
  int64_t addresses = 0, measured = 0, paths = 0, reached = 0;
  for (const auto* results : {&report.Control, &report.Targets}) {
    for (const Result& r : *results) {
      ++addresses;
      if (r.Ping.Measured()) ++measured;
    }
  }
  for (const Path& p : report.Paths) {
    ++paths;
    if (p.Outcome != Outcome::kCut) ++reached;
  }
  const std::string p = "c.cut";
  out.push_back(
      makeConclusion("INFO", "LOW", p, T(p + ".title"),
                     T(p + ".measured", measured, addresses, reached, paths),
                     T(p + ".means"), T(p + ".action")));
}

void concludeControl(const std::vector<Result>& control, bool interrupted,
                     std::vector<Conclusion>& out) {
  int measured = 0;
  std::vector<std::string> lossy;
  for (const Result& r : control) {
    if (!r.Ping.Measured()) continue;
    ++measured;
    if (r.Ping.LossPct >= kLossThreshold) {
      lossy.push_back(Sprintf("%s (%.1f%%)", r.IP, r.Ping.LossPct));
    }
  }
  if (measured == 0) return;
  // Both items speak for the three destinations together: a control group
  // that an interrupt left incomplete vouches for nothing.
  if (interrupted && measured < static_cast<int>(control.size())) return;
  if (static_cast<int>(lossy.size()) == measured) {
    const std::string p = "c.ctrl.bad";
    out.push_back(makeConclusion("CRITICAL", "HIGH", p, T(p + ".title"),
                                 T(p + ".measured", Join(lossy, ", ")),
                                 T(p + ".means"), T(p + ".action")));
  } else {
    const std::string p = "c.ctrl.ok";
    out.push_back(makeConclusion("OK", "HIGH", p, T(p + ".title"),
                                 T(p + ".measured"), T(p + ".means"),
                                 T(p + ".action")));
  }
}

void concludeSites(const std::vector<Result>& targets, bool interrupted,
                   std::vector<Conclusion>& out) {
  struct Site {
    double worst = 0;
    std::vector<std::string> lossyIPs;
  };
  // std::map keeps the names in ascending byte order.
  std::map<std::string, Site> sites;
  for (const Result& r : targets) {
    if (!r.Ping.Measured()) continue;
    auto [it, fresh] = sites.try_emplace(r.Site);
    Site& s = it->second;
    if (fresh || r.Ping.LossPct > s.worst) s.worst = r.Ping.LossPct;
    if (r.Ping.LossPct >= kLossThreshold) s.lossyIPs.push_back(r.IP);
  }
  if (sites.empty()) return;

  std::vector<std::string> lossy, clean;
  for (const auto& [name, s] : sites) {
    (s.worst >= kLossThreshold ? lossy : clean).push_back(name);
  }
  // A site whose addresses an interrupt kept from being pinged is neither
  // lossy nor clean: it cannot stand as the other half of a comparison.
  bool everySiteMeasured = true;
  for (const Result& r : targets) {
    everySiteMeasured = everySiteMeasured && sites.count(r.Site) > 0;
  }

  if (lossy.size() == 1 && clean.empty() && interrupted && !everySiteMeasured) {
    const std::string p = "c.site.cut";
    const Site& s = sites.at(lossy[0]);
    const std::string name = AsciiUpper(lossy[0]);
    out.push_back(makeConclusion(
        "WARNING", "LOW", p, T(p + ".title", name),
        T(p + ".measured", name, Join(s.lossyIPs, ", "), s.worst),
        T(p + ".means"), T(p + ".action")));
  } else if (lossy.size() == 1) {
    const std::string p = "c.site.one";
    const Site& s = sites.at(lossy[0]);
    const std::string name = AsciiUpper(lossy[0]);
    std::string extra;
    if (!clean.empty()) extra = T(p + ".extra", AsciiUpper(Join(clean, ", ")));
    out.push_back(makeConclusion(
        "WARNING", "HIGH", p, T(p + ".title", name),
        T(p + ".measured", name, Join(s.lossyIPs, ", "), s.worst, extra),
        T(p + ".means"), T(p + ".action")));
  } else if (lossy.size() >= 2) {
    const std::string p = "c.site.both";
    out.push_back(
        makeConclusion("WARNING", "MEDIUM", p, T(p + ".title"),
                       T(p + ".measured", AsciiUpper(Join(lossy, ", "))),
                       T(p + ".means"), T(p + ".action")));
  } else if (interrupted && !everySiteMeasured) {
    // "No datacenter address is losing packets" would speak for a site
    // that was never measured.
    return;
  } else {
    const std::string p = "c.site.ok";
    out.push_back(makeConclusion("OK", "MEDIUM", p, T(p + ".title"),
                                 T(p + ".measured", kLossThreshold),
                                 T(p + ".means"), T(p + ".action")));
  }
}

void concludePaths(const std::vector<Path>& paths,
                   std::vector<Conclusion>& out) {
  const std::string p = "c.path";
  for (const Path& path : paths) {
    if (path.Outcome != Outcome::kMeasured || !path.Culprit) continue;
    const Culprit& c = *path.Culprit;
    // Every rate-limited hop is listed, also those after the culprit: the
    // customer should not quote any of them as evidence.
    std::vector<std::string> limited;
    for (const Finding& f : path.Findings) {
      if (f.Type == kICMPRateLimit) limited.push_back(std::to_string(f.Hop));
    }
    std::string note;
    if (!limited.empty()) note = T(p + ".ratelim", Join(limited, ", "));
    out.push_back(makeConclusion(
        "CRITICAL", "MEDIUM", p, T(p + ".title", path.Target, c.Hop),
        T(p + ".measured", c.LossPct, c.Hop, c.IP, note),
        T(p + ".means", c.Previous.empty() ? std::string("?") : c.Previous),
        T(p + ".action", c.Segment)));
  }
}

void concludeTTL(const std::vector<Result>& targets,
                 std::vector<Conclusion>& out) {
  const std::string p = "c.ttl";
  for (const Result& r : targets) {
    if (!r.Ping.TTLUnstable) continue;
    out.push_back(makeConclusion("WARNING", "HIGH", p, T(p + ".title", r.IP),
                                 T(p + ".measured", r.Ping.TTLs),
                                 T(p + ".means"), T(p + ".action")));
  }
}

}  // namespace

Classification ClassifyHops(const std::vector<Hop>& hops) {
  Classification out;
  const size_t n = hops.size();

  for (size_t i = n; i-- > 0;) {
    if (hops[i].HasData) {
      out.ReachedDest = true;
      out.LossAtDest = hops[i].LossPct;
      break;
    }
  }

  // minAfter[i]: the lowest loss among the hops after i that have data.
  std::vector<std::optional<double>> minAfter(n);
  std::optional<double> running;
  for (size_t i = n; i-- > 0;) {
    minAfter[i] = running;
    if (hops[i].HasData) {
      running = running ? std::min(*running, hops[i].LossPct) : hops[i].LossPct;
    }
  }

  const Hop* prevWithData = nullptr;
  const Hop* prevWithIP = nullptr;
  for (size_t i = 0; i < n; ++i) {
    const Hop& h = hops[i];
    if (!h.HasData) {
      out.Findings.push_back(makeFinding(h, kNoICMPReply, T("find.noicmp"), 0));
    } else {
      if (h.LossPct >= kLossThreshold) {
        // Loss at a router that the hops after it do not carry is the router
        // rationing its own ping replies. The margin keeps ordinary
        // variation between hops from passing for a rate limit.
        const double threshold = std::max(h.LossPct - 5, h.LossPct * 0.5);
        if (minAfter[i] && *minAfter[i] < threshold) {
          out.Findings.push_back(makeFinding(
              h, kICMPRateLimit, T("find.ratelim", h.LossPct, *minAfter[i]),
              h.LossPct));
        } else {
          out.Findings.push_back(makeFinding(
              h, kRealLoss, T("find.realloss", h.LossPct), h.LossPct));
          if (!out.Culprit) {
            Culprit c;
            c.Hop = h.Index;
            c.IP = h.IP;
            c.Previous = prevWithIP ? prevWithIP->IP : "";
            c.LossPct = h.LossPct;
            c.Segment = (c.Previous.empty() ? std::string("?") : c.Previous) +
                        " -> " + h.IP;
            out.Culprit = std::move(c);
          }
        }
      }
      // The reference hop counts whatever its loss: a hop that lost every
      // echo still has the average its statistics give for no replies.
      if (prevWithData) {
        const double rise = h.AvgMs - prevWithData->AvgMs;
        if (rise >= kLatencyStepMs) {
          out.Findings.push_back(makeFinding(
              h, kLatencyStep, T("find.latstep", rise), Round(1, rise)));
        }
      }
      if (h.JitterMs >= kJitterMs && h.LossPct < kLossThreshold) {
        out.Findings.push_back(
            makeFinding(h, kJitter, T("find.jitter"), h.JitterMs));
      }
      prevWithData = &h;
    }
    if (!h.IP.empty()) prevWithIP = &h;
  }
  return out;
}

void Conclude(Report& report) {
  if (report.Interrupted) concludeInterruption(report, report.Conclusions);
  concludeControl(report.Control, report.Interrupted, report.Conclusions);
  concludeSites(report.Targets, report.Interrupted, report.Conclusions);
  concludePaths(report.Paths, report.Conclusions);
  concludeTTL(report.Targets, report.Conclusions);

  std::string state = "OK";
  for (const Conclusion& c : report.Conclusions) {
    if (c.Level == "CRITICAL") {
      state = "CRITICAL";
    } else if (c.Level == "WARNING" && state == "OK") {
      state = "DEGRADED";
    }
  }
  report.OverallState = state;
}

}  // namespace diag
