// The records of one diagnostic run and their "was it measured" test:
// plain data copied by value, with the field names the reports publish.
// Field order is the order of the members in the JSON document. A record
// holds no finished sentence of the program's own: codes and Wordings,
// told in a language where a report or a console line is made.
#ifndef DIAG_REPORT_H_
#define DIAG_REPORT_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace diag {

struct Wording;

// A catalogue text and the values that fill it, in order.
struct Words {
  std::string Key;
  std::vector<Wording> Args;
};

// Texts told one after another with |Sep| between them.
struct Listing {
  std::vector<Wording> Items;
  std::string Sep;
};

inline bool operator==(const Words& a, const Words& b);
inline bool operator==(const Listing& a, const Listing& b);

// A text kept as the decision behind it, so that it can be told in any
// language: a catalogue text with its values (Words), texts in a row
// (Listing), or a value that reads the same in every language: an address,
// a name, a number, a list of numbers, or the sentence of a report written
// before its decisions were kept.
struct Wording {
  using Value = std::variant<std::string, int64_t, double, std::vector<int64_t>,
                             Words, Listing>;
  Value V;

  Wording() = default;
  Wording(std::string s) : V(std::move(s)) {}
  Wording(const char* s) : V(std::string(s)) {}
  Wording(int v) : V(int64_t{v}) {}
  Wording(long v) : V(int64_t{v}) {}
  Wording(long long v) : V(int64_t{v}) {}
  Wording(unsigned long v) : V(static_cast<int64_t>(v)) {}
  Wording(double v) : V(v) {}
  Wording(std::vector<int64_t> v) : V(std::move(v)) {}
  Wording(Words w) : V(std::move(w)) {}
  Wording(Listing l) : V(std::move(l)) {}

  bool operator==(const Wording&) const = default;
};
inline bool operator==(const Words& a, const Words& b) {
  return a.Key == b.Key && a.Args == b.Args;
}
inline bool operator==(const Listing& a, const Listing& b) {
  return a.Sep == b.Sep && a.Items == b.Items;
}

// One address to measure, a row of the target tables.
struct Target {
  std::string IP;
  std::string Site;
  std::string Label;     // fixed English label
  std::string LabelKey;  // catalogue key of the translated label; never written
  bool Trace = false;    // traced in phase 3; never written
  // The port its TCP handshakes go to where ping sees nothing; written
  // with the handshakes' figures.
  int64_t TcpPort = 443;
};

struct Sample {
  int64_t Seq = 0;
  double RTT = 0;
  int64_t TTL = 0;
  bool OK = false;
};

// Why a measurement or a path has the data it has: a code, decided on as a
// code. The words for it are chosen where reports and console lines are
// made; Error beside it holds only what a command itself said.
enum class Outcome {
  kMeasured,     // ran its course; its echoes may all be lost
  kCut,          // the run's interrupt stopped it, or came before it began
  kTimedOut,     // the command was killed at its deadline
  kToolMissing,  // the command is not installed (Error: the runner's words)
  kNotStarted,   // the command could not be started (Error: why)
  kToolFailed,   // it ran and measured nothing (Error: its own words)
  kNoHops,       // a path whose tracer listed no hop
  kFailed,       // the program's own measuring failed (Error: what)
  kNotAllowed,   // this machine refused it: a local firewall rejected the
                 // TCP connection (Error: the system's words)
  kNoPing,       // a path: ping cannot run here, so no hop was measured
  kPingBlocked,  // a path: this network blocks ping, so its hops are
                 // listed but not measured
  kNoRoute,      // this machine has no route to the address: nothing was
                 // sent, so nothing was lost (Error: the system's words)
};

struct Ping {
  std::string IP;
  int64_t Sent = 0;
  int64_t Received = 0;
  double LossPct = 0;
  double MinMs = 0;
  double AvgMs = 0;
  double MaxMs = 0;
  double JitterMs = 0;
  std::vector<int64_t> TTLs;
  bool TTLUnstable = false;
  std::string Error;
  std::vector<Sample> Samples;
  // Never written: the report's "error" is made from it and Error.
  diag::Outcome Outcome = diag::Outcome::kMeasured;

  // True when at least one echo was sent: the one test of whether an
  // address was measured at all.
  bool Measured() const { return Sent > 0; }
};

// TCP handshakes with one address and port, made where its pings saw
// nothing. Each handshake is one echo of the series: answered (SYN-ACK or
// RST, its time the round trip) or lost (the SYN had to be sent again, or
// nothing answered in time).
struct Handshakes {
  int64_t Port = 0;
  diag::Ping Series;
};

