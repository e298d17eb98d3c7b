// TCP handshakes: the second witness where ping sees nothing. It needs no
// privilege and passes firewalls that let only TCP out. A SYN answered by
// SYN-ACK (the port is open) or by RST (it is closed) proves the round trip
// to the address; a SYN that the kernel had to send again, or that nothing
// answered in time, is a lost exchange. Nothing is sent over a connection:
// it is closed as soon as it is made.
#ifndef DIAG_TCP_POSIX_H_
#define DIAG_TCP_POSIX_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace diag {

// How one handshake ended.
enum class HandshakeEnd {
  kOpen,         // SYN-ACK: the round trip is its time
  kClosed,       // RST, or an ICMP port unreachable: the round trip too
  kLost,         // answered only after the SYN was sent again, or not at
                 // all before its deadline
  kUnreachable,  // the network said host or network unreachable
  kNoRoute,      // this machine has no route to the address: its connect
                 // failed at once with ENETUNREACH, and nothing was sent
  kNotAllowed,   // this machine refused the connection (EPERM, EACCES:
                 // a local firewall)
  kFailed,       // no socket or no connect for a reason of this machine's
                 // own: out of descriptors, ports or memory
  kCut,          // the run was interrupted first
};

struct Handshake {
  HandshakeEnd End = HandshakeEnd::kLost;
  double RttMs = 0;  // kOpen and kClosed
  int Errno = 0;     // the system's error behind any other ending
};

// The ending that the connect's error |err| (0: connected) tells, for a SYN
// that was |retransmitted| or not.
HandshakeEnd HandshakeEndOf(int err, bool retransmitted);

// The ending of a connect that failed at once with |err|, before any SYN
// left: ENETUNREACH there is this machine's own routing table (no route),
// where the same error later is a router's answer.
HandshakeEnd ConnectEndOf(int err);

// |count| handshakes with |ip| (IPv4, dotted) on |port|, one begun every
// |every|, each given |wait| to be answered; they overlap as a ping's
// echoes do. Returns one ending per handshake, in order. Once the run is
// interrupted, every handshake not ended is kCut.
std::vector<Handshake> ShakeHands(const std::string& ip, int64_t port,
                                  int64_t count,
                                  std::chrono::milliseconds every,
                                  std::chrono::nanoseconds wait);

// Why this program cannot open a TCP socket here (an errno), or none.
std::optional<int> TcpUnavailable();

}  // namespace diag

#endif  // DIAG_TCP_POSIX_H_
