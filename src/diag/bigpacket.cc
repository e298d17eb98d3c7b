#include "diag/bigpacket.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <utility>
#include <vector>

#include "diag/evidence.h"
#include "diag/latin1_patterns.h"

namespace diag {
namespace {

// iputils: "From 10.200.4.2 icmp_seq=1 Frag needed and DF set (mtu = 1400)".
const RE2& fragNeededRe() {
  static const RE2 re(
      R"((?i)\bfrom (\S+) [^\n]*?frag needed and df set \(mtu = ([^)\n]*)\))",
      Latin1Patterns());
  return re;
}

// iputils, when this machine already knows the packet is too big: its own
// interface is smaller, or it learned the path's MTU from a router's error
// (and keeps it for some minutes): "ping: local error: message too long,
// mtu=1400".
const RE2& tooLongRe() {
  static const RE2 re(R"((?i)message too long, mtu=(\S*))", Latin1Patterns());
  return re;
}

// A ping that does not know the option that forbids fragmentation: busybox
// and GNU inetutils print "invalid option -- 'M'", others "unrecognized",
// "illegal" or a usage text.
const RE2& refusedOptionRe() {
  static const RE2 re(
      R"((?i)(?:invalid|unrecognized|illegal|unknown) option|usage:)",
      Latin1Patterns());
  return re;
}

[[maybe_unused]] const bool kExpressionsCompiled =
    (fragNeededRe(), tooLongRe(), refusedOptionRe(), true);

std::string_view view(const re2::StringPiece& p) {
  return {p.data(), p.size()};
}

// The MTU an error named, when it is one a packet of |size| bytes could
// have met: a whole number of at least 68 (the smallest an IPv4 link may
// have), at most 65535 and below |size|; else 0.
int64_t usableMtu(std::string_view text, int64_t size) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  if (v < 68 || v > 65535 || v >= size) return 0;
  return v;
}

// Notes one error that said the packet was too big, keeping the smallest
// usable MTU named.
void noteTooBig(BigStep& step, std::string_view mtu, std::string_view from) {
  step.Said = true;
  const int64_t m = usableMtu(mtu, step.Size);
  if (m > 0 && (step.ReportedMtu == 0 || m < step.ReportedMtu)) {
    step.ReportedMtu = m;
    step.ReportedBy = std::string(from);
  }
}

}  // namespace

BigEchoes ParseBigPing(std::string_view output, int64_t size, int64_t count) {
  BigEchoes e;
  BigStep& s = e.Step;
  s.Size = size;
  const re2::StringPiece all(output.data(), output.size());
  re2::StringPiece in = all, from, mtu;
  while (RE2::FindAndConsume(&in, fragNeededRe(), &from, &mtu)) {
    noteTooBig(s, view(mtu), view(from));
  }
  in = all;
  while (RE2::FindAndConsume(&in, tooLongRe(), &mtu)) {
    noteTooBig(s, view(mtu), "");
  }
  const auto replies = static_cast<int64_t>(ParsePingReplies(output).size());
  const std::optional<int64_t> reported = parsePingSent(output);
  if (!reported && replies == 0 && !s.Said) {
    e.Outcome = RE2::PartialMatch(all, refusedOptionRe())
                    ? BigOutcome::kPingCannot
                    : BigOutcome::kToolFailed;
    return e;
  }
  const int64_t most = std::max<int64_t>(count, 0);
  s.Sent = std::clamp<int64_t>(reported.value_or(most), 0, most);
  s.Sent = std::max(s.Sent, std::min(replies, most));
  s.Received = std::min(replies, s.Sent);
  return e;
}

BigEchoes BigPingHostWith(const CommandRunner& run, const std::string& ip,
                          int64_t size, int64_t count,
                          std::chrono::nanoseconds wait) {
  const CommandResult r =
      RunPing(run, ip, count, wait, kEchoInterval,
              {"-M", "do", "-s", std::to_string(size - kEchoHeaders)});
  BigEchoes e;
  e.Step.Size = size;
  switch (r.State) {
    case CommandState::kInterrupted:
      e.Outcome = BigOutcome::kCut;
      return e;
    case CommandState::kTimedOut:
      e.Outcome = BigOutcome::kTimedOut;
      return e;
    case CommandState::kNotFound:
    case CommandState::kNotStarted:
      e.Outcome = BigOutcome::kToolFailed;
      e.Error = PingComplaint(r);  // without output: the runner's words
      return e;
    case CommandState::kExited:
    case CommandState::kStopped:
      break;
  }
  e = ParseBigPing(r.Output, size, count);
  if (e.Outcome != BigOutcome::kMeasured) e.Error = PingComplaint(r);
  return e;
}

BigEchoes BigPingHost(const std::string& ip, int64_t size, int64_t count,
                      std::chrono::nanoseconds wait) {
  return BigPingHostWith(runCommand, ip, size, count, wait);
}

namespace {

// The MTUs that tunnels, VPNs and PPPoE commonly leave, ascending: the
// search tries them before it halves a range, so that the MTU of most
// links is found exactly within the steps it may take.
constexpr int64_t kCommonMtus[] = {1280, 1300, 1350, 1360, 1380, 1400, 1420,
                                   1440, 1450, 1460, 1472, 1476, 1480, 1492};

// The search for the largest size that passes, between |lo| (passes) and
// |hi| (lost).
class Search {
 public:
  Search(int64_t lo, int64_t hi) : lo_(lo), hi_(hi) {}

