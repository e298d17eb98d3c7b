/*
 * Turns the endings of TCP handshakes into a Ping, so that they can be judged like echoes.
 * HandshakeHost makes the handshakes and passes their endings to HandshakeSeries, which hands
 * those that were sent to BuildPing or, when there were none, picks an outcome that says why.
 * HandshakesWherePingSawNothing decides whether a caller's handshakes are run at all.
 */
#include "diag/handshake.h"

#include <algorithm>
#include <utility>

#include "diag/host_posix.h"
#include "diag/interrupt_posix.h"
#include "diag/probe.h"
#include "diag/witness.h"

namespace diag {

Ping HandshakeSeries(const std::string& ip,
                     const std::vector<Handshake>& endings) {
  const auto ending = [&](HandshakeEnd end) {
    return std::find_if(endings.begin(), endings.end(),
                        [end](const Handshake& h) { return h.End == end; });
  };
  const auto notMeasured = [&](Outcome outcome, std::string why) {
    Ping p;
    p.IP = ip;
    p.Outcome = outcome;
    p.Error = std::move(why);
    return p;
  };
  // One cut ending discards the whole series, even if earlier handshakes were answered.
  if (ending(HandshakeEnd::kCut) != endings.end()) {
    return notMeasured(Outcome::kCut, "");
  }
  std::vector<Sample> samples;
  for (const Handshake& h : endings) {
    Sample s;
    // Numbers count sent handshakes only: open, failed, open become 1 and 2, without a gap.
    s.Seq = static_cast<int64_t>(samples.size()) + 1;
    switch (h.End) {
      case HandshakeEnd::kOpen:
      case HandshakeEnd::kClosed:
        s.RTT = h.RttMs;
        s.OK = true;
        break;
      case HandshakeEnd::kLost:
      case HandshakeEnd::kUnreachable:
        // This leaves only the switch, so the sample is still added, unanswered; the continue
        // below skips adding it.
        break;
      case HandshakeEnd::kNotAllowed:
      case HandshakeEnd::kNoRoute:
      case HandshakeEnd::kFailed:
      case HandshakeEnd::kCut:
        continue;  // never sent
    }
    samples.push_back(s);
  }
  // With mixed reasons the order of these checks decides, not the order of the endings. An empty
  // |endings| ends as kFailed without a text.
  if (samples.empty()) {
    if (const auto refused = ending(HandshakeEnd::kNotAllowed);
        refused != endings.end()) {
      return notMeasured(Outcome::kNotAllowed, ErrnoText(refused->Errno));
    }
    if (const auto none = ending(HandshakeEnd::kNoRoute);
        none != endings.end()) {
      return notMeasured(Outcome::kNoRoute, ErrnoText(none->Errno));
    }
    const auto failed = ending(HandshakeEnd::kFailed);
    return notMeasured(Outcome::kFailed, failed != endings.end()
                                             ? ErrnoText(failed->Errno)
                                             : std::string());
  }
  Ping p = BuildPing(ip, std::move(samples));
  // The series stays measured; the text comes from the first unreachable ending.
  if (const auto refused = ending(HandshakeEnd::kUnreachable);
      refused != endings.end()) {
    p.Error = ErrnoText(refused->Errno);
  }
  return p;
}

Ping HandshakeHost(const std::string& ip, int64_t port, int64_t count,
                   std::chrono::nanoseconds wait) {
  return HandshakeSeries(ip, ShakeHands(ip, port, count, kEchoInterval, wait));
}

std::optional<Ping> HandshakesWherePingSawNothing(
    const Ping& pings, const std::function<Ping()>& shake) {
  // |shake| is called only after both checks pass, so an interrupted run starts no new handshakes.
  if (!PingSawNothing(pings) || Interrupted()) return std::nullopt;
  return shake();
}

}  // namespace diag
