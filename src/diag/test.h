// Helpers that several unit tests share.
#ifndef DIAG_TEST_H_
#define DIAG_TEST_H_

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "diag/codes.h"
#include "diag/decimal.h"
#include "diag/estimate.h"
#include "diag/format.h"
#include "diag/i18n.h"
#include "diag/probe.h"
#include "diag/report.h"
#include "diag/watch_record.h"

namespace diag {

// A finding's type as a failed expectation shows it: "REAL_LOSS".
inline void PrintTo(FindingType type, std::ostream* os) {
  *os << FindingTypeCode(type);
}

}  // namespace diag

namespace diag::test {

// The time zone every test program runs in, so that the reports' local
// times are known: Sao Paulo keeps UTC-3 ("-03") all year. A test that
// changes TZ puts it back.
inline constexpr const char* kTestZone = "America/Sao_Paulo";

class TestZone : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TZ", kTestZone, 1);
    tzset();
  }
};

[[maybe_unused]] inline ::testing::Environment* const kTestZoneSet =
    ::testing::AddGlobalTestEnvironment(new TestZone);

// Tasks (threads included) whose real user is |uid|: what the kernel's
// process limit counts.
inline int64_t TasksOfUser(uid_t uid) {
  namespace fs = std::filesystem;
  int64_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator p("/proc", ec), end; !ec && p != end;
       p.increment(ec)) {
    const std::string pid = p->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code taskEc;
    for (fs::directory_iterator t(p->path() / "task", taskEc);
         !taskEc && t != end; t.increment(taskEc)) {
      std::ifstream status(t->path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream ids(line.substr(4));
        uid_t real = 0;
        if (ids >> real && real == uid) ++n;
        break;
      }
    }
  }
  return n;
}

// An echo answered after |rtt| ms with |ttl|, and one that got no answer.
inline Sample Ok(double rtt, int64_t ttl) { return {0, rtt, ttl, true}; }
inline Sample Lost() { return {}; }

// A hop that was pinged; it answered unless it lost every echo. Its echo
// counts are large (10000), so its loss is judged on the percentage alone;
// Counted gives it the small counts of a real run.
inline Hop Pinged(int64_t index, std::string ip, double loss, double avg = 10,
                  double jitter = 0, std::string rdns = "") {
  Hop h;
  h.Index = index;
  h.IP = std::move(ip);
  h.RDNS = std::move(rdns);
  h.RespondsICMP = loss < 100;
  h.LossPct = loss;
  h.AvgMs = avg;
  h.JitterMs = jitter;
  h.HasData = true;
  h.Sent = 10000;
  h.Received = h.Sent - std::llround(static_cast<double>(h.Sent) * loss / 100);
  return h;
}

// A hop that lost |lost| of |sent| echoes.
inline Hop Counted(int64_t index, std::string ip, int64_t lost, int64_t sent,
                   double avg = 10) {
  Hop h = Pinged(index, std::move(ip), 0, avg);
  h.Sent = sent;
  h.Received = sent - lost;
  h.LossPct = Round(1, static_cast<double>(lost) * 100 / sent);
  h.RespondsICMP = h.Received > 0;
  if (!h.RespondsICMP) h.AvgMs = 0;
  return h;
}

// A hop that was not pinged (no address, or a repeated one).
inline Hop Silent(int64_t index, std::string ip = "") {
  Hop h;
  h.Index = index;
  h.IP = std::move(ip);
  return h;
}

// A target and its ping: |sent| echoes, |received| answers, and the loss
// and the averages as given rather than worked out from them.
inline Result MeasuredResult(std::string ip, std::string site,
                             std::string label, std::string labelKey,
                             int64_t sent, int64_t received, double loss,
                             double avg, double jitter) {
  Result r;
  r.IP = std::move(ip);
  r.Site = std::move(site);
  r.Label = std::move(label);
  r.LabelKey = std::move(labelKey);
  r.Ping.IP = r.IP;
  r.Ping.Sent = sent;
  r.Ping.Received = received;
  r.Ping.LossPct = loss;
  r.Ping.AvgMs = avg;
  r.Ping.JitterMs = jitter;
  return r;
}

// A finding of |type| at hop |hop|; only the marker and the assessment read
// it, and they read the type, the hop and the value.
inline Finding FindingAt(int64_t hop, FindingType type, double value = 0) {
  return Finding{hop, "", type, "note", value};
}

// Where a run stands, as the estimate and the status line take it.
inline RunProgress ProgressAt(Phase step, int64_t done, int64_t total,
                              int64_t pathsDone, int64_t paths,
                              std::string tracing) {
  RunProgress p;
  p.Step = step;
  p.Done = done;
  p.Total = total;
  p.PathsDone = pathsDone;
  p.Paths = paths;
  p.Tracing = std::move(tracing);
  return p;
}

