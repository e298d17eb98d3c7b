#include "diag/report_read.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "diag/classify.h"
#include "diag/codes.h"
#include "diag/format.h"
#include "diag/i18n.h"
#include "diag/product.h"
#include "diag/quote.h"
#include "diag/start_stamps.h"
#include "diag/targets.h"
#include "diag/wording.h"

namespace diag {
namespace {

using Json = nlohmann::json;

// Builds the document from the parser's events. It stops at a nesting
// deeper than kMaxReportDepth, before the nesting costs anything, and at a
// member given twice, which a writer of reports never gives.
class DocumentBuilder {
 public:
  Json root;
  bool tooDeep = false;
  std::optional<std::string> twice;  // the member given twice
  std::optional<size_t> brokenAt;    // where the syntax breaks

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) {
    return put(Json(v));
  }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return false; }  // never in JSON text
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(std::string& k) {
    if (open_.back()->contains(k)) {
      twice = k;
      return false;
    }
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception&) {
    brokenAt = position;
    return false;
  }

 private:
  // Only the innermost open container grows, so the pointers to the
  // containers around it stay valid.
  Json* place(Json v) {
    if (open_.empty()) {
      root = std::move(v);
      return &root;
    }
    Json& top = *open_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    Json& slot = top[key_];
    slot = std::move(v);
    return &slot;
  }
  bool put(Json v) {
    place(std::move(v));
    return true;
  }
  bool open(Json v) {
    if (open_.size() >= kMaxReportDepth) {
      tooDeep = true;
      return false;
    }
    open_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::vector<Json*> open_;
  std::string key_;
};

// A value quoted for an error message: escaped, and cut to a length that
// fits a line.
std::string shown(std::string_view s) {
  constexpr size_t kMax = 40;
  return s.size() > kMax ? Quote(s.substr(0, kMax)) + "..." : Quote(s);
}

constexpr int64_t kMaxHop = 255;
constexpr int64_t kMaxCount = 1000000;  // echoes in one series
constexpr double kMaxMs = 1e7;
constexpr double kMaxDuration = 1e8;

// Walks the document, keeping the first thing that does not fit: every
// reading after it returns an empty value, and the caller returns the
// failure alone.
class Walker {
 public:
  std::optional<Wording> failure;
  bool storedSentences = false;

  void fail(Wording why) {
    if (!failure) failure = std::move(why);
  }
  void failType(const std::string& path, const char* type) {
    fail(Say("show.bad.type", path, Say(std::string("show.type.") + type)));
  }

  // The member |key| of |o|; null when it is missing (a failure when it is
  // needed).
  const Json* member(const Json& o, const std::string& path, const char* key,
                     bool needed = true) {
    if (failure) return nullptr;
    const auto it = o.find(key);
    if (it == o.end()) {
      if (needed) fail(Say("show.bad.member", at(path, key)));
      return nullptr;
    }
    return &*it;
  }

  const Json* object(const Json& o, const std::string& path, const char* key,
                     bool needed = true) {
    const Json* v = member(o, path, key, needed);
    if (v && !v->is_object()) {
      failType(at(path, key), "object");
      return nullptr;
    }
    return v;
  }

  // A list, or null for one without elements.
  const Json* list(const Json& o, const std::string& path, const char* key,
                   bool nullable) {
    const Json* v = member(o, path, key);
    if (!v || (nullable && v->is_null())) return nullptr;
    if (!v->is_array()) {
      failType(at(path, key), "array");
      return nullptr;
    }
    return v;
  }

  std::string text(const Json& o, const std::string& path, const char* key,
                   bool needed = true) {
    const Json* v = member(o, path, key, needed);
    if (!v) return "";
    if (!v->is_string()) {
      failType(at(path, key), "string");
      return "";
    }
    return v->get<std::string>();
  }

  bool flag(const Json& o, const std::string& path, const char* key,
            bool needed = true) {
    const Json* v = member(o, path, key, needed);
    if (!v) return false;
    if (!v->is_boolean()) {
      failType(at(path, key), "bool");
      return false;
    }
    return v->get<bool>();
  }

