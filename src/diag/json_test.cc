/*
 * Checks the JSON text that RenderJSON makes of a Report, and the helpers JSONNumber and
 * JSONQuote, against written-out expectations. sampleReport supplies a filled report by value: one
 * test compares its whole rendering byte for byte, while others change a field of their own report
 * and look for a fragment or a failure. A default Report shows what unset fields give. The
 * expected text fixes key order, indentation and the choice between null, an empty value and a
 * missing key, so a change to any of these in the renderer has to be matched here.
 */
#include "diag/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "diag/test.h"

namespace diag {
namespace {

// One control target answering, one datacenter target silent, a traced path
// with a culprit and a path that could not be traced.
Report sampleReport() {
  Report r;
  r.Version = "1.1";
  r.Language = "en";
  r.Customer = "José <ops> & co";
  r.Machine = "host1";
  r.System = "linux";
  r.Start = 1714564800;  // 2024-05-01 12:00:00 UTC, 09:00:00 in kTestZone
  r.DurationS = 83.0;
  r.Method = "system ping/traceroute (linux)";

  // The figures agree with the two samples set below: 2 sent, 2 received, 0 loss, and an average
  // of (10.5 + 12) / 2 = 11.25 ms.
  Result cf = test::MeasuredResult("1.1.1.1", "control", "Cloudflare", "", 2, 2,
                                   0, 11.25, 0.75);
  cf.Ping.MinMs = 10.5;
  cf.Ping.MaxMs = 12;
  cf.Ping.TTLs = {57};
  // Both samples carry sequence number 0, and the expected text repeats it, so the number is
  // printed as stored and does not have to be unique.
  cf.Ping.Samples = {{0, 10.5, 57, true}, {0, 12, 57, true}};
  r.Control = {cf};

  // One echo sent and none received, hence 100 percent loss with zero times. The expected text has
  // null for the TTL list here, not an empty array, and an error key that the answering control
  // target lacks.
  Result dc = test::MeasuredResult("203.0.113.10", "orlando",
                                   "VANTARIUM Orlando - transit edge A",
                                   "tgt.orl.edge_a", 1, 0, 100, 0, 0);
  dc.Trace = true;
  dc.Ping.Samples = {{0, 0, 0, false}};
  r.Targets = {dc};

  Path traced;
  traced.Target = "203.0.113.10";
  traced.Label = "VANTARIUM Orlando - transit edge A";
  traced.Site = "orlando";
  // The three hops cover a router with a name, a silent one and one without a name. The rdns key
  // is expected only for the first, while the silent hop keeps its ip key with an empty string.
  traced.Hops = {
      test::Pinged(1, "10.0.0.1", 0, 0.84, 0.1, "gw.lan"),
      test::Silent(2),
      test::Pinged(3, "203.0.113.10", 40, 20.5, 1.25),
  };
  // The echo counts are filled in by hand to agree with the loss given above: 10 of 10 is 0
  // percent, and 6 of 10 is the 40 percent of hop 3.
  traced.Hops[0].Sent = traced.Hops[0].Received = 10;
  traced.Hops[2].Sent = 10;
  traced.Hops[2].Received = 6;
  // The first finding has the value 0, for which no value key is expected; the second prints its
  // 12.5.
  traced.Findings = {
      {2, "", FindingType::kNoICMPReply, "no ICMP.", 0},
      {3, "203.0.113.10", FindingType::kLatencyStep, "+12.5 ms.", 12.5},
  };
  // The last member of Culprit is left at its default, which is why the sample's suspect_segment
  // has no after_hop key.
  traced.Culprit =
      Culprit{3, "203.0.113.10", "10.0.0.1", 40, "10.0.0.1 -> 203.0.113.10"};
  traced.LossAtDest = 40;
  traced.ReachedDest = true;
  traced.TraceReachedTarget = true;

  // Hops, findings and culprit stay unset and are expected as null. No error text is set either:
  // the expected error line follows from the outcome alone, and the traced path, whose outcome is
  // left at its default, shows neither key.
  Path failed;
  failed.Target = "203.0.113.20";
  failed.Label = "VANTARIUM Miami - transit edge";
  failed.Site = "miami";
  failed.Outcome = Outcome::kToolFailed;
  r.Paths = {traced, failed};

  r.Conclusions = {{Level::kCritical, "Loss at hop 3", "40.0% loss.",
                    "Real loss.", "Quote 10.0.0.1 -> 203.0.113.10.",
                    Confidence::kMedium, "One way."}};
  // Set by hand, not worked out from the critical conclusion above, so the two have to be kept in
  // step when the sample changes.
  r.OverallState = State::kCritical;
  return r;
}

TEST(RenderJSONTest, SampleReport) {
  const std::string want = R"json({
  "version": "1.1",
  "language": "en",
  "customer": "José \u003cops\u003e \u0026 co",
  "machine": "host1",
  "system": "linux",
  "start_utc": "2024-05-01 12:00:00 UTC",
  "start_local": "2024-05-01 09:00:00",
  "local_zone": "-03",
  "duration_s": 83,
  "collection_method": "system ping/traceroute (linux)",
  "words": {
    "collection_method": "system ping/traceroute (linux)"
  },
  "control_targets": [
    {
      "ip": "1.1.1.1",
      "site": "control",
      "label": "Cloudflare",
      "ping": {
        "ip": "1.1.1.1",
        "sent": 2,
        "received": 2,
        "loss_pct": 0,
        "min_ms": 10.5,
        "avg_ms": 11.25,
        "max_ms": 12,
        "jitter_ms": 0.75,
        "ttls": [
          57
        ],
        "ttl_unstable": false,
        "samples": [
          {
            "seq": 0,
            "rtt_ms": 10.5,
            "ttl": 57,
            "ok": true
          },
          {
            "seq": 0,
            "rtt_ms": 12,
            "ttl": 57,
            "ok": true
          }
        ]
      }
    }
  ],
  "targets": [
    {
      "ip": "203.0.113.10",
      "site": "orlando",
      "label": "VANTARIUM Orlando - transit edge A",
      "ping": {
        "ip": "203.0.113.10",
        "sent": 1,
        "received": 0,
        "loss_pct": 100,
        "min_ms": 0,
        "avg_ms": 0,
        "max_ms": 0,
        "jitter_ms": 0,
        "ttls": null,
        "ttl_unstable": false,
        "error": "no reply",
        "samples": [
          {
            "seq": 0,
            "rtt_ms": 0,
            "ttl": 0,
            "ok": false
          }
        ]
      }
    }
  ],
  "paths": [
    {
      "target": "203.0.113.10",
      "label": "VANTARIUM Orlando - transit edge A",
      "site": "orlando",
      "hops": [
        {
          "hop": 1,
          "ip": "10.0.0.1",
          "rdns": "gw.lan",
          "responds_icmp": true,
          "loss_pct": 0,
          "avg_ms": 0.84,
          "jitter_ms": 0.1,
          "has_data": true,
          "sent": 10,
          "received": 10
        },
        {
          "hop": 2,
          "ip": "",
          "responds_icmp": false,
          "loss_pct": 0,
          "avg_ms": 0,
          "jitter_ms": 0,
          "has_data": false,
          "sent": 0,
          "received": 0
        },
        {
          "hop": 3,
          "ip": "203.0.113.10",
          "responds_icmp": true,
          "loss_pct": 40,
          "avg_ms": 20.5,
          "jitter_ms": 1.25,
          "has_data": true,
          "sent": 10,
          "received": 6
        }
      ],
      "findings": [
        {
          "hop": 2,
          "ip": "",
          "type": "NO_ICMP_REPLY",
          "note": "no ICMP.",
          "words": {
            "note": "no ICMP."
          }
        },
        {
          "hop": 3,
          "ip": "203.0.113.10",
          "type": "LATENCY_STEP",
          "note": "+12.5 ms.",
          "value": 12.5,
          "words": {
            "note": "+12.5 ms."
          }
        }
      ],
      "suspect_segment": {
        "hop": 3,
        "ip": "203.0.113.10",
        "previous_hop": "10.0.0.1",
        "loss_pct": 40,
        "segment": "10.0.0.1 -\u003e 203.0.113.10"
      },
      "loss_at_destination": 40,
      "reached_destination": true,
      "trace_reached_target": true
    },
    {
      "target": "203.0.113.20",
      "label": "VANTARIUM Miami - transit edge",
      "site": "miami",
      "hops": null,
      "findings": null,
      "suspect_segment": null,
      "loss_at_destination": 0,
      "reached_destination": false,
      "trace_reached_target": false,
      "error": "traceroute returned nothing",
      "outcome": "TOOL_FAILED"
    }
  ],
  "conclusions": [
    {
      "level": "CRITICAL",
      "title": "Loss at hop 3",
      "what_was_measured": "40.0% loss.",
      "what_it_means": "Real loss.",
      "what_to_do": "Quote 10.0.0.1 -\u003e 203.0.113.10.",
      "confidence": "MEDIUM",
      "confidence_reason": "One way.",
      "words": {
        "title": "Loss at hop 3",
        "what_was_measured": "40.0% loss.",
        "what_it_means": "Real loss.",
        "what_to_do": "Quote 10.0.0.1 -\u003e 203.0.113.10.",
        "confidence_reason": "One way."
      }
    }
  ],
  "overall_state": "CRITICAL"
})json";
  JSONDocument doc = RenderJSON(sampleReport());
  EXPECT_FALSE(doc.Failure.has_value());
  EXPECT_EQ(doc.Bytes, want);
}

