// hwlab-slowping: a router's control plane that answers pings late. It
// runs in a router's namespace whose kernel answers no echo request itself
// (net.ipv4.icmp_echo_ignore_all=1), reads every echo request addressed to
// the router from a raw socket, and answers each one after a fixed delay,
// from the address it was sent to. Forwarding is the kernel's and is left
// untouched, so traffic through the router keeps its speed, as on a real
// router whose ping replies are low-priority work.
//
//   hwlab-slowping DELAY_MS

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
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
#include <vector>

namespace {

int64_t nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// The Internet checksum of |data|.
uint16_t checksum(const uint8_t* data, size_t n) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < n; i += 2) sum += (data[i] << 8) | data[i + 1];
  if (n % 2 == 1) sum += data[n - 1] << 8;
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

struct Reply {
  int64_t due;
  uint64_t order;  // replies due at once leave in arrival order
  in_addr from;    // the router's address the request was sent to
  sockaddr_in to;
  std::vector<uint8_t> icmp;
};

struct LaterFirst {
  bool operator()(const Reply& a, const Reply& b) const {
    return a.due != b.due ? a.due > b.due : a.order > b.order;
  }
};

void send(int fd, const Reply& r) {
  iovec iov{const_cast<uint8_t*>(r.icmp.data()), r.icmp.size()};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
  msghdr msg{};
  msg.msg_name = const_cast<sockaddr_in*>(&r.to);
  msg.msg_namelen = sizeof r.to;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = IPPROTO_IP;
  c->cmsg_type = IP_PKTINFO;
  c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
  in_pktinfo info{};
  info.ipi_spec_dst = r.from;
  memcpy(CMSG_DATA(c), &info, sizeof info);
  (void)sendmsg(fd, &msg, MSG_DONTWAIT);
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const long long delayMs = argc == 2 ? strtoll(argv[1], &end, 10) : -1;
  if (argc != 2 || end == argv[1] || *end != '\0' || delayMs < 0 ||
      delayMs > 60000) {
    fprintf(stderr,
            "usage: hwlab-slowping DELAY_MS\n"
            "  answers the echo requests addressed to this namespace after "
            "DELAY_MS\n");
    return 2;
  }
  int fd = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    fprintf(stderr, "hwlab-slowping: raw socket: %s\n", strerror(errno));
    return 1;
  }
  int one = 1;
  if (setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &one, sizeof one) != 0) {
    fprintf(stderr, "hwlab-slowping: IP_PKTINFO: %s\n", strerror(errno));
    return 1;
  }

  const int64_t delayNs = delayMs * 1000000;
  std::priority_queue<Reply, std::vector<Reply>, LaterFirst> held;
  uint64_t arrivals = 0;
  std::vector<uint8_t> buf(65536);
  for (;;) {
    const int64_t now = nowNs();
    while (!held.empty() && held.top().due <= now) {
      send(fd, held.top());
      held.pop();
    }
    int timeoutMs = -1;
    if (!held.empty()) {
      timeoutMs = static_cast<int>((held.top().due - now + 999999) / 1000000);
    }
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, timeoutMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      fprintf(stderr, "hwlab-slowping: poll: %s\n", strerror(errno));
      return 1;
    }
    if (ready == 0) continue;

    sockaddr_in from{};
    iovec iov{buf.data(), buf.size()};
    alignas(cmsghdr) char control[256];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT);
    if (n <= 0) continue;
    // A raw socket hands over the IP header with the ICMP message.
    const auto size = static_cast<size_t>(n);
    if (size < 20) continue;
    const size_t ihl = size_t{buf[0] & 0x0fu} * 4;
    if (ihl < 20 || size < ihl + 8 || buf[ihl] != ICMP_ECHO) continue;
    in_addr to{};
    memcpy(&to, buf.data() + 16, sizeof to);  // the request's destination
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info{};
        memcpy(&info, CMSG_DATA(c), sizeof info);
        to = info.ipi_addr;
      }
    }
    Reply r;
    r.due = nowNs() + delayNs;
    r.order = arrivals++;
    r.from = to;
    r.to = from;
    r.icmp.assign(buf.begin() + static_cast<long>(ihl),
                  buf.begin() + static_cast<long>(size));
    r.icmp[0] = ICMP_ECHOREPLY;
    r.icmp[2] = r.icmp[3] = 0;
    const uint16_t sum = checksum(r.icmp.data(), r.icmp.size());
    r.icmp[2] = static_cast<uint8_t>(sum >> 8);
    r.icmp[3] = static_cast<uint8_t>(sum & 0xff);
    held.push(std::move(r));
  }
}