// A run on |machine| that started on 2025-03-14 at 09:26:53 in the tests'
// zone (kTestZone), in English; nothing measured, nothing concluded.
inline Report MorningReport(std::string machine = "pc-01") {
  Report r;
  r.Version = "1.1";
  r.Language = "en";
  r.Machine = std::move(machine);
  r.System = "linux/amd64";
  r.Start = 1741955213;  // 2025-03-14 12:26:53 UTC
  return r;
}

// The whole content of |p|, empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The lines of |text| without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

inline bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() &&
         s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Processes whose parent is this test, zombies included.
inline std::vector<std::string> OurChildren() {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  const std::string self = std::to_string(getpid());
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string stat = ReadFile(e.path() / "stat");
    size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(paren + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == self) {
      found.push_back(e.path().filename().string() + " " + state);
    }
  }
  return found;
}

inline std::string FailureText(const std::optional<Error>& e) {
  return e ? ErrorText(*e) : "<none>";
}

// Saves PATH, the fake commands' variables and the language, gives each test
// a scratch folder, puts the fake ping and traceroute first on PATH, and
// puts everything back afterwards.
class CommandEnv : public testing::Test {
 protected:
  // The fake commands and the command outputs of the runner and probe tests.
  static inline const std::string kData =
      HOPWISE_SOURCE_DIR "/src/diag/testdata/probe";