// A loss past the trace has no hop of its own: the segment says after
// which hop it begins, and only then.
TEST(RenderJSONTest, SuspectSegmentPastTheTraceSaysAfterWhichHop) {
  Report r = sampleReport();
  const std::string hop3 = RenderJSON(r).Bytes;
  EXPECT_EQ(hop3.find("after_hop"), std::string::npos);
  // Hop 0 together with a final 1 describes a loss that begins after hop 1, beyond the traced
  // hops; the other members stay as in the sample, so the new key is the only addition looked for.
  r.Paths[0].Culprit =
      Culprit{0, "203.0.113.10", "10.0.0.1", 40, "10.0.0.1 -> 203.0.113.10", 1};
  const std::string past = RenderJSON(r).Bytes;
  // The fragment runs on to the closing brace, so it also fixes after_hop as the last key of the
  // segment.
  EXPECT_NE(past.find(R"("segment": "10.0.0.1 -\u003e 203.0.113.10",
        "after_hop": 1
      })"),
            std::string::npos)
      << past;
}

// Before anything is measured: the target lists are empty arrays, the other
// lists null.
TEST(RenderJSONTest, EmptyReport) {
  // An unset start gives three empty strings, not a date in 1970, and an untouched report has the
  // overall state OK.
  const std::string want = R"json({
  "version": "",
  "language": "",
  "customer": "",
  "machine": "",
  "system": "",
  "start_utc": "",
  "start_local": "",
  "local_zone": "",
  "duration_s": 0,
  "collection_method": "",
  "words": {
    "collection_method": ""
  },
  "control_targets": [],
  "targets": [],
  "paths": null,
  "conclusions": null,
  "overall_state": "OK"
})json";
  JSONDocument doc = RenderJSON(Report{});
  EXPECT_FALSE(doc.Failure.has_value());
  EXPECT_EQ(doc.Bytes, want);
}

