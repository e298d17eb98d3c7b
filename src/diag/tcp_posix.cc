#include "diag/tcp_posix.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include "diag/interrupt_posix.h"

namespace diag {
namespace {

using Clock = std::chrono::steady_clock;

// The kernel sends a SYN again after its first retransmission timeout,
// 1 s on Linux since 3.1: an answer later than that may answer the second
// SYN, and the first one is then lost.
constexpr std::chrono::milliseconds kFirstRetransmission{1000};

// Whether the SYN of |fd| was sent more than once. The kernel counts every
// retransmission of the connection in TCP_INFO; where that cannot be read,
// an answer that took longer than the first retransmission timeout came
// after one.
bool synSentAgain(int fd, Clock::duration took) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 &&
      len >= offsetof(tcp_info, tcpi_total_retrans) +
                 sizeof info.tcpi_total_retrans) {
    return info.tcpi_total_retrans > 0;
  }
  return took >= kFirstRetransmission;
}

double millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

Handshake ended(HandshakeEnd end, int err, Clock::duration took) {
  Handshake h;
  h.End = end;
  if (end == HandshakeEnd::kOpen || end == HandshakeEnd::kClosed) {
    h.RttMs = millis(took);
  } else {
    h.Errno = err;
  }
  return h;
}

// A handshake whose SYN is on its way.
struct Pending {
  int fd;
  size_t index;
  Clock::time_point began;
};

}  // namespace

HandshakeEnd HandshakeEndOf(int err, bool retransmitted) {
  switch (err) {
    case 0:
      return retransmitted ? HandshakeEnd::kLost : HandshakeEnd::kOpen;
    case ECONNREFUSED:
      return retransmitted ? HandshakeEnd::kLost : HandshakeEnd::kClosed;
    case ETIMEDOUT:
      return HandshakeEnd::kLost;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
      return HandshakeEnd::kUnreachable;
    case EPERM:
    case EACCES:
      return HandshakeEnd::kNotAllowed;
    default:
      return HandshakeEnd::kFailed;
  }
}

HandshakeEnd ConnectEndOf(int err) {
  return err == ENETUNREACH ? HandshakeEnd::kNoRoute
                            : HandshakeEndOf(err, false);
}

std::vector<Handshake> ShakeHands(const std::string& ip, int64_t port,
                                  int64_t count,
                                  std::chrono::milliseconds every,
                                  std::chrono::nanoseconds wait) {
  const size_t n = count > 0 ? static_cast<size_t>(count) : 0;
  std::vector<Handshake> out(n, Handshake{HandshakeEnd::kCut, 0, 0});
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (port < 1 || port > 65535 ||
      inet_pton(AF_INET, ip.c_str(), &to.sin_addr) != 1) {
    std::fill(out.begin(), out.end(),
              Handshake{HandshakeEnd::kFailed, 0, EINVAL});
    return out;
  }

  const auto start = Clock::now();
  std::vector<Pending> pending;
  size_t begun = 0;
  const auto finish = [&](const Pending& p, int err, Clock::time_point now) {
    const Clock::duration took = now - p.began;
    const bool again =
        (err == 0 || err == ECONNREFUSED) && synSentAgain(p.fd, took);
    out[p.index] = ended(HandshakeEndOf(err, again), err, took);
    close(p.fd);
  };
  const auto begin = [&](size_t index) {
    const int fd =
        socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      // Refused by this machine's rules (a sandbox's filter), or short of
      // descriptors or memory.
      const int err = errno;
      const bool refused = err == EPERM || err == EACCES;
      out[index] = Handshake{
          refused ? HandshakeEnd::kNotAllowed : HandshakeEnd::kFailed, 0, err};
      return;
    }
    const Pending p{fd, index, Clock::now()};
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) {
      finish(p, 0, Clock::now());
    } else if (errno == EINPROGRESS) {
      pending.push_back(p);
    } else {
      const int err = errno;
      out[index] = ended(ConnectEndOf(err), err, Clock::now() - p.began);
      close(fd);
    }
  };

  while ((begun < n || !pending.empty()) && !Interrupted()) {
    auto now = Clock::now();
    while (begun < n && now >= start + every * static_cast<int64_t>(begun)) {
      begin(begun++);
      now = Clock::now();
    }
    // Unanswered at their deadline: lost.
    std::erase_if(pending, [&](const Pending& p) {
      if (now < p.began + wait) return false;
      out[p.index] = Handshake{HandshakeEnd::kLost, 0, 0};
      close(p.fd);
      return true;
    });
    if (begun >= n && pending.empty()) break;

    // Until the next handshake is due or the next deadline comes.
    Clock::time_point wake = Clock::time_point::max();
    if (begun < n) wake = start + every * static_cast<int64_t>(begun);
    for (const Pending& p : pending) wake = std::min(wake, p.began + wait);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - now);
    const int timeout =
        static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1000));

    std::vector<pollfd> fds;
    for (const Pending& p : pending) fds.push_back({p.fd, POLLOUT, 0});
    // A negative descriptor (no interrupt armed) is passed over by poll.
    fds.push_back({InterruptDescriptor(), POLLIN, 0});
    const int ready = poll(fds.data(), fds.size(), timeout);
    if (ready <= 0) continue;
    now = Clock::now();
    std::vector<Pending> still;
    for (size_t k = 0; k < pending.size(); ++k) {
      if (fds[k].revents == 0) {
        still.push_back(pending[k]);
        continue;
      }
      int err = 0;
      socklen_t len = sizeof err;
      if (getsockopt(pending[k].fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        err = errno;
      }
      finish(pending[k], err, now);
    }
    pending = std::move(still);
  }
  // The interrupt came first: what was still on its way stays kCut.
  for (const Pending& p : pending) close(p.fd);
  return out;
}

std::optional<int> TcpUnavailable() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  close(fd);
  return std::nullopt;
}

}  // namespace diag
