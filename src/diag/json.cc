/*
 * Turns a report into JSON text by driving one JSONWriter from the outermost object down to single
 * members, in a fixed order. RenderJSON owns the writer and lends it to the helpers, which add
 * their part wherever the writer currently stands, so an object or array that a helper opens must
 * be closed before it returns. The writer in turn calls JSONQuote for keys and texts and
 * JSONNumber for doubles. A number that is not finite does not stop the writing: the writer keeps
 * the first one, and RenderJSON gives it back in place of the text.
 */
#include "diag/json.h"

#include <cmath>
#include <optional>
#include <type_traits>
#include <variant>

#include "diag/codes.h"
#include "diag/decimal.h"
#include "diag/format.h"
#include "diag/i18n.h"
#include "diag/outcome_text.h"
#include "diag/start_stamps.h"
#include "diag/text.h"
#include "diag/tool_advice.h"
#include "diag/wording.h"

namespace diag {

std::string JSONQuote(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    // Without the cast, a byte from 0x80 up is negative where char is signed, passes the ASCII
    // test below and is never decoded.
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        // Escaped so the document can be pasted into HTML unharmed.
        case '<':
          out += "\\u003c";
          break;
        case '>':
          out += "\\u003e";
          break;
        case '&':
          out += "\\u0026";
          break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
          } else {
            out += static_cast<char>(c);
          }
      }
      ++i;
      continue;
    }
    // The loop moves on by r.Len, for invalid input too, so it ends only because a decoded rune
    // takes at least one byte.
    Rune r = DecodeRune(s.substr(i));
    if (!r.Valid) {
      out += "\\ufffd";
    } else if (r.Code == 0x2028 || r.Code == 0x2029) {
      // Line and paragraph separators end a line inside JavaScript strings.
      out += r.Code == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      out.append(s.substr(i, r.Len));
    }
    i += r.Len;
  }
  out += '"';
  return out;
}

// For NaN or an infinity the result is no valid JSON. JSONWriter::Real and NumberList record the
// error before they call this, and a caller of its own has to check first.
std::string JSONNumber(double x) {
  if (!std::isfinite(x)) return ShortestReal(x);
  // Laid out from the shortest round-trip digits. A fixed-format conversion
  // would not do for whole values from 2^53 up: it prints the exact binary
  // value (2^60 as 1152921504606846976) where the shortest digits give
  // 1152921504606847000.
  const ShortestDigits d = ShortestDigitsOf(x);
  // The sign plays no part in choosing the layout. 0.000001 is still written plainly and 0.0000005
  // gets an exponent; at the other end 1e20 is plain and 1e21 is not. Zero needs its own test,
  // being below the lower bound.
  const double a = std::fabs(x);
  if (a == 0 || (a >= 1e-6 && a < 1e21)) return PlainDecimal(d);
  // The exponent with its sign but no leading zeros.
  return ExponentDecimal(d, 1);
}

