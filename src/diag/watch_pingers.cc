/*
 * Runs one batch of echoes per target and turns the results into a list of round trips and a retry
 * state for each target. A round first picks the targets not pausing, then measures them in
 * parallel, each task writing only the slots of its own target. Once the tasks are over, a single
 * loop updates the state kept between rounds, so that state needs no lock. That state decides
 * whether a target's next batch runs, and whether by ping or by handshake.
 */
#include "diag/watch_pingers.h"

#include <algorithm>

#include "diag/handshake.h"
#include "diag/interrupt_posix.h"
#include "diag/probe.h"
#include "diag/task_pool.h"
#include "diag/witness.h"

namespace diag {

BatchPing SystemBatchPing() {
  return
      [](const std::string& ip, int64_t count, std::chrono::nanoseconds wait) {
        return PingHostEvery(ip, count, wait, kWatchEchoEvery);
      };
}

BatchHandshake SystemBatchHandshake() {
  return [](const std::string& ip, int64_t port, int64_t count,
            std::chrono::nanoseconds wait) {
    return HandshakeSeries(ip,
                           ShakeHands(ip, port, count, kWatchEchoEvery, wait));
  };
}

WatchPingers::WatchPingers(std::vector<Target> targets, BatchPing ping,
                           std::chrono::nanoseconds wait, BatchHandshake shake,
                           bool tcpOnly)
    : targets_(std::move(targets)),
      ping_(std::move(ping)),
      wait_(wait),
      shake_(std::move(shake)),
      state_(targets_.size()) {
  // Without a handshake function the flag stays false, since calling an empty std::function
  // throws.
  for (State& s : state_) s.ByTcp = tcpOnly && shake_;
}

std::vector<WatchBatch> WatchPingers::Round(Clock::time_point now,
                                            int64_t count,
                                            const std::function<void()>& tick) {
  std::vector<WatchBatch> out(targets_.size());
  std::vector<Ping> pings(targets_.size());
  // Elements are char because tasks write neighbours concurrently; std::vector<bool> packs them
  // into shared bits, which would be a data race.
  std::vector<char> tcpAnswered(targets_.size(), 0);
  std::vector<size_t> due;
  for (size_t t = 0; t < targets_.size(); ++t) {
    if (state_[t].Pause.count() == 0 || now >= state_[t].Resume) {
      due.push_back(t);
    }
  }
  RunTasks(
      due.size(), static_cast<int64_t>(due.size()),
      [&](size_t i) {
        const size_t t = due[i];
        const Target& target = targets_[t];
        const auto shake = [&] {
          return shake_(target.IP, target.TcpPort, count, wait_);
        };
        if (state_[t].ByTcp) {
          pings[t] = shake();
        } else {
          pings[t] = ping_(target.IP, count, wait_);
          // Handshakes that answered where the pings saw nothing answer for
          // the target from now on.
          if (shake_) {
            std::optional<Ping> tcp =
                HandshakesWherePingSawNothing(pings[t], shake);
            // Handshakes that all went unanswered are dropped, so the ping's own result stands.
            if (tcp && tcp->Received > 0) {
              pings[t] = std::move(*tcp);
              tcpAnswered[t] = 1;
            }
          }
        }
        out[t].Ran = true;
      },
      [&](size_t i, const std::string& what) {
        const size_t t = due[i];
        // Whatever the task had stored is discarded, and the target goes through the failure path
        // below.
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
    if (tcpAnswered[t]) s.ByTcp = true;
    // A batch the interrupt cut says nothing of the ping itself.
    if (p.Outcome == Outcome::kCut) continue;
    if (!p.Measured()) {
      out[t].Failed = true;
      // Counted before Pause changes, as a nonzero Pause is what marks this batch as a restart.
      if (s.Pause.count() > 0) ++s.Restarts;
      // Failures at 5 s and 6 s give pauses of 1 s and 2 s, so the next start is due at 8 s; after
      // 64 s the pause stays there.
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
