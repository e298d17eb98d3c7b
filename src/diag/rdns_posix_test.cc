#include "diag/rdns_posix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "diag/interrupt_posix.h"
#include "diag/test.h"

namespace diag {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// The lookups must never reach the machine's resolver. The whole test
// program therefore moves, while it still has a single thread, into network
// and mount namespaces of its own, where /etc/resolv.conf, /etc/hosts and
// /etc/nsswitch.conf are files of this test and the only name server is the
// fake one below, on the namespace's own loopback.
fs::path etc;  // the test's copies of the three files
bool isolated = false;

bool loopbackUp() {
  const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  ifreq req{};
  std::snprintf(req.ifr_name, sizeof req.ifr_name, "lo");
  bool ok = ioctl(s, SIOCGIFFLAGS, &req) == 0;
  req.ifr_flags |= IFF_UP;
  ok = ok && ioctl(s, SIOCSIFFLAGS, &req) == 0;
  close(s);
  return ok;
}

class OwnResolverFiles : public ::testing::Environment {
 public:
  void SetUp() override {
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    if (!loopbackUp()) return;
    char tmpl[] = "/tmp/rdns_posix_test.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return;
    etc = tmpl;
    for (const char* name : {"resolv.conf", "hosts", "nsswitch.conf"}) {
      test::WriteFile(etc / name, "");
      const fs::path real = fs::path("/etc") / name;
      if (!fs::exists(real) || mount((etc / name).c_str(), real.c_str(),
                                     nullptr, MS_BIND, nullptr) != 0) {
        return;
      }
    }
    isolated = true;
  }
  void TearDown() override {
    std::error_code ec;
    if (!etc.empty()) fs::remove_all(etc, ec);
  }
};

[[maybe_unused]] ::testing::Environment* const kOwnResolver =
    ::testing::AddGlobalTestEnvironment(new OwnResolverFiles);

// A name server on 127.0.0.1:53 that answers PTR questions from a table:
// each name of the list as one answer record, NXDOMAIN for a name it does
// not know, and nothing at all for the names in |silent|.
class FakeNameServer {
 public:
  FakeNameServer(std::map<std::string, std::vector<std::string>> answers,
                 std::set<std::string> silent)
      : answers_(std::move(answers)), silent_(std::move(silent)) {
    sock_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(53);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ok_ = sock_ >= 0 && pipe2(stop_, O_CLOEXEC) == 0 &&
          bind(sock_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    if (ok_) thread_ = std::thread([this] { serve(); });
  }
  ~FakeNameServer() {
    if (thread_.joinable()) {
      (void)!write(stop_[1], "x", 1);
      thread_.join();
    }
    for (int fd : {sock_, stop_[0], stop_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  bool ok() const { return ok_; }

 private:
  void serve() {
    for (;;) {
      pollfd p[2] = {{sock_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0) continue;
      if (p[1].revents != 0) return;
      unsigned char q[512];
      sockaddr_in from{};
      socklen_t fromLen = sizeof from;
      const ssize_t n = recvfrom(sock_, q, sizeof q, 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n < 12) continue;
      // The question's name, label by label, up to its end.
      std::string qname;
      size_t at = 12;
      while (at < static_cast<size_t>(n) && q[at] != 0) {
        const size_t len = q[at];
        if (!qname.empty()) qname += '.';
        qname.append(reinterpret_cast<const char*>(q + at + 1), len);
        at += len + 1;
      }
      const size_t questionEnd = at + 5;  // the zero, type and class
      if (questionEnd > static_cast<size_t>(n)) continue;
      if (silent_.count(qname)) continue;

      auto it = answers_.find(qname);
      std::vector<unsigned char> r(q, q + questionEnd);
      r[2] = 0x81;                                // answer, RD
      r[3] = it == answers_.end() ? 0x83 : 0x80;  // RA, rcode
      r[6] = 0;
      r[7] = it == answers_.end()
                 ? 0
                 : static_cast<unsigned char>(it->second.size());
      r[8] = r[9] = r[10] = r[11] = 0;
      if (it != answers_.end()) {
        for (const std::string& name : it->second) {
          std::vector<unsigned char> data;
          size_t start = 0;
          while (start < name.size()) {
            size_t dot = name.find('.', start);
            if (dot == std::string::npos) dot = name.size();
            data.push_back(static_cast<unsigned char>(dot - start));
            data.insert(data.end(), name.begin() + start, name.begin() + dot);
            start = dot + 1;
          }
          data.push_back(0);
          const unsigned char record[] = {
              0xC0, 0x0C,  // the question's name
              0x00, 0x0C,
              0x00, 0x01,  // PTR, IN
              0x00, 0x00,
              0x00, 0x3C,  // one minute
              0x00, static_cast<unsigned char>(data.size())};
          r.insert(r.end(), record, record + sizeof record);
          r.insert(r.end(), data.begin(), data.end());
        }
      }
      sendto(sock_, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from),
             fromLen);
    }
  }

  std::map<std::string, std::vector<std::string>> answers_;
  std::set<std::string> silent_;
  int sock_ = -1;
  int stop_[2] = {-1, -1};
  bool ok_ = false;
  std::thread thread_;
};

size_t entriesIn(const char* dir) {
  size_t n = 0;
  for (auto it = fs::directory_iterator(dir); it != fs::directory_iterator();
       ++it) {
    ++n;
  }
  return n;
}

class RdnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!isolated) {
      GTEST_SKIP() << "cannot make network and mount namespaces of our own "
                      "(needs root); not asking any resolver";
    }
    test::WriteFile(etc / "resolv.conf", "nameserver 127.0.0.1\n");
    test::WriteFile(etc / "nsswitch.conf", "hosts: files dns\n");
    test::WriteFile(etc / "hosts",
                    "127.0.0.1 localhost\n"
                    "192.0.2.33 gw.example.net.\n"
                    "192.0.2.34 plain.example.net\n"
                    "192.0.2.35 gw..\n"
                    "192.0.2.36 first.example second.example\n"
                    "192.0.2.37 from-hosts.example\n");
  }

  FakeNameServer server_{
      {{"7.100.51.198.in-addr.arpa", {"edge.example.org"}},
       {"8.100.51.198.in-addr.arpa", {"one.example.org", "two.example.org"}},
       {"37.2.0.192.in-addr.arpa", {"from-dns.example"}}},
      {"10.100.51.198.in-addr.arpa"}};
};

TEST_F(RdnsTest, FirstNameWithOneTrailingDotRemoved) {
  ASSERT_TRUE(server_.ok());
  struct Row {
    const char* ip;
    const char* want;
  } rows[] = {
      {"192.0.2.33", "gw.example.net"},      // hosts file, trailing dot
      {"192.0.2.34", "plain.example.net"},   // hosts file, no dot
      {"192.0.2.35", "gw."},                 // only one dot goes
      {"192.0.2.36", "first.example"},       // several names: the first
      {"198.51.100.7", "edge.example.org"},  // name server
      {"198.51.100.8", "one.example.org"},   // several answers: the first
      {"198.51.100.9", ""},                  // the server knows no name
      {"192.0.2.37", "from-hosts.example"},  // "files dns": the file first
      {"not an address", ""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(rdns(r.ip), r.want) << r.ip;
  }
}

TEST_F(RdnsTest, FollowsTheHostsOrderOfNsswitch) {
  ASSERT_TRUE(server_.ok());
  test::WriteFile(etc / "nsswitch.conf", "hosts: dns files\n");
  EXPECT_EQ(rdns("192.0.2.37"), "from-dns.example");
  test::WriteFile(etc / "nsswitch.conf", "hosts: files\n");
  EXPECT_EQ(rdns("198.51.100.7"), "");
}

// A server that never answers costs the lookup its two seconds, no more,
// and the abandoned lookup keeps no socket and no thread.
TEST_F(RdnsTest, SilentServerGivesNoNameAfterTwoSecondsAndLeavesNothing) {
  ASSERT_TRUE(server_.ok());
  const size_t fds = entriesIn("/proc/self/fd");
  const size_t threads = entriesIn("/proc/self/task");
  const auto start = steady_clock::now();
  EXPECT_EQ(rdns("198.51.100.10"), "");
  const auto took = steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  EXPECT_EQ(entriesIn("/proc/self/fd"), fds);
  EXPECT_EQ(entriesIn("/proc/self/task"), threads);
}

// An interrupt ends the wait for a silent server at once.
TEST_F(RdnsTest, AnInterruptEndsTheWait) {
  ASSERT_TRUE(server_.ok());
  ArmInterrupts();
  std::thread interrupter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RequestInterrupt();
  });
  const auto start = steady_clock::now();
  EXPECT_EQ(rdns("198.51.100.10"), "");
  const auto took = steady_clock::now() - start;
  interrupter.join();
  EXPECT_LT(took, std::chrono::milliseconds(1500));
  ArmInterrupts();
  DisarmInterrupts();
}

}  // namespace
}  // namespace diag
