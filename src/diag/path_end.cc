/*
 * Words how a trace ended, preferring the target's hop and falling back to the last hop with an
 * address.
 */
#include "diag/path_end.h"

#include <string>

#include "diag/classify.h"
#include "diag/wording.h"

namespace diag {

MeasuredBy MeasuredByOf(const Result& r, const Ping* series) {
  // Compares addresses, not contents: a copy of the TCP series would count as ping.
  if (!series || !r.Tcp || series != &r.Tcp->Series) return MeasuredBy::kPing;
  return r.Ping.Measured() ? MeasuredBy::kTcp : MeasuredBy::kTcpPingFailed;
}

Wording PathEndNote(const Path& path, const Ping& end, MeasuredBy by,
                    bool sentence) {
  const std::string prefix = sentence ? "c.path." : "path.";
  if (const Hop* target = TargetHopOf(path)) {
    if (target->HasData) return "";
    switch (by) {
      case MeasuredBy::kPing:
        return Say(prefix + "reached", target->Index, end.LossPct);
      case MeasuredBy::kTcp:
        return Say(prefix + "reached.tcp", target->Index, end.LossPct);
      case MeasuredBy::kTcpPingFailed:
        return Say(prefix + "reached.tcp.failed", target->Index, end.LossPct);
    }
  }
  // Silent hops at the end are passed over: with addresses at only the first and third of five
  // hops, the third is named.
  const Hop* last = nullptr;
  for (const Hop& h : path.Hops) {
    if (!h.IP.empty()) last = &h;
  }
  if (!last) return "";
  return Say(prefix + (by == MeasuredBy::kPing ? "stopped" : "stopped.tcp"),
             last->Index, end.LossPct);
}

}  // namespace diag
