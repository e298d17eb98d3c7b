// What the big packets of a run say: where a path-MTU black hole lies (one
// site, or this machine's own connection), and which paths tell a smaller
// MTU as they should.
#ifndef DIAG_BIGPACKET_VERDICT_H_
#define DIAG_BIGPACKET_VERDICT_H_

#include <vector>

#include "diag/report.h"

namespace diag {

enum class BigShape {
  kNotMeasured,  // no big packets, or a code says why (BigOutcome)
  kFull,         // the full size passed
  kSaysSo,       // bigger ones were lost with an error that said so
  kBlackHole,    // bigger ones vanished without a word
};

BigShape ShapeOf(const BigPackets& b);
// A result without big packets was not measured for them.
BigShape ShapeOf(const Result& r);

// The items of a run's big packets, for the blocks they belong to:
// - Control: every control address and no datacenter address lost its big
//   packets while the small ones came back: the black hole is on this
//   machine's connection (WARNING), and no site is blamed;
// - Sites: otherwise one WARNING per site with an address whose big
//   packets vanished, naming the largest size that passed and where on its
//   paths they stop, when the hops told;
// - Told: the addresses whose smaller MTU an error told (INFO, one item).
struct BigPacketItems {
  std::vector<Conclusion> Control, Sites, Told;
};
BigPacketItems ConcludeBigPackets(const Report& report);

}  // namespace diag

#endif  // DIAG_BIGPACKET_VERDICT_H_
