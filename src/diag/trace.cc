/*
 * Runs traceroute through a caller-supplied runner and turns its text into a hop list and an
 * outcome. TracePathWith builds the arguments and hands the runner a check, TraceWentSilent, that
 * parses the output so far and can end the command early. Once the command is over, ParseTraceHops
 * reads its output again and UpToWhereItGaveUp cuts the list with the same bound. A run that was
 * interrupted, timed out or never started returns before that parsing. The only shared state is
 * the two compiled expressions.
 */
#include "diag/trace.h"

#include <re2/re2.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "diag/host_posix.h"
#include "diag/latin1_patterns.h"
#include "diag/subprocess_posix.h"
#include "diag/text.h"

namespace diag {
namespace {

// Compiled at start-up, only read afterwards, with Latin1Patterns.
const RE2& traceLineRe() {
  // Blank space must follow the number, so "12" alone is no hop line while " 8 " is one with an
  // empty rest. The header starts with a word and does not match.
  static const RE2 re(R"(^\s*(\d+)\s+(.*)$)", Latin1Patterns());
  return re;
}

const RE2& ipv4Re() {
  static const RE2 re(R"(\b(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})\b)",
                      Latin1Patterns());
  return re;
}

[[maybe_unused]] const bool kExpressionsCompiled =
    (traceLineRe(), ipv4Re(), true);

std::string_view view(const re2::StringPiece& p) {
  return {p.data(), p.size()};
}

// One number of a dotted address, 0 when it is not one.
int64_t octet(std::string_view s) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

bool isBlank(std::string_view s) {
  return s.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

// The line of |output| that carries the system's ENETUNREACH, trimmed, or
// none.
std::string noRouteLine(std::string_view output) {
  const std::string unreachable = ErrnoText(ENETUNREACH);
  while (!output.empty()) {
    const size_t lf = output.find('\n');
    std::string_view line = output.substr(0, lf);
    output = lf == std::string_view::npos ? std::string_view{}
                                          : output.substr(lf + 1);
    // Only the searched copy is lowered; the line returned keeps its own case.
    if (AsciiLower(std::string(line)).find(unreachable) == std::string::npos) {
      continue;
    }
    const size_t first = line.find_first_not_of(" \t\r");
    return std::string(
        line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
  }
  return "";
}

}  // namespace

std::vector<std::string> ParseTraceHops(std::string_view output) {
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
        // At the last number dot becomes the text's size, so start ends one past it and the loop
        // stops.
        for (size_t start = 0; start <= text.size();) {
          size_t dot = text.find('.', start);
          if (dot == std::string_view::npos) dot = text.size();
          if (octet(text.substr(start, dot - start)) > 255) valid = false;
          start = dot + 1;
        }
        if (valid) {
          entry = text;
          break;
        }
      }
      // A silent hop is pushed too, as "", so that the list's length keeps counting hops, which is
      // what the bound is compared with.
      hops.push_back(std::move(entry));
    }
    if (lf == std::string_view::npos) break;
    output.remove_prefix(lf + 1);
  }
  return hops;
}

bool TraceWentSilent(std::string_view output, int64_t bound) {
  // Only whole lines count: the last one may still be arriving.
  const size_t end = output.rfind('\n');
  if (end == std::string_view::npos) return false;
  return TraceGivesUp(ParseTraceHops(output.substr(0, end + 1)), bound);
}

TraceResult TracePathWith(const CommandRunner& run, const std::string& ip,
                          int64_t maxHops, std::chrono::nanoseconds wait,
                          int64_t tcpPort, int64_t bound) {
  const int64_t w = WholeSeconds(wait);
  std::vector<std::string> args{
      "-n", "-q", "2", "-w", std::to_string(w), "-m", std::to_string(maxHops)};
  if (tcpPort > 0) {
    args.insert(args.begin(), {"-T", "-p", std::to_string(tcpPort)});
  }
  args.push_back(ip);
  // Two probes per hop (-q 2), each waited for up to w seconds, make the w * 2 given per hop.
  CommandResult r = run("traceroute", args,
                        DeadlineOf(maxHops, std::chrono::seconds(w * 2),
                                   std::chrono::seconds(30)),
                        [bound](std::string_view output) {
                          return TraceWentSilent(output, bound);
                        });
  TraceResult t;
  // Set before the switch so that the early returns and the blank-output case carry it.
  t.Detail = r.Failure ? ErrorText(*r.Failure) : "";
  switch (r.State) {
    case CommandState::kInterrupted:
      t.Outcome = Outcome::kCut;
      return t;
    case CommandState::kTimedOut:
      t.Outcome = Outcome::kTimedOut;
      return t;
    case CommandState::kNotFound:
      t.Outcome = Outcome::kToolMissing;
      return t;
    case CommandState::kNotStarted:
      t.Outcome = Outcome::kNotStarted;
      return t;
    case CommandState::kExited:
    case CommandState::kStopped:
      break;
  }
  // Hop lines count even from a traceroute that then failed.
  if (isBlank(r.Output)) {
    t.Outcome = Outcome::kToolFailed;
    return t;
  }
  // The output may hold lines past the point where the check said stop, so the list is cut here by
  // the same rule and bound.
  t.Hops = UpToWhereItGaveUp(ParseTraceHops(r.Output), bound);
  t.Detail.clear();
  t.Outcome = t.Hops.empty() ? Outcome::kNoHops : Outcome::kMeasured;
  // Without a hop, traceroute's own words may say that this machine has no
  // route to the address ("connect: Network is unreachable").
  if (t.Hops.empty()) {
    if (const std::string line = noRouteLine(r.Output); !line.empty()) {
      t.Outcome = Outcome::kNoRoute;
      t.Detail = line;
    }
  }
  return t;
}

TraceResult TracePath(const std::string& ip, int64_t maxHops,
                      std::chrono::nanoseconds wait, int64_t tcpPort,
                      int64_t bound) {
  return TracePathWith(runCommand, ip, maxHops, wait, tcpPort, bound);
}

}  // namespace diag