// A run a watch took by itself carries what set it off, after the
// duration (and the interruption, when there is one); the control group's
// trigger names no address.
TEST(RenderJSONTest, TriggerOfARunAWatchTook) {
  Report r;
  r.Interrupted = true;
  // 2025-03-14 12:26:53 UTC.
  r.Trigger =
      Trigger{1741955213, BadReason::kLoss, "203.0.113.10", 23.3, 0, 30, ""};
  // Starts at the duration and ends at collection_method, so the fragment fixes the trigger's
  // place among its neighbours as well as its content.
  const std::string want = R"json(  "duration_s": 0,
  "interrupted": true,
  "trigger": {
    "time": "2025-03-14 12:26:53 UTC",
    "reason": "LOSS",
    "target": "203.0.113.10",
    "site": null,
    "loss_pct": 23.3,
    "slow_echoes": 0,
    "window_s": 30
  },
  "collection_method": "",)json";
  EXPECT_NE(RenderJSON(r).Bytes.find(want), std::string::npos)
      << RenderJSON(r).Bytes;
  r.Trigger = Trigger{1741955213, BadReason::kControlLoss, "", 100, 0, 30, ""};
  EXPECT_NE(RenderJSON(r).Bytes.find("\"reason\": \"CONTROL_LOSS\",\n"
                                     "    \"target\": null,\n"
                                     "    \"site\": null,"),
            std::string::npos);
  // The reverse of the first case: an empty target gives null while the site is named.
  r.Trigger =
      Trigger{1741955213, BadReason::kSiteLoss, "", 9.4, 0, 40, "orlando"};
  EXPECT_NE(RenderJSON(r).Bytes.find("\"reason\": \"SITE_LOSS\",\n"
                                     "    \"target\": null,\n"
                                     "    \"site\": \"orlando\",\n"
                                     "    \"loss_pct\": 9.4,"),
            std::string::npos);
}

