#include "diag/probe.h"

#include <re2/re2.h>

#include <charconv>
#include <set>
#include <utility>

#include "diag/i18n.h"
#include "diag/text.h"

namespace diag {
namespace {

// ---------------------------------------------------------------------------
// The parsers' expressions. They are compiled at start-up (the initialiser
// below) and only read afterwards. Latin-1 matching lets "." step over any
// byte but a line feed, so a stray non-UTF-8 byte in a line cannot hide a
// reply; every pattern is ASCII, so nothing else changes.

RE2::Options latin1() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  return o;
}

// iputils and inetutils number a reply "icmp_seq=N", busybox "seq=N"; the
// word boundary keeps a longer word ending in "seq" from passing for either.
const RE2& pingReplyRe() {
  static const RE2 re(
      R"(\b(?:icmp_)?seq[= ](\d+).*?ttl[= ](\d+).*?time[=<]\s*([\d.]+)\s*ms)",
      latin1());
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
      latin1());
  return re;
}

const RE2& traceLineRe() {
  static const RE2 re(R"(^\s*(\d+)\s+(.*)$)", latin1());
  return re;
}

const RE2& ipv4Re() {
  static const RE2 re(R"(\b(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})\b)", latin1());
  return re;
}

[[maybe_unused]] const bool kExpressionsCompiled =
    (pingReplyRe(), pingRefusedRe(), traceLineRe(), ipv4Re(), true);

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

// n × each + base for n >= 0, held at kLongestDeadline where the product
// would go beyond it (a huge -timeout or -max-hops must not wrap the
// deadline round into the past).
std::chrono::nanoseconds deadlineOf(int64_t n, std::chrono::milliseconds each,
                                    std::chrono::milliseconds base) {
  const auto longest =
      std::chrono::duration_cast<std::chrono::milliseconds>(kLongestDeadline);
  if (n > (longest - base) / each) return kLongestDeadline;
  return each * n + base;
}

// A wait in whole seconds, the fraction cut off, at least 1.
int64_t wholeSeconds(std::chrono::nanoseconds wait) {
  int64_t s = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
  return s <= 0 ? 1 : s;
}

bool isBlank(std::string_view s) {
  return s.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

}  // namespace

std::vector<Sample> parsePingReplies(std::string_view output) {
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

namespace {

// The output of pinging |ip| |count| times: a second run at one echo a
// second when this ping refuses the short interval to ordinary users.
CommandResult runPing(const CommandRunner& run, const std::string& ip,
                      int64_t count, std::chrono::nanoseconds wait) {
  const std::string n = std::to_string(count);
  const std::string w = std::to_string(wholeSeconds(wait));
  // "-i 0.25": kEchoInterval.
  std::vector<std::string> args{"-n", "-c", n, "-i", "0.25", "-W", w, ip};
  CommandResult r = run("ping", args,
                        deadlineOf(count, std::chrono::milliseconds(400),
                                   std::chrono::seconds(15)));
  // Some ping builds refuse intervals below one second to ordinary users
  // and say so with the word "interval".
  if (!RE2::PartialMatch(r.output, pingReplyRe()) &&
      AsciiLower(r.output).find("interval") != std::string::npos) {
    args[4] = "1";
    r = run(
        "ping", args,
        deadlineOf(count, std::chrono::seconds(1), std::chrono::seconds(20)));
  }
  return r;
}

// What ping itself said about its failure: its own "ping: ..." line, else
// its last line, else how the command ended.
std::string pingComplaint(const CommandResult& r) {
  std::string_view rest = r.output;
  std::string_view last;
  while (!rest.empty()) {
    const size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest =
        lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) continue;
    line = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    if (line.rfind("ping:", 0) == 0) return std::string(line);
    last = line;
  }
  if (!last.empty()) return std::string(last);
  return r.error ? r.error->message : "";
}

}  // namespace