  int64_t whole(const Json& o, const std::string& path, const char* key,
                int64_t lo, int64_t hi, bool needed = true) {
    const Json* v = member(o, path, key, needed);
    if (!v) return 0;
    return wholeOf(*v, at(path, key), lo, hi);
  }
  int64_t wholeOf(const Json& v, const std::string& path, int64_t lo,
                  int64_t hi) {
    if (failure) return 0;
    if (!v.is_number_integer()) {
      failType(path, "int");
      return 0;
    }
    if (v.is_number_unsigned() &&
        v.get<uint64_t>() > static_cast<uint64_t>(hi)) {
      fail(Say("show.bad.range", path));
      return 0;
    }
    const int64_t n = v.get<int64_t>();
    if (n < lo || n > hi) {
      fail(Say("show.bad.range", path));
      return 0;
    }
    return n;
  }

  double number(const Json& o, const std::string& path, const char* key,
                double lo, double hi, bool needed = true) {
    const Json* v = member(o, path, key, needed);
    if (!v || failure) return 0;
    if (!v->is_number()) {
      failType(at(path, key), "number");
      return 0;
    }
    const double x = v->get<double>();
    if (!std::isfinite(x) || x < lo || x > hi) {
      fail(Say("show.bad.range", at(path, key)));
      return 0;
    }
    return x;
  }

  // A code of the report, read with |parse|.
  template <class Parse>
  auto code(const Json& o, const std::string& path, const char* key,
            Parse parse, bool needed = true) -> decltype(parse("")) {
    const Json* v = member(o, path, key, needed);
    if (!v || failure) return std::nullopt;
    if (!v->is_string()) {
      failType(at(path, key), "string");
      return std::nullopt;
    }
    auto c = parse(v->get<std::string>());
    if (!c)
      fail(Say("show.bad.code", at(path, key),
               shown(v->get_ref<const std::string&>())));
    return c;
  }

  // What decided a text: |verb| is the kind of value the text it fills
  // takes, 0 for a whole text.
  Wording wording(const Json& v, const std::string& path, char32_t verb = 0) {
    if (failure) return "";
    switch (verb) {
      case U'd':
        return wholeOf(v, path, std::numeric_limits<int64_t>::min(),
                       std::numeric_limits<int64_t>::max());
      case U'f':
        if (!v.is_number() || !std::isfinite(v.get<double>())) {
          fail(Say("show.bad.values", path));
          return "";
        }
        return v.get<double>();
      case 0:
        if (v.is_number_integer()) {
          return wholeOf(v, path, std::numeric_limits<int64_t>::min(),
                         std::numeric_limits<int64_t>::max());
        }
        if (v.is_number()) return wording(v, path, U'f');
        break;
      default:
        break;
    }
    if (v.is_string()) return v.get<std::string>();
    if (v.is_array() && (verb == U'v' || verb == 0)) {
      std::vector<int64_t> numbers;
      for (size_t i = 0; i < v.size() && !failure; ++i) {
        numbers.push_back(wholeOf(v[i], index(path, i),
                                  std::numeric_limits<int64_t>::min(),
                                  std::numeric_limits<int64_t>::max()));
      }
      return numbers;
    }
    if (!v.is_object()) {
      fail(Say("show.bad.values", path));
      return "";
    }
    if (v.contains("key") == v.contains("join")) {
      fail(Say("show.bad.values", path));
      return "";
    }
    if (v.contains("join")) {
      Listing l;
      l.Sep = text(v, path, "join");
      const Json* items = list(v, path, "items", false);
      if (!items) return "";
      for (size_t i = 0; i < items->size() && !failure; ++i) {
        l.Items.push_back(wording((*items)[i], index(at(path, "items"), i)));
      }
      return l;
    }
    Words w;
    w.Key = text(v, path, "key");
    const LanguageTable& english = catalogue.at("en");
    const auto row = english.find(w.Key);
    if (failure) return "";
    if (row == english.end()) {
      fail(Say("show.bad.code", at(path, "key"), shown(w.Key)));
      return "";
    }
    const std::vector<char32_t> verbs = FormatVerbs(row->second);
    const Json* args =
        v.contains("args") ? list(v, path, "args", false) : nullptr;
    const size_t given = args ? args->size() : 0;
    if (given != verbs.size()) {
      fail(Say("show.bad.values", path));
      return "";
    }
    for (size_t i = 0; i < given && !failure; ++i) {
      w.Args.push_back(
          wording((*args)[i], index(at(path, "args"), i), verbs[i]));
    }
    return w;
  }

