/*
 * Builds the items and phrases that the assessment's blocks share, mostly by handing a message key
 * and its figures to Say. SeriesOf picks the series a verdict rests on, and MeasuredByTcp goes
 * through it, so both agree on what counts as measured. Nothing here changes between calls.
 */
#include "diag/conclusion.h"

#include <string>
#include <utility>

#include "diag/outcome_text.h"
#include "diag/text.h"
#include "diag/witness.h"
#include "diag/wording.h"

namespace diag {

Conclusion MakeConclusion(Level level, Confidence confidence,
                          const std::string& prefix, Wording title,
                          Wording measured, Wording means, Wording action) {
  return Conclusion{level,
                    std::move(title),
                    std::move(measured),
                    std::move(means),
                    std::move(action),
                    confidence,
                    Say(prefix + ".conf")};
}

const Ping& SeriesOf(const Result& r, bool pingBlocked) {
  // Static, so the reference returned for an address without a witness outlives the call.
  static const Ping kNone;
  const Ping* p = WitnessOf(r, pingBlocked);
  return p != nullptr ? *p : kNone;
}

bool MeasuredByTcp(const std::vector<Result>& results, bool pingBlocked) {
  bool any = false;
  for (const Result& r : results) {
    const Ping& p = SeriesOf(r, pingBlocked);
    if (!p.Measured()) continue;
    // Compares identity, not values: this works only while SeriesOf refers to the series inside
    // the result, never to a copy.
    if (!r.Tcp || &p != &r.Tcp->Series) return false;
    any = true;
  }
  return any;
}

Wording LossOf(const std::string& ip, double lossPct) {
  return Say("c.ip.loss", ip, lossPct);
}

Wording ListOf(const std::vector<std::string>& items) {
  return ListWording(std::vector<Wording>(items.begin(), items.end()));
}

std::vector<std::string> UpperNames(std::vector<std::string> names) {
  for (std::string& n : names) n = AsciiUpper(n);
  return names;
}

Wording CountsOf(const Ping& p) {
  // 15 sent and 14 received gives 1 of 15.
  return Say("c.weak.count", p.IP, p.Sent - p.Received, p.Sent);
}

Wording TcpFigures(const Result& r) {
  // Callers must pass a result whose Tcp is set.
  const Ping& p = r.Tcp->Series;
  return Say("c.tcp.figures", r.IP, r.Tcp->Port, p.LossPct, p.AvgMs);
}

Wording SilenceOf(const Ping& p) {
  Wording why = PingErrorWording(p);
  // An empty wording names no error, so the generic no-reply text stands in.
  return why == Wording("") ? Say("err.noreply") : why;
}

}  // namespace diag
