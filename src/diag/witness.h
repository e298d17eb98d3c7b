// Which measurement speaks for an address: its pings, or, where they saw
// nothing, its TCP handshakes. A network that lets only TCP out drops every
// echo; that is ping being filtered, not loss, and the handshakes tell what
// the path really carries.
#ifndef DIAG_WITNESS_H_
#define DIAG_WITNESS_H_

#include <vector>

#include "diag/report.h"

namespace diag {

// True when |p| has nothing to say of the address: it lost every echo, or
// measured nothing for a reason of its own. A ping the interrupt cut is not
// such a ping: the address was simply not measured.
bool PingSawNothing(const Ping& p);

// True when this network blocks ping: no control address answered a ping,
// at least one lost every echo it sent, and at least one answered TCP
// handshakes. A machine where ping cannot run at all is not such a network.
bool NetworkBlocksPing(const std::vector<Result>& control);

// The series that the verdicts on |r| rest on: its pings, unless they saw
// nothing and its handshakes answered; then the handshakes. Where neither
// answered, the pings stand as they always have (every echo lost is loss),
// the handshakes where ping could not run at all; but on a network that
// blocks ping (|pingBlocked|) such an address could not be measured from
// this network at all: none.
const Ping* WitnessOf(const Result& r, bool pingBlocked);

}  // namespace diag

#endif  // DIAG_WITNESS_H_