  // The text |key| of |o| with what decided it, from |words| when the
  // report has them; otherwise the text as it was written.
  Wording told(const Json& o, const std::string& path, const char* key,
               const Json* words, const std::string& wordsPath) {
    const std::string stored = text(o, path, key);
    if (!words) {
      storedSentences = true;
      return stored;
    }
    const Json* w = member(*words, wordsPath, key);
    return w ? wording(*w, at(wordsPath, key)) : Wording("");
  }

  static std::string at(const std::string& path, const char* key) {
    return path.empty() ? key : path + "." + key;
  }
  static std::string index(const std::string& path, size_t i) {
    return path + "[" + std::to_string(i) + "]";
  }
};

bool dottedQuad(const std::string& s) {
  int parts = 0, digits = 0, value = 0;
  for (const char c : s) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = value = 0;
    } else if (c >= '0' && c <= '9' && digits < 3) {
      value = value * 10 + (c - '0');
      if (++digits > 1 && value < 10) return false;  // no leading zero
      if (value > 255) return false;
    } else {
      return false;
    }
  }
  return parts == 3 && digits > 0;
}

std::string address(Walker& w, const Json& o, const std::string& path,
                    const char* key, bool mayBeEmpty = false) {
  const std::string ip = w.text(o, path, key);
  if (!w.failure && !(mayBeEmpty && ip.empty()) && !dottedQuad(ip)) {
    w.fail(Say("show.bad.range", Walker::at(path, key)));
  }
  return ip;
}

// Why a series has no data, and what its command said: the codes, or in a
// report written before them, what its figures and its error say.
void readOutcome(Walker& w, const Json& o, const std::string& path,
                 Outcome& outcome, std::string& detail) {
  outcome = w.code(o, path, "outcome", ParseOutcome, false)
                .value_or(Outcome::kMeasured);
  detail = w.text(o, path, "detail", false);
}

Ping readSeries(Walker& w, const Json& o, const std::string& path) {
  Ping p;
  p.Sent = w.whole(o, path, "sent", 0, kMaxCount);
  p.Received = w.whole(o, path, "received", 0, p.Sent);
  p.LossPct = w.number(o, path, "loss_pct", 0, 100);
  p.MinMs = w.number(o, path, "min_ms", 0, kMaxMs);
  p.AvgMs = w.number(o, path, "avg_ms", 0, kMaxMs);
  p.MaxMs = w.number(o, path, "max_ms", 0, kMaxMs);
  p.JitterMs = w.number(o, path, "jitter_ms", 0, kMaxMs);
  w.text(o, path, "error", false);
  readOutcome(w, o, path, p.Outcome, p.Error);
  return p;
}

Ping readPing(Walker& w, const Json& o, const std::string& path) {
  const std::string ip = address(w, o, path, "ip");
  Ping p = readSeries(w, o, path);
  p.IP = ip;
  if (const Json* ttls = w.list(o, path, "ttls", true)) {
    for (size_t i = 0; i < ttls->size() && !w.failure; ++i) {
      p.TTLs.push_back(
          w.wholeOf((*ttls)[i], Walker::index(path + ".ttls", i), 1, 255));
    }
  }
  p.TTLUnstable = w.flag(o, path, "ttl_unstable");
  if (o.contains("samples")) {
    const Json* samples = w.list(o, path, "samples", false);
    for (size_t i = 0; samples && i < samples->size() && !w.failure; ++i) {
      const std::string at = Walker::index(path + ".samples", i);
      const Json& s = (*samples)[i];
      if (!s.is_object()) {
        w.failType(at, "object");
        break;
      }
      Sample sample;
      sample.Seq = w.whole(s, at, "seq", std::numeric_limits<int64_t>::min(),
                           std::numeric_limits<int64_t>::max());
      sample.RTT = w.number(s, at, "rtt_ms", 0, kMaxMs);
      sample.TTL = w.whole(s, at, "ttl", 0, 255);
      sample.OK = w.flag(s, at, "ok");
      p.Samples.push_back(sample);
    }
  }
  return p;
}

