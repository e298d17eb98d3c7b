// The watch's pings: short batches of one echo a second to every target at
// once, read with the probes' own parser. A ping that fails is started
// again at a later batch, after a pause that grows while it keeps failing.
// Where a target's pings see nothing but its TCP handshakes answer (a
// network that blocks ping), it is watched with one handshake a second
// from then on: blocked ping is not a bad moment.
#ifndef DIAG_WATCH_PINGERS_H_
#define DIAG_WATCH_PINGERS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diag/report.h"

namespace diag {

// Echoes per batch and their pace. Short batches keep a bad moment's
// notice within seconds and a dead ping's cost to one batch.
inline constexpr int64_t kWatchBatch = 5;
inline constexpr std::chrono::milliseconds kWatchEchoEvery{1000};
// The pause after a ping's first failure, doubled at each failure in a row
// up to the longest.
inline constexpr std::chrono::seconds kFirstRestartPause{1};
inline constexpr std::chrono::seconds kLongestRestartPause{64};

// One batch of echoes to |ip|: PingHostEvery at kWatchEchoEvery in the
// shipped program.
using BatchPing = std::function<Ping(const std::string& ip, int64_t count,
                                     std::chrono::nanoseconds wait)>;
BatchPing SystemBatchPing();

// One batch of TCP handshakes with |ip| on |port|: at kWatchEchoEvery in
// the shipped program.
using BatchHandshake =
    std::function<Ping(const std::string& ip, int64_t port, int64_t count,
                       std::chrono::nanoseconds wait)>;
BatchHandshake SystemBatchHandshake();

// What one target's batch gave: each echo's round trip in ms, or none for
// a lost one, the answered first (ping reports no time for a lost one).
// Empty when no batch ran or it measured nothing.
struct WatchBatch {
  bool Ran = false;
  bool Failed = false;  // it ran and measured nothing
  std::vector<std::optional<double>> Echoes;
};

class WatchPingers {
 public:
  using Clock = std::chrono::steady_clock;

  // |shake| (may be empty: no TCP witness) measures a target whose pings
  // see nothing; with |tcpOnly| (ping cannot run here) every target is
  // watched by it from the start.
  WatchPingers(std::vector<Target> targets, BatchPing ping,
               std::chrono::nanoseconds wait, BatchHandshake shake = {},
               bool tcpOnly = false);

  // One batch of |count| echoes for every target not pausing at |now|, all
  // at once; |tick| is called every kTickEvery meanwhile.
  std::vector<WatchBatch> Round(Clock::time_point now, int64_t count,
                                const std::function<void()>& tick = {});

  // The pause the latest failure of |target| began (zero while it works),
  // and how many times it was started again after failing.
  std::chrono::seconds Pause(size_t target) const {
    return state_[target].Pause;
  }
  int64_t Restarts(size_t target) const { return state_[target].Restarts; }
  // Whether |target| is watched with TCP handshakes.
  bool ByTcp(size_t target) const { return state_[target].ByTcp; }

 private:
  struct State {
    std::chrono::seconds Pause{0};
    Clock::time_point Resume{};
    int64_t Restarts = 0;
    bool ByTcp = false;
  };
  std::vector<Target> targets_;
  BatchPing ping_;
  std::chrono::nanoseconds wait_;
  BatchHandshake shake_;
  std::vector<State> state_;
};

}  // namespace diag

#endif  // DIAG_WATCH_PINGERS_H_
