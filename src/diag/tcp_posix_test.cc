#include "diag/tcp_posix.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "diag/interrupt_posix.h"

namespace diag {
namespace {

using namespace std::chrono_literals;

// What the kernel says of a connect, and whether its SYN went out again,
// decide the ending: an answer to a SYN sent twice may answer the second.
TEST(HandshakeEndTest, Table) {
  const struct {
    int err;
    bool again;
    HandshakeEnd want;
  } rows[] = {
      {0, false, HandshakeEnd::kOpen},
      {0, true, HandshakeEnd::kLost},
      {ECONNREFUSED, false, HandshakeEnd::kClosed},
      {ECONNREFUSED, true, HandshakeEnd::kLost},
      {ETIMEDOUT, false, HandshakeEnd::kLost},
      {EHOSTUNREACH, false, HandshakeEnd::kUnreachable},
      {ENETUNREACH, false, HandshakeEnd::kUnreachable},
      {EHOSTDOWN, false, HandshakeEnd::kUnreachable},
      // A local firewall: TCP is not allowed either, which is not loss.
      {EPERM, false, HandshakeEnd::kNotAllowed},
      {EACCES, false, HandshakeEnd::kNotAllowed},
      // This machine's own shortage: no socket, no port, no memory.
      {EMFILE, false, HandshakeEnd::kFailed},
      {EADDRNOTAVAIL, false, HandshakeEnd::kFailed},
      {ENOBUFS, false, HandshakeEnd::kFailed},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(HandshakeEndOf(r.err, r.again), r.want)
        << "errno " << r.err << (r.again ? ", sent again" : "");
  }
}

// A connect that fails at once sent nothing: ENETUNREACH there is this
// machine's routing table, not a router's answer.
TEST(HandshakeEndTest, AConnectThatFailsAtOnce) {
  const struct {
    int err;
    HandshakeEnd want;
  } rows[] = {
      {ENETUNREACH, HandshakeEnd::kNoRoute},
      {EHOSTUNREACH, HandshakeEnd::kUnreachable},
      {EPERM, HandshakeEnd::kNotAllowed},
      {EADDRNOTAVAIL, HandshakeEnd::kFailed},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(ConnectEndOf(r.err), r.want) << "errno " << r.err;
  }
}

// A socket of the test's own on this machine's loopback (127.0.0.1: no
// packet leaves the machine), listening with |backlog|.
class Listener {
 public:
  explicit Listener(int backlog) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        listen(fd_, backlog) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "listener: " << errno;
    }
    port_ = ntohs(a.sin_port);
  }
  ~Listener() { close(fd_); }
  int fd() const { return fd_; }
  int64_t port() const { return port_; }

 private:
  int fd_ = -1;
  int64_t port_ = 0;
};

// A connection of its own that fills a listener's queue: with a backlog of
// 0 one waiting connection fills it, and the kernel drops every later SYN
// without a word, as a port behind a silent firewall does.
int fillQueue(const Listener& l) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(l.port()));
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

std::vector<HandshakeEnd> endings(const std::vector<Handshake>& hs) {
  std::vector<HandshakeEnd> out;
  for (const Handshake& h : hs) out.push_back(h.End);
  return out;
}

TEST(ShakeHandsTest, AnOpenPortAnswersEachHandshakeWithItsRoundTrip) {
  Listener open(16);
  const std::vector<Handshake> hs =
      ShakeHands("127.0.0.1", open.port(), 3, 20ms, 1s);
  EXPECT_EQ(endings(hs), std::vector<HandshakeEnd>(3, HandshakeEnd::kOpen));
  for (const Handshake& h : hs) {
    EXPECT_GT(h.RttMs, 0);
    EXPECT_LT(h.RttMs, 1000);
  }
}

