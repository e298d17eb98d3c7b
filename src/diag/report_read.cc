/*
 * Turns the bytes of a JSON report back into a Report, checking ranges and the agreement between
 * members on the way. ReadReport parses and hands the root to ReadReportDocument, which passes one
 * DocumentWalker through the readers of each section. The walker holds the failure they share:
 * most readers carry on after one, and the half-filled Report is emptied at the end. Order
 * matters: control targets come before the ping-blocked decision, and targets before paths, which
 * borrow their labels. Older documents without outcome codes have a path's outcome worked out from
 * its error sentence.
 */
#include "diag/report_read.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "diag/classify.h"
#include "diag/codes.h"
#include "diag/format.h"
#include "diag/i18n.h"
#include "diag/json_read.h"
#include "diag/product.h"
#include "diag/quote.h"
#include "diag/start_stamps.h"
#include "diag/targets.h"
#include "diag/witness.h"
#include "diag/wording.h"

namespace diag {
namespace {

constexpr int64_t kMaxHop = 255;
// It also bounds a trigger's slow_echoes and window_s.
constexpr int64_t kMaxCount = 1000000;  // echoes in one series
// A finding's value is held to this bound too, in both signs.
constexpr double kMaxMs = 1e7;
constexpr double kMaxDuration = 1e8;

// The members every report has at its top.
constexpr const char* kTopMembers[] = {
    "version",   "language",    "machine",         "system",
    "start_utc", "duration_s",  "control_targets", "targets",
    "paths",     "conclusions", "overall_state"};

// Why a series has no data, and what its command said: the codes, or in a
// report written before them, what its figures and its error say.
void readOutcome(DocumentWalker& w, const Json& o, const std::string& path,
                 Outcome& outcome, std::string& detail) {
  // An outcome that is left out counts as measured, so the figures beside it are taken as they
  // stand.
  outcome = w.code(o, path, "outcome", ParseOutcome, false)
                .value_or(Outcome::kMeasured);
  detail = w.text(o, path, "detail", false);
}

// Reads what an echo series and a handshake series have in common. The address is left for the
// caller to fill: readPing takes it from the ping object, readResults copies the target's own into
// a TCP series.
Ping readSeries(DocumentWalker& w, const Json& o, const std::string& path) {
  Ping p;
  p.Sent = w.whole(o, path, "sent", 0, kMaxCount);
  // The count just read is the upper limit, so "sent" has to be read first: with 10 sent, 11
  // received is out of range.
  p.Received = w.whole(o, path, "received", 0, p.Sent);
  p.LossPct = w.number(o, path, "loss_pct", 0, 100);
  p.MinMs = w.number(o, path, "min_ms", 0, kMaxMs);
  p.AvgMs = w.number(o, path, "avg_ms", 0, kMaxMs);
  p.MaxMs = w.number(o, path, "max_ms", 0, kMaxMs);
  p.JitterMs = w.number(o, path, "jitter_ms", 0, kMaxMs);
  // The value is dropped here; p.Error is filled from "detail" by readOutcome.
  w.text(o, path, "error", false);
  readOutcome(w, o, path, p.Outcome, p.Error);
  return p;
}

Ping readPing(DocumentWalker& w, const Json& o, const std::string& path) {
  const std::string ip = ReadAddress(w, o, path, "ip");
  Ping p = readSeries(w, o, path);
  p.IP = ip;
  w.each(w.list(o, path, "ttls", true), path + ".ttls",
         [&](const Json& t, const std::string& at, size_t) {
           p.TTLs.push_back(w.wholeOf(t, at, 1, 255));
         });
  p.TTLUnstable = w.flag(o, path, "ttl_unstable");
  // Samples are optional: a series without the member keeps its summary figures and an empty list.
  if (o.contains("samples")) {
    w.eachObject(w.list(o, path, "samples", false), path + ".samples",
                 [&](const Json& s, const std::string& at, size_t) {
                   Sample sample;
                   // The sequence number is taken over the full int64_t range, as nothing here
                   // computes with it.
                   sample.Seq = w.whole(s, at, "seq",
                                        std::numeric_limits<int64_t>::min(),
                                        std::numeric_limits<int64_t>::max());
                   sample.RTT = w.number(s, at, "rtt_ms", 0, kMaxMs);
                   // Zero is accepted for a single sample, while an entry in "ttls" starts at 1.
                   sample.TTL = w.whole(s, at, "ttl", 0, 255);
                   sample.OK = w.flag(s, at, "ok");
                   p.Samples.push_back(sample);
                 });
  }
  return p;
}

// Sizes on the wire that a big-packet series may name: an IPv4 packet.
constexpr int64_t kMaxPacket = 65535;

// Reads one of two shapes. With an "outcome" the series came to no size, and the code and its
// detail are kept; without one, the largest size that passed and the smallest that was lost are
// read and compared. The steps in "sizes" are read for both, since a series too lossy to judge
// still has the echoes it sent.
BigPackets readBigPackets(DocumentWalker& w, const Json& o,
                          const std::string& path) {
  BigPackets b;
  if (o.contains("outcome")) {
    b.Outcome = w.code(o, path, "outcome", ParseBigOutcome)
                    .value_or(BigOutcome::kToolFailed);
    // Read but not kept: the outcome code and the detail are what the record holds.
    w.text(o, path, "reason");
    b.Error = w.text(o, path, "detail", false);
  } else {
    b.Largest = w.whole(o, path, "largest_passed", 1, kMaxPacket);
    // Zero stands for no lost size and skips the check below. Otherwise 1400 passed with 1401 lost
    // is accepted, while 1400 with 1400 is refused as a contradiction.
    b.SmallestLost = w.whole(o, path, "smallest_lost", 0, kMaxPacket);
    // What was lost is bigger than what passed.
    if (!w.failure && b.SmallestLost > 0 && b.SmallestLost <= b.Largest) {
      w.fail(Say("show.bad.contra", DocumentWalker::at(path, "smallest_lost"),
                 DocumentWalker::at(path, "largest_passed")));
    }
    b.Said = w.flag(o, path, "error_said");
    b.ReportedMtu = w.whole(o, path, "reported_mtu", 0, kMaxPacket, false);
    // An address is looked for only beside a reported MTU above zero, so ReportedBy is not filled
    // without a figure it belongs to.
    if (b.ReportedMtu > 0) {
      b.ReportedBy = ReadAddress(w, o, path, "reported_by", true);
    }
  }
  w.eachObject(w.list(o, path, "sizes", true), path + ".sizes",
               [&](const Json& s, const std::string& at, size_t) {
                 BigStep step;
                 step.Size = w.whole(s, at, "size", 1, kMaxPacket);
                 step.Sent = w.whole(s, at, "sent", 0, kMaxCount);
                 // Bounded by this step's own "sent", which must therefore be read before it.
                 step.Received = w.whole(s, at, "received", 0, step.Sent);
                 step.Said = w.flag(s, at, "error_said");
                 step.ReportedMtu =
                     w.whole(s, at, "reported_mtu", 0, kMaxPacket, false);
                 if (step.ReportedMtu > 0) {
                   step.ReportedBy = ReadAddress(w, s, at, "reported_by", true);
                 }
                 b.Steps.push_back(std::move(step));
               });
  return b;
}

// Reads the control group and the targets alike; |key| names the list and also starts the path
// that a failure points to, such as targets[2].ping.
std::vector<Result> readResults(DocumentWalker& w, const Json& root,
                                const char* key) {
  std::vector<Result> out;
  w.eachObject(
      w.list(root, "", key, false), key,
      [&](const Json& o, const std::string& path, size_t) {
        Result r;
        r.IP = ReadAddress(w, o, path, "ip");
        r.Site = w.text(o, path, "site");
        r.Label = w.text(o, path, "label");
        // Derived from the label rather than read. It stays empty for a label that is not one of
        // the datacenter targets' English ones, and readPath relies on that to tell the two apart.
        r.LabelKey = LabelKeyOf(r.Label);
        if (const Json* ping = w.object(o, path, "ping")) {
          r.Ping = readPing(w, *ping, path + ".ping");
        }
        if (const Json* tcp = w.object(o, path, "tcp", false)) {
          const std::string at = path + ".tcp";
          Handshakes h;
          h.Port = w.whole(*tcp, at, "port", 1, 65535);
          h.Series = readSeries(w, *tcp, at);
          // The handshakes went to the target itself, so its address is copied in; none is read
          // from the "tcp" object.
          h.Series.IP = r.IP;
          r.TcpPort = h.Port;
          r.Tcp = std::move(h);
        }
        if (const Json* big = w.object(o, path, "big_packets", false)) {
          r.Big = readBigPackets(w, *big, path + ".big_packets");
        }
        out.push_back(std::move(r));
      });
  return out;
}

// A path's error in a report written before its outcome was kept: the
// outcome whose words it is, in the report's language; a text of no known
// form stands as what failed.
void storedPathError(const std::string& error, const std::string& lang,
                     Path& p) {
  // Looks in the catalogue of the report's language, not the language now shown, because the error
  // was written in the former. An unknown language or key gives an empty string instead of a
  // failure.
  const auto textIn = [&lang](const char* key) {
    const auto table = catalogue.find(lang);
    if (table == catalogue.end()) return std::string();
    const auto row = table->second.find(key);
    return row == table->second.end() ? std::string() : row->second;
  };
  // The part of |error| that fills the one value of |key|'s text.
  const auto filling = [&](const char* key) -> std::optional<std::string> {
    const std::string form = textIn(key);
    // The form is split around a placeholder two characters long. With the form "A %s B", v is 2,
    // before is "A " and after is " B", so the error "A cut B" yields 7 - 2 - 2 = 3 characters
    // from position 2: "cut".
    const size_t v = form.find('%');
    if (v == std::string::npos || v + 1 >= form.size()) return std::nullopt;
    const std::string before = form.substr(0, v), after = form.substr(v + 2);
    // The length is tested first so that the two ends cannot overlap and the unsigned subtractions
    // below cannot wrap. With "ab" before and "ba" after, the error "aba" matches at both ends but
    // is shorter than 4 and is refused.
    if (error.size() < before.size() + after.size() ||
        error.compare(0, before.size(), before) != 0 ||
        error.compare(error.size() - after.size(), after.size(), after) != 0) {
      return std::nullopt;
    }
    return error.substr(before.size(),
                        error.size() - before.size() - after.size());
  };
  const struct {
    const char* key;
    Outcome outcome;
  } plain[] = {{"err.cut", Outcome::kCut},
               {"err.notrace2", Outcome::kToolFailed},
               {"err.nohops", Outcome::kNoHops},
               {"err.noping.path", Outcome::kNoPing}};
  for (const auto& f : plain) {
    // The caller passes a non-empty error, so a text the catalogue lacks, empty here, cannot match
    // by accident.
    if (error == textIn(f.key)) {
      p.Outcome = f.outcome;
      return;
    }
  }
  if (auto rest = filling("err.notrace")) {
    // The words filled in may themselves be the timeout text, which becomes its own outcome
    // without a detail. Anything else is the tool's message and is kept as the error.
    p.Outcome = *rest == textIn("err.timeout") ? Outcome::kTimedOut
                                               : Outcome::kToolFailed;
    if (p.Outcome == Outcome::kToolFailed) p.Error = *rest;
    return;
  }
  p.Outcome = Outcome::kFailed;
  // When the general failure form fits, only its filling is kept; otherwise the whole text is.
  p.Error = filling("err.failed").value_or(error);
}

// |targets| must already be read, since a path takes its label from the target with the same
// address. |lang| is the language the document was written in, needed to recognise its labels and
// older error texts.
Path readPath(DocumentWalker& w, const Json& o, const std::string& path,
              const std::vector<Result>& targets, const std::string& lang) {
  Path p;
  p.Target = ReadAddress(w, o, path, "target");
  const std::string label = w.text(o, path, "label");
  p.Site = w.text(o, path, "site");
  // The label is written in the report's language: the target's own
  // stands for it.
  p.Label = label;
  // Matched by address first. A target without a catalogue key is passed over, so the label
  // written in the path stays unless the search below finds it.
  for (const Result& r : targets) {
    if (r.IP == p.Target && !r.LabelKey.empty()) {
      p.Label = r.Label;
      p.LabelKey = r.LabelKey;
    }
  }
  const auto table = catalogue.find(lang);
  for (const Target& t : datacenterTargets()) {
    // Runs when no target supplied a key: the written label is compared with each datacenter label
    // as the catalogue words it in the report's language. The test at the top also ends the loop
    // on the turn after a match.
    if (!p.LabelKey.empty() || table == catalogue.end()) break;
    const auto row = table->second.find(t.LabelKey);
    if (row != table->second.end() && row->second == label) {
      p.Label = t.Label;
      p.LabelKey = t.LabelKey;
    }
  }
  w.eachObject(
      w.list(o, path, "hops", true), path + ".hops",
      [&](const Json& h, const std::string& at, size_t i) {
        Hop hop;
        hop.Index = w.whole(h, at, "hop", 1, kMaxHop);
        hop.IP = ReadAddress(w, h, at, "ip", true);
        hop.RDNS = w.text(h, at, "rdns", false);
        hop.RespondsICMP = w.flag(h, at, "responds_icmp");
        hop.LossPct = w.number(h, at, "loss_pct", 0, 100);
        hop.AvgMs = w.number(h, at, "avg_ms", 0, kMaxMs);
        hop.JitterMs = w.number(h, at, "jitter_ms", 0, kMaxMs);
        hop.HasData = w.flag(h, at, "has_data");
        hop.Sent = w.whole(h, at, "sent", 0, kMaxCount, false);
        hop.Received = w.whole(h, at, "received", 0, hop.Sent, false);
        // A trace lists its hops from the nearest, each once.
        if (!w.failure && !p.Hops.empty() && hop.Index <= p.Hops.back().Index) {
          // A hop is already stored at this point, so i is at least 1 and i - 1 names the one
          // before.
          w.fail(Say("show.bad.contra", DocumentWalker::at(at, "hop"),
                     DocumentWalker::at(
                         DocumentWalker::index(path + ".hops", i - 1), "hop")));
        }
        p.Hops.push_back(std::move(hop));
      });
  w.eachObject(w.list(o, path, "findings", true), path + ".findings",
               [&](const Json& f, const std::string& at, size_t) {
                 Finding finding;
                 finding.Hop = w.whole(f, at, "hop", 1, kMaxHop);
                 finding.IP = w.text(f, at, "ip");
                 // The fallback merely gives the field a value; if the walker recorded a failure,
                 // ReadReportDocument drops the record with the rest.
                 finding.Type = w.code(f, at, "type", ParseFindingType)
                                    .value_or(FindingType::kNoICMPReply);
                 finding.Value =
                     w.number(f, at, "value", -kMaxMs, kMaxMs, false);
                 const Json* words = w.object(f, at, "words", false);
                 // The note is told from its "words" when they are there, so it can be shown in
                 // another language; without them the written sentence stands.
                 finding.Note = w.told(f, at, "note", words, at + ".words");
                 p.Findings.push_back(std::move(finding));
               });
  // An absent member and a null both mean that no segment is suspected and leave Culprit unset.
  // Any other value that is not an object is a type failure.
  if (const Json* s = w.member(o, path, "suspect_segment");
      s && !s->is_null()) {
    const std::string at = path + ".suspect_segment";
    if (!s->is_object()) {
      w.failType(at, "object");
    } else {
      Culprit c;
      c.Hop = w.whole(*s, at, "hop", 0, kMaxHop);
      c.IP = w.text(*s, at, "ip");
      c.Previous = w.text(*s, at, "previous_hop");
      c.LossPct = w.number(*s, at, "loss_pct", 0, 100);
      c.Segment = w.text(*s, at, "segment");
      // "after_hop" is required only when "hop" is 0, so "hop" has to be read first; with a hop
      // named it may be left out.
      c.AfterHop = w.whole(*s, at, "after_hop", 0, kMaxHop, c.Hop == 0);
      p.Culprit = std::move(c);
    }
  }
  p.LossAtDest = w.number(o, path, "loss_at_destination", 0, 100);
  p.ReachedDest = w.flag(o, path, "reached_destination");
  p.TraceReachedTarget = w.flag(o, path, "trace_reached_target", false);
  p.TcpTracePort = w.whole(o, path, "trace_tcp_port", 1, 65535, false);
  if (const Json* b = w.object(o, path, "big_packets_stop", false)) {
    const std::string at = path + ".big_packets_stop";
    BigPacketStop stop;
    stop.Hop = w.whole(*b, at, "hop", 1, kMaxHop);
    stop.IP = ReadAddress(w, *b, at, "ip");
    stop.PreviousHop = w.whole(*b, at, "after_hop", 0, kMaxHop);
    // The hop that last answered them comes before the one that did not.
    if (!w.failure && stop.PreviousHop >= stop.Hop) {
      w.fail(Say("show.bad.contra", DocumentWalker::at(at, "after_hop"),
                 DocumentWalker::at(at, "hop")));
    }
    // The flag eases the demand for an address when "after_hop" is 0, as there is then no earlier
    // hop to name.
    stop.Previous =
        ReadAddress(w, *b, at, "previous_hop", stop.PreviousHop == 0);
    stop.Size = w.whole(*b, at, "size", 1, kMaxPacket);
    p.BigStop = std::move(stop);
  }
  // Both older members are read whatever comes next, so they go through the walker even when an
  // outcome code decides.
  const bool blocked = w.flag(o, path, "ping_blocked", false);
  const std::string error = w.text(o, path, "error", false);
  // The code wins where there is one. Failing that, the blocked flag goes before the error text,
  // and a path with none of the three keeps its default outcome.
  if (o.contains("outcome")) {
    readOutcome(w, o, path, p.Outcome, p.Error);
  } else if (blocked) {
    p.Outcome = Outcome::kPingBlocked;
  } else if (!error.empty()) {
    storedPathError(error, lang, p);
  }
  return p;
}

// Each text of a conclusion is told from the same "words" object, under the member name it has in
// the conclusion itself. A conclusion without "words" keeps its sentences as written.
void readConclusions(DocumentWalker& w, const Json& root, Report& r) {
  w.eachObject(
      w.list(root, "", "conclusions", true), "conclusions",
      [&](const Json& o, const std::string& path, size_t) {
        Conclusion c;
        c.Level = w.code(o, path, "level", ParseLevel).value_or(Level::kInfo);
        c.Confidence = w.code(o, path, "confidence", ParseConfidence)
                           .value_or(Confidence::kMedium);
        const Json* words = w.object(o, path, "words", false);
        const std::string at = path + ".words";
        c.Title = w.told(o, path, "title", words, at);
        c.Measured = w.told(o, path, "what_was_measured", words, at);
        c.Means = w.told(o, path, "what_it_means", words, at);
        c.Action = w.told(o, path, "what_to_do", words, at);
        c.ConfidenceReason = w.told(o, path, "confidence_reason", words, at);
        r.Conclusions.push_back(std::move(c));
      });
}

// A report without a trigger is valid and leaves r.Trigger unset. The trigger is built in a local
// and stored last, so a failure on the way never leaves a partial one.
void readTrigger(DocumentWalker& w, const Json& root, Report& r) {
  const Json* o = w.object(root, "", "trigger", false);
  if (!o) return;
  const std::string path = "trigger";
  Trigger t;
  const std::string time = w.text(*o, path, "time");
  const std::string reason = w.text(*o, path, "reason");
  // Stops here so that the reason is not judged, and reported as an unknown code, when reading it
  // or the time already failed.
  if (w.failure) return;
  if (const std::optional<BadReason> known = ParseBadReason(reason)) {
    t.Reason = *known;
  } else {
    return w.fail(Say("show.bad.code", path + ".reason", ShownValue(reason)));
  }
  // Target and site may each be absent or null, which leaves the field unset; a value that is
  // present is held to the usual checks.
  if (const Json* target = w.member(*o, path, "target");
      target && !target->is_null()) {
    t.Target = ReadAddress(w, *o, path, "target");
  }
  if (const Json* site = w.member(*o, path, "site"); site && !site->is_null()) {
    t.Site = w.text(*o, path, "site");
  }
  t.LossPct = w.number(*o, path, "loss_pct", 0, 100);
  t.SlowEchoes = w.whole(*o, path, "slow_echoes", 0, kMaxCount);
  t.WindowS = w.whole(*o, path, "window_s", 1, kMaxCount);
  if (w.failure) return;
  const std::optional<std::time_t> when = ParseUTCStamp(time);
  if (!when) return w.fail(Say("show.bad.range", path + ".time"));
  t.Time = *when;
  r.Trigger = t;
}

}  // namespace

// The label's catalogue key: the datacenter targets' fixed English labels
// are the same in every build, whatever addresses it measures.
std::string LabelKeyOf(const std::string& label) {
  // Compares with the English label exactly, so a translated label finds nothing here; readPath
  // searches the catalogue for those. No match gives an empty key.
  for (const Target& t : datacenterTargets()) {
    if (t.Label == label) return t.LabelKey;
  }
  return "";
}

// When the run began, and the zone its machine showed it in: the offset is
// what lies between the local time and UTC.
void ReadStart(DocumentWalker& w, const Json& root,
               std::optional<std::time_t>& start,
               std::optional<Zone>& startZone) {
  const std::string utc = w.text(root, "", "start_utc");
  const std::string local = w.text(root, "", "start_local");
  const std::string zone = w.text(root, "", "local_zone");
  // With all three empty the start is simply unknown, and both outputs stay unset without a
  // failure. Once any of them is filled, both times have to parse.
  if (w.failure || (utc.empty() && local.empty() && zone.empty())) return;
  const std::optional<std::time_t> utcTime = ParseUTCStamp(utc);
  const std::optional<std::time_t> localTime = ParseStamp(local);
  if (!utcTime) return w.fail(Say("show.bad.range", std::string("start_utc")));
  // The local time is tested before it is dereferenced. The two may lie at most 26 hours, 93600
  // seconds, apart in either direction.
  if (!localTime || std::llabs(*localTime - *utcTime) > int64_t{26} * 3600) {
    return w.fail(Say("show.bad.range", std::string("start_local")));
  }
  // The limit counts bytes, not characters.
  if (zone.size() > 64) {
    return w.fail(Say("show.bad.range", std::string("local_zone")));
  }
  // Both outputs are set together after the last check, so a start never comes without its zone.
  // Local 09:00 against UTC 12:00 on the same day gives an offset of -10800 seconds.
  start = utcTime;
  startZone = Zone{*localTime - *utcTime, zone};
}

// A parse failure is passed on as it is, with an empty Report; the shape is checked only for a
// document that parsed.
ReadReportResult ReadReport(std::string_view bytes) {
  ParsedDocument doc = ParseDocument(bytes);
  if (doc.Failure) {
    ReadReportResult out;
    out.Failure = std::move(doc.Failure);
    return out;
  }
  return ReadReportDocument(doc.Root);
}

ReadReportResult ReadReportDocument(const Json& root) {
  ReadReportResult out;
  DocumentWalker w;
  // An object with none of a report's members is some other JSON, not a
  // report missing its version.
  const bool anyReportMember =
      root.is_object() &&
      std::any_of(std::begin(kTopMembers), std::end(kTopMembers),
                  [&root](const char* m) { return root.contains(m); });
  // An empty object or an array ends here, while an object holding just "version" goes on and is
  // judged member by member.
  if (!anyReportMember) {
    out.Failure = Say("show.bad.notreport");
    return out;
  }
  Report& r = out.Report;
  r.Version = w.text(root, "", "version");
  // Settled before the other members are read, so a report of another version is refused for its
  // version and not for a member whose shape differs.
  if (!w.failure && r.Version != kVersion) {
    out.Failure = Say("show.bad.version", ShownValue(r.Version), kVersion);
    out.Report = {};
    return out;
  }
  const std::string lang = w.text(root, "", "language");
  if (!w.failure && lang != "en" && lang != "pt" && lang != "es") {
    w.fail(Say("show.bad.code", std::string("language"), ShownValue(lang)));
  }
  r.Language = lang;
  r.Customer = w.text(root, "", "customer");
  r.Machine = w.text(root, "", "machine");
  r.System = w.text(root, "", "system");
  ReadStart(w, root, r.Start, r.StartZone);
  r.DurationS = w.number(root, "", "duration_s", 0, kMaxDuration);
  r.Interrupted = w.flag(root, "", "interrupted", false);
  readTrigger(w, root, r);
  const Json* words = w.object(root, "", "words", false);
  r.Method = w.told(root, "", "collection_method", words, "words");
  // The reason and the advice are read but not kept. A PingProblem is made only where a "fault"
  // code is present, from which the texts can be told again in any language.
  if (const Json* o = w.object(root, "", "ping_unusable", false)) {
    w.text(*o, "ping_unusable", "reason");
    w.text(*o, "ping_unusable", "what_to_do");
    if (o->contains("fault")) {
      PingProblem problem;
      problem.Fault = w.code(*o, "ping_unusable", "fault", ParsePingFault)
                          .value_or(PingFault::kFailed);
      problem.Detail = w.text(*o, "ping_unusable", "detail", false);
      problem.AsRoot = w.flag(*o, "ping_unusable", "as_root", false);
      r.PingProblem = problem;
    }
  }
  r.Control = readResults(w, root, "control_targets");
  // Worked out again from the control group just read, as a run does it, instead of being taken
  // from the document; it has to follow the line above.
  r.PingBlocked = NetworkBlocksPing(r.Control);
  r.Targets = readResults(w, root, "targets");
  w.eachObject(w.list(root, "", "paths", true), "paths",
               [&](const Json& o, const std::string& path, size_t) {
                 // r.Targets is complete by now, which the label lookup in readPath depends on.
                 r.Paths.push_back(readPath(w, o, path, r.Targets, lang));
               });
  readConclusions(w, root, r);
  r.OverallState =
      w.code(root, "", "overall_state", ParseState).value_or(State::kOk);
  // The one place where a failure from any section is handed over. The Report is emptied with it,
  // so the caller never sees records from a refused document.
  if (w.failure) {
    out.Failure = w.failure;
    out.Report = {};
    return out;
  }
  // Copied last, because any text told during the walk may have been one that stands as written.
  out.StoredSentences = w.storedSentences;
  return out;
}

}  // namespace diag
