// Big packets: echoes of the full 1500 bytes that may not be fragmented,
// sent beside an address's ordinary ones. A link that carries fewer bytes
// and filters the "fragmentation needed" errors on the way back (a path-MTU
// black hole) passes every small packet and loses every big one: pings
// and handshakes work, downloads hang. Where the big echoes are lost while
// the small ones came back, the largest size that passes is searched for.
#ifndef DIAG_BIGPACKET_H_
#define DIAG_BIGPACKET_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "diag/probe.h"
#include "diag/report.h"

namespace diag {

// Sizes on the wire: an echo's IP header and ICMP header take 28 bytes of
// the packet, so ping's 56 bytes of data make 84, its 1472 make 1500.
inline constexpr int64_t kEchoHeaders = 28;
inline constexpr int64_t kOrdinarySize = 84;
inline constexpr int64_t kFullSize = 1500;
// The full-size echoes sent beside the ordinary ones: 3, the fewest whose
// loss is more than chance on a quiet line.
inline constexpr int64_t kBigEchoes = 3;
// The sizes tried at most after the full size, and the most echoes a size
// may take before a line is too lossy for lost big echoes to mean anything.
inline constexpr int64_t kMaxBigSteps = 8;
inline constexpr int64_t kMaxStepEchoes = 8;

// What one ping of big echoes gave: kMeasured with its step, or why it
// measured nothing (kPingCannot, kToolFailed with its words, kTimedOut,
// kCut).
struct BigEchoes {
  BigOutcome Outcome = BigOutcome::kMeasured;
  std::string Error;
  BigStep Step;
};

// Reads the output of a ping of |count| echoes of |size| bytes that may not
// be fragmented: its replies (one reply line is an echo that came back, a
// reply bigger than the request included), its statistics line, and the
// errors that say the packet was too big, a router's "Frag needed and DF
// set (mtu = N)" and this machine's "local error: message too long,
// mtu=N". An MTU below 68, above 65535, not below the size sent or not a
// number is no usable MTU: the error still said the packet was too big. A
// ping that refuses the option that forbids fragmentation (busybox's and
// GNU inetutils' "invalid option -- 'M'") is kPingCannot; one that printed
// nothing of the kind measured nothing (kToolFailed).
BigEchoes ParseBigPing(std::string_view output, int64_t size, int64_t count);

// |count| echoes of |size| bytes to |ip| that may not be fragmented, at the
// echo pace, each given |wait| (iputils: -M do -s SIZE-28). Never fails.
BigEchoes BigPingHost(const std::string& ip, int64_t size, int64_t count,
                      std::chrono::nanoseconds wait);
BigEchoes BigPingHostWith(const CommandRunner& run, const std::string& ip,
                          int64_t size, int64_t count,
                          std::chrono::nanoseconds wait);

// One size tried: |count| echoes of |size| bytes to the address.
using BigProbe = std::function<BigEchoes(int64_t size, int64_t count)>;

// What the big packets of an address say, from its ordinary series |small|
// and the full-size echoes |full| sent beside it. Where every big echo was
// lost while small ones came back, as many full-size echoes more as the
// small series' own loss demands (so that one lost echo never decides) and
// then the search for the largest size that passes: at most kMaxBigSteps
// sizes, each all lost or not (one that came back passed). The search
// tries a size an error named first, then |hint| and the size above it
// (what the control group found), then the common MTUs of tunnels and
// PPPoE, and past them halves the range, so that a common MTU is found
// exactly in a few steps.
BigPackets SearchBigPackets(const Ping& small, const BigEchoes& full,
                            int64_t hint, const BigProbe& probe);

}  // namespace diag

#endif  // DIAG_BIGPACKET_H_