// The label's catalogue key: the datacenter targets' fixed English labels
// are the same in every build, whatever addresses it measures.
std::string labelKeyOf(const std::string& label) {
  for (const Target& t : datacenterTargets()) {
    if (t.Label == label) return t.LabelKey;
  }
  return "";
}

std::vector<Result> readResults(Walker& w, const Json& root, const char* key) {
  std::vector<Result> out;
  const Json* list = w.list(root, "", key, false);
  for (size_t i = 0; list && i < list->size() && !w.failure; ++i) {
    const std::string path = Walker::index(key, i);
    const Json& o = (*list)[i];
    if (!o.is_object()) {
      w.failType(path, "object");
      break;
    }
    Result r;
    r.IP = address(w, o, path, "ip");
    r.Site = w.text(o, path, "site");
    r.Label = w.text(o, path, "label");
    r.LabelKey = labelKeyOf(r.Label);
    if (const Json* ping = w.object(o, path, "ping")) {
      r.Ping = readPing(w, *ping, path + ".ping");
    }
    if (const Json* tcp = w.object(o, path, "tcp", false)) {
      const std::string at = path + ".tcp";
      Handshakes h;
      h.Port = w.whole(*tcp, at, "port", 1, 65535);
      h.Series = readSeries(w, *tcp, at);
      h.Series.IP = r.IP;
      r.TcpPort = h.Port;
      r.Tcp = std::move(h);
    }
    out.push_back(std::move(r));
  }
  return out;
}

// A path's error in a report written before its outcome was kept: the
// outcome whose words it is, in the report's language; a text of no known
// form stands as what failed.
void storedPathError(const std::string& error, const std::string& lang,
                     Path& p) {
  const auto textIn = [&lang](const char* key) {
    const auto table = catalogue.find(lang);
    if (table == catalogue.end()) return std::string();
    const auto row = table->second.find(key);
    return row == table->second.end() ? std::string() : row->second;
  };
  // The part of |error| that fills the one value of |key|'s text.
  const auto filling = [&](const char* key) -> std::optional<std::string> {
    const std::string form = textIn(key);
    const size_t v = form.find('%');
    if (v == std::string::npos || v + 1 >= form.size()) return std::nullopt;
    const std::string before = form.substr(0, v), after = form.substr(v + 2);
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
    if (error == textIn(f.key)) {
      p.Outcome = f.outcome;
      return;
    }
  }
  if (auto rest = filling("err.notrace")) {
    p.Outcome = *rest == textIn("err.timeout") ? Outcome::kTimedOut
                                               : Outcome::kToolFailed;
    if (p.Outcome == Outcome::kToolFailed) p.Error = *rest;
    return;
  }
  p.Outcome = Outcome::kFailed;
  p.Error = filling("err.failed").value_or(error);
}