namespace {

// Why a series or a path has no data, beside the words made of it: the
// code, and what the command itself said.
void writeOutcome(JSONWriter& w, Outcome outcome, const std::string& detail) {
  // A measured series gets no outcome member, so a reader has to take its absence as measured. The
  // detail is independent of that and appears whenever there is one.
  if (outcome != Outcome::kMeasured) w.Text("outcome", OutcomeCode(outcome));
  if (!detail.empty()) w.Text("detail", detail);
}

void writePing(JSONWriter& w, const Ping& p) {
  w.BeginObject("ping");
  w.Text("ip", p.IP);
  w.Int("sent", p.Sent);
  w.Int("received", p.Received);
  w.Real("loss_pct", p.LossPct);
  w.Real("min_ms", p.MinMs);
  w.Real("avg_ms", p.AvgMs);
  w.Real("max_ms", p.MaxMs);
  w.Real("jitter_ms", p.JitterMs);
  // The empty key makes each number a bare array element. With no TTLs the member is still there,
  // as null, whereas samples below is left out altogether when empty.
  w.NullOrArray("ttls", p.TTLs, [&w](int64_t t) { w.Int({}, t); });
  w.Bool("ttl_unstable", p.TTLUnstable);
  const std::string error = PingErrorText(p);
  if (!error.empty()) w.Text("error", error);
  writeOutcome(w, p.Outcome, p.Error);
  if (!p.Samples.empty()) {
    w.BeginArray("samples");
    for (const Sample& s : p.Samples) {
      w.BeginObject();
      w.Int("seq", s.Seq);
      w.Real("rtt_ms", s.RTT);
      w.Int("ttl", s.TTL);
      w.Bool("ok", s.OK);
      w.EndObject();
    }
    w.EndArray();
  }
  w.EndObject();
}

// The big packets of an address: what passed and what was lost, every
// size tried, or why none was measured.
void writeBigPackets(JSONWriter& w, const BigPackets& b) {
  w.BeginObject("big_packets");
  // The two branches share no member: a reader can tell them apart by whether outcome is present.
  // The sizes after them are written in both cases.
  if (b.Outcome == BigOutcome::kMeasured) {
    w.Int("largest_passed", b.Largest);
    w.Int("smallest_lost", b.SmallestLost);
    w.Bool("error_said", b.Said);
    // The MTU and its sender go together: without a positive MTU neither is written, here and in
    // each step below.
    if (b.ReportedMtu > 0) {
      w.Int("reported_mtu", b.ReportedMtu);
      w.Text("reported_by", b.ReportedBy);
    }
  } else {
    w.Text("outcome", BigOutcomeCode(b.Outcome));
    w.Text("reason", BigOutcomeText(b.Outcome));
    if (!b.Error.empty()) w.Text("detail", b.Error);
  }
  w.NullOrArray("sizes", b.Steps, [&w](const BigStep& s) {
    w.BeginObject();
    w.Int("size", s.Size);
    w.Int("sent", s.Sent);
    w.Int("received", s.Received);
    w.Bool("error_said", s.Said);
    if (s.ReportedMtu > 0) {
      w.Int("reported_mtu", s.ReportedMtu);
      w.Text("reported_by", s.ReportedBy);
    }
    w.EndObject();
  });
  w.EndObject();
}

void writeResults(JSONWriter& w, std::string_view key,
                  const std::vector<Result>& results) {
  // Not NullOrArray: an empty list of results is written as [], while empty paths and conclusions
  // become null.
  w.BeginArray(key);
  for (const Result& r : results) {
    w.BeginObject();
    w.Text("ip", r.IP);
    w.Text("site", r.Site);
    w.Text("label", r.Label);
    writePing(w, r.Ping);
    // Only an address whose pings saw nothing has handshakes.
    if (r.Tcp) {
      // The handshakes are held in a Ping as well, but only part of it is written: the address
      // already stands in the enclosing object, and TTLs and samples are not passed on.
      const Ping& t = r.Tcp->Series;
      w.BeginObject("tcp");
      w.Int("port", r.Tcp->Port);
      w.Int("sent", t.Sent);
      w.Int("received", t.Received);
      w.Real("loss_pct", t.LossPct);
      w.Real("min_ms", t.MinMs);
      w.Real("avg_ms", t.AvgMs);
      w.Real("max_ms", t.MaxMs);
      w.Real("jitter_ms", t.JitterMs);
      const std::string error = PingErrorText(t);
      if (!error.empty()) w.Text("error", error);
      writeOutcome(w, t.Outcome, t.Error);
      w.EndObject();
    }
    if (r.Big) writeBigPackets(w, *r.Big);
    w.EndObject();
  }
  w.EndArray();
}

// Opens its object without a key, so it must be called inside an open array, as RenderJSON does
// for paths.
void writePath(JSONWriter& w, const Path& p) {
  w.BeginObject();
  w.Text("target", p.Target);
  w.Text("label", LabelText(p.Label, p.LabelKey));
  w.Text("site", p.Site);
  w.NullOrArray("hops", p.Hops, [&w](const Hop& h) {
    w.BeginObject();
    w.Int("hop", h.Index);
    w.Text("ip", h.IP);
    if (!h.RDNS.empty()) w.Text("rdns", h.RDNS);
    w.Bool("responds_icmp", h.RespondsICMP);
    w.Real("loss_pct", h.LossPct);
    w.Real("avg_ms", h.AvgMs);
    w.Real("jitter_ms", h.JitterMs);
    w.Bool("has_data", h.HasData);
    w.Int("sent", h.Sent);
    w.Int("received", h.Received);
    w.EndObject();
  });
  w.NullOrArray("findings", p.Findings, [&w](const Finding& f) {
    w.BeginObject();
    w.Int("hop", f.Hop);
    w.Text("ip", f.IP);
    w.Text("type", FindingTypeCode(f.Type));
    w.Text("note", Tell(f.Note));
    if (f.Value != 0) w.Real("value", f.Value);  // NaN is not zero: fails
    w.BeginObject("words");
    WriteWording(w, "note", f.Note);
    w.EndObject();
    w.EndObject();
  });
  // Without a suspect the member is written as null, so the key is in each path. The optional
  // big_packets_stop further down is left out instead.
  if (!p.Culprit) {
    w.Null("suspect_segment");
  } else {
    const Culprit& c = *p.Culprit;
    w.BeginObject("suspect_segment");
    w.Int("hop", c.Hop);
    w.Text("ip", c.IP);
    w.Text("previous_hop", c.Previous);
    w.Real("loss_pct", c.LossPct);
    w.Text("segment", c.Segment);
    // Depends on hop: a reader finds after_hop only where hop is 0.
    if (c.Hop == 0) w.Int("after_hop", c.AfterHop);
    w.EndObject();
  }
  w.Real("loss_at_destination", p.LossAtDest);
  w.Bool("reached_destination", p.ReachedDest);
  w.Bool("trace_reached_target", p.TraceReachedTarget);
  if (p.TcpTracePort > 0) w.Int("trace_tcp_port", p.TcpTracePort);
  if (p.BigStop) {
    const BigPacketStop& b = *p.BigStop;
    w.BeginObject("big_packets_stop");
    w.Int("hop", b.Hop);
    w.Text("ip", b.IP);
    w.Int("after_hop", b.PreviousHop);
    w.Text("previous_hop", b.Previous);
    w.Int("size", b.Size);
    w.EndObject();
  }
  // This flag replaces the outcome member for a path with blocked pings. The condition at the end
  // skips writeOutcome for it, so p.Error is not written as detail either.
  if (p.Outcome == Outcome::kPingBlocked) w.Bool("ping_blocked", true);
  const std::string error = PathErrorText(p);
  if (!error.empty()) w.Text("error", error);
  // A path whose hops show has no outcome to tell.
  if (p.Outcome != Outcome::kPingBlocked) writeOutcome(w, p.Outcome, p.Error);
  w.EndObject();
}

}  // namespace