// Why a big-packet series has the data it has: a code, told where the
// reports are made.
enum class BigOutcome {
  kMeasured,        // sent; its sizes say what passed
  kNoSmallReplies,  // the ordinary echoes got no reply: nothing to compare
  kTooLossy,        // the ordinary echoes lost so many that lost big ones
                    // would say nothing
  kPingCannot,      // this ping cannot forbid fragmentation (busybox, GNU
                    // inetutils): not measured with this ping
  kNoPing,          // ping cannot run here: the address was measured by TCP
                    // handshakes, which carry no big packets
  kCut,             // the run's interrupt stopped it
  kTimedOut,        // the command was killed at its deadline
  kToolFailed,      // ping ran and measured nothing (Error: its own words)
};

// One size of echoes that may not be fragmented. Sizes are bytes on the
// wire: the whole IP packet, its 20-byte header and the echo's 8 included
// (1500 is ping's 1472 bytes of data).
struct BigStep {
  int64_t Size = 0;
  int64_t Sent = 0;
  int64_t Received = 0;
  // An error said the packet was too big: a router's "fragmentation
  // needed", or this machine's "message too long".
  bool Said = false;
  // The MTU that error named, when it named a usable one; 0 otherwise.
  int64_t ReportedMtu = 0;
  std::string ReportedBy;  // the router that said it; empty: this machine
};

// The big packets of one address: a series of full-size echoes beside its
// ordinary ones, and, where they were lost while the ordinary ones came
// back, the search for the largest size that passes.
struct BigPackets {
  BigOutcome Outcome = BigOutcome::kMeasured;
  std::string Error;
  std::vector<BigStep> Steps;  // the full size first, then each size tried
  // The largest size known to pass (the ordinary 84 bytes when no size
  // tried passed), and the smallest known to be lost: 0 when the full size
  // passed. Both 0 when not measured.
  int64_t Largest = 0;
  int64_t SmallestLost = 0;
  // The loss of SmallestLost came with an error that said so: the path
  // tells its MTU, and connections adapt. Without it, a black hole.
  bool Said = false;
  int64_t ReportedMtu = 0;  // the MTU an error named; 0 none
  std::string ReportedBy;   // who named it: a router; empty: this machine
};

// A target with its measurement; the target's fields are the result's own.
struct Result : Target {
  diag::Ping Ping;
  std::optional<Handshakes> Tcp;  // only where the pings saw nothing
  // Only in a run that sent big packets (none in a report written before).
  std::optional<BigPackets> Big;
};

struct Hop {
  int64_t Index = 0;
  std::string IP;
  std::string RDNS;
  bool RespondsICMP = false;
  double LossPct = 0;
  double AvgMs = 0;
  double JitterMs = 0;
  bool HasData = false;
  // Echoes sent to the hop and answered: whether its loss is more than
  // chance (evidence.h) depends on them, not on the percentage alone.
  int64_t Sent = 0;
  int64_t Received = 0;
  // The echoes themselves, which decide whether a rise at this hop persists
  // along the path (latency.h). Never written: the findings keep what was
  // decided from them.
  std::vector<Sample> Samples;
};

// What a finding says of its hop.
enum class FindingType {
  kNoICMPReply,    // no ping data: the hop gave none, or was measured before
  kICMPRateLimit,  // loss that the hops after it do not carry: the router
                   // rations its ping replies
  kRealLoss,       // loss that goes on to the end of the path
  kLatencyStep,    // a rise in round trip that the path keeps
  kICMPSlowReply,  // a rise that the hops after it do not carry: the router
                   // is slow to answer pings, and traffic through it is not
                   // slowed
  kJitter,         // round trips that vary widely
};

struct Finding {
  int64_t Hop = 0;
  std::string IP;
  FindingType Type = FindingType::kNoICMPReply;
  Wording Note;
  double Value = 0;
};

struct Culprit {
  int64_t Hop = 0;  // 0: the loss shows only at the target, past the trace
  std::string IP;
  std::string Previous;
  double LossPct = 0;
  std::string Segment;
  // For a loss past the trace: the last hop that answered the trace, after
  // which the loss begins.
  int64_t AfterHop = 0;
};

// Where the big packets of a path stop: the first hop that lost them all
// while answering its ordinary pings, after the last hop before it that
// answered them (PreviousHop 0 and Previous empty when none did).
struct BigPacketStop {
  int64_t Hop = 0;
  std::string IP;
  int64_t PreviousHop = 0;
  std::string Previous;
  int64_t Size = 0;  // the size the hops were pinged with
};