Path readPath(Walker& w, const Json& o, const std::string& path,
              const std::vector<Result>& targets, const std::string& lang) {
  Path p;
  p.Target = address(w, o, path, "target");
  const std::string label = w.text(o, path, "label");
  p.Site = w.text(o, path, "site");
  // The label is written in the report's language: the target's own
  // stands for it.
  p.Label = label;
  for (const Result& r : targets) {
    if (r.IP == p.Target && !r.LabelKey.empty()) {
      p.Label = r.Label;
      p.LabelKey = r.LabelKey;
    }
  }
  const auto table = catalogue.find(lang);
  for (const Target& t : datacenterTargets()) {
    if (!p.LabelKey.empty() || table == catalogue.end()) break;
    const auto row = table->second.find(t.LabelKey);
    if (row != table->second.end() && row->second == label) {
      p.Label = t.Label;
      p.LabelKey = t.LabelKey;
    }
  }
  if (const Json* hops = w.list(o, path, "hops", true)) {
    for (size_t i = 0; i < hops->size() && !w.failure; ++i) {
      const std::string at = Walker::index(path + ".hops", i);
      const Json& h = (*hops)[i];
      if (!h.is_object()) {
        w.failType(at, "object");
        break;
      }
      Hop hop;
      hop.Index = w.whole(h, at, "hop", 1, kMaxHop);
      hop.IP = address(w, h, at, "ip", true);
      hop.RDNS = w.text(h, at, "rdns", false);
      hop.RespondsICMP = w.flag(h, at, "responds_icmp");
      hop.LossPct = w.number(h, at, "loss_pct", 0, 100);
      hop.AvgMs = w.number(h, at, "avg_ms", 0, kMaxMs);
      hop.JitterMs = w.number(h, at, "jitter_ms", 0, kMaxMs);
      hop.HasData = w.flag(h, at, "has_data");
      hop.Sent = w.whole(h, at, "sent", 0, kMaxCount, false);
      hop.Received = w.whole(h, at, "received", 0, hop.Sent, false);
      p.Hops.push_back(std::move(hop));
    }
  }
  if (const Json* findings = w.list(o, path, "findings", true)) {
    for (size_t i = 0; i < findings->size() && !w.failure; ++i) {
      const std::string at = Walker::index(path + ".findings", i);
      const Json& f = (*findings)[i];
      if (!f.is_object()) {
        w.failType(at, "object");
        break;
      }
      Finding finding;
      finding.Hop = w.whole(f, at, "hop", 1, kMaxHop);
      finding.IP = w.text(f, at, "ip");
      finding.Type = w.text(f, at, "type");
      if (!w.failure && finding.Type != kNoICMPReply &&
          finding.Type != kICMPRateLimit && finding.Type != kRealLoss &&
          finding.Type != kLatencyStep && finding.Type != kJitter) {
        w.fail(
            Say("show.bad.code", Walker::at(at, "type"), shown(finding.Type)));
      }
      finding.Value = w.number(f, at, "value", -kMaxMs, kMaxMs, false);
      const Json* words = w.object(f, at, "words", false);
      finding.Note = w.told(f, at, "note", words, at + ".words");
      p.Findings.push_back(std::move(finding));
    }
  }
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
      c.AfterHop = w.whole(*s, at, "after_hop", 0, kMaxHop, c.Hop == 0);
      p.Culprit = std::move(c);
    }
  }
  p.LossAtDest = w.number(o, path, "loss_at_destination", 0, 100);
  p.ReachedDest = w.flag(o, path, "reached_destination");
  p.TraceReachedTarget = w.flag(o, path, "trace_reached_target", false);
  p.TcpTracePort = w.whole(o, path, "trace_tcp_port", 1, 65535, false);
  const bool blocked = w.flag(o, path, "ping_blocked", false);
  const std::string error = w.text(o, path, "error", false);
  if (o.contains("outcome")) {
    readOutcome(w, o, path, p.Outcome, p.Error);
  } else if (blocked) {
    p.Outcome = Outcome::kPingBlocked;
  } else if (!error.empty()) {
    storedPathError(error, lang, p);
  }
  return p;
}

void readConclusions(Walker& w, const Json& root, Report& r) {
  const Json* list = w.list(root, "", "conclusions", true);
  for (size_t i = 0; list && i < list->size() && !w.failure; ++i) {
    const std::string path = Walker::index("conclusions", i);
    const Json& o = (*list)[i];
    if (!o.is_object()) {
      w.failType(path, "object");
      break;
    }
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
  }
}

// When the run began, and the zone its machine showed it in: the offset is
// what lies between the local time and UTC.
void readStart(Walker& w, const Json& root, Report& r) {
  const std::string utc = w.text(root, "", "start_utc");
  const std::string local = w.text(root, "", "start_local");
  const std::string zone = w.text(root, "", "local_zone");
  if (w.failure || (utc.empty() && local.empty() && zone.empty())) return;
  constexpr std::string_view kUTC = " UTC";
  std::optional<std::time_t> start, localTime;
  if (utc.size() > kUTC.size() &&
      utc.compare(utc.size() - kUTC.size(), kUTC.size(), kUTC) == 0) {
    start = ParseStamp(std::string_view(utc).substr(0, utc.size() - 4));
  }
  localTime = ParseStamp(local);
  if (!start) return w.fail(Say("show.bad.range", std::string("start_utc")));
  if (!localTime || std::llabs(*localTime - *start) > 26 * 3600) {
    return w.fail(Say("show.bad.range", std::string("start_local")));
  }
  if (zone.size() > 64) {
    return w.fail(Say("show.bad.range", std::string("local_zone")));
  }
  r.Start = start;
  r.StartZone = Zone{*localTime - *start, zone};
}