// Calls itself for arguments and items, with an empty key so that they land as array elements. A
// Words with key "k" and the arguments 3 and "x" becomes {"key": "k", "args": [3, "x"]}, and
// nesting goes as deep as the wording does.
void WriteWording(JSONWriter& w, std::string_view key, const Wording& text) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>) {
          w.Text(key, v);
        } else if constexpr (std::is_same_v<V, int64_t>) {
          w.Int(key, v);
        } else if constexpr (std::is_same_v<V, double>) {
          // A whole double loses its type in the text: 3.0 is written as 3.
          // DocumentWalker::wording gets a double back where the catalogue text has an f verb for
          // it, but reads a 3 standing alone as an int64_t.
          w.Real(key, v);
        } else if constexpr (std::is_same_v<V, std::vector<int64_t>>) {
          w.BeginArray(key);
          for (int64_t n : v) w.Int({}, n);
          w.EndArray();
        } else if constexpr (std::is_same_v<V, Words>) {
          w.BeginObject(key);
          w.Text("key", v.Key);
          // Leaving args out is safe for reading back: DocumentWalker::wording counts a missing
          // list as zero arguments and compares that with the verbs of the text.
          if (!v.Args.empty()) {
            w.BeginArray("args");
            for (const Wording& a : v.Args) WriteWording(w, {}, a);
            w.EndArray();
          }
          w.EndObject();
        } else {
          // Makes a new alternative in Wording fail to compile here until it has a branch of its
          // own, instead of being written as a list.
          static_assert(std::is_same_v<V, Listing>);
          w.BeginObject(key);
          w.Text("join", v.Sep);
          w.BeginArray("items");
          for (const Wording& item : v.Items) WriteWording(w, {}, item);
          w.EndArray();
          w.EndObject();
        }
      },
      text.V);
}

