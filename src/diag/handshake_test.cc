#include "diag/handshake.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

namespace diag {
namespace {

// The endings of a series of handshakes read as a ping's echoes: only what
// was sent counts, and a series that sent nothing says why as a code.
TEST(HandshakeSeriesTest, Table) {
  const Handshake open{HandshakeEnd::kOpen, 2.0, 0};
  const Handshake closed{HandshakeEnd::kClosed, 4.0, 0};
  const Handshake lost{HandshakeEnd::kLost, 0, 0};
  const Handshake unreachable{HandshakeEnd::kUnreachable, 0, EHOSTUNREACH};
  const Handshake local{HandshakeEnd::kNotAllowed, 0, EPERM};
  const Handshake noFd{HandshakeEnd::kFailed, 0, EMFILE};
  const Handshake noRoute{HandshakeEnd::kNoRoute, 0, ENETUNREACH};
  const Handshake cut{HandshakeEnd::kCut, 0, 0};
  const struct {
    const char* name;
    std::vector<Handshake> endings;
    Outcome outcome;
    int64_t sent, received;
    double lossPct, avgMs;
    std::string error;
  } rows[] = {
      {"open and closed ports both answer",
       {open, closed, open, closed},
       Outcome::kMeasured,
       4,
       4,
       0,
       3.0,
       ""},
      {"a SYN sent again or unanswered is lost",
       {open, lost, open, lost},
       Outcome::kMeasured,
       4,
       2,
       50,
       2.0,
       ""},
      // The network's refusal is measured, and said in the system's words.
      {"unreachable",
       {unreachable, unreachable},
       Outcome::kMeasured,
       2,
       0,
       100,
       0,
       "no route to host"},
      {"a reset for every SYN",
       {closed, closed, closed},
       Outcome::kMeasured,
       3,
       3,
       0,
       4.0,
       ""},
      // Refused by this machine: nothing sent, so nothing lost.
      {"a local firewall",
       {local, local},
       Outcome::kNotAllowed,
       0,
       0,
       0,
       0,
       "operation not permitted"},
      {"no route from this machine",
       {noRoute, noRoute},
       Outcome::kNoRoute,
       0,
       0,
       0,
       0,
       "network is unreachable"},
      {"out of descriptors",
       {noFd, noFd},
       Outcome::kFailed,
       0,
       0,
       0,
       0,
       "too many open files"},
      {"some could not be made",
       {open, noFd, open},
       Outcome::kMeasured,
       2,
       2,
       0,
       2.0,
       ""},
      {"interrupted", {open, cut}, Outcome::kCut, 0, 0, 0, 0, ""},
      {"none asked", {}, Outcome::kFailed, 0, 0, 0, 0, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const Ping p = HandshakeSeries("192.0.2.5", r.endings);
    EXPECT_EQ(p.IP, "192.0.2.5");
    EXPECT_EQ(p.Outcome, r.outcome);
    EXPECT_EQ(p.Sent, r.sent);
    EXPECT_EQ(p.Received, r.received);
    EXPECT_EQ(p.LossPct, r.lossPct);
    EXPECT_EQ(p.AvgMs, r.avgMs);
    EXPECT_EQ(p.Error, r.error);
  }
}

}  // namespace
}  // namespace diag
