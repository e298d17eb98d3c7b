// The TCP witness as a measurement: handshakes with one address and port
// at the echo pace, read as a ping's series of echoes, so that the same
// evidence rule judges them.
#ifndef DIAG_HANDSHAKE_H_
#define DIAG_HANDSHAKE_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diag/report.h"
#include "diag/tcp_posix.h"

namespace diag {

// The series that |endings| with |ip| make. An answered handshake is an
// answered echo with its round trip; a lost or unreachable one a lost echo
// (Error keeps the system's words for the network's refusal). A handshake
// this machine refused, had no route for or could not make was never sent.
// With none sent the series measured nothing: kNotAllowed when a local
// firewall refused it, kNoRoute when this machine has no route to it, else
// kFailed, with the system's words; kCut once the run was interrupted.
Ping HandshakeSeries(const std::string& ip,
                     const std::vector<Handshake>& endings);

// |count| handshakes with |ip| on |port| at the echo pace, each given
// |wait| to be answered. Never fails.
Ping HandshakeHost(const std::string& ip, int64_t port, int64_t count,
                   std::chrono::nanoseconds wait);

// Where |pings| saw nothing, the handshakes |shake| makes, which tell
// whether the target or only ping is silent; none where the pings saw
// something, or once the run was interrupted.
std::optional<Ping> HandshakesWherePingSawNothing(
    const Ping& pings, const std::function<Ping()>& shake);

}  // namespace diag

#endif  // DIAG_HANDSHAKE_H_
