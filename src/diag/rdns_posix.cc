#include "diag/rdns_posix.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "diag/interrupt_posix.h"

namespace diag {
namespace {

using Clock = std::chrono::steady_clock;

// The resolver library is set up once at start-up, before any task runs.
[[maybe_unused]] const int kResolverReady =
    ares_library_init(ARES_LIB_INIT_ALL);

struct Answer {
  bool done = false;
  std::string name;
};

// The first name of the hosts file's line for the address.
void keepHostName(void* arg, int status, int /*timeouts*/, hostent* host) {
  auto* answer = static_cast<Answer*>(arg);
  answer->done = true;
  if (status == ARES_SUCCESS && host != nullptr && host->h_name != nullptr) {
    answer->name = host->h_name;
  }
}

// The name of the first PTR record in the answer section of a DNS reply,
// in the order the server gave them (a classless delegation's CNAME before
// it is passed over); empty for an error reply or a malformed one.
std::string firstPointer(const unsigned char* reply, int length) {
  const auto u16 = [reply](int at) { return reply[at] << 8 | reply[at + 1]; };
  if (length < 12 || (reply[3] & 0x0F) != 0) return "";
  int at = 12;
  // Steps over the encoded name at |at|; false when it does not decode.
  const auto skipName = [&] {
    char* name = nullptr;
    long used = 0;
    if (ares_expand_name(reply + at, reply, length, &name, &used) !=
        ARES_SUCCESS) {
      return false;
    }
    ares_free_string(name);
    at += static_cast<int>(used);
    return true;
  };
  for (int q = u16(4); q > 0; --q) {
    if (!skipName()) return "";
    at += 4;  // type and class
  }
  for (int a = u16(6); a > 0; --a) {
    if (at > length || !skipName() || at + 10 > length) return "";
    const int type = u16(at), klass = u16(at + 2), size = u16(at + 8);
    at += 10;
    if (at + size > length) return "";
    if (type == 12 && klass == 1) {  // PTR, IN
      char* name = nullptr;
      long used = 0;
      if (ares_expand_name(reply + at, reply, length, &name, &used) !=
          ARES_SUCCESS) {
        return "";
      }
      std::string first = name;
      ares_free_string(name);
      return first;
    }
    at += size;
  }
  return "";
}

void keepFirstPointer(void* arg, int status, int /*timeouts*/,
                      unsigned char* reply, int length) {
  auto* answer = static_cast<Answer*>(arg);
  answer->done = true;
  if (status == ARES_SUCCESS && reply != nullptr) {
    answer->name = firstPointer(reply, length);
  }
}

// Milliseconds until |until|, rounded up, within an int.
int millisUntil(Clock::time_point until) {
  const auto left = until - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::min<int64_t>(
      std::chrono::ceil<std::chrono::milliseconds>(left).count(), INT_MAX));
}

// Drives the channel's sockets until the answer is in, |until| passes or
// the run is interrupted.
void await(ares_channel channel, const Answer& answer,
           Clock::time_point until) {
  while (!answer.done && !Interrupted()) {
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
    timeval most{left / 1000, static_cast<suseconds_t>(left % 1000) * 1000};
    timeval next;
    const timeval* wait = ares_timeout(channel, &most, &next);
    const int waitMs = static_cast<int>(std::min<int64_t>(
        wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000, left));
    const size_t sockets = fds.size();
    // A negative descriptor (no interrupt armed) is passed over by poll.
    fds.push_back({InterruptDescriptor(), POLLIN, 0});
    const int ready = poll(fds.data(), fds.size(), waitMs);
    fds.pop_back();
    if (ready < 0 && errno != EINTR) return;
    if (Interrupted()) return;
    if (ready <= 0) {
      ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // timeouts
      continue;
    }
    for (size_t i = 0; i < sockets; ++i) {
      const pollfd& p = fds[i];
      const bool in = (p.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
      const bool out = (p.revents & POLLOUT) != 0;
      if (in || out) {
        ares_process_fd(channel, in ? p.fd : ARES_SOCKET_BAD,
                        out ? p.fd : ARES_SOCKET_BAD);
      }
    }
  }
}

// Where names come from, in the order the system asks: "f" the hosts file,
// "b" the name servers ("fb" unless the resolver files say otherwise).
std::string lookupOrder(ares_channel channel) {
  std::string order = "fb";
  ares_options saved{};
  int mask = 0;
  if (ares_save_options(channel, &saved, &mask) == ARES_SUCCESS) {
    if ((mask & ARES_OPT_LOOKUPS) != 0 && saved.lookups != nullptr) {
      order = saved.lookups;
    }
    ares_destroy_options(&saved);
  }
  return order;
}

// The first name on the hosts file's line for |addr|.
std::string hostsFileName(const in_addr& addr, Clock::time_point until) {
  ares_options fileOnly{};
  std::string f = "f";
  fileOnly.lookups = f.data();
  ares_channel file = nullptr;
  if (ares_init_options(&file, &fileOnly, ARES_OPT_LOOKUPS) != ARES_SUCCESS) {
    return "";
  }
  Answer answer;
  ares_gethostbyaddr(file, &addr, sizeof addr, AF_INET, keepHostName, &answer);
  await(file, answer, until);
  ares_destroy(file);
  return answer.name;
}

// The reverse name of a.b.c.d: d.c.b.a.in-addr.arpa.
std::string reverseQuestion(const in_addr& addr) {
  const auto* b = reinterpret_cast<const unsigned char*>(&addr.s_addr);
  return std::to_string(b[3]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[1]) + "." + std::to_string(b[0]) + ".in-addr.arpa";
}

}  // namespace

std::string rdns(const std::string& ip) {
  const auto until = Clock::now() + std::chrono::seconds(2);
  in_addr addr{};
  if (inet_pton(AF_INET, ip.c_str(), &addr) != 1) return "";

  // The channel reads the resolver files: the servers with their options,
  // and the order of the sources.
  ares_channel servers = nullptr;
  if (ares_init(&servers) != ARES_SUCCESS) return "";
  // Lives until the channel is gone: destroying a channel with a query in
  // flight runs its callback once more.
  Answer fromServers;
  std::string name;
  for (char source : lookupOrder(servers)) {
    if (source == 'f') {
      name = hostsFileName(addr, until);
    } else if (source == 'b' && !fromServers.done) {
      ares_query(servers, reverseQuestion(addr).c_str(), 1 /* IN */,
                 12 /* PTR */, keepFirstPointer, &fromServers);
      await(servers, fromServers, until);
      name = fromServers.name;
    }
    if (!name.empty()) break;
  }
  ares_destroy(servers);

  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

}  // namespace diag