TEST(ShakeHandsTest, AClosedPortAnswersWithAReset) {
  int64_t port = 0;
  {
    Listener gone(1);
    port = gone.port();
  }
  const std::vector<Handshake> hs = ShakeHands("127.0.0.1", port, 4, 5ms, 1s);
  EXPECT_EQ(endings(hs), std::vector<HandshakeEnd>(4, HandshakeEnd::kClosed));
}

// Nothing answers a SYN that the port drops: lost at the deadline, never
// refused, never failed.
TEST(ShakeHandsTest, APortThatDropsSynsSilentlyLosesEveryHandshake) {
  Listener silent(0);
  const int filler = fillQueue(silent);
  const std::vector<Handshake> hs =
      ShakeHands("127.0.0.1", silent.port(), 2, 10ms, 300ms);
  EXPECT_EQ(endings(hs), std::vector<HandshakeEnd>(2, HandshakeEnd::kLost));
  close(filler);
}

// The first SYN is dropped, the kernel sends it again a second later, and
// that one is answered: the exchange still lost its first SYN.
TEST(ShakeHandsTest, AnAnswerOnlyToTheSecondSynIsLost) {
  Listener busy(0);
  const int filler = fillQueue(busy);
  std::thread drain([&] {
    std::this_thread::sleep_for(400ms);
    const int taken = accept(busy.fd(), nullptr, nullptr);
    if (taken >= 0) close(taken);
  });
  const std::vector<Handshake> hs =
      ShakeHands("127.0.0.1", busy.port(), 1, 10ms, 2500ms);
  drain.join();
  EXPECT_EQ(endings(hs), std::vector<HandshakeEnd>{HandshakeEnd::kLost});
  close(filler);
}

TEST(ShakeHandsTest, BadArgumentsMakeNoHandshake) {
  for (const auto& [ip, port] : std::vector<std::pair<std::string, int64_t>>{
           {"not an address", 443}, {"127.0.0.1", 0}, {"127.0.0.1", 70000}}) {
    const std::vector<Handshake> hs = ShakeHands(ip, port, 2, 1ms, 10ms);
    EXPECT_EQ(endings(hs), std::vector<HandshakeEnd>(2, HandshakeEnd::kFailed))
        << ip << ":" << port;
  }
  EXPECT_TRUE(ShakeHands("127.0.0.1", 443, 0, 1ms, 10ms).empty());
}

// Out of descriptors: no socket, so nothing sent, and the system's reason
// kept. The limit is set in a child process of the test's own.
TEST(ShakeHandsTest, NoDescriptorLeftIsAFailureOfThisMachine) {
  Listener open(16);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Every descriptor the child holds stays, none more is allowed.
    const int highest = dup(0);
    rlimit none{static_cast<rlim_t>(highest), static_cast<rlim_t>(highest)};
    if (setrlimit(RLIMIT_NOFILE, &none) != 0) _exit(2);
    const std::vector<Handshake> hs =
        ShakeHands("127.0.0.1", open.port(), 2, 1ms, 100ms);
    const bool failed = hs.size() == 2 && hs[0].End == HandshakeEnd::kFailed &&
                        hs[0].Errno == EMFILE &&
                        hs[1].End == HandshakeEnd::kFailed;
    _exit(failed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Once the run is interrupted, no handshake begins or goes on.
TEST(ShakeHandsTest, AnInterruptCutsEveryHandshake) {
  Listener silent(0);
  const int filler = fillQueue(silent);
  ArmInterrupts();
  RequestInterrupt();
  const auto began = std::chrono::steady_clock::now();
  const std::vector<Handshake> hs =
      ShakeHands("127.0.0.1", silent.port(), 3, 10ms, 5s);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
  ArmInterrupts();  // leaves no interrupt pending
  DisarmInterrupts();
  EXPECT_EQ(endings(hs), std::vector<HandshakeEnd>(3, HandshakeEnd::kCut));
  close(filler);
}

TEST(TcpUnavailableTest, ATcpSocketOpensHere) {
  EXPECT_EQ(TcpUnavailable(), std::nullopt);
}

}  // namespace
}  // namespace diag
