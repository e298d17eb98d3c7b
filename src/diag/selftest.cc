/*
 * Feeds fixed hop lists, ping samples and a small report through the classifier, the ping
 * statistics, the catalogue and the text renderer, and prints a verdict for each expectation.
 * RunSelfTest makes one Checker and hands it to the groups in turn; it carries the stream and the
 * failure count, and a failed check does not stop the run. The groups share one more piece of
 * state, the current language, which the assessment group switches for each round and then sets to
 * the detected one. The final count alone decides the returned status.
 */
#include "diag/selftest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/classify.h"
#include "diag/codes.h"
#include "diag/conclude.h"
#include "diag/decimal.h"
#include "diag/i18n.h"
#include "diag/locale_unix.h"
#include "diag/probe.h"
#include "diag/render.h"
#include "diag/targets.h"
#include "diag/text.h"
#include "diag/wording.h"

namespace diag {

// ShortestReal keeps the loss as short as it was given, 20 as "20", where std::to_string on a
// double would print "20.000000". An empty Previous still takes its place in the list, so the
// later fields do not move up.
RecordRef CulpritRef(const std::optional<Culprit>& c) {
  if (!c) return {};
  return {false,
          {std::to_string(c->Hop), c->IP, c->Previous, ShortestReal(c->LossPct),
           c->Segment}};
}
namespace {

// Prints one line per check and counts the failures.
class Checker {
 public:
  // Keeps a reference, so the stream must outlive the checker.
  explicit Checker(std::ostream& out) : out_(out) {}

  void Group(std::string_view header) { out_ << "\n" << header << "\n"; }

  // The detail is printed only on failure, after two spaces that are there
  // even when it is empty.
  void Check(std::string_view label, bool pass, std::string_view detail) {
    if (pass) {
      out_ << "  PASS  " << label << "\n";
    } else {
      out_ << "  FAIL  " << label << "  " << detail << "\n";
      ++failures_;
    }
  }

  // Writes the text as it stands: the caller supplies the newline, and the failure count is not
  // touched.
  void Line(std::string_view text) { out_ << text; }
  int64_t failures() const { return failures_; }

