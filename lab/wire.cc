// hwlab-wire: a bump in the wire for the lab. It sits in a namespace of its
// own between two veth ends, forwards every Ethernet frame from one to the
// other, and holds the frames that travel from the first interface to the
// second for a fixed delay plus jitter. The kernel the lab runs on has no
// netem, so this is how a long, uneven leg is made real.
//
//   hwlab-wire IF_A IF_B DELAY_MS JITTER_MS
//
// Echo requests and replies get a jitter that alternates with the parity of
// their ICMP sequence number (odd: DELAY - JITTER, even: DELAY + JITTER), so
// that every ping series sees the same spread whatever else crosses the wire
// at the same time; every other frame gets a uniform offset in
// [-JITTER, +JITTER]. Frames from IF_B to IF_A pass at once.
//
// The sockets carry a virtio-net header in front of each frame, and that
// header is handed back unchanged when the frame is sent on: a frame whose
// checksum the sender left to the hardware (veth forwards such frames as
// they are) keeps that state instead of arriving with a half-done checksum.

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <queue>
#include <random>
#include <string>
#include <vector>

#ifndef PACKET_IGNORE_OUTGOING
#define PACKET_IGNORE_OUTGOING 23
#endif

namespace {

// struct virtio_net_hdr: flags, gso_type, hdr_len, gso_size, csum_start,
// csum_offset (<linux/virtio_net.h> does not compile as C++).
constexpr size_t kVnetHeader = 10;
constexpr size_t kMaxFrame = kVnetHeader + 65536 + 64;

int64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// Opens a packet socket that sees every frame arriving on |ifname| and can
// send frames out of it. Returns -1 and fills |err| on failure.
int openPort(const char* ifname, std::string* err) {
  unsigned index = if_nametoindex(ifname);
  if (index == 0) {
    *err = std::string("no interface ") + ifname;
    return -1;
  }
  int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
  if (fd < 0) {
    *err = std::string("packet socket: ") + strerror(errno);
    return -1;
  }
  int one = 1;
  if (setsockopt(fd, SOL_PACKET, PACKET_VNET_HDR, &one, sizeof one) != 0) {
    *err = std::string("PACKET_VNET_HDR: ") + strerror(errno);
    close(fd);
    return -1;
  }
  // Our own transmissions must not come back as input; older kernels lack
  // the option, and the receive loop also skips outgoing frames itself.
  setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &one, sizeof one);

  sockaddr_ll addr{};
  addr.sll_family = AF_PACKET;
  addr.sll_protocol = htons(ETH_P_ALL);
  addr.sll_ifindex = static_cast<int>(index);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *err = std::string("bind ") + ifname + ": " + strerror(errno);
    close(fd);
    return -1;
  }
  packet_mreq mreq{};
  mreq.mr_ifindex = static_cast<int>(index);
  mreq.mr_type = PACKET_MR_PROMISC;
  setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &mreq, sizeof mreq);
  return fd;
}

// The ICMP sequence number of an echo request or reply, or -1 for any other
// frame. |frame| starts with the virtio-net header.
int echoSequence(const std::vector<uint8_t>& frame) {
  size_t eth = kVnetHeader;
  if (frame.size() < eth + 14 + 20) return -1;
  if (frame[eth + 12] != 0x08 || frame[eth + 13] != 0x00) return -1;
  size_t ip = eth + 14;
  if ((frame[ip] >> 4) != 4) return -1;
  size_t ihl = size_t{frame[ip] & 0x0fu} * 4;
  if (ihl < 20 || frame[ip + 9] != 1) return -1;
  // A fragment other than the first carries no ICMP header.
  if (((frame[ip + 6] & 0x1f) | frame[ip + 7]) != 0) return -1;
  size_t icmp = ip + ihl;
  if (frame.size() < icmp + 8) return -1;
  if (frame[icmp] != 8 && frame[icmp] != 0) return -1;
  return (frame[icmp + 6] << 8) | frame[icmp + 7];
}

struct Held {
  int64_t due;
  uint64_t order;  // keeps frames with the same due time in arrival order
  std::vector<uint8_t> frame;
};

struct LaterFirst {
  bool operator()(const Held& a, const Held& b) const {
    return a.due != b.due ? a.due > b.due : a.order > b.order;
  }
};

bool parseMs(const char* text, int64_t* out) {
  char* end = nullptr;
  errno = 0;
  long long v = strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 60000) {
    return false;
  }
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t delayMs = 0;
  int64_t jitterMs = 0;
  if (argc != 5 || !parseMs(argv[3], &delayMs) ||
      !parseMs(argv[4], &jitterMs) || jitterMs > delayMs) {
    fprintf(stderr,
            "usage: hwlab-wire IF_A IF_B DELAY_MS JITTER_MS\n"
            "  holds frames from IF_A to IF_B for DELAY_MS +- JITTER_MS "
            "(JITTER_MS <= DELAY_MS)\n");
    return 2;
  }
  std::string err;
  int portA = openPort(argv[1], &err);
  if (portA < 0) {
    fprintf(stderr, "hwlab-wire: %s\n", err.c_str());
    return 1;
  }
  int portB = openPort(argv[2], &err);
  if (portB < 0) {
    fprintf(stderr, "hwlab-wire: %s\n", err.c_str());
    return 1;
  }

  const int64_t delayNs = delayMs * 1000000;
  const int64_t jitterNs = jitterMs * 1000000;
  std::mt19937_64 rng(std::random_device{}());
  std::uniform_int_distribution<int64_t> spread(-jitterNs, jitterNs);
  std::priority_queue<Held, std::vector<Held>, LaterFirst> held;
  uint64_t arrivals = 0;
  std::vector<uint8_t> buf(kMaxFrame);

  for (;;) {
    int64_t now = nowNs();
    while (!held.empty() && held.top().due <= now) {
      const Held& h = held.top();
      // A frame the other side cannot take right now is lost, as on a real
      // link; the emulator itself never stalls on it.
      (void)send(portB, h.frame.data(), h.frame.size(), MSG_DONTWAIT);
      held.pop();
    }

    timespec wait{};
    timespec* waitp = nullptr;
    if (!held.empty()) {
      int64_t left = held.top().due - now;
      wait.tv_sec = static_cast<time_t>(left / 1000000000);
      wait.tv_nsec = static_cast<long>(left % 1000000000);
      waitp = &wait;
    }
    pollfd fds[2] = {{portA, POLLIN, 0}, {portB, POLLIN, 0}};
    int ready = ppoll(fds, 2, waitp, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      fprintf(stderr, "hwlab-wire: poll: %s\n", strerror(errno));
      return 1;
    }
    for (int side = 0; side < 2; ++side) {
      if ((fds[side].revents & POLLIN) == 0) continue;
      sockaddr_ll from{};
      socklen_t fromLen = sizeof from;
      ssize_t n = recvfrom(fds[side].fd, buf.data(), buf.size(), MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n <= 0 || from.sll_pkttype == PACKET_OUTGOING) continue;
      if (side == 1) {
        (void)send(portA, buf.data(), static_cast<size_t>(n), MSG_DONTWAIT);
        continue;
      }
      std::vector<uint8_t> frame(buf.begin(), buf.begin() + n);
      int seq = echoSequence(frame);
      int64_t offset =
          seq < 0 ? spread(rng) : (seq % 2 == 1 ? -jitterNs : jitterNs);
      held.push(Held{nowNs() + delayNs + offset, arrivals++, std::move(frame)});
    }
  }
}