void readTrigger(Walker& w, const Json& root, Report& r) {
  const Json* o = w.object(root, "", "trigger", false);
  if (!o) return;
  const std::string path = "trigger";
  Trigger t;
  const std::string time = w.text(*o, path, "time");
  t.Reason = w.text(*o, path, "reason");
  if (!w.failure && t.Reason != "LOSS" && t.Reason != "CONTROL_LOSS" &&
      t.Reason != "SLOW") {
    w.fail(Say("show.bad.code", path + ".reason", shown(t.Reason)));
  }
  if (const Json* target = w.member(*o, path, "target");
      target && !target->is_null()) {
    t.Target = address(w, *o, path, "target");
  }
  t.LossPct = w.number(*o, path, "loss_pct", 0, 100);
  t.SlowEchoes = w.whole(*o, path, "slow_echoes", 0, kMaxCount);
  t.WindowS = w.whole(*o, path, "window_s", 1, kMaxCount);
  if (w.failure) return;
  const std::optional<std::time_t> when =
      time.size() == 23 ? ParseStamp(std::string_view(time).substr(0, 19))
                        : std::nullopt;
  if (!when) return w.fail(Say("show.bad.range", path + ".time"));
  t.Time = *when;
  r.Trigger = t;
}

}  // namespace

ReadReportResult ReadReport(std::string_view bytes) {
  ReadReportResult out;
  DocumentBuilder doc;
  const bool parsed = Json::sax_parse(bytes.begin(), bytes.end(), &doc);
  if (!parsed || doc.tooDeep || doc.twice) {
    if (doc.tooDeep) {
      out.Failure = Say("show.bad.deep", static_cast<int64_t>(kMaxReportDepth));
    } else if (doc.twice) {
      out.Failure = Say("show.bad.twice", shown(*doc.twice));
    } else if (!doc.brokenAt || *doc.brokenAt >= bytes.size()) {
      out.Failure = Say("show.bad.cut");
    } else {
      out.Failure = Say("show.bad.json", static_cast<int64_t>(*doc.brokenAt));
    }
    return out;
  }
  const Json& root = doc.root;
  Walker w;
  if (!root.is_object()) {
    out.Failure = Say("show.bad.notreport");
    return out;
  }
  Report& r = out.Report;
  r.Version = w.text(root, "", "version");
  if (!w.failure && r.Version != kVersion) {
    out.Failure = Say("show.bad.version", shown(r.Version), kVersion);
    out.Report = {};
    return out;
  }
  const std::string lang = w.text(root, "", "language");
  if (!w.failure && lang != "en" && lang != "pt" && lang != "es") {
    w.fail(Say("show.bad.code", std::string("language"), shown(lang)));
  }
  r.Language = lang;
  r.Customer = w.text(root, "", "customer");
  r.Machine = w.text(root, "", "machine");
  r.System = w.text(root, "", "system");
  readStart(w, root, r);
  r.DurationS = w.number(root, "", "duration_s", 0, kMaxDuration);
  r.Interrupted = w.flag(root, "", "interrupted", false);
  readTrigger(w, root, r);
  const Json* words = w.object(root, "", "words", false);
  r.Method = w.told(root, "", "collection_method", words, "words");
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
  r.Targets = readResults(w, root, "targets");
  if (const Json* paths = w.list(root, "", "paths", true)) {
    for (size_t i = 0; i < paths->size() && !w.failure; ++i) {
      const std::string path = Walker::index("paths", i);
      if (!(*paths)[i].is_object()) {
        w.failType(path, "object");
        break;
      }
      r.Paths.push_back(readPath(w, (*paths)[i], path, r.Targets, lang));
    }
  }
  readConclusions(w, root, r);
  r.OverallState =
      w.code(root, "", "overall_state", ParseState).value_or(State::kOk);
  if (w.failure) {
    out.Failure = w.failure;
    out.Report = {};
    return out;
  }
  out.StoredSentences = w.storedSentences;
  return out;
}

}  // namespace diag
