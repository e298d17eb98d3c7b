/*
 * Keeps one table of value and spelling pairs per enum and searches it in both directions, so
 * writing a code and reading it back can't drift apart. The Code functions go from value to
 * spelling and the Parse functions from spelling to value, through two shared templates. The Text
 * functions for levels, confidences and states build a translation key from the code and hand it
 * to T, so a changed spelling changes their keys too. Big-packet outcomes choose their keys in a
 * switch instead. The tables are constant, so calls may come in any order.
 */
#include "diag/codes.h"

#include <iterator>

#include "diag/i18n.h"

namespace diag {
namespace {

// Tying a row to one enum type keeps a table from mixing enums. The codes are string literals, so
// a pointer handed out from a row stays valid for the whole run.
template <class E>
struct Spelling {
  E value;
  const char* code;
};

constexpr Spelling<Level> kLevels[] = {{Level::kOk, "OK"},
                                       {Level::kInfo, "INFO"},
                                       {Level::kWarning, "WARNING"},
                                       {Level::kCritical, "CRITICAL"}};
constexpr Spelling<Confidence> kConfidences[] = {
    {Confidence::kHigh, "HIGH"},
    {Confidence::kMedium, "MEDIUM"},
    {Confidence::kLow, "LOW"}};
constexpr Spelling<State> kStates[] = {{State::kOk, "OK"},
                                       {State::kDegraded, "DEGRADED"},
                                       {State::kCritical, "CRITICAL"}};
// Spellings need to be unique only within a table: "TIMED_OUT" also stands in kBigOutcomes and
// kPingFaults, and the table passed to parse decides which enum it becomes.
constexpr Spelling<Outcome> kOutcomes[] = {
    {Outcome::kMeasured, "MEASURED"},
    {Outcome::kCut, "CUT"},
    {Outcome::kTimedOut, "TIMED_OUT"},
    {Outcome::kToolMissing, "TOOL_MISSING"},
    {Outcome::kNotStarted, "NOT_STARTED"},
    {Outcome::kToolFailed, "TOOL_FAILED"},
    {Outcome::kNoHops, "NO_HOPS"},
    {Outcome::kFailed, "FAILED"},
    {Outcome::kNotAllowed, "NOT_ALLOWED"},
    {Outcome::kNoPing, "NO_PING"},
    {Outcome::kPingBlocked, "PING_BLOCKED"},
    {Outcome::kNoRoute, "NO_ROUTE"},
};
constexpr Spelling<BigOutcome> kBigOutcomes[] = {
    {BigOutcome::kMeasured, "MEASURED"},
    {BigOutcome::kNoSmallReplies, "NO_SMALL_REPLIES"},
    {BigOutcome::kTooLossy, "TOO_LOSSY"},
    {BigOutcome::kPingCannot, "PING_CANNOT"},
    {BigOutcome::kNoPing, "NO_PING"},
    {BigOutcome::kCut, "CUT"},
    {BigOutcome::kTimedOut, "TIMED_OUT"},
    {BigOutcome::kToolFailed, "TOOL_FAILED"},
};
constexpr Spelling<PingFault> kPingFaults[] = {
    {PingFault::kMissing, "MISSING"},
    {PingFault::kNotStarted, "NOT_STARTED"},
    {PingFault::kNotPermitted, "NOT_PERMITTED"},
    {PingFault::kTimedOut, "TIMED_OUT"},
    {PingFault::kFailed, "FAILED"},
};
constexpr Spelling<BadReason> kBadReasons[] = {
    {BadReason::kControlLoss, "CONTROL_LOSS"},
    {BadReason::kSiteLoss, "SITE_LOSS"},
    {BadReason::kLoss, "LOSS"},
    {BadReason::kSlow, "SLOW"},
};
constexpr Spelling<CaptureSkipped> kSkips[] = {
    {CaptureSkipped::kCooldown, "COOLDOWN"},
    {CaptureSkipped::kLimit, "LIMIT"},
    {CaptureSkipped::kFailed, "FAILED"},
};
// "ICMP_RATELIMIT" has no underscore before LIMIT, so a spelling can't be worked out from the
// enumerator's name.
constexpr Spelling<FindingType> kFindingTypes[] = {
    {FindingType::kNoICMPReply, "NO_ICMP_REPLY"},
    {FindingType::kICMPRateLimit, "ICMP_RATELIMIT"},
    {FindingType::kRealLoss, "REAL_LOSS"},
    {FindingType::kLatencyStep, "LATENCY_STEP"},
    {FindingType::kICMPSlowReply, "ICMP_SLOW_REPLY"},
    {FindingType::kJitter, "JITTER"},
};

// Taking the array by reference lets the compiler deduce N, so a table can gain a row with no
// count to update.
template <class E, size_t N>
const char* codeOf(const Spelling<E> (&table)[N], E value) {
  for (const Spelling<E>& s : table) {
    if (s.value == value) return s.code;
  }
  return "";  // unreachable: every value has its row
}

template <class E, size_t N>
std::optional<E> parse(const Spelling<E> (&table)[N], std::string_view code) {
  for (const Spelling<E>& s : table) {
    // With a string_view on the left this compares characters, not addresses, and the full length
    // and case must match: "LOSS" doesn't find "CONTROL_LOSS", and "warning" or an empty text ends
    // in nullopt.
    if (code == s.code) return s.value;
  }
  return std::nullopt;
}

}  // namespace

const char* LevelCode(Level level) { return codeOf(kLevels, level); }
const char* ConfidenceCode(Confidence c) { return codeOf(kConfidences, c); }
const char* StateCode(State state) { return codeOf(kStates, state); }
const char* OutcomeCode(Outcome outcome) { return codeOf(kOutcomes, outcome); }
const char* BigOutcomeCode(BigOutcome outcome) {
  return codeOf(kBigOutcomes, outcome);
}
const char* PingFaultCode(PingFault fault) {
  return codeOf(kPingFaults, fault);
}
const char* BadReasonCode(BadReason reason) {
  return codeOf(kBadReasons, reason);
}
const char* CaptureSkippedCode(CaptureSkipped why) {
  return codeOf(kSkips, why);
}
const char* FindingTypeCode(FindingType type) {
  return codeOf(kFindingTypes, type);
}

std::optional<Level> ParseLevel(std::string_view code) {
  return parse(kLevels, code);
}
std::optional<Confidence> ParseConfidence(std::string_view code) {
  return parse(kConfidences, code);
}
std::optional<State> ParseState(std::string_view code) {
  return parse(kStates, code);
}
std::optional<Outcome> ParseOutcome(std::string_view code) {
  return parse(kOutcomes, code);
}
std::optional<BigOutcome> ParseBigOutcome(std::string_view code) {
  return parse(kBigOutcomes, code);
}
std::optional<PingFault> ParsePingFault(std::string_view code) {
  return parse(kPingFaults, code);
}
std::optional<BadReason> ParseBadReason(std::string_view code) {
  return parse(kBadReasons, code);
}
std::optional<CaptureSkipped> ParseCaptureSkipped(std::string_view code) {
  return parse(kSkips, code);
}
std::optional<FindingType> ParseFindingType(std::string_view code) {
  return parse(kFindingTypes, code);
}

// For kWarning the key is "level.WARNING". The prefix keeps it apart from the other enums' keys,
// as CRITICAL is both a level and a state.
std::string LevelText(Level level) {
  return T(std::string("level.") + LevelCode(level));
}
std::string ConfidenceText(Confidence c) {
  return T(std::string("conf.") + ConfidenceCode(c));
}
std::string StateText(State state) {
  return T(std::string("state.") + StateCode(state));
}

// These keys don't follow the codes: kTimedOut is spelled "TIMED_OUT" but looks up
// "mtu.why.timeout". With no default case, compilers that check switches over enums can point out
// a new outcome that lacks a text.
std::string BigOutcomeText(BigOutcome outcome) {
  switch (outcome) {
    // A measured outcome has no reason to tell, so it leaves the switch for the empty string below
    // without calling T.
    case BigOutcome::kMeasured:
      break;
    case BigOutcome::kNoSmallReplies:
      return T("mtu.why.nosmall");
    case BigOutcome::kTooLossy:
      return T("mtu.why.toolossy");
    case BigOutcome::kPingCannot:
      return T("mtu.why.pingcannot");
    case BigOutcome::kNoPing:
      return T("mtu.why.noping");
    case BigOutcome::kCut:
      return T("mtu.why.cut");
    case BigOutcome::kTimedOut:
      return T("mtu.why.timeout");
    case BigOutcome::kToolFailed:
      return T("mtu.why.failed");
  }
  return "";
}

}  // namespace diag
