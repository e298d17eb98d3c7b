/*
 * Chooses the series that speaks for an address by asking in turn whether ping saw nothing,
 * whether TCP answered and whether the network blocks ping.
 */
#include "diag/witness.h"

namespace diag {

bool PingSawNothing(const Ping& p) {
  if (p.Outcome == Outcome::kCut) return false;
  return !p.Measured() || p.Received == 0;
}

bool NetworkBlocksPing(const std::vector<Result>& control) {
  bool lostEvery = false, tcpAnswered = false;
  for (const Result& r : control) {
    if (r.Ping.Received > 0) return false;
    lostEvery = lostEvery || r.Ping.Measured();
    tcpAnswered = tcpAnswered || (r.Tcp && r.Tcp->Series.Received > 0);
  }
  return lostEvery && tcpAnswered;
}

const Ping* WitnessOf(const Result& r, bool pingBlocked) {
  if (!r.Tcp || !PingSawNothing(r.Ping)) return &r.Ping;
  const Ping& tcp = r.Tcp->Series;
  if (tcp.Received > 0) return &tcp;
  if (pingBlocked) return nullptr;
  // TCP received nothing here either, so it stands in only if it measured and ping did not.
  if (!tcp.Measured() || r.Ping.Measured()) return &r.Ping;
  return &tcp;
}

}  // namespace diag