  bool Open() const { return hi_ - lo_ > 1; }
  int64_t Lo() const { return lo_; }
  int64_t Hi() const { return hi_; }

  // Sizes worth trying before any other: an MTU an error named, the hint
  // and the size above it. One outside the range by then is passed over.
  void TryFirst(int64_t size) { pending_.push_front(size); }
  void TryLater(int64_t size) { pending_.push_back(size); }

  int64_t Next() {
    while (!pending_.empty()) {
      const int64_t p = pending_.front();
      pending_.pop_front();
      if (p > lo_ && p < hi_) return p;
    }
    std::vector<int64_t> common;
    for (int64_t m : kCommonMtus) {
      if (m > lo_ && m < hi_) common.push_back(m);
    }
    if (!common.empty()) return common[common.size() / 2];
    // A common MTU passed: the size above it most likely is the first that
    // is lost.
    const bool isCommon =
        std::find(std::begin(kCommonMtus), std::end(kCommonMtus), lo_) !=
        std::end(kCommonMtus);
    if (isCommon && lo_ + 1 < hi_) return lo_ + 1;
    return lo_ + (hi_ - lo_) / 2;
  }

  void Passed(int64_t size) { lo_ = std::max(lo_, size); }
  void Lost(int64_t size) { hi_ = std::min(hi_, size); }

 private:
  int64_t lo_, hi_;
  std::deque<int64_t> pending_;
};

// Adds the echoes of |more| to |step|, sent to the same size.
void addTo(BigStep& step, const BigStep& more) {
  step.Sent += more.Sent;
  step.Received += more.Received;
  step.Said = step.Said || more.Said;
  if (more.ReportedMtu > 0 &&
      (step.ReportedMtu == 0 || more.ReportedMtu < step.ReportedMtu)) {
    step.ReportedMtu = more.ReportedMtu;
    step.ReportedBy = more.ReportedBy;
  }
}

}  // namespace

BigPackets SearchBigPackets(const Ping& small, const BigEchoes& full,
                            int64_t hint, const BigProbe& probe) {
  BigPackets b;
  const auto stop = [&b](const BigEchoes& e) {
    b.Outcome = e.Outcome;
    b.Error = e.Error;
    return b;
  };
  if (full.Outcome != BigOutcome::kMeasured) return stop(full);
  b.Steps.push_back(full.Step);
  if (small.Received == 0 || small.Sent == 0) {
    b.Outcome = BigOutcome::kNoSmallReplies;
    return b;
  }
  const auto passed = [&b](int64_t size) {
    b.Largest = size;
    return b;
  };
  if (b.Steps[0].Received > 0) return passed(b.Steps[0].Size);

  // Every full-size echo was lost while small ones came back. Lost big
  // echoes count only when losing all of them is more than the small
  // series' own loss gives by chance.
  const double rate = static_cast<double>(small.Sent - small.Received) /
                      static_cast<double>(small.Sent);
  const int64_t needed = EchoesBeyondChance(rate);
  if (needed > kMaxStepEchoes) {
    b.Outcome = BigOutcome::kTooLossy;
    return b;
  }
  const auto decided = [needed](const BigStep& s) {
    return s.Received > 0 || s.Said || s.Sent >= needed;
  };
  if (!decided(b.Steps[0])) {
    const BigEchoes more = probe(b.Steps[0].Size, needed - b.Steps[0].Sent);
    if (more.Outcome != BigOutcome::kMeasured) return stop(more);
    addTo(b.Steps[0], more.Step);
    if (b.Steps[0].Received > 0) return passed(b.Steps[0].Size);
    if (!decided(b.Steps[0])) {
      b.Outcome = BigOutcome::kToolFailed;  // ping sent fewer than asked
      return b;
    }
  }

  Search search(kOrdinarySize, b.Steps[0].Size);
  bool hiSaid = false;
  // A lost size: what an error said of it narrows the range at once, since
  // no packet bigger than the MTU it names passes that router.
  const auto lost = [&](const BigStep& s) {
    search.Lost(s.Size);
    hiSaid = s.Said;
    if (s.ReportedMtu > 0 &&
        (b.ReportedMtu == 0 || s.ReportedMtu < b.ReportedMtu)) {
      b.ReportedMtu = s.ReportedMtu;
      b.ReportedBy = s.ReportedBy;
    }
    if (s.ReportedMtu > search.Lo() && s.ReportedMtu < search.Hi()) {
      search.Lost(s.ReportedMtu + 1);
      hiSaid = true;
      search.TryFirst(s.ReportedMtu);
    }
  };
  lost(b.Steps[0]);
  if (hint > 0) {
    search.TryLater(hint);
    search.TryLater(hint + 1);
  }
  for (int64_t steps = 0; search.Open() && steps < kMaxBigSteps; ++steps) {
    const int64_t size = search.Next();
    const BigEchoes e = probe(size, needed);
    if (e.Outcome != BigOutcome::kMeasured) return stop(e);
    b.Steps.push_back(e.Step);
    if (e.Step.Received > 0) {
      search.Passed(size);
    } else if (decided(e.Step)) {
      lost(e.Step);
    } else {
      b.Outcome = BigOutcome::kToolFailed;  // ping sent fewer than asked
      return b;
    }
  }
  b.Largest = search.Lo();
  b.SmallestLost = search.Hi();
  b.Said = hiSaid;
  return b;
}

}  // namespace diag
