#include "diag/report_read.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "diag/classify.h"
#include "diag/conclude.h"
#include "diag/i18n.h"
#include "diag/json.h"
#include "diag/render.h"
#include "diag/targets.h"
#include "diag/test.h"
#include "diag/witness.h"
#include "diag/wording.h"

namespace diag {
namespace {

using test::Counted;
using test::MeasuredResult;
using test::Silent;

const char* const kLangs[] = {"en", "pt", "es"};

// The six datacenter targets, each answering |sent| echoes but those lost
// as given by address.
std::vector<Result> datacenter(int64_t sent,
                               const std::vector<std::pair<int, int>>& lost) {
  std::vector<Result> out;
  for (size_t i = 0; i < datacenterTargets().size(); ++i) {
    const Target& t = datacenterTargets()[i];
    int64_t l = 0;
    for (const auto& [at, n] : lost) {
      if (static_cast<size_t>(at) == i) l = n;
    }
    out.push_back(MeasuredResult(t.IP, t.Site, t.Label, t.LabelKey, sent,
                                 sent - l, l * 100.0 / sent, 40 + i, 1.5));
  }
  return out;
}

std::vector<Result> control(int64_t sent, int64_t lostAtGoogle) {
  std::vector<Result> out;
  for (const Target& t : controlTargets()) {
    const int64_t l = t.IP == "8.8.8.8" ? lostAtGoogle : 0;
    out.push_back(MeasuredResult(t.IP, t.Site, t.Label, t.LabelKey, sent,
                                 sent - l, l * 100.0 / sent, 12.3, 0.4));
  }
  return out;
}

Path pathTo(const Result& target, std::vector<Hop> hops) {
  Path p;
  p.Target = target.IP;
  p.Label = target.Label;
  p.LabelKey = target.LabelKey;
  p.Site = target.Site;
  p.Hops = std::move(hops);
  const Classification c = ClassifyHops(p.Hops, &target.Ping);
  p.Findings = c.Findings;
  p.Culprit = c.Culprit;
  p.ReachedDest = c.ReachedDest;
  p.LossAtDest = c.LossAtDest;
  p.TraceReachedTarget = c.TraceReachedTarget;
  return p;
}

// Real loss behind a router that rations its replies, a trace that
// stopped short, a silent hop, unstable TTLs, a loss too small to count, a
// traceroute that failed and one that timed out.
Report lossyRun() {
  Report r = test::MorningReport();
  r.Customer = "Padaria Sao Joao";
  r.DurationS = 61.04;
  r.Method = CollectionMethod();
  r.Control = control(15, 1);
  r.Targets = datacenter(20, {{0, 8}, {1, 6}});
  r.Targets[0].Ping.TTLs = {54, 55};
  r.Targets[0].Ping.TTLUnstable = true;
  r.Paths.push_back(
      pathTo(r.Targets[0], {Counted(1, "192.168.0.1", 0, 10, 0.8), Silent(2),
                            Counted(3, "10.20.30.40", 5, 10, 35.5),
                            Counted(4, "10.20.30.41", 0, 10, 80),
                            Counted(5, r.Targets[0].IP, 4, 10, 141)}));
  r.Paths.push_back(
      pathTo(r.Targets[1], {Counted(1, "192.168.0.1", 0, 10, 0.8),
                            Counted(2, "10.20.30.50", 0, 10, 20)}));
  for (size_t i = 2; i < 4; ++i) {
    Path p = pathTo(r.Targets[i], {});
    p.Outcome = i == 2 ? Outcome::kToolFailed : Outcome::kTimedOut;
    p.Error = i == 2 ? "traceroute: exit status 1" : "";
    r.Paths.push_back(p);
  }
  Conclude(r);
  return r;
}

// A network that blocks ping: the control group and all but one datacenter
// address answered TCP handshakes only; the paths are listed, not measured.
Report blockedRun() {
  Report r = test::MorningReport();
  r.Method = CollectionMethod();
  r.Control = control(10, 0);
  r.Targets = datacenter(10, {});
  for (auto* results : {&r.Control, &r.Targets}) {
    for (Result& res : *results) {
      const bool silent = res.IP == r.Targets.back().IP;
      res.Ping.Received = 0;
      res.Ping.LossPct = 100;
      Ping t;
      t.IP = res.IP;
      t.Sent = 10;
      t.Received = silent ? 0 : 10;
      t.LossPct = silent ? 100 : 0;
      t.AvgMs = silent ? 0 : 21.5;
      res.Tcp = Handshakes{res.TcpPort, t};
    }
  }
  Path p =
      pathTo(r.Targets[0], {Silent(1, "192.168.0.1"), Silent(2, "10.0.0.9")});
  p.Findings.clear();
  p.Outcome = Outcome::kPingBlocked;
  r.Paths.push_back(p);
  // As the run decides it once the control group is measured.
  r.PingBlocked = NetworkBlocksPing(r.Control);
  Conclude(r);
  return r;
}

// Ping refused to this user, the run stopped by Ctrl-C: TCP handshakes,
// one that this machine refused, and cut paths.
Report refusedRun() {
  Report r = test::MorningReport();
  r.Method = CollectionMethod();
  r.Interrupted = true;
  r.PingProblem = PingProblem{PingFault::kNotPermitted,
                              "ping: socket: Operation not permitted", false};
  r.Control = control(10, 0);
  r.Targets = datacenter(10, {{2, 10}});
  for (auto* results : {&r.Control, &r.Targets}) {
    for (Result& res : *results) {
      Ping t = res.Ping;
      res.Ping = Ping{};
      res.Ping.IP = res.IP;
      res.Ping.Outcome = Outcome::kNotStarted;
      res.Ping.Error = "permission denied";
      res.Tcp = Handshakes{res.TcpPort, t};
    }
  }
  r.Targets[3].Tcp->Series = Ping{};
  r.Targets[3].Tcp->Series.Outcome = Outcome::kNotAllowed;
  r.Targets[3].Tcp->Series.Error = "operation not permitted";
  for (const Result& t : r.Targets) {
    Path p = pathTo(t, {});
    p.Outcome = t.IP == r.Targets[0].IP ? Outcome::kNoPing : Outcome::kCut;
    r.Paths.push_back(p);
  }
  Conclude(r);
  return r;
}

// Big packets: the control group's pass, a black hole towards Orlando
// found on its path's hops, a smaller MTU a router said, and addresses
// this ping could not measure or that lost too much to judge.
Report bigPacketRun() {
  Report r = test::MorningReport();
  r.Method = CollectionMethod();
  r.Control = control(10, 0);
  r.Targets = datacenter(20, {});
  BigPackets full;
  full.Steps = {{1500, 3, 3, false, 0, ""}};
  full.Largest = 1500;
  for (Result& res : r.Control) res.Big = full;
  BigPackets hole;
  hole.Steps = {{1500, 3, 0, false, 0, ""}, {1440, 3, 0, false, 0, ""},
                {1380, 3, 3, false, 0, ""}, {1420, 3, 0, false, 0, ""},
                {1400, 3, 3, false, 0, ""}, {1401, 3, 0, false, 0, ""}};
  hole.Largest = 1400;
  hole.SmallestLost = 1401;
  r.Targets[0].Big = hole;
  r.Targets[1].Big = hole;
  BigPackets told;
  told.Steps = {{1500, 3, 0, true, 1400, "10.200.4.2"},
                {1400, 3, 3, false, 0, ""}};
  told.Largest = 1400;
  told.SmallestLost = 1401;
  told.Said = true;
  told.ReportedMtu = 1400;
  told.ReportedBy = "10.200.4.2";
  r.Targets[2].Big = told;
  r.Targets[3].Big = BigPackets{};
  r.Targets[3].Big->Outcome = BigOutcome::kPingCannot;
  r.Targets[3].Big->Error = "ping: invalid option -- 'M'";
  r.Targets[4].Big = BigPackets{};
  r.Targets[4].Big->Outcome = BigOutcome::kTooLossy;
  r.Targets[4].Big->Steps = {{1500, 3, 0, false, 0, ""}};
  r.Targets[5].Big = full;
  Path p = pathTo(r.Targets[0], {Counted(1, "192.168.0.1", 0, 10, 0.8),
                                 Counted(2, "10.20.30.40", 0, 10, 20),
                                 Counted(3, r.Targets[0].IP, 0, 10, 40)});
  p.BigStop = BigPacketStop{3, r.Targets[0].IP, 2, "10.20.30.40", 1401};
  r.Paths.push_back(p);
  Conclude(r);
  return r;
}

// A machine with no route: every ping and handshake refused at once, every
// trace too, except Miami's last address, to which it has a route.
Report noRouteRun() {
  Report r = test::MorningReport();
  r.Method = CollectionMethod();
  r.Control = control(10, 0);
  r.Targets = datacenter(10, {});
  for (auto* results : {&r.Control, &r.Targets}) {
    for (Result& res : *results) {
      if (res.IP == r.Targets.back().IP) continue;
      res.Ping = Ping{};
      res.Ping.IP = res.IP;
      res.Ping.Outcome = Outcome::kNoRoute;
      res.Ping.Error = "ping: connect: Network is unreachable";
      Ping t;
      t.IP = res.IP;
      t.Outcome = Outcome::kNoRoute;
      t.Error = "network is unreachable";
      res.Tcp = Handshakes{res.TcpPort, t};
    }
  }
  for (const Result& t : r.Targets) {
    Path p = pathTo(t, {});
    if (t.Ping.Outcome == Outcome::kNoRoute) {
      p.Outcome = Outcome::kNoRoute;
      p.Error = "connect: Network is unreachable";
    }
    r.Paths.push_back(p);
  }
  Conclude(r);
  return r;
}

class ReportReadTest : public ::testing::Test {
 protected:
  void TearDown() override { SetLang("en"); }
};

// What a run decides in one language, written as JSON and read back, is
// shown in every language as the run in that language shows it: the same
// measurements and decisions, every word in the language asked for.
TEST_F(ReportReadTest, ARunReadBackReadsAsTheRunInEachLanguage) {
  const struct {
    const char* name;
    Report (*run)();
  } runs[] = {{"lossy", lossyRun},
              {"blocked", blockedRun},
              {"refused", refusedRun},
              {"big packets", bigPacketRun},
              {"no route", noRouteRun}};
  for (const auto& run : runs) {
    for (const char* written : kLangs) {
      SetLang(written);
      Report r = run.run();
      r.Language = written;
      const JSONDocument doc = RenderJSON(r);
      ASSERT_FALSE(doc.Failure);
      const ReadReportResult read = ReadReport(doc.Bytes);
      ASSERT_FALSE(read.Failure) << Tell(*read.Failure);
      EXPECT_FALSE(read.StoredSentences);
      // Nothing is lost on the way: the document it writes again is the
      // one it was read from.
      EXPECT_EQ(RenderJSON(read.Report).Bytes, doc.Bytes) << run.name;
      for (const char* shown : kLangs) {
        SCOPED_TRACE(std::string(run.name) + " written in " + written +
                     ", shown in " + shown);
        SetLang(shown);
        const std::string want = RenderText(run.run());
        EXPECT_EQ(RenderText(read.Report), want);
      }
    }
  }
}

// A report written before the decisions were kept has only its sentences:
// they stand as written, and the reader says so.
TEST_F(ReportReadTest, AReportWithoutWordsKeepsItsSentences) {
  SetLang("pt");
  Report r = lossyRun();
  r.Language = "pt";
  nlohmann::json doc = nlohmann::json::parse(RenderJSON(r).Bytes);
  doc.erase("words");
  for (auto& c : doc["conclusions"]) c.erase("words");
  for (auto& p : doc["paths"]) {
    p.erase("outcome");
    p.erase("detail");
    if (p["findings"].is_array()) {
      for (auto& f : p["findings"]) f.erase("words");
    }
  }
  const ReadReportResult read = ReadReport(doc.dump());
  ASSERT_FALSE(read.Failure) << Tell(*read.Failure);
  EXPECT_TRUE(read.StoredSentences);
  SetLang("en");
  ASSERT_EQ(read.Report.Conclusions.size(), r.Conclusions.size());
  const std::string text = RenderText(read.Report);
  // The items in Portuguese as written, the report around them in English.
  EXPECT_NE(text.find("ASSESSMENT"), std::string::npos);
  EXPECT_EQ(read.Report.Conclusions[0].Title,
            Wording(doc["conclusions"][0]["title"].get<std::string>()));
  EXPECT_NE(text.find(doc["conclusions"][0]["title"].get<std::string>()),
            std::string::npos);
  EXPECT_EQ(Tell(read.Report.Method), "ping/traceroute do sistema (linux)");
  // A path's error is read back as the outcome whose words it is.
  EXPECT_EQ(read.Report.Paths[2].Outcome, Outcome::kToolFailed);
  EXPECT_EQ(read.Report.Paths[2].Error, "traceroute: exit status 1");
  EXPECT_EQ(read.Report.Paths[3].Outcome, Outcome::kTimedOut);
}

// The wordings are checked against the catalogue before anything is told:
// a key it lacks, or values that do not fit the text's placeholders, are
// refused with where they are.
TEST_F(ReportReadTest, WordingsMustFitTheirTexts) {
  Report r = lossyRun();
  const std::string good = RenderJSON(r).Bytes;
  const struct {
    const char* name;
    const char* words;  // the first item's title
    const char* problem;
  } rows[] = {
      {"a key the catalogue lacks", R"({"key": "c.nothing.here"})",
       "show.bad.code"},
      {"a value too few", R"({"key": "c.site.one.title"})", "show.bad.values"},
      {"a value too many", R"({"key": "c.cut.title", "args": [1]})",
       "show.bad.values"},
      {"a text where %d takes a whole number",
       R"({"key": "c.weak.count", "args": ["a", "b", 3]})", "show.bad.type"},
      {"a real where %d takes a whole number",
       R"({"key": "c.weak.count", "args": ["a", 1.5, 3]})", "show.bad.type"},
      {"a number where %s takes a text",
       R"({"key": "c.site.one.title", "args": [5]})", "show.bad.values"},
      {"both a key and a join", R"({"key": "c.cut.title", "join": ", "})",
       "show.bad.values"},
      {"a join without items", R"({"join": ", "})", "show.bad.member"},
      {"true", "true", "show.bad.values"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    nlohmann::json doc = nlohmann::json::parse(good);
    doc["conclusions"][0]["words"]["title"] = nlohmann::json::parse(row.words);
    const ReadReportResult read = ReadReport(doc.dump());
    ASSERT_TRUE(read.Failure);
    const auto* why = std::get_if<Words>(&read.Failure->V);
    ASSERT_TRUE(why);
    EXPECT_EQ(why->Key, row.problem) << Tell(*read.Failure);
    EXPECT_NE(Tell(*read.Failure).find("conclusions[0].words.title"),
              std::string::npos)
        << Tell(*read.Failure);
    EXPECT_TRUE(read.Report.Conclusions.empty());
  }
}

}  // namespace
}  // namespace diag