Ping pingHostWith(const CommandRunner& run, const std::string& ip,
                  int64_t count, std::chrono::nanoseconds wait) {
  const CommandResult r = runPing(run, ip, count, wait);
  if (r.state == CommandState::kInterrupted) {
    // Cut short: not measured, as if it had never started.
    Ping cut;
    cut.IP = ip;
    cut.Error = r.error ? r.error->message : "";
    return cut;
  }
  std::vector<Sample> samples = parsePingReplies(r.output);
  const bool anyReply = !samples.empty();
  const size_t want = count > 0 ? static_cast<size_t>(count) : 0;
  samples.resize(want);  // pads with lost echoes, or drops the surplus
  Ping p = BuildPing(ip, std::move(samples));
  if (!anyReply) p.Error = T("err.noreply");
  return p;
}

std::optional<PingProblem> checkPingWith(const CommandRunner& run,
                                         std::chrono::nanoseconds wait) {
  const CommandResult r = runPing(run, "127.0.0.1", 1, wait);
  if (RE2::PartialMatch(r.output, pingReplyRe())) return std::nullopt;
  if (r.state == CommandState::kNotFound ||
      r.state == CommandState::kNotStarted) {
    return PingProblem{r.state, r.error ? r.error->message : ""};
  }
  return PingProblem{r.state, pingComplaint(r),
                     RE2::PartialMatch(r.output, pingRefusedRe())};
}

std::optional<PingProblem> CheckPing(std::chrono::nanoseconds wait) {
  return checkPingWith(runCommand, wait);
}

Ping PingHost(const std::string& ip, int64_t count,
              std::chrono::nanoseconds wait) {
  return pingHostWith(runCommand, ip, count, wait);
}

std::vector<std::string> parseTraceHops(std::string_view output) {
  std::vector<std::string> hops;
  while (true) {
    size_t lf = output.find('\n');
    std::string_view line = output.substr(0, lf);
    re2::StringPiece rest;
    if (RE2::PartialMatch(re2::StringPiece(line.data(), line.size()),
                          traceLineRe(), nullptr, &rest)) {
      std::string entry;
      re2::StringPiece candidate;
      while (RE2::FindAndConsume(&rest, ipv4Re(), &candidate)) {
        // \d{1,3} admits 256..999; an address has four numbers up to 255.
        std::string_view text = view(candidate);
        bool valid = true;
        for (size_t start = 0; start <= text.size();) {
          size_t dot = text.find('.', start);
          if (dot == std::string_view::npos) dot = text.size();
          if (parseInt(text.substr(start, dot - start)) > 255) valid = false;
          start = dot + 1;
        }
        if (valid) {
          entry = text;
          break;
        }
      }
      hops.push_back(std::move(entry));
    }
    if (lf == std::string_view::npos) break;
    output.remove_prefix(lf + 1);
  }
  return hops;
}

TraceResult tracePathWith(const CommandRunner& run, const std::string& ip,
                          int64_t maxHops, std::chrono::nanoseconds wait) {
  const int64_t w = wholeSeconds(wait);
  CommandResult r = run("traceroute",
                        {"-n", "-q", "2", "-w", std::to_string(w), "-m",
                         std::to_string(maxHops), ip},
                        deadlineOf(maxHops, std::chrono::seconds(w * 2),
                                   std::chrono::seconds(30)));
  // Hop lines count even from a traceroute that then failed.
  if (!isBlank(r.output)) return {parseTraceHops(r.output), std::nullopt};
  if (r.error) {
    return {{},
            Error{Format(T("err.notrace"), {*r.error})},
            r.state == CommandState::kNotFound ||
                r.state == CommandState::kNotStarted};
  }
  return {{}, Error{T("err.notrace2")}};
}

TraceResult TracePath(const std::string& ip, int64_t maxHops,
                      std::chrono::nanoseconds wait) {
  return tracePathWith(runCommand, ip, maxHops, wait);
}

std::string CollectionMethod() { return T("method.unix", "linux"); }

}  // namespace diag
