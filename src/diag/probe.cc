#include "diag/probe.h"

#include <re2/re2.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <set>
#include <utility>

#include "diag/decimal.h"
#include "diag/host_posix.h"
#include "diag/i18n.h"
#include "diag/latin1_patterns.h"
#include "diag/text.h"
#include "diag/wording.h"

namespace diag {
namespace {

// ---------------------------------------------------------------------------
// The parsers' expressions. They are compiled at start-up (the initialiser
// below) with Latin1Patterns and only read afterwards.

// iputils and inetutils number a reply "icmp_seq=N", busybox "seq=N"; the
// word boundary keeps a longer word ending in "seq" from passing for either.
const RE2& pingReplyRe() {
  static const RE2 re(
      R"(\b(?:icmp_)?seq[= ](\d+).*?ttl[= ](\d+).*?time[=<]\s*([\d.]+)\s*ms)",
      Latin1Patterns());
  return re;
}

// What a ping says when the system refuses this user the socket it needs:
// iputils ("socket: Operation not permitted", "missing cap_net_raw"),
// inetutils ("Lacking privilege for icmp socket") and busybox ("permission
// denied (are you root?)"). A refused send ("sendmsg: Operation not
// permitted") is a firewall's answer, not this user's rights.
const RE2& pingRefusedRe() {
  static const RE2 re(
      R"((?i)socket: (?:operation not permitted|permission denied)|)"
      R"(missing cap_net_raw|lacking privilege|are you root\?)",
      Latin1Patterns());
  return re;
}

// The statistics line of iputils ("4 packets transmitted, 3 received"),
// inetutils and busybox ("4 packets transmitted, 3 packets received").
const RE2& pingSentRe() {
  static const RE2 re(
      R"((\d+) packets transmitted, (\d+) (?:packets )?received)",
      Latin1Patterns());
  return re;
}

[[maybe_unused]] const bool kExpressionsCompiled =
    (pingReplyRe(), pingSentRe(), pingRefusedRe(), true);

std::string_view view(const re2::StringPiece& p) {
  return {p.data(), p.size()};
}

// A whole decimal integer, 0 when the text is not one (or overflows).
int64_t parseInt(std::string_view s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

// icmp_seq modulo 65536, the 16-bit field that ping prints. Any digit
// string is taken: a longer number is reduced the same way.
int64_t sequence16(std::string_view digits) {
  int64_t v = 0;
  for (char c : digits) v = (v * 10 + (c - '0')) & 0xFFFF;
  return v;
}

// A whole decimal real, 0 when the text is not one ("1.2.3", ".").
double parseReal(std::string_view s) {
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

}  // namespace

std::vector<Sample> ParsePingReplies(std::string_view output) {
  std::vector<Sample> samples;
  // A duplicated reply ("(DUP!)") answers an echo already counted. The
  // numbering wraps from 65535 to 0, so past 65535 echoes a number comes
  // round again for a new echo: each number is first placed in the cycle
  // that puts it nearest the previous reply's, which moves a reply after the
  // wrap into the next cycle and keeps a late or duplicated one in its own.
  std::set<int64_t> seen;
  std::optional<int64_t> previous;
  re2::StringPiece in(output.data(), output.size());
  re2::StringPiece seq, ttl, time;
  while (RE2::FindAndConsume(&in, pingReplyRe(), &seq, &ttl, &time)) {
    int64_t number = sequence16(view(seq));
    if (previous) {
      int64_t step = (number - *previous) & 0xFFFF;  // forward, 0..65535
      if (step >= 0x8000) step -= 0x10000;           // or back, if nearer
      number = *previous + step;
    }
    previous = number;
    if (!seen.insert(number).second) continue;
    Sample s;
    s.RTT = parseReal(view(time));
    s.TTL = parseInt(view(ttl));
    s.OK = true;
    samples.push_back(s);
  }
  return samples;
}

std::optional<int64_t> parsePingSent(std::string_view output) {
  re2::StringPiece sent;
  if (!RE2::PartialMatch(re2::StringPiece(output.data(), output.size()),
                         pingSentRe(), &sent)) {
    return std::nullopt;
  }
  return parseInt(view(sent));
}

CommandResult RunPing(const CommandRunner& run, const std::string& ip,
                      int64_t count, std::chrono::nanoseconds wait,
                      std::chrono::milliseconds every,
                      const std::vector<std::string>& options) {
  const std::string n = std::to_string(count);
  const std::string w = std::to_string(WholeSeconds(wait));
  // The interval in seconds: "0.25" for kEchoInterval.
  const std::string interval =
      ShortestReal(std::chrono::duration<double>(every).count());
  std::vector<std::string> args{"-n", "-c", n, "-i", interval, "-W", w};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(ip);
  CommandResult r =
      run("ping", args,
          DeadlineOf(count, every + std::chrono::milliseconds(150),
                     std::chrono::seconds(15)),
          {});
  // Some ping builds refuse intervals below one second to ordinary users
  // and say so with the word "interval".
  if (!RE2::PartialMatch(r.Output, pingReplyRe()) &&
      AsciiLower(r.Output).find("interval") != std::string::npos) {
    args[4] = std::string(1, '1');  // a one-second interval
    r = run(
        "ping", args,
        DeadlineOf(count, std::chrono::seconds(1), std::chrono::seconds(20)),
        {});
  }
  return r;
}

namespace {

// The lines of |output| that are not blank, trimmed, in order.
std::vector<std::string_view> trimmedLines(std::string_view output) {
  std::vector<std::string_view> lines;
  while (!output.empty()) {
    const size_t lf = output.find('\n');
    std::string_view line = output.substr(0, lf);
    output = lf == std::string_view::npos ? std::string_view{}
                                          : output.substr(lf + 1);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    lines.push_back(
        line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
  }
  return lines;
}

// ping's own lines ("ping: ..."), trimmed, in order.
std::vector<std::string_view> ownLines(std::string_view output) {
  std::vector<std::string_view> own;
  for (std::string_view line : trimmedLines(output)) {
    if (line.rfind("ping:", 0) == 0) own.push_back(line);
  }
  return own;
}

// The last line of |output| that is not blank, trimmed.
std::string_view lastLine(std::string_view output) {
  const std::vector<std::string_view> lines = trimmedLines(output);
  return lines.empty() ? std::string_view{} : lines.back();
}

// A ping that reports the network's own refusal ("Network is unreachable",
// "No route to host", "Destination Host Unreachable") did measure it.
bool networkRefused(std::string_view output) {
  const std::string lower = AsciiLower(std::string(output));
  return lower.find("unreachable") != std::string::npos ||
         lower.find("no route to host") != std::string::npos;
}

Ping notMeasured(const std::string& ip, Outcome outcome, std::string why) {
  Ping p;
  p.IP = ip;
  p.Outcome = outcome;
  p.Error = std::move(why);
  return p;
}

}  // namespace

// The reason among ping's own lines: the first that carries the system's
// description of an error (iputils puts "ping: socket: Operation not
// permitted" between a line on the socket type and a guess at the cause).
// Without one, all of them, so that nothing ping said is lost; without any,
// its last line; without output, how the command ended.
std::string PingComplaint(const CommandResult& r) {
  const std::vector<std::string_view> own = ownLines(r.Output);
  for (std::string_view line : own) {
    const std::string lower = AsciiLower(std::string(line));
    for (int e = 1; e < 134; ++e) {
      const std::string text = ErrnoText(e);
      if (text.rfind("errno ", 0) != 0 &&
          lower.find(text) != std::string::npos) {
        return std::string(line);
      }
    }
  }
  if (!own.empty()) {
    return Join(std::vector<std::string>(own.begin(), own.end()), " / ");
  }
  const std::string_view last = lastLine(r.Output);
  if (!last.empty()) return std::string(last);
  return r.Failure ? ErrorText(*r.Failure) : "";
}

namespace {

// This machine refused to send at all: ping's own line carries the
// system's ENETUNREACH ("ping: connect: Network is unreachable" of iputils,
// "ping: sendto: ..." of busybox, "ping: sending packet: ..." of
// inetutils). A router's "Destination Net Unreachable" is no such line.
bool noRoute(std::string_view output) {
  const std::string unreachable = ErrnoText(ENETUNREACH);
  for (std::string_view line : ownLines(output)) {
    if (AsciiLower(std::string(line)).find(unreachable) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

Ping PingHostWith(const CommandRunner& run, const std::string& ip,
                  int64_t count, std::chrono::nanoseconds wait,
                  std::chrono::milliseconds every) {
  const CommandResult r = RunPing(run, ip, count, wait, every);
  const std::string runnerWords = r.Failure ? ErrorText(*r.Failure) : "";
  switch (r.State) {
    case CommandState::kInterrupted:
      return notMeasured(ip, Outcome::kCut, "");
    case CommandState::kTimedOut:
      return notMeasured(ip, Outcome::kTimedOut, "");
    case CommandState::kNotFound:
      return notMeasured(ip, Outcome::kToolMissing, runnerWords);
    case CommandState::kNotStarted:
      return notMeasured(ip, Outcome::kNotStarted, runnerWords);
    case CommandState::kExited:
    case CommandState::kStopped:  // ping is never stopped early
      break;
  }

  // Only an echo that ping sent can be lost: its statistics line says how
  // many it sent, also when it was stopped before the count (SIGINT from
  // outside). Without that line, a ping that ended by itself ran its
  // course and sent the count; one that a signal ended sent at least the
  // echoes it reports answered, and nothing more is known.
  std::vector<Sample> samples = ParsePingReplies(r.Output);
  const auto answered = static_cast<int64_t>(samples.size());
  // No route from this machine: nothing was sent, so nothing was lost.
  if (answered == 0 && noRoute(r.Output)) {
    return notMeasured(ip, Outcome::kNoRoute, PingComplaint(r));
  }
  const std::optional<int64_t> reported = parsePingSent(r.Output);
  // iputils ends with 1 when an echo went unanswered, 2 on its own errors.
  const bool ranItsCourse = r.ExitStatus == 0 || r.ExitStatus == 1;
  int64_t sent = count;
  if (reported) {
    sent = std::max(*reported, answered);
  } else if (answered == 0) {
    if (networkRefused(r.Output)) {
      // Measured: the network refused every echo, in ping's words.
      samples.resize(static_cast<size_t>(std::max<int64_t>(count, 0)));
      Ping p = BuildPing(ip, std::move(samples));
      p.Error = PingComplaint(r);
      return p;
    }
    if (!ranItsCourse || !ownLines(r.Output).empty()) {
      return notMeasured(ip, Outcome::kToolFailed, PingComplaint(r));
    }
  } else if (!ranItsCourse) {
    sent = answered;
  }
  sent = std::clamp<int64_t>(sent, 0, std::max<int64_t>(count, 0));
  if (sent == 0 && count > 0) {
    return notMeasured(ip, Outcome::kToolFailed, PingComplaint(r));
  }
  samples.resize(static_cast<size_t>(sent));  // pads with lost echoes
  return BuildPing(ip, std::move(samples));
}

std::optional<PingProblem> CheckPingWith(const CommandRunner& run,
                                         std::chrono::nanoseconds wait) {
  const CommandResult r = RunPing(run, "127.0.0.1", 1, wait, kEchoInterval);
  if (RE2::PartialMatch(r.Output, pingReplyRe())) return std::nullopt;
  const std::string runnerWords = r.Failure ? ErrorText(*r.Failure) : "";
  switch (r.State) {
    case CommandState::kNotFound:
      return PingProblem{PingFault::kMissing, runnerWords, RunningAsRoot()};
    case CommandState::kNotStarted:
      return PingProblem{PingFault::kNotStarted, runnerWords, RunningAsRoot()};
    case CommandState::kTimedOut:
      return PingProblem{PingFault::kTimedOut, runnerWords, RunningAsRoot()};
    case CommandState::kExited:
    case CommandState::kStopped:
    case CommandState::kInterrupted:
      break;
  }
  // Refused to this user: the system's EPERM or EACCES in the line that
  // tells the reason, or ping's own words for it (inetutils' "Lacking
  // privilege", busybox's "are you root?"). The same words on sending come
  // from a firewall.
  const std::string detail = PingComplaint(r);
  const std::string lower = AsciiLower(detail);
  const bool refused = ((lower.find(ErrnoText(EPERM)) != std::string::npos ||
                         lower.find(ErrnoText(EACCES)) != std::string::npos) &&
                        lower.find("send") == std::string::npos) ||
                       RE2::PartialMatch(r.Output, pingRefusedRe());
  return PingProblem{refused ? PingFault::kNotPermitted : PingFault::kFailed,
                     detail, RunningAsRoot()};
}

std::chrono::nanoseconds DeadlineOf(int64_t n, std::chrono::milliseconds each,
                                    std::chrono::milliseconds base) {
  const auto longest =
      std::chrono::duration_cast<std::chrono::milliseconds>(kLongestDeadline);
  if (n > (longest - base) / each) return kLongestDeadline;
  return each * n + base;
}

int64_t WholeSeconds(std::chrono::nanoseconds wait) {
  int64_t s = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
  return s <= 0 ? 1 : s;
}

std::optional<PingProblem> CheckPing(std::chrono::nanoseconds wait) {
  return CheckPingWith(runCommand, wait);
}

Ping PingHost(const std::string& ip, int64_t count,
              std::chrono::nanoseconds wait) {
  return PingHostWith(runCommand, ip, count, wait);
}

Ping PingHostEvery(const std::string& ip, int64_t count,
                   std::chrono::nanoseconds wait,
                   std::chrono::milliseconds every) {
  return PingHostWith(runCommand, ip, count, wait, every);
}

Wording CollectionMethod() { return Say("method.unix", "linux"); }

Wording MethodOf(const Report& report) {
  bool pinged = false;
  std::set<int64_t> ports;
  for (const auto* results : {&report.Control, &report.Targets}) {
    for (const Result& r : *results) {
      pinged = pinged || r.Ping.Measured();
      if (r.Tcp && r.Tcp->Series.Measured()) ports.insert(r.Tcp->Port);
    }
  }
  for (const Path& p : report.Paths) {
    for (const Hop& h : p.Hops) pinged = pinged || h.HasData;
  }
  if (ports.empty()) return CollectionMethod();
  std::vector<Wording> list(ports.begin(), ports.end());
  return Say(pinged ? "method.both" : "method.tcp", JoinWording(list, "/"),
             "linux");
}

Stats stats(const std::vector<double>& values) {
  Stats s;
  if (values.empty()) return s;
  s.Min = s.Max = values.front();
  double sum = 0;
  for (double v : values) {
    sum += v;
    if (v < s.Min) s.Min = v;
    if (v > s.Max) s.Max = v;
  }
  const double n = static_cast<double>(values.size());
  s.Mean = sum / n;
  if (values.size() == 1) return s;
  double squares = 0;
  for (double v : values) squares += (v - s.Mean) * (v - s.Mean);
  s.Dev = std::sqrt(squares / n);
  return s;
}

Ping BuildPing(const std::string& ip, std::vector<Sample> samples) {
  Ping p;
  p.IP = ip;
  p.Sent = static_cast<int64_t>(samples.size());
  std::vector<double> times;
  std::set<int64_t> ttls;
  for (const Sample& s : samples) {
    if (!s.OK) continue;
    ++p.Received;
    times.push_back(s.RTT);
    if (s.TTL > 0) ttls.insert(s.TTL);
  }
  if (p.Sent > 0) {
    p.LossPct = Round(1, static_cast<double>(p.Sent - p.Received) * 100 /
                             static_cast<double>(p.Sent));
  }
  const Stats st = stats(times);
  p.MinMs = Round(2, st.Min);
  p.AvgMs = Round(2, st.Mean);
  p.MaxMs = Round(2, st.Max);
  p.JitterMs = Round(2, st.Dev);
  p.TTLs.assign(ttls.begin(), ttls.end());
  p.TTLUnstable = p.TTLs.size() > 1;
  p.Samples = std::move(samples);
  return p;
}

}  // namespace diag