// Adds its three members to the object that is already open and opens none itself, so the caller
// decides where they go.
void WriteStart(JSONWriter& w, std::optional<std::time_t> start,
                const std::optional<Zone>& zone) {
  const StartStamps stamps = StartStampsOf(start, zone);
  w.Text("start_utc", stamps.UTC);
  w.Text("start_local", stamps.Local);
  w.Text("local_zone", stamps.Zone);
}

JSONDocument RenderJSON(const Report& r) {
  JSONWriter w;
  w.BeginObject();
  w.Text("version", r.Version);
  w.Text("language", r.Language);
  w.Text("customer", r.Customer);
  w.Text("machine", r.Machine);
  w.Text("system", r.System);
  WriteStart(w, r.Start, r.StartZone);
  w.Real("duration_s", r.DurationS);
  // Only a run stopped before its end says so: a complete report keeps the
  // members it always had.
  if (r.Interrupted) w.Bool("interrupted", true);
  if (r.Trigger) {
    const Trigger& t = *r.Trigger;
    w.BeginObject("trigger");
    w.Text("time", StartStampsOf(t.Time).UTC);
    w.Text("reason", BadReasonCode(t.Reason));
    // An empty target or site is written as null rather than "", so both keys are present in every
    // trigger.
    if (t.Target.empty()) {
      w.Null("target");
    } else {
      w.Text("target", t.Target);
    }
    if (t.Site.empty()) {
      w.Null("site");
    } else {
      w.Text("site", t.Site);
    }
    w.Real("loss_pct", t.LossPct);
    w.Int("slow_echoes", t.SlowEchoes);
    w.Int("window_s", t.WindowS);
    w.EndObject();
  }
  w.Text("collection_method", Tell(r.Method));
  // Holds the same text as the member before it, but as what decided it. DocumentWalker::told
  // looks it up here under the same key, so the two names must stay equal.
  w.BeginObject("words");
  WriteWording(w, "collection_method", r.Method);
  w.EndObject();
  // Only a run that could not use ping says why, and what to do.
  if (r.PingProblem) {
    const PingProblem& problem = *r.PingProblem;
    const PingAdvice advice = PingAdviceFor(problem, true);
    w.BeginObject("ping_unusable");
    w.Text("reason", Tell(advice.Cause));
    w.Text("what_to_do", Tell(advice.Fix));
    w.Text("fault", PingFaultCode(problem.Fault));
    if (!problem.Detail.empty()) w.Text("detail", problem.Detail);
    w.Bool("as_root", problem.AsRoot);
    w.EndObject();
  }
  writeResults(w, "control_targets", r.Control);
  writeResults(w, "targets", r.Targets);
  w.NullOrArray("paths", r.Paths, [&w](const Path& p) { writePath(w, p); });
  w.NullOrArray("conclusions", r.Conclusions, [&w](const Conclusion& c) {
    w.BeginObject();
    w.Text("level", LevelCode(c.Level));
    w.Text("title", Tell(c.Title));
    w.Text("what_was_measured", Tell(c.Measured));
    w.Text("what_it_means", Tell(c.Means));
    w.Text("what_to_do", Tell(c.Action));
    w.Text("confidence", ConfidenceCode(c.Confidence));
    w.Text("confidence_reason", Tell(c.ConfidenceReason));
    // What decided each text, so that it can be told in another language.
    w.BeginObject("words");
    WriteWording(w, "title", c.Title);
    WriteWording(w, "what_was_measured", c.Measured);
    WriteWording(w, "what_it_means", c.Means);
    WriteWording(w, "what_to_do", c.Action);
    WriteWording(w, "confidence_reason", c.ConfidenceReason);
    w.EndObject();
    w.EndObject();
  });
  w.Text("overall_state", StateCode(r.OverallState));
  w.EndObject();
  // One check after the last member is enough, because the writer keeps its first error through
  // all later calls. The text written so far is dropped, since it holds a number that is not JSON.
  if (w.Failure()) return {std::string(), w.Failure()};
  // Out() returns a reference, so without the move the whole text would be copied. Emptying the
  // writer does no harm, as it ends with this function.
  return {std::move(w.Out()), std::nullopt};
}

}  // namespace diag
