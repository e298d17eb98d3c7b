// Every line a person reads fits in 80 columns, in each language: the text
// report and the watch's record as -show gives them from every report of
// the corpus (the golden ones among them), what the console shows of each
// run (its header, its progress lines and its summary), -h and an option
// error, and a report whose names and labels are all longer than their
// columns. Notepad, a mail or an 80-column terminal then breaks none of
// them mid-word.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "diag/console.h"
#include "diag/i18n.h"
#include "diag/render.h"
#include "diag/report_read.h"
#include "diag/show.h"
#include "diag/text.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kColumns = 80;
const std::string kCorpus = HOPWISE_SOURCE_DIR "/fuzz/corpus/report";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The golden report with a long customer, a machine's name longer than any
// system gives, a site and labels wider than their columns, a word wider
// than its column, and reverse names of 98 characters on every hop.
std::string stretched(const std::string& bytes) {
  nlohmann::json r = nlohmann::json::parse(bytes);
  r["customer"] = "Padaria e Confeitaria Sao Joao da Barra, filial do centro";
  r["machine"] = std::string(100, 'm');
  const std::string label =
      "VANTARIUM Orlando - edge router of the Supercalifragilistic "
      "transit link, second floor";
  for (const char* list : {"control_targets", "targets", "paths"}) {
    for (auto& item : r[list]) {
      item["label"] = label;
      if (item.contains("site")) item["site"] = "orlando-international";
      item.erase("label_key");
    }
  }
  for (auto& p : r["paths"]) {
    for (auto& h : p["hops"]) h["rdns"] = std::string(90, 'r') + ".example";
  }
  return r.dump();
}

// What the console shows of the run that made |r|: its header (with this
// machine's name), a line per address measured and per path begun, then
// the summary.
std::string console(const diag::Report& r) {
  std::ostringstream out;
  diag::printHeader(out, r.Customer);
  diag::StatusDisplay status(out, {});
  diag::ConsoleObserver watcher(out, status, diag::Schedule{});
  watcher.PhaseBegan(diag::Phase::kControl, std::ssize(r.Control));
  for (const diag::Result& res : r.Control) {
    watcher.Measured(diag::Phase::kControl, 0, res);
  }
  watcher.PhaseBegan(diag::Phase::kDatacenters, std::ssize(r.Targets));
  for (const diag::Result& res : r.Targets) {
    watcher.Measured(diag::Phase::kDatacenters, 0, res);
  }
  watcher.PhaseBegan(diag::Phase::kPaths, std::ssize(r.Paths));
  for (const diag::Path& p : r.Paths) {
    diag::Target t;
    t.IP = p.Target;
    watcher.TraceStarted(0, t);
  }
  return out.str() + diag::ConsoleSummary(r);
}

// The report as an earlier version wrote it, with its sentences and
// without their words, which -show prefaces with a note.
std::string withoutWords(const std::string& bytes) {
  nlohmann::json r = nlohmann::json::parse(bytes);
  r.erase("words");
  for (auto& c : r["conclusions"]) c.erase("words");
  for (auto& p : r["paths"]) {
    p.erase("outcome");
    p.erase("detail");
    if (p["findings"].is_array()) {
      for (auto& f : p["findings"]) f.erase("words");
    }
  }
  return r.dump();
}

TEST(Width, EveryLineFitsInEightyColumns) {
  struct Case {
    std::string what;
    std::function<std::string()> text;
  };
  std::vector<Case> cases;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kCorpus)) {
    if (e.path().extension() == ".json") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << kCorpus;
  for (const fs::path& f : files) {
    const std::string name = f.filename().string();
    cases.push_back({"-show " + name, [f] {
                       // A file -show refuses gives one line naming it,
                       // which is not a page.
                       const diag::Shown s = diag::ShowReport(f, "", "");
                       return s.Failure ? std::string() : s.Text;
                     }});
    const std::string bytes = readFile(f);
    cases.push_back({"console of " + name, [bytes] {
                       const diag::ReadReportResult r = diag::ReadReport(bytes);
                       return r.Failure ? std::string() : console(r.Report);
                     }});
  }
  const std::string longNames =
      stretched(readFile(kCorpus + "/golden-full.json"));
  cases.push_back(
      {"long names", [longNames] {
         const diag::ReadReportResult r = diag::ReadReport(longNames);
         EXPECT_FALSE(r.Failure);
         return diag::RenderText(r.Report) + "\n" + console(r.Report);
       }});
  for (const char* option : {"-h", "-watch=30s"}) {
    cases.push_back(
        {option, [option] {
           std::istringstream in;
           std::ostringstream out, err;
           diag::RunConsole({option, "-lang", diag::currentLang}, in, out, err);
           return out.str() + err.str();
         }});
  }

  const fs::path old = fs::path(testing::TempDir()) / "old-version.json";
  std::ofstream(old, std::ios::binary)
      << withoutWords(readFile(kCorpus + "/run-lossy-pt.json"));
  cases.push_back({"-show of an earlier version's report", [old] {
                     const diag::Shown s = diag::ShowReport(old, "", "");
                     EXPECT_FALSE(s.Failure);
                     return s.Text;
                   }});

  for (const char* lang : {"en", "pt", "es"}) {
    for (const Case& c : cases) {
      diag::SetLang(lang);
      std::istringstream text(c.text());
      int line = 0;
      for (std::string l; std::getline(text, l);) {
        ++line;
        const size_t columns = diag::CodePoints(l);
        EXPECT_LE(columns, kColumns)
            << lang << ", " << c.what << ", line " << line << ":\n"
            << l;
      }
    }
  }
}

}  // namespace