// JSON has no way to write NaN or an infinity, so one such number anywhere must fail the whole
// rendering. The rows put one at the top level and at several depths of nesting. The finding's
// value is normally 0 and left out, but an infinity there must still be noticed.
TEST(RenderJSONTest, NonFiniteNumberFailsWithoutDocument) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* where;
    // A plain function pointer, so the lambdas in the table cannot capture anything; the value
    // reaches them as an argument.
    void (*set)(Report&, double);
    double value;
    std::string message;
  };
  // clang-format off
  const std::vector<Row> rows = {
      {"duration", [](Report& r, double v) { r.DurationS = v; },
       std::nan(""), "json: unsupported value: NaN"},
      {"ping loss", [](Report& r, double v) { r.Control[0].Ping.LossPct = v; },
       inf, "json: unsupported value: +Inf"},
      {"finding value",
       [](Report& r, double v) { r.Paths[0].Findings[0].Value = v; }, -inf,
       "json: unsupported value: -Inf"},
      {"sample rtt",
       [](Report& r, double v) { r.Control[0].Ping.Samples[1].RTT = v; },
       std::nan(""), "json: unsupported value: NaN"},
  };
  // clang-format on
  for (const Row& row : rows) {
    // A fresh report for each row, or the bad number of an earlier row would still be there and
    // could be the one reported.
    Report r = sampleReport();
    row.set(r, row.value);
    JSONDocument doc = RenderJSON(r);
    // Has to be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(doc.Failure.has_value()) << row.where;
    EXPECT_EQ(ErrorText(*doc.Failure), row.message) << row.where;
    EXPECT_TRUE(doc.Bytes.empty()) << row.where;
  }
}

TEST(JSONNumberTest, Table) {
  const struct {
    double in;
    std::string want;
  } cases[] = {
      {83.0, "83"},
      {0.25, "0.25"},
      {100.0, "100"},
      {0.1, "0.1"},
      {0.0, "0"},
      {-0.0, "-0"},
      {-12.5, "-12.5"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {2.5e-8, "2.5e-8"},
      {-3e-7, "-3e-7"},
      {1e20, "100000000000000000000"},
      // Whole values from 2^53 up: the shortest digits padded with zeros,
      // not the exact binary value (2^60 is 1152921504606846976).
      {1152921504606846976.0, "1152921504606847000"},
      {-1152921504606846976.0, "-1152921504606847000"},
      {123456789012345678901.0, "123456789012345680000"},
      {9007199254740992.0, "9007199254740992"},  // 2^53 needs all 16 digits
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JSONNumber(c.in), c.want) << "input " << c.want;
  }
}

TEST(JSONQuoteTest, Table) {
  // Two inputs need care in their spelling: the one with a zero byte passes its length, or the
  // string would stop there, and "a\xff" is split from "b" because b would be read as another hex
  // digit.
  const struct {
    std::string in;
    std::string want;
  } cases[] = {
      // clang-format off
      {"plain/text", R"("plain/text")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
      {"\x7f", "\"\x7f\""},  // DEL is not a control below 0x20
      {"<a> & b", R"("\u003ca\u003e \u0026 b")"},
      {"a\u2028b\u2029", R"("a\u2028b\u2029")"},
      {"Conexão", R"("Conexão")"},
      {"€ 😀", R"("€ 😀")"},
      {"a\xff" "b", R"("a\ufffdb")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},        // truncated sequence
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // encoded surrogate
      // clang-format on
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JSONQuote(c.in), c.want) << "input " << c.in;
  }
}

}  // namespace
}  // namespace diag