 private:
  std::ostream& out_;
  int64_t failures_ = 0;
};

// Builds a hop whose counts agree with its loss percentage, so a fixture needs only the four
// figures that matter to it.
Hop fixtureHop(int64_t index, std::string ip, double loss, double avg) {
  Hop h;
  h.Index = index;
  h.IP = std::move(ip);
  h.LossPct = loss;
  h.AvgMs = avg;
  h.HasData = true;
  // Figures of a long series, so that the percentages decide.
  h.Sent = 10000;
  // A loss of 23.1 gives 2310 lost and 7690 received. Rounding matters because the product is a
  // double that may land just beside the whole number, and truncating it could shift the count by
  // one.
  h.Received = h.Sent - std::llround(static_cast<double>(h.Sent) * loss / 100);
  // Follows from the count: a hop with 100% loss receives nothing and so does not respond.
  h.RespondsICMP = h.Received > 0;
  return h;
}

// A lost probe is written as zero time and zero TTL with ok false; the flag is what marks it as
// lost.
Sample fixtureSample(double rtt, int64_t ttl, bool ok) {
  Sample s;
  s.RTT = rtt;
  s.TTL = ttl;
  s.OK = ok;
  return s;
}

// Hop number -> the first finding type other than NO_ICMP_REPLY, so a hop's
// later LATENCY_STEP does not hide its rate limit.
std::map<int64_t, std::string> typeByHop(const std::vector<Finding>& findings) {
  std::map<int64_t, std::string> types;
  for (const Finding& f : findings) {
    if (f.Type == FindingType::kNoICMPReply) continue;
    types.emplace(f.Hop, FindingTypeCode(f.Type));  // keeps the first one
  }
  return types;
}

// A hop without a recorded finding gives an empty string, which equals no expected code, so the
// check fails with an empty detail instead of inserting an entry or throwing.
std::string typeOf(const std::map<int64_t, std::string>& types, int64_t hop) {
  auto it = types.find(hop);
  return it == types.end() ? "" : it->second;
}

// The registered domain of a router name: its last two labels.
std::string shortDomain(std::string_view name) {
  size_t last = name.rfind('.');
  // A name without a dot comes back whole. The test for position 0 must come before the next
  // search, because last - 1 would wrap round to npos there.
  if (last == std::string_view::npos || last == 0) return std::string(name);
  // Looks for the dot before the last one: "ae-3.cr2.mia1.bb.arcwave.example" gives
  // "arcwave.example", and a name with a single dot is returned whole.
  size_t prev = name.rfind('.', last - 1);
  return std::string(prev == std::string_view::npos ? name
                                                    : name.substr(prev + 1));
}

// A morning when a transit router's ping replies were throttled while the
// real loss sat on the last leg into the provider's network. The router
// names use the reserved .example domain.
void realIncident(Checker& c) {
  const std::string transit = "ae-3.cr2.mia1.bb.arcwave.example";
  const std::string domain = shortDomain(transit);
  c.Group("SELF-TEST 1: real incident (" + domain + " hop vs destination)");

  // Hop 11 loses 23.1% but hops 12 and 13 lose nothing, so its loss is not carried onward. Loss
  // shows again only at hop 14, the last one, which is why that hop and not hop 11 must be the
  // culprit.
  Classification cl = ClassifyHops({
      fixtureHop(9, "198.51.100.1", 0, 16.7),
      fixtureHop(10, "198.51.100.46", 1.2, 123.9),
      fixtureHop(11, transit, 23.1, 137.8),
      fixtureHop(12, "xe-0-1-0.core1.mia.colohaven.example", 0, 139.2),
      fixtureHop(13, "xe-0-1-1.core2.mia.colohaven.example", 0, 140.6),
      fixtureHop(14, "203.0.113.12", 61.8, 158.9),
  });
  auto types = typeByHop(cl.Findings);

  c.Check("hop 11 (" + domain + " 23.1%) = ICMP_RATELIMIT",
          typeOf(types, 11) == "ICMP_RATELIMIT", typeOf(types, 11));
  c.Check("hop 10 (1.2%) = ICMP_RATELIMIT",
          typeOf(types, 10) == "ICMP_RATELIMIT", typeOf(types, 10));
  c.Check("hop 14 (destination 61.8%) = REAL_LOSS",
          typeOf(types, 14) == "REAL_LOSS", typeOf(types, 14));
  // The detail is built even when the check passes, so it has to cope with an absent culprit;
  // CulpritRef then prints <nil>.
  c.Check("suspect segment starts at hop 14",
          cl.Culprit.has_value() && cl.Culprit->Hop == 14,
          Sprintf("%v", CulpritRef(cl.Culprit)));
  // The doubles are compared exactly, so the last hop's loss must come through the classifier
  // without rounding.
  c.Check("loss at destination = 61.8", cl.ReachedDest && cl.LossAtDest == 61.8,
          Sprintf("%v", cl.LossAtDest));
}

void midPathLoss(Checker& c) {
  c.Group("SELF-TEST 2: loss that starts mid-path and persists");
  // Loss starts at hop 4 with 20% and stays through 21% and 24% to the end. The later, higher
  // figures must not draw the culprit away from the hop where it began.
  Classification cl = ClassifyHops({
      fixtureHop(1, "a", 0, 10),
      fixtureHop(2, "b", 0, 12),
      fixtureHop(3, "c", 0, 14),
      fixtureHop(4, "d", 20, 40),
      fixtureHop(5, "e", 21, 41),
      fixtureHop(6, "f", 24, 42),
  });
  std::string culprit = Sprintf("%v", CulpritRef(cl.Culprit));
  c.Check("culprit = hop 4", cl.Culprit.has_value() && cl.Culprit->Hop == 4,
          culprit);
  c.Check("segment = c -> d",
          cl.Culprit.has_value() && cl.Culprit->Segment == "c -> d", culprit);
}

void cleanPath(Checker& c) {
  c.Group("SELF-TEST 3: clean path");
  Classification cl = ClassifyHops({
      fixtureHop(1, "a", 0, 5),
      fixtureHop(2, "b", 0, 6),
      fixtureHop(3, "c", 0, 7),
  });
  // Looks through the findings as well, since an absent culprit alone would not show that no hop
  // was marked with real loss.
  bool realLoss = false;
  for (const Finding& f : cl.Findings)
    realLoss |= f.Type == FindingType::kRealLoss;
  c.Check("no culprit", !cl.Culprit.has_value(), "");
  c.Check("no real-loss findings", !realLoss, "");
}

// A rise in round trip counts as the path's only when the later hops keep
// it; one they do not keep is the router answering its own pings late.
void latencyRises(Checker& c) {
  c.Group("SELF-TEST 7: a latency rise, kept or not by the later hops");
  // Matches hop and type together, because one hop may carry several findings and typeByHop would
  // keep just one of them.
  const auto has = [](const Classification& cl, int64_t hop, FindingType type) {
    return std::any_of(
        cl.Findings.begin(), cl.Findings.end(),
        [&](const Finding& f) { return f.Hop == hop && f.Type == type; });
  };
  // Hop 10 rises by 123.9 - 16.7 = 107.2 ms, and the hops after it stay above that level at 137.8
  // and 158.9.
  Classification kept = ClassifyHops({
      fixtureHop(9, "198.51.100.1", 0, 16.7),
      fixtureHop(10, "198.51.100.46", 0, 123.9),
      fixtureHop(11, "198.51.100.47", 0, 137.8),
      fixtureHop(12, "203.0.113.12", 0, 158.9),
  });
  c.Check("hop 10 (+107.2 ms, kept to the destination) = LATENCY_STEP",
          has(kept, 10, FindingType::kLatencyStep) &&
              !has(kept, 10, FindingType::kICMPSlowReply),
          "");
  // Hop 2 rises from 10 to 160 ms, but hop 3 is back at 11, so the delay cannot belong to the
  // path.
  Classification late = ClassifyHops({
      fixtureHop(1, "a", 0, 10),
      fixtureHop(2, "b", 0, 160),
      fixtureHop(3, "c", 0, 11),
  });
  c.Check("hop 2 (+150 ms, the hops after it not) = ICMP_SLOW_REPLY",
          has(late, 2, FindingType::kICMPSlowReply) &&
              !has(late, 2, FindingType::kLatencyStep),
          "");
}

void pingStatistics(Checker& c) {
  c.Group("SELF-TEST 4: ping statistics");
  // One probe of four is lost, hence 25%. The average is (10 + 20 + 30) / 3 = 20; counting the
  // lost probe's zero would give 15. Its zero TTL must stay out as well, leaving just 55 and 54.
  Ping p = BuildPing("1.2.3.4", {
                                    fixtureSample(10, 55, true),
                                    fixtureSample(20, 55, true),
                                    fixtureSample(0, 0, false),
                                    fixtureSample(30, 54, true),
                                });
  c.Check("loss = 25%", p.LossPct == 25, Sprintf("%v", p.LossPct));
  c.Check("average = 20ms", p.AvgMs == 20, Sprintf("%v", p.AvgMs));
  c.Check("detects unstable TTL", p.TTLUnstable && p.TTLs.size() == 2,
          Sprintf("%v", p.TTLs));
}

void translationTables(Checker& c) {
  c.Group("SELF-TEST 5: translation tables");

  auto missing = MissingKeys();
  for (const auto& [code, keys] : missing) {
    c.Check("language " + code + " has every key", keys.empty(),
            Sprintf("missing %d: %v", static_cast<int64_t>(keys.size()), keys));
  }
  // The summary line appears only when no table lacks a key; otherwise the lines for the single
  // languages stand in its place.
  if (missing.empty()) c.Check("every non-English table is complete", true, "");

  // Needed beside the key check, because a table that is absent altogether is not reported as
  // having missing keys.
  for (const char* code : {"en", "pt", "es"}) {
    c.Check(std::string("table ") + code + " exists",
            catalogue.find(code) != catalogue.end(), "");
  }

  int64_t offending = 0;
  for (const auto& [code, table] : catalogue) {
    for (const auto& [key, text] : table) {
      for (size_t i = 0; i < text.size();) {
        // A byte that does not begin a valid sequence is one character,
        // U+FFFD.
        const Rune r = DecodeRune(std::string_view(text).substr(i));
        const char32_t ch = r.Valid ? r.Code : 0xFFFD;
        i += r.Len;
        // The tilde, 126, is the last character accepted; DEL, 127, already counts as offending.
        // Control characters below 32 pass this test.
        if (ch < 127) continue;
        c.Line(
            Sprintf("        non-ASCII in %s/%s: %q\n", code, key, Char{ch}));
        ++offending;
      }
    }
  }
  c.Check("every string is ASCII-only", offending == 0,
          Sprintf("%d offending characters", offending));
}

// A healthy control target and one healthy datacenter address: every
// language must turn that into filled-in assessment items and a report.
Report healthyReport() {
  // Takes the first configured datacenter address and falls back to a fixed one, since front() on
  // an empty vector is undefined.
  const std::vector<Target>& dc = datacenterTargets();
  const std::string dcIP = dc.empty() ? "203.0.113.10" : dc.front().IP;

  Result control;
  control.IP = "1.1.1.1";
  control.Label = "Cloudflare";
  control.Ping = BuildPing("1.1.1.1", {fixtureSample(5, 58, true)});

  Result target;
  target.IP = dcIP;
  target.Site = "orlando";
  target.Label = "gw";
  target.Ping = BuildPing(dcIP, {fixtureSample(9, 56, true)});

  Report r;
  r.Control.push_back(control);
  r.Targets.push_back(target);
  return r;
}

void assessmentInEveryLanguage(Checker& c) {
  c.Group("SELF-TEST 6: every language renders the assessment");
  for (const std::string code : {"en", "pt", "es"}) {
    // The language is set before the report is built, concluded and rendered, and each round
    // starts from a fresh report, so no conclusions carry over from the round before.
    SetLang(code);
    Report r = healthyReport();
    Conclude(r);
    const std::string lang = "lang " + code;

    c.Check(lang + ": produced conclusions", r.Conclusions.size() >= 2,
            Sprintf("%d", static_cast<int64_t>(r.Conclusions.size())));

    // Stays true for an empty list; the count check above is the one that catches that.
    bool filled = true;
    for (const Conclusion& k : r.Conclusions) {
      filled = filled && !Tell(k.Title).empty() && !Tell(k.Measured).empty() &&
               !Tell(k.Means).empty() && !Tell(k.Action).empty() &&
               !Tell(k.ConfidenceReason).empty();
    }
    c.Check(lang + ": every assessment field filled", filled, "");

    // Conclude always gives this fixture an item; an empty list shows as an
    // empty level rather than reading past the end.
    const std::string level =
        r.Conclusions.empty() ? "" : LevelCode(r.Conclusions.front().Level);
    // The level is a code and not a translated word, so it must read "OK" in all three languages.
    c.Check(lang + ": canonical level kept in English", level == "OK", level);

    // The size is a floor that catches an empty or cut-short report; the wording itself is not
    // compared.
    const std::string text = RenderText(r);
    c.Check(lang + ": report renders", text.size() > 500,
            Sprintf("%d bytes", static_cast<int64_t>(text.size())));
  }
  // Goes back to the detected language, not to whichever one was current before the call.
  SetLang(detectedLang);
}

}  // namespace

int RunSelfTest(std::ostream& out) {
  Checker c(out);
  realIncident(c);
  midPathLoss(c);
  cleanPath(c);
  pingStatistics(c);
  translationTables(c);
  assessmentInEveryLanguage(c);
  latencyRises(c);

  out << "\n";
  if (c.failures() == 0) {
    out << "All self-tests passed.\n";
  } else {
    out << Sprintf("%d check(s) failed.\n", c.failures());
  }
  out.flush();
  // The status is 0 or 1 however many checks failed; the number itself appears only in the printed
  // text.
  return c.failures() == 0 ? 0 : 1;
}

}  // namespace diag