  void SetUp() override {
    for (const char* name : kVars) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name,
                          v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
    char tmpl[] = "/tmp/probe_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    originalPath_ = saved_[0].second.value_or("/usr/bin:/bin");
    setenv("PATH", (kData + "/bin:" + originalPath_).c_str(), 1);
    setenv("FAKE_LOG", (dir_ / "log").c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    SetLang("en");
    std::filesystem::remove_all(dir_);
  }

  // A file in the scratch folder holding |text|, for FAKE_OUT.
  std::string Fixture(const std::string& name, const std::string& text) {
    WriteFile(dir_ / name, text);
    return (dir_ / name).string();
  }
  std::vector<std::string> Calls() { return Lines(ReadFile(dir_ / "log")); }

  static constexpr const char* kVars[] = {
      "PATH",      "FAKE_LOG", "FAKE_OUT",          "FAKE_OUT_SLOW",
      "FAKE_EXIT", "LC_ALL",   "HOPWISE_PROBE_MARK"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::filesystem::path dir_;
  std::string originalPath_;
};

// A watch begun 2025-03-14 09:00:00 in the tests' zone, of |minutes| of the
// nine targets: every minute clean at 60 ms (highest 90) but minute |bad|,
// where each Orlando address lost 15 of its 60 echoes, and the minutes from
// |gapFrom| to |gapTo| (excluded), not watched; a moment over the bad
// minute, noticed 20 s in, and a full test then.
inline WatchRecord WatchWithABadMinute(int64_t minutes, int64_t bad,
                                       int64_t gapFrom, int64_t gapTo) {
  WatchRecord r;
  r.Machine = "pc-01";
  r.Language = "en";
  r.Start = 1741953600;
  r.PlannedS = r.WatchedS = minutes * 60;
  r.Finished = true;
  const char* sites[] = {"control", "control", "control", "orlando", "orlando",
                         "orlando", "orlando", "miami",   "miami"};
  for (int t = 0; t < 9; ++t) {
    r.Targets.push_back(
        {"203.0.113." + std::to_string(t + 1), sites[t], "x", "", false});
    std::vector<WatchMinute> ms(static_cast<size_t>(minutes));
    for (int64_t m = 0; m < minutes; ++m) {
      WatchMinute& w = ms[static_cast<size_t>(m)];
      if (m >= gapFrom && m < gapTo) continue;
      w.Sent = 60;
      w.Lost = m == bad && std::string(sites[t]) == "orlando" ? 15 : 0;
      w.MedianMs = 60;
      w.MaxMs = 90;
    }
    r.Minutes.push_back(ms);
  }
  BadMoment m;
  m.StartS = bad * 60;
  m.NoticedS = bad * 60 + 20;
  m.EndS = bad * 60 + 60;
  m.Trigger.Reason = BadReason::kSiteLoss;
  m.Trigger.Site = "orlando";
  m.Capture = 0;
  r.Moments = {m};
  r.Captures = {{bad * 60 + 20, State::kCritical, false, {}, std::nullopt}};
  return r;
}

// Two and a half minutes of the nine targets in bins of 5 s: the line down
// from 30 s, noticed at 52 s, when the full test began; the pings paused
// until 85 s, and the line was clean by then. The bin of 50-55 s holds the
// 2 echoes of each address sent before the pause, both lost.
inline WatchRecord WatchOfMinutesWithAFullTest() {
  WatchRecord r = WatchWithABadMinute(3, 0, 3, 3);
  r.PlannedS = r.WatchedS = 150;
  r.BinS = 5;
  r.Bins.clear();
  for (size_t t = 0; t < r.Targets.size(); ++t) {
    std::vector<WatchMinute> bins(30);
    for (int64_t b = 0; b < 30; ++b) {
      WatchMinute& w = bins[static_cast<size_t>(b)];
      if (b >= 11 && b < 17) continue;  // 55 s to 85 s: the full test
      w.Sent = b == 10 ? 2 : 5;
      w.Lost = b >= 6 && b <= 10 ? w.Sent : 0;
      if (w.Sent > w.Lost) w.MedianMs = w.MaxMs = 20;
    }
    // The minutes hold the same echoes as the bins.
    for (size_t m = 0; m < r.Minutes[t].size(); ++m) {
      WatchMinute& minute = r.Minutes[t][m];
      minute = WatchMinute{};
      for (size_t b = 12 * m; b < bins.size() && b < 12 * m + 12; ++b) {
        minute.Sent += bins[b].Sent;
        minute.Lost += bins[b].Lost;
      }
      if (minute.Sent > minute.Lost) minute.MedianMs = minute.MaxMs = 20;
    }
    r.Bins.push_back(bins);
  }
  r.Paused = {{52, 85}};
  BadMoment& m = r.Moments[0];
  m.StartS = 30;
  m.NoticedS = 52;
  m.EndS = 85;
  m.BadUntilS = 52;
  m.Parts = {MomentPart{}};
  m.Parts[0].Echoes = {66, 66, 0, 0};
  m.Trigger.Reason = BadReason::kControlLoss;
  m.Trigger.Site.clear();
  r.Captures = {{52, State::kCritical, false, {}, std::nullopt}};
  return r;
}

// One target's minute: |sent| echoes, |lost| of them lost, the answered
// ones at a median of 12 ms (highest 15).
inline WatchMinute Minute(int64_t sent, int64_t lost) {
  WatchMinute m;
  m.Sent = sent;
  m.Lost = lost;
  m.MedianMs = sent > lost ? 12 : 0;
  m.MaxMs = sent > lost ? 15 : 0;
  return m;
}

// A watch of 1 h 2 min of 3 h planned, begun 2025-03-14 09:00:00 in the
// tests' zone (-03), of a control address and an Orlando one: Orlando lost
// 14 of 60 in minute 3 and 2 in minute 4, neither was watched in minutes
// 10 to 12; a moment of Orlando's loss from 09:03:12, with the full test
// taken for it, and one of the control group's from 10:01:00 still going
// on at the end, without a full test (the cooldown).
inline WatchRecord WatchOfTwoTargets() {
  WatchRecord r;
  r.Machine = "pc-01";
  r.System = "linux/amd64";
  r.Language = "en";
  r.Start = 1741953600;
  r.PlannedS = 3 * 3600;
  r.WatchedS = 62 * 60;
  r.Finished = true;
  r.Targets = {{"1.1.1.1", "control", "Cloudflare", "", false},
               {"203.0.113.10", "orlando", "VANTARIUM Orlando - transit edge A",
                "tgt.orl.edge_a", true}};
  std::vector<WatchMinute> control(62, Minute(60, 0));
  std::vector<WatchMinute> orlando(62, Minute(60, 0));
  orlando[3] = Minute(60, 14);
  orlando[4] = Minute(60, 2);
  for (int m = 10; m < 13; ++m) control[m] = orlando[m] = Minute(0, 0);
  r.Minutes = {control, orlando};

  BadMoment moment;
  moment.StartS = 3 * 60 + 12;
  moment.NoticedS = 3 * 60 + 20;
  moment.EndS = 4 * 60 + 40;
  moment.Trigger.Reason = BadReason::kLoss;
  moment.Trigger.Target = 1;
  moment.Trigger.Echoes = {8, 3, 0, 15};
  moment.Trigger.SpanS = 8;
  moment.Parts = {{1, {88, 20, 0, 15}, {30, 12, 0, 15}, 3 * 60 + 15}};
  moment.Capture = 0;

  BadMoment later;
  later.StartS = 61 * 60;
  later.NoticedS = 61 * 60 + 8;
  later.NoCapture = CaptureSkipped::kCooldown;
  later.Trigger.Reason = BadReason::kControlLoss;
  later.Trigger.Echoes = {24, 24, 0, 0};
  later.Trigger.SpanS = 8;
  later.Parts = {{std::nullopt, {180, 180, 0, 0}, {90, 90, 0, 0}, 61 * 60}};
  r.Moments = {moment, later};
  r.Captures = {{3 * 60 + 21,
                 State::kCritical,
                 false,
                 {"/r/a.txt", "/r/a.json"},
                 std::nullopt}};
  return r;
}

// The same watch, but it did not ping while the full test ran, from
// 09:03:20 to 09:03:45, nor from 09:20:00 to 09:20:40: the first moment,
// bad until 09:03:20, was seen clean at 09:03:45.
inline WatchRecord WatchOfTwoTargetsWithPauses() {
  WatchRecord r = WatchOfTwoTargets();
  r.Moments[0].EndS = 3 * 60 + 45;
  r.Moments[0].BadUntilS = 3 * 60 + 20;
  r.Paused = {{3 * 60 + 20, 3 * 60 + 45}, {20 * 60, 20 * 60 + 40}};
  return r;
}

}  // namespace diag::test

#endif  // DIAG_TEST_H_
