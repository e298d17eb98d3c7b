#include "diag/render.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diag/i18n.h"
#include "diag/json.h"
#include "diag/report_read.h"
#include "diag/targets.h"
#include "diag/test.h"
#include "diag/wording.h"

namespace diag {
namespace {

using test::FindingAt;
using test::MeasuredResult;
using test::Pinged;
using test::Silent;

std::string readFixture(const std::string& name) {
  const std::string path =
      std::string(HOPWISE_SOURCE_DIR) + "/src/diag/testdata/render/" + name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot open " << path;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Compares whole texts, pointing at the first line that differs.
void expectSameText(const std::string& want, const std::string& got) {
  if (want == got) return;
  const auto w = test::Lines(want), g = test::Lines(got);
  for (size_t i = 0; i < std::max(w.size(), g.size()); ++i) {
    const std::string wl = i < w.size() ? w[i] : "<end>";
    const std::string gl = i < g.size() ? g[i] : "<end>";
    if (wl != gl) {
      ADD_FAILURE() << "first difference at line " << i + 1 << "\n want: ["
                    << wl << "]\n  got: [" << gl << "]";
      return;
    }
  }
  ADD_FAILURE() << "texts differ only in their final line ends";
}

// A run with a bit of everything: an unmeasured and an unanswered control
// target, a datacenter name wider than its column, a TTL note, a path with
// a culprit, a hop without address, a long reverse name and every marker, a
// failed path, a clean path, and conclusions with an empty text, an empty
// reason and codes the catalogue does not know.
Report fullReport() {
  Report r = test::MorningReport();
  r.Customer = "ACME Ltd";
  r.DurationS = 142.7;
  r.Method = "system ping/traceroute (linux)";

  r.Control = {
      MeasuredResult("1.1.1.1", "control", "Cloudflare", "", 10, 10, 0, 12.34,
                     0.5),
      MeasuredResult("8.8.8.8", "control", "Google", "", 0, 0, 0, 0, 0),
      MeasuredResult("9.9.9.9", "control", "Quad9", "", 5, 0, 100, 0, 0),
  };
  Result orlando =
      MeasuredResult("203.0.113.10", "orlando", "fixed English label",
                     "tgt.orl.edge_a", 20, 19, 5, 140.26, 3.27);
  orlando.Ping.TTLs = {54, 55};
  orlando.Ping.TTLUnstable = true;
  Result miami =
      MeasuredResult("203.0.113.21", "miami", "VANTARIUM Miami - router", "",
                     20, 20, 0, 98.7, 1.2);
  miami.Ping.TTLs = {57};
  r.Targets = {orlando, miami};

  Path lossy;
  lossy.Target = "203.0.113.10";
  lossy.Label = "VANTARIUM Orlando - transit edge A";
  lossy.Site = "orlando";
  lossy.Hops = {
      Pinged(1, "192.168.0.1", 0, 0.84, 0, "router.lan"),
      Silent(2),
      Pinged(3, "10.20.30.40", 23, 35.5, 0,
             "ae-12.core1.mia.example-transit.net"),
      Pinged(4, "10.20.30.41", 0, 80.16),
      Pinged(5, "203.0.113.10", 40, 141.0, 0, "edge-a.orl.vantarium.example"),
  };
  lossy.Findings = {
      FindingAt(2, FindingType::kNoICMPReply),
      FindingAt(3, FindingType::kICMPRateLimit, 23),
      FindingAt(4, FindingType::kLatencyStep, 44.6),
      FindingAt(5, FindingType::kLatencyStep, 60.8),
      FindingAt(5, FindingType::kRealLoss, 40),
  };
  lossy.Culprit = Culprit{5, "203.0.113.10", "10.20.30.41", 40,
                          "10.20.30.41 -> 203.0.113.10"};
  lossy.LossAtDest = 40;
  lossy.ReachedDest = true;

  Path failed;
  failed.Target = "203.0.113.21";
  failed.Label = "VANTARIUM Miami - router";
  failed.Site = "miami";
  failed.Outcome = Outcome::kToolFailed;

  Path clean;
  clean.Target = "203.0.113.11";
  clean.Label = "VANTARIUM Orlando - transit edge B";
  clean.Site = "orlando";
  clean.Hops = {Pinged(1, "192.168.0.1", 0, 0.9, 0, "router.lan"),
                Pinged(12, "203.0.113.11", 0, 101.24)};
  clean.ReachedDest = true;
  r.Paths = {lossy, failed, clean};

  r.Conclusions = {
      {Level::kCritical, "Loss on the path to Orlando",
       "Pings to 203.0.113.10 lost 40.0% of the packets, and the loss started "
       "at hop 5 and continued all the way to the destination.",
       "Something between\tthe last healthy hop and\nour router is dropping "
       "traffic.",
       "Send both files to support.", Confidence::kHigh,
       "The loss persists to the destination."},
      {Level::kOk, "Internet connection healthy", "",
       "The control group answered normally.", "Nothing to do.",
       Confidence::kMedium, ""},
      {Level::kInfo, "Odd item", "m", "n", "a", Confidence::kLow, "r."},
  };
  r.OverallState = State::kCritical;
  return r;
}

// Nearly empty: no customer, no results, a traced path with no hops that
// did not arrive, and a one-hop path whose culprit shows although the
// destination was not reached.
Report bareReport() {
  Report r;
  r.System = "linux/amd64";
  r.Method = "m";
  Path empty;
  empty.Target = "203.0.113.12";
  empty.Label = "VANTARIUM Orlando - primary router";
  Path cut;
  cut.Target = "203.0.113.13";
  cut.Label = "VANTARIUM Orlando - secondary router";
  cut.Hops = {Pinged(1, "203.0.113.13", 100, 0)};
  cut.Findings = {FindingAt(1, FindingType::kRealLoss, 100)};
  cut.Culprit = Culprit{1, "203.0.113.13", "", 100, "? -> 203.0.113.13"};
  cut.LossAtDest = 100;
  r.Paths = {empty, cut};
  r.OverallState = State::kOk;
  return r;
}

// Texts stored by the run are already in Portuguese; the report adds the
// catalogue's Portuguese labels, markers and translated codes around them.
Report portugueseReport() {
  Report r;
  r.Language = "pt";
  r.Customer = "Padaria Sao Joao";
  r.Machine = "caixa-01";
  r.System = "linux/amd64";
  r.Start = 1748898309;  // 2025-06-02 21:05:09 UTC, 18:05:09 in kTestZone
  r.DurationS = 61.04;
  r.Method = "ping/traceroute do sistema (linux)";
  r.Control = {MeasuredResult("1.1.1.1", "control", "Cloudflare", "", 10, 9, 10,
                              15.56, 2.04)};
  Result orlando =
      MeasuredResult("203.0.113.10", "orlando", "fixed English label",
                     "tgt.orl.edge_a", 20, 20, 0, 150.44, 0.31);
  orlando.Ping.TTLs = {52, 53, 60};
  orlando.Ping.TTLUnstable = true;
  r.Targets = {orlando};

  Path lossy;
  lossy.Target = "203.0.113.10";
  lossy.Label = "VANTARIUM Orlando - borda de transito A";
  lossy.Hops = {
      Pinged(1, "192.168.1.1", 0, 1.12),
      Pinged(2, "100.64.0.1", 30, 20.3),
      Pinged(3, "201.0.0.9", 0, 149.6),
      Pinged(4, "203.0.113.10", 15, 151.0, 0, "orl-edge-a.vantarium.example"),
  };
  lossy.Findings = {FindingAt(2, FindingType::kICMPRateLimit, 30),
                    FindingAt(3, FindingType::kLatencyStep, 129.3),
                    FindingAt(4, FindingType::kRealLoss, 15)};
  lossy.Culprit =
      Culprit{4, "203.0.113.10", "201.0.0.9", 15, "201.0.0.9 -> 203.0.113.10"};
  lossy.ReachedDest = true;
  Path failed;
  failed.Target = "203.0.113.21";
  failed.Label = "VANTARIUM Miami - roteador";
  failed.Outcome = Outcome::kToolFailed;
  r.Paths = {lossy, failed};

  r.Conclusions = {{Level::kWarning, "Perda no trajeto ate Orlando",
                    "Perda de 15.0% no destino.", "Ha perda real.",
                    "Envie os arquivos.", Confidence::kHigh,
                    "A perda chega ao destino."}};
  r.OverallState = State::kCritical;
  return r;
}

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLang("en"); }
  void TearDown() override { SetLang("en"); }
};

TEST_F(RenderTest, FullReport) {
  expectSameText(readFixture("full_en.txt"), RenderText(fullReport()));
}

TEST_F(RenderTest, BareReport) {
  expectSameText(readFixture("bare_en.txt"), RenderText(bareReport()));
}

TEST_F(RenderTest, PortugueseReport) {
  SetLang("pt");
  expectSameText(readFixture("lossy_pt.txt"), RenderText(portugueseReport()));
}

// Each golden report, written as JSON in one language and read back, gives
// in every language the text that the report itself gives there: nothing
// the text shows is lost or changed on the way through the file.
TEST_F(RenderTest, GoldenReportsComeBackFromTheirJSON) {
  const struct {
    const char* name;
    Report (*make)();
  } goldens[] = {{"full", fullReport},
                 {"bare", bareReport},
                 {"portuguese", portugueseReport}};
  for (const auto& g : goldens) {
    for (const char* written : {"en", "pt", "es"}) {
      SetLang(written);
      Report r = g.make();
      r.Version = "1.1";
      r.Language = written;
      // A run's targets and paths carry both the fixed label of their row
      // of the target table and its key; a fixture may give one alone.
      const auto asARunHasIt = [](std::string& label, std::string& key) {
        for (const Target& t : datacenterTargets()) {
          bool translated = false;
          for (const auto& [code, table] : catalogue) {
            translated = translated || table.at(t.LabelKey) == label;
          }
          if (t.Label == label || translated ||
              (!key.empty() && t.LabelKey == key)) {
            label = t.Label;
            key = t.LabelKey;
          }
        }
      };
      for (Result& res : r.Targets) asARunHasIt(res.Label, res.LabelKey);
      for (Path& p : r.Paths) asARunHasIt(p.Label, p.LabelKey);
      const JSONDocument doc = RenderJSON(r);
      ASSERT_FALSE(doc.Failure);
      const ReadReportResult read = ReadReport(doc.Bytes);
      ASSERT_FALSE(read.Failure)
          << g.name << " " << written << ": " << Tell(*read.Failure);
      EXPECT_FALSE(read.StoredSentences);
      for (const char* shown : {"en", "pt", "es"}) {
        SCOPED_TRACE(std::string(g.name) + " written in " + written +
                     ", shown in " + shown);
        SetLang(shown);
        expectSameText(RenderText(r), RenderText(read.Report));
      }
    }
  }
}

// Section 2 in each language: the loss figure ends in the same column as
// its heading on every row. Every datacenter label ("VANTARIUM Orlando -
// secondary router", 36 characters; "... - borde de transito A", 39) is
// wider than what the page leaves the description (80 less 2 + 16 + 1 + 8 +
// 1 before it and 1 + 7 + 1 + 9 + 1 + 8 + 1 + 5 after it: 19), so the column
// is 19 wide in every language and the loss ends at 2 + 16 + 1 + 8 + 1 + 19
// + 1 + 7.
TEST_F(RenderTest, DatacenterFiguresLineUpInEveryLanguage) {
  Report r = bareReport();
  for (const Target& t : datacenterTargets()) {
    r.Targets.push_back(MeasuredResult(t.IP, t.Site, t.Label, t.LabelKey, 10, 9,
                                       10, 12.5, 0.4));
  }
  struct Row {
    const char* lang;
    size_t lossEnds;
  } rows[] = {{"en", 55}, {"pt", 55}, {"es", 55}};
  for (const Row& want : rows) {
    SetLang(want.lang);
    const std::string text = RenderText(r);
    const size_t from = text.find(T("sec.2")), to = text.find(T("sec.3"));
    ASSERT_NE(from, std::string::npos) << want.lang;
    size_t lines = 0;
    for (const std::string& line : test::Lines(text.substr(from, to - from))) {
      const size_t heading = line.find(" " + T("col.loss") + " ");
      const size_t cell = line.find(" 10.0% ");
      if (heading == std::string::npos && cell == std::string::npos) continue;
      ++lines;
      const size_t end = heading != std::string::npos
                             ? heading + 1 + T("col.loss").size()
                             : cell + 6;
      EXPECT_EQ(end, want.lossEnds) << want.lang << ": " << line;
    }
    EXPECT_EQ(lines, 1 + datacenterTargets().size()) << want.lang;
  }
}

// On a network that blocks ping, a ping row's loss cell says "blocked" in
// the report's language, under its heading like any figure, and the row
// keeps its width: the handshakes' row under it has the figures.
TEST_F(RenderTest, PingRowsOnANetworkThatBlocksPing) {
  const auto byTcp = [](Result r) {
    r.Tcp = Handshakes{443, {}};
    r.Tcp->Series.IP = r.IP;
    r.Tcp->Series.Sent = 5;
    r.Tcp->Series.Received = 5;
    r.Tcp->Series.AvgMs = 21.5;
    return r;
  };
  Report r = bareReport();
  r.PingBlocked = true;
  for (const char* ip : {"1.1.1.1", "8.8.8.8", "9.9.9.9"}) {
    r.Control.push_back(
        byTcp(MeasuredResult(ip, "control", "x", "", 5, 0, 100, 0, 0)));
  }
  r.Targets = {byTcp(MeasuredResult("203.0.113.10", "orlando",
                                    "VANTARIUM Orlando - transit edge A",
                                    "tgt.orl.edge_a", 5, 0, 100, 0, 0))};
  const struct {
    const char* lang;
    std::string blocked;
  } rows[] = {
      {"en", " blocked "}, {"pt", " bloqueado "}, {"es", " bloqueado "}};
  for (const auto& want : rows) {
    SetLang(want.lang);
    const std::string text = RenderText(r);
    for (const char* section : {"sec.1", "sec.2"}) {
      SCOPED_TRACE(std::string(want.lang) + " " + section);
      const size_t from = text.find(T(section));
      const size_t to = text.find("=\n\n", text.find("=\n\n", from) + 2);
      size_t lossEnds = 0, rowEnds = 0, blocked = 0, figures = 0;
      for (const std::string& line :
           test::Lines(text.substr(from, to - from))) {
        const size_t heading = line.find(" " + T("col.loss") + " ");
        if (heading != std::string::npos) {
          lossEnds = heading + 1 + T("col.loss").size();
          rowEnds = line.find_last_not_of(' ') + 1;
          continue;
        }
        const size_t word = line.find(want.blocked);
        const size_t figure = line.find(" 0.0% ");
        if (word != std::string::npos) {
          ++blocked;
          EXPECT_EQ(word + want.blocked.size() - 1, lossEnds) << line;
          EXPECT_EQ(line.find_last_not_of(' ') + 1, rowEnds) << line;
        } else if (figure != std::string::npos) {
          ++figures;
          EXPECT_EQ(figure + 5, lossEnds) << line;
          EXPECT_EQ(line.find_last_not_of(' ') + 1, rowEnds) << line;
        }
      }
      const size_t results = section == std::string("sec.1") ? 3 : 1;
      EXPECT_EQ(blocked, results);
      EXPECT_EQ(figures, results);
    }
  }
}

TEST_F(RenderTest, HopMarker) {
  struct Row {
    const char* name;
    std::vector<Finding> findings;
    std::string want;  // marker of hop 3
  };
  const std::string realLoss = "  <== REAL LOSS";
  const std::string rateLimit = "  (ping reply limit)";
  const std::vector<Row> rows = {
      {"none", {}, ""},
      {"step then loss",
       {FindingAt(3, FindingType::kLatencyStep, 12.4),
        FindingAt(3, FindingType::kRealLoss, 30)},
       realLoss},
      {"loss then step",
       {FindingAt(3, FindingType::kRealLoss, 30),
        FindingAt(3, FindingType::kLatencyStep, 12.4)},
       realLoss},
      {"rate limit then step",
       {FindingAt(3, FindingType::kICMPRateLimit, 20),
        FindingAt(3, FindingType::kLatencyStep, 30)},
       rateLimit},
      {"step then rate limit",
       {FindingAt(3, FindingType::kLatencyStep, 30.2),
        FindingAt(3, FindingType::kICMPRateLimit, 20)},
       "  (+30 ms)"},
      {"two steps: the first counts",
       {FindingAt(3, FindingType::kLatencyStep, 29.7),
        FindingAt(3, FindingType::kLatencyStep, 55)},
       "  (+30 ms)"},
      {"silent and jittery",
       {FindingAt(3, FindingType::kNoICMPReply),
        FindingAt(3, FindingType::kJitter, 18)},
       ""},
      {"silent, then rate limit",
       {FindingAt(3, FindingType::kNoICMPReply),
        FindingAt(3, FindingType::kICMPRateLimit, 20)},
       rateLimit},
      {"other hops only",
       {FindingAt(2, FindingType::kRealLoss, 30),
        FindingAt(4, FindingType::kLatencyStep, 30)},
       ""},
      {"slow to answer pings, and jittery",
       {FindingAt(3, FindingType::kICMPSlowReply, 150),
        FindingAt(3, FindingType::kJitter, 20)},
       "  (slow to answer ping)"},
      {"real loss at a router slow to answer",
       {FindingAt(3, FindingType::kICMPSlowReply, 150),
        FindingAt(3, FindingType::kRealLoss, 30)},
       realLoss},
  };
  for (const Row& row : rows) {
    Path p;
    p.Findings = row.findings;
    EXPECT_EQ(HopMarker(p, 3), row.want) << row.name;
  }
}

// Big packets that stop on a path: where, and that the path's "no loss" is
// that of the ordinary pings. Read with the lines unwrapped.
TEST_F(RenderTest, BigPacketsThatStopOnAPath) {
  const auto unwrapped = [](std::string text) {
    for (size_t at; (at = text.find("\n ")) != std::string::npos;) {
      size_t end = at + 1;
      while (end < text.size() && text[end] == ' ') ++end;
      text.replace(at, end - at, " ");
    }
    return text;
  };
  struct Row {
    BigPacketStop stop;
    std::string want;
  } rows[] = {
      {{2, "203.0.113.10", 1, "10.0.0.1", 1401},
       ">> Big packets of 1401 bytes get no answer from hop 2 (203.0.113.10) "
       "onwards; hop 1 (10.0.0.1) still answers them"},
      {{1, "10.0.0.1", 0, "", 1401},
       ">> Big packets of 1401 bytes get no answer from the first hop "
       "onwards, hop 1 (10.0.0.1)"},
  };
  for (const Row& row : rows) {
    Report r = bareReport();
    Path p;
    p.Target = "203.0.113.10";
    p.Hops = {Pinged(1, "10.0.0.1", 0), Pinged(2, "203.0.113.10", 0)};
    p.ReachedDest = true;
    p.BigStop = row.stop;
    r.Paths = {p};
    const std::string text = unwrapped(RenderText(r));
    EXPECT_NE(text.find(row.want), std::string::npos) << text;
    EXPECT_NE(text.find(">> No loss of ordinary pings persisting to the "
                        "target on this path."),
              std::string::npos)
        << text;
  }
}

// A target whose own ping failed: its path claims nothing about loss
// persisting to it, unless the trace's own ping of it measured it, or its
// TCP handshakes did; a trace that reached it never stopped short.
TEST_F(RenderTest, PathToATargetThatCouldNotBeMeasured) {
  const std::string notMeasured =
      "    >> The target itself could not be measured: this path can "
      "neither show nor\n"
      "       rule out loss persisting to it.\n";
  const std::string clean =
      "    >> No loss persisting to the target on this path.\n";
  Ping answered;
  answered.Sent = 10;
  answered.Received = 10;
  struct Row {
    const char* name;
    Hop last;  // hop 2, the target's address
    std::string want, notWanted;
    std::optional<Handshakes> tcp = std::nullopt;
  } rows[] = {
      {"the hop of the target has no data either", Silent(2, "203.0.113.12"),
       notMeasured, clean},
      {"the trace's ping of the target measured it",
       Pinged(2, "203.0.113.12", 0), clean, notMeasured},
      {"its TCP handshakes measured it", Silent(2, "203.0.113.12"),
       "    >> The target answered the trace at hop 2, but ping could not "
       "measure it;\n"
       "       measured directly with TCP handshakes, it lost 0.0% of them.\n",
       "stopped", Handshakes{443, answered}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Report r = bareReport();
    Result target =
        MeasuredResult("203.0.113.12", "orlando", "", "", 0, 0, 0, 0, 0);
    target.Ping.Outcome = Outcome::kToolFailed;
    target.Tcp = row.tcp;
    r.Targets = {target};
    Path p;
    p.Target = "203.0.113.12";
    p.Hops = {Pinged(1, "10.0.0.1", 0), row.last};
    p.ReachedDest = true;
    r.Paths = {p};
    const std::string text = RenderText(r);
    EXPECT_NE(text.find(row.want), std::string::npos) << text;
    EXPECT_EQ(text.find(row.notWanted), std::string::npos) << text;
  }
}

// Loss and latency in the report's cell form, "-" where there is no number:
// loss needs an echo sent, latency a reply.
TEST_F(RenderTest, ProgressLines) {
  const Result measured = MeasuredResult("1.1.1.1", "control", "Cloudflare", "",
                                         10, 10, 0, 12.34, 0.5);
  const Result silent =
      MeasuredResult("203.0.113.12", "orlando", "router", "", 20, 0, 100, 0, 0);
  const Result unmeasured =
      MeasuredResult("9.9.9.9", "miami", "Quad9", "", 0, 0, 0, 0, 0);
  EXPECT_EQ(ControlLine(measured),
            "1.1.1.1          loss   0.0%   latency   12.3ms");
  EXPECT_EQ(ControlLine(unmeasured),
            "9.9.9.9          loss      -   latency        -");
  EXPECT_EQ(DatacenterLine(silent),
            "203.0.113.12     ORLANDO  loss 100.0%   latency        -");
  EXPECT_EQ(DatacenterLine(unmeasured),
            "9.9.9.9          MIAMI    loss      -   latency        -");
  SetLang("pt");
  EXPECT_EQ(ControlLine(measured),
            "1.1.1.1          perda   0.0%   latencia   12.3ms");
  // Where the pings saw nothing, the handshakes' figures follow on the
  // next line, under the site.
  SetLang("en");
  Result tcp = silent;
  tcp.Tcp = Handshakes{443, {}};
  tcp.Tcp->Series.Sent = 20;
  tcp.Tcp->Series.Received = 19;
  tcp.Tcp->Series.LossPct = 5;
  tcp.Tcp->Series.AvgMs = 0.24;
  EXPECT_EQ(DatacenterLine(tcp),
            "203.0.113.12     ORLANDO  loss 100.0%   latency        -\n"
            "                 TCP port 443: loss   5.0%   latency    0.2ms");
}

// The handshakes made where the pings saw nothing stand under the pings'
// row, their figures in the same columns. A path on a network that blocks
// ping lists its hops unmeasured and says why; one traced with TCP probes
// says so; one that could not be measured without ping says that.
TEST_F(RenderTest, TcpFiguresAndPathsWherePingSeesNothing) {
  Report r = test::MorningReport();
  const auto byTcp = [](Result res) {
    res.Tcp = Handshakes{443, {}};
    res.Tcp->Series.Sent = 5;
    res.Tcp->Series.Received = 5;
    res.Tcp->Series.AvgMs = 0.21;
    res.Tcp->Series.JitterMs = 0.04;
    return res;
  };
  r.Control = {byTcp(
      MeasuredResult("1.1.1.1", "control", "Cloudflare", "", 5, 0, 100, 0, 0))};
  r.Targets = {byTcp(
      MeasuredResult("203.0.113.10", "orlando", "edge", "", 10, 0, 100, 0, 0))};
  Path blocked;
  blocked.Target = "203.0.113.10";
  blocked.Label = "edge";
  blocked.Hops = {Silent(1, "10.200.1.1"), Silent(2), Silent(3)};
  blocked.Outcome = Outcome::kPingBlocked;
  Path tcpTraced = blocked;
  tcpTraced.Hops = {Silent(1, "10.200.1.1"), Silent(2, "203.0.113.10")};
  tcpTraced.TcpTracePort = 443;
  Path noPing;
  noPing.Target = "203.0.113.10";
  noPing.Label = "edge";
  noPing.Outcome = Outcome::kNoPing;
  r.Paths = {blocked, tcpTraced, noPing};

  const std::string text = RenderText(r);
  for (const char* line : {
           "  1.1.1.1          Cloudflare                 100.0%          -"
           "          -\n"
           "                   TCP port 443                 0.0%      0.2ms"
           "      0.0ms\n",
           // The description column is as wide as the widest label, up to
           // the 19 characters the page leaves it.
           "  203.0.113.10     ORLANDO  edge                 100.0%         -"
           "        -\n"
           "                            TCP port 443           0.0%     0.2ms"
           "    0.0ms\n",
           // The notes wrap under the words after their ">>".
           "    3    *                       -          -\n"
           "\n"
           "    >> Nothing answered traceroute's probes past hop 1: this "
           "network blocks\n"
           "       them (when run as root, this program traces such a path "
           "with TCP\n"
           "       probes).\n"
           "    >> This network blocks ping: the hops are listed, but none of "
           "them could\n"
           "       be measured.\n",
           "    2    203.0.113.10            -          -\n"
           "\n"
           "    >> Traced with TCP SYN probes to port 443: this network drops "
           "traceroute's\n"
           "       usual probes.\n"
           "    >> This network blocks ping: the hops are listed, but none of "
           "them could\n"
           "       be measured.\n",
           "  Path to 203.0.113.10 (edge)\n"
           "    not traced: without ping, no hop can be measured\n",
       }) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

TEST_F(RenderTest, ConsoleSummary) {
  const std::string rule(70, '=');
  Report none;
  none.OverallState = State::kOk;
  EXPECT_EQ(ConsoleSummary(none),
            rule + "\n  VANTARIUM - TEST RESULT: OK\n" + rule +
                "\n\n  The full explanation of each item is in the .txt "
                "file.");

  Report three;
  three.OverallState = State::kDegraded;
  three.Conclusions = {
      {Level::kWarning, "Loss on the path to Miami", "x", "", "",
       Confidence::kLow, ""},
      {Level::kOk, "Internet connection healthy " + std::string(60, 'z'), "",
       "", "", Confidence::kHigh, ""},
      {Level::kInfo, "Odd item", "", "", "", Confidence::kMedium, ""},
  };
  EXPECT_EQ(ConsoleSummary(three),
            rule + "\n  VANTARIUM - TEST RESULT: DEGRADED\n" + rule +
                "\n  1. [WARNING] Loss on the path to Miami"
                // A title too long for its line goes on under its level.
                "\n  2. [OK] Internet connection healthy\n     " +
                std::string(60, 'z') +
                "\n  3. [INFO] Odd item"
                "\n\n  The full explanation of each item is in the .txt "
                "file.");
}

// An interrupted run says so, once, right under the identification: in
// the report, under the method line; on the console, under the result's
// heading. A complete run does not.
TEST_F(RenderTest, InterruptedRunSaysSoUnderTheIdentification) {
  const std::string rule(70, '=');
  Report cut = bareReport();
  cut.DurationS = 75.6;
  cut.Interrupted = true;
  cut.OverallState = State::kOk;
  struct Row {
    const char* lang;
    std::string line;
  } rows[] = {
      {"en",
       "  The run was interrupted after 1 min 16 s; the results are "
       "partial.\n"},
      {"es",
       "  La prueba se interrumpio tras 1 min 16 s; los resultados son "
       "parciales.\n"},
  };
  for (const Row& r : rows) {
    SetLang(r.lang);
    const std::string text = RenderText(cut);
    const std::string method = "  " + std::string(T("rep.f.method"));
    const size_t at = text.find(method);
    ASSERT_NE(at, std::string::npos);
    const size_t next = text.find('\n', at) + 1;
    EXPECT_EQ(text.substr(next, r.line.size() + 1), r.line + "\n") << text;
    EXPECT_EQ(text.find(r.line, next + 1), std::string::npos);

    const std::string summary = ConsoleSummary(cut);
    EXPECT_EQ(summary.find(rule + "\n" + r.line), summary.find(rule, 1))
        << summary;
  }
  SetLang("en");
  EXPECT_EQ(RenderText(bareReport()).find("interrupted"), std::string::npos);
  Report whole;
  whole.OverallState = State::kOk;
  EXPECT_EQ(ConsoleSummary(whole).find("interrupted"), std::string::npos);
}

TEST(Banner, Shape) {
  const std::string banner = Banner();
  ASSERT_FALSE(banner.empty());
  EXPECT_EQ(banner[0], '\n');
  ASSERT_EQ(banner.back(), '\n');
  const auto rows = test::Lines(banner.substr(1));
  ASSERT_EQ(rows.size(), 5u);

  const std::string word = "VANTARIUM";
  std::vector<bool> leftInk(word.size()), rightInk(word.size()),
      anyInk(word.size());
  for (const std::string& row : rows) {
    ASSERT_GE(row.size(), 3u) << row;
    EXPECT_EQ(row.substr(0, 2), "  ") << row;
    EXPECT_NE(row.back(), ' ') << "trailing blank in [" << row << "]";
    // Walk the glyph columns: five wide (I three), two blank between.
    size_t col = 2;
    for (size_t g = 0; g < word.size(); ++g) {
      const size_t width = word[g] == 'I' ? 3 : 5;
      for (size_t k = 0; k < width; ++k) {
        const char c = col + k < row.size() ? row[col + k] : ' ';
        EXPECT_TRUE(c == ' ' || c == word[g])
            << "glyph " << g << " (" << word[g] << ") holds '" << c << "' in ["
            << row << "]";
        if (c == word[g]) {
          anyInk[g] = true;
          if (k == 0) leftInk[g] = true;
          if (k == width - 1) rightInk[g] = true;
        }
      }
      col += width;
      if (g + 1 < word.size()) {
        for (size_t k = 0; k < 2; ++k) {
          const char c = col + k < row.size() ? row[col + k] : ' ';
          EXPECT_EQ(c, ' ') << "gap after glyph " << g << " in [" << row << "]";
        }
        col += 2;
      }
    }
    EXPECT_LE(row.size(), col) << "text after the last glyph: [" << row << "]";
  }
  for (size_t g = 0; g < word.size(); ++g) {
    // Ink in the first and last column: the glyph really spans its width.
    EXPECT_TRUE(anyInk[g] && leftInk[g] && rightInk[g])
        << "glyph " << g << " (" << word[g] << ") does not fill its width";
  }
}

TEST(FmtFTest, DashUnlessTheNumberMeansSomething) {
  struct Row {
    bool ok;
    double value;
    const char* unit;
    const char* want;
  } rows[] = {
      // clang-format off
      {false, 12.5, "ms", "-"},
      {true, 12.5, "ms", "12.5ms"},
      {true, 0, "%", "0.0%"},
      {true, 100, "%", "100.0%"},
      {true, 8.16, "ms", "8.2ms"},
      // clang-format on
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FmtF(r.ok, r.value, r.unit), r.want)
        << r.ok << " " << r.value << " " << r.unit;
  }
}

// The start shown in the zone the machine is in when the report is made,
// and in UTC; the abbreviation is the zone's own.
TEST(StartStampsTest, LocalTimeZoneAndUTC) {
  const char* old = getenv("TZ");
  const std::string saved = old ? old : "";
  struct Row {
    const char* tz;
    std::time_t start;
    StartStamps want;
  } rows[] = {
      // 2025-03-14 12:26:53 UTC.
      {"America/Sao_Paulo",
       1741955213,
       {"2025-03-14 09:26:53", "-03", "2025-03-14 12:26:53 UTC"}},
      {"XYZ3",
       1741955213,
       {"2025-03-14 09:26:53", "XYZ", "2025-03-14 12:26:53 UTC"}},
      // Already the next day in Tokyo.
      {"Asia/Tokyo",
       1741982400,
       {"2025-03-15 05:00:00", "JST", "2025-03-14 20:00:00 UTC"}},
  };
  for (const Row& r : rows) {
    setenv("TZ", r.tz, 1);
    const StartStamps got = StartStampsOf(r.start);
    EXPECT_EQ(got.Local, r.want.Local) << r.tz;
    EXPECT_EQ(got.Zone, r.want.Zone) << r.tz;
    EXPECT_EQ(got.UTC, r.want.UTC) << r.tz;
  }
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// A run a watch took by itself says what set it off: one line at the top
// of the report, right under its heading, and of the console result, in
// the language of the run; a run asked for says nothing of the kind.
TEST_F(RenderTest, TriggerLineOnTop) {
  const std::string rule(70, '=');
  const std::string doubleRule(78, '=');
  struct Row {
    const char* lang;
    Trigger trigger;
    std::string line;
  } rows[] = {
      {"en",
       {0, BadReason::kLoss, "203.0.113.10", 23.3, 0, 30, ""},
       "Test taken automatically when 203.0.113.10 lost 23.3% of its pings "
       "over 30 s"},
      // Wrapped within 78 columns under the same margin, a number kept
      // with its unit.
      {"pt",
       {0, BadReason::kLoss, "203.0.113.10", 23.6, 0, 30, ""},
       "Teste realizado automaticamente quando 203.0.113.10 perdeu 23.6% dos "
       "pings\n  em 30 s"},
      {"es",
       {0, BadReason::kControlLoss, "", 100, 0, 30, ""},
       "Prueba realizada automaticamente cuando el grupo de control "
       "(1.1.1.1,\n  8.8.8.8, 9.9.9.9) perdio el 100.0% de sus pings en 30 s"},
      {"en",
       {0, BadReason::kSiteLoss, "", 9.4, 0, 75, "orlando"},
       "Test taken automatically when the addresses of ORLANDO lost 9.4% of "
       "their\n  pings over 1 min 15 s"},
      {"en",
       {0, BadReason::kSlow, "203.0.113.20", 0, 12, 30, ""},
       "Test taken automatically when 12 pings to 203.0.113.20 took at least "
       "50 ms\n  and 1.5 times their usual time within 30 s"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.line);
    SetLang(r.lang);
    Report taken = bareReport();
    taken.OverallState = State::kCritical;
    taken.Trigger = r.trigger;
    const std::string text = RenderText(taken);
    const std::string heading = "v1.1\n" + doubleRule + "\n\n";
    const size_t at = text.find(heading);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.substr(at + heading.size(), r.line.size() + 6),
              "  " + r.line + "\n\n  ");
    const std::string summary = ConsoleSummary(taken);
    EXPECT_EQ(summary.find(rule + "\n  " + r.line + "\n"),
              summary.find(rule, 1));
  }
  SetLang("en");
  EXPECT_EQ(RenderText(bareReport()).find("automatically"), std::string::npos);
}

}  // namespace
}  // namespace diag
