#include "diag/host_posix.h"

#include <arpa/inet.h>
#include <ares.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

namespace diag {
namespace {

using Clock = std::chrono::steady_clock;

// The resolver library is set up once at start-up, before any task runs.
[[maybe_unused]] const int kResolverReady = ares_library_init(ARES_LIB_INIT_ALL);

struct Answer {
  bool done = false;
  std::string name;
};

void keepFirstName(void* arg, int status, int /*timeouts*/, hostent* host) {
  auto* answer = static_cast<Answer*>(arg);
  answer->done = true;
  if (status == ARES_SUCCESS && host != nullptr && host->h_name != nullptr) {
    answer->name = host->h_name;
  }
}

// Milliseconds until |until|, rounded up, within an int.
int millisUntil(Clock::time_point until) {
  const auto left = until - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::min<int64_t>(
      std::chrono::ceil<std::chrono::milliseconds>(left).count(), INT_MAX));
}

// Drives the channel's sockets until the answer is in or |until| passes.
void await(ares_channel channel, const Answer& answer,
           Clock::time_point until) {
  while (!answer.done) {
    const int left = millisUntil(until);
    if (left == 0) return;
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(channel, socks, ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> fds;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short events = 0;
      if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
      if (events != 0) fds.push_back({socks[i], events, 0});
    }
    if (fds.empty()) return;  // nothing in flight, so nothing will come
    timeval most{left / 1000, (left % 1000) * 1000};
    timeval next;
    const timeval* wait = ares_timeout(channel, &most, &next);
    const int waitMs = static_cast<int>(
        std::min<int64_t>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000,
                          left));
    const int ready = poll(fds.data(), fds.size(), waitMs);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) {
      ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // timeouts
      continue;
    }
    for (const pollfd& p : fds) {
      const bool in = (p.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
      const bool out = (p.revents & POLLOUT) != 0;
      if (in || out) {
        ares_process_fd(channel, in ? p.fd : ARES_SOCKET_BAD,
                        out ? p.fd : ARES_SOCKET_BAD);
      }
    }
  }
}

}  // namespace

std::string rdns(const std::string& ip) {
  const auto until = Clock::now() + std::chrono::seconds(2);
  in_addr addr{};
  if (inet_pton(AF_INET, ip.c_str(), &addr) != 1) return "";

  ares_channel channel = nullptr;
  if (ares_init(&channel) != ARES_SUCCESS) return "";

  Answer answer;
  ares_gethostbyaddr(channel, &addr, sizeof addr, AF_INET, keepFirstName,
                     &answer);
  await(channel, answer, until);
  // Closes the sockets of a lookup still in flight; its callback then runs
  // once more, into |answer|, which is still here.
  ares_destroy(channel);

  std::string name = answer.done ? answer.name : "";
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

}  // namespace diag
