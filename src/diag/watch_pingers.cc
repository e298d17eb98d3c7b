#include "diag/watch_pingers.h"

#include <algorithm>

#include "diag/probe.h"
#include "diag/task_pool.h"

namespace diag {

BatchPing SystemBatchPing() {
  return
      [](const std::string& ip, int64_t count, std::chrono::nanoseconds wait) {
        return PingHostEvery(ip, count, wait, kWatchEchoEvery);
      };
}

WatchPingers::WatchPingers(std::vector<std::string> ips, BatchPing ping,
                           std::chrono::nanoseconds wait)
    : ips_(std::move(ips)),
      ping_(std::move(ping)),
      wait_(wait),
      state_(ips_.size()) {}

std::vector<WatchBatch> WatchPingers::Round(Clock::time_point now,
                                            int64_t count,
                                            const std::function<void()>& tick) {
  std::vector<WatchBatch> out(ips_.size());
  std::vector<Ping> pings(ips_.size());
  std::vector<size_t> due;
  for (size_t t = 0; t < ips_.size(); ++t) {
    if (state_[t].Pause.count() == 0 || now >= state_[t].Resume) {
      due.push_back(t);
    }
  }
  RunTasks(
      due.size(), static_cast<int64_t>(due.size()),
      [&](size_t i) {
        const size_t t = due[i];
        pings[t] = ping_(ips_[t], count, wait_);
        out[t].Ran = true;
      },
      [&](size_t i, const std::string& what) {
        const size_t t = due[i];
        pings[t] = Ping{};
        pings[t].Outcome = Outcome::kFailed;
        pings[t].Error = what;
        out[t].Ran = true;
      },
      tick);
  for (size_t t : due) {
    if (!out[t].Ran) continue;  // the interrupt came first
    const Ping& p = pings[t];
    State& s = state_[t];
    // A batch the interrupt cut says nothing of the ping itself.
    if (p.Outcome == Outcome::kCut) continue;
    if (!p.Measured()) {
      out[t].Failed = true;
      if (s.Pause.count() > 0) ++s.Restarts;
      s.Pause = s.Pause.count() == 0
                    ? kFirstRestartPause
                    : std::min(s.Pause * 2, kLongestRestartPause);
      s.Resume = now + s.Pause;
      continue;
    }
    if (s.Pause.count() > 0) ++s.Restarts;
    s.Pause = std::chrono::seconds(0);
    for (const Sample& sample : p.Samples) {
      out[t].Echoes.push_back(sample.OK ? std::optional(sample.RTT)
                                        : std::nullopt);
    }
  }
  return out;
}

}  // namespace diag