struct Path {
  std::string Target;
  std::string Label;     // the target's; shown translated through LabelKey
  std::string LabelKey;  // never written
  std::string Site;
  std::vector<diag::Hop> Hops;
  std::vector<diag::Finding> Findings;
  std::optional<diag::Culprit> Culprit;
  double LossAtDest = 0;
  bool ReachedDest = false;
  // The last hop with data is the traced address itself. When it is not,
  // the target's own ping of the datacenter phase stands for the path's end.
  bool TraceReachedTarget = false;
  // Traced with TCP SYN probes to this port, because traceroute's usual
  // probes got no answer towards a target that answers only TCP; 0 for
  // the usual probes.
  int64_t TcpTracePort = 0;
  // Only where the target's big packets vanish and the hops were pinged
  // with them.
  std::optional<BigPacketStop> BigStop;
  std::string Error;
  // Why the path has no hops or no analysis; never written. Only a path
  // that the interrupt cut keeps the hops it had measured.
  diag::Outcome Outcome = diag::Outcome::kMeasured;
};

// How grave an assessment item is, and how sure the program is of it.
enum class Level { kOk, kInfo, kWarning, kCritical };
enum class Confidence { kHigh, kMedium, kLow };
// The state of a whole run: the gravest of its items.
enum class State { kOk, kDegraded, kCritical };

struct Conclusion {
  diag::Level Level = diag::Level::kInfo;
  Wording Title;
  Wording Measured;
  Wording Means;
  Wording Action;
  diag::Confidence Confidence = diag::Confidence::kMedium;
  Wording ConfidenceReason;
};

// Why ping cannot measure on this machine. A run then measures every
// address by TCP handshakes alone.
enum class PingFault {
  kMissing,       // not installed
  kNotStarted,    // found, but the system would not start it (Detail: why)
  kNotPermitted,  // the system refuses it to this user (Detail: ping's words)
  kTimedOut,      // it hung on this machine's own loopback
  kFailed,        // it ran and got no reply from the loopback (Detail)
};

struct PingProblem {
  PingFault Fault = PingFault::kFailed;
  std::string Detail;
  // The program runs as root: telling it to run as root would not help.
  bool AsRoot = false;
};

// Why the watch found a moment bad.
enum class BadReason {
  kControlLoss,  // the control group lost (or the whole line was down)
  kSiteLoss,     // the addresses of one datacenter site together lost
  kLoss,         // one datacenter address lost
  kSlow,         // one datacenter address answered slowly
};

// Why a bad moment of a watch has no full test of its own.
enum class CaptureSkipped {
  kCooldown,  // one began less than the cooldown before
  kLimit,     // the watch took as many as it may
  kFailed,    // it ran but none of its reports could be written
};

// What made a watch take a run by itself, at the moment it was bad.
struct Trigger {
  std::time_t Time = 0;  // when the watch noticed the bad moment
  BadReason Reason = BadReason::kLoss;
  std::string Target;  // the datacenter address (LOSS, SLOW); else empty
  // What the watch saw from the moment's start until it noticed it: the
  // share of the echoes lost (of the address, the site's addresses
  // together or the control group together), the slow ones, its length.
  double LossPct = 0;
  int64_t SlowEchoes = 0;
  int64_t WindowS = 0;
  std::string Site;  // the datacenter site (SITE_LOSS); else empty
};

// A time zone as a report shows it: its offset east of UTC and its
// abbreviation.
struct Zone {
  int64_t OffsetS = 0;
  std::string Name;
};

struct Report {
  std::string Version;
  std::string Language;
  std::string Customer;
  std::string Machine;
  std::string System;
  // When the run began (none in a report of no run). The reports show it
  // in this machine's time zone and in UTC, and the report files are named
  // after it.
  std::optional<std::time_t> Start;
  // The zone the start is shown in: none for a run, which shows this
  // machine's; a report read back from its JSON keeps the one it was
  // written in.
  std::optional<diag::Zone> StartZone;
  double DurationS = 0;
  Wording Method;
  std::vector<Result> Control;
  std::vector<Result> Targets;
  std::vector<Path> Paths;
  std::vector<Conclusion> Conclusions;
  State OverallState = State::kOk;
  bool Interrupted = false;  // stopped before its end; written only when set
  // Only a run that could not use ping has one: its addresses were measured
  // by TCP handshakes alone, and its paths not at all.
  std::optional<diag::PingProblem> PingProblem;
  // This network blocks ping: the control group answered only TCP
  // handshakes (NetworkBlocksPing). Decided once, when the control group
  // has been measured or read back, and never written.
  bool PingBlocked = false;
  // Only a run a watch took by itself has one, and only then is it written.
  std::optional<diag::Trigger> Trigger;
};

}  // namespace diag

#endif  // DIAG_REPORT_H_
