// -show end to end: the program reads a report's JSON back and prints the
// text report in the language asked for, measuring nothing; a file that is
// not such a report is refused whole, with one line and status 2. Every
// invocation runs isolated (run_binary.h), the runs that make the reports
// with the fake ping and traceroute.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using hopwise_test::FilesEndingIn;
using hopwise_test::Invocation;
using hopwise_test::Outcome;
using hopwise_test::ReadFile;

class ShowTest : public hopwise_test::ProgramTest {
 protected:
  // A quick run in |lang| into its own folder: its text and JSON reports.
  void runIn(const std::string& lang, std::string* txt, std::string* json) {
    const std::string out = dir_ + "/run-" + lang;
    fs::create_directory(out);
    Invocation inv;
    inv.args = {"-no-pause", "-quick", "-lang",   lang,
                "-out",      out,      "-client", "Padaria Sao Joao"};
    inv.stdinNull = true;
    const Outcome o = hopwise_test::RunIsolated(inv);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    const std::vector<fs::path> texts = FilesEndingIn(out, ".txt");
    const std::vector<fs::path> jsons = FilesEndingIn(out, ".json");
    ASSERT_EQ(texts.size(), 1u) << o.out;
    ASSERT_EQ(jsons.size(), 1u) << o.out;
    *txt = texts[0].string();
    *json = jsons[0].string();
  }

  Outcome show(std::vector<std::string> args, const std::string& lang = "C") {
    Invocation inv;
    inv.args = {"-show"};
    inv.args.insert(inv.args.end(), args.begin(), args.end());
    inv.stdinNull = true;
    inv.lang = lang;
    return hopwise_test::RunIsolated(inv);
  }
};

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The lines of |text| but those that say when the run began and how long
// it took, which differ from one run to the next.
std::vector<std::string> withoutTimes(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : lines(text)) {
    if (line.rfind("  Start (", 0) == 0 || line.rfind("  Duration ", 0) == 0) {
      continue;
    }
    out.push_back(line);
  }
  return out;
}

TEST_F(ShowTest, AReportShowsAsTheRunInEachLanguageWrites) {
  std::string txtPt, jsonPt, txtEn, jsonEn;
  runIn("pt", &txtPt, &jsonPt);
  runIn("en", &txtEn, &jsonEn);

  // In its own language: the run's text report, byte for byte.
  const Outcome pt = show({jsonPt, "-lang", "pt"});
  EXPECT_EQ(pt.status, 0) << pt.err;
  EXPECT_EQ(pt.err, "");
  EXPECT_EQ(pt.out, ReadFile(txtPt));

  // In English: what the English run wrote, but for its own times.
  const Outcome en = show({jsonPt, "-lang", "en"});
  EXPECT_EQ(en.status, 0) << en.err;
  EXPECT_EQ(withoutTimes(en.out), withoutTimes(ReadFile(txtEn)));
  EXPECT_NE(en.out.find("  Start (local)           : "), std::string::npos);
  EXPECT_EQ(show({jsonEn, "-lang", "en"}).out, ReadFile(txtEn));

  // The language the environment asks for, when -lang is not given.
  EXPECT_EQ(show({jsonEn}, "pt_BR.UTF-8").out, show({jsonEn, "-lang=pt"}).out);

  // With -out the text goes to a file named after the report and the
  // language, and the console says where.
  const Outcome es = show({jsonPt, "-lang", "es"});
  const Outcome toFile = show({jsonPt, "-lang", "es", "-out", dir_});
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  const std::string written =
      dir_ + "/" + fs::path(jsonPt).stem().string() + "-es.txt";
  EXPECT_EQ(toFile.out, "Informe de texto guardado en: " + written + "\n");
  EXPECT_EQ(ReadFile(written), es.out);
  EXPECT_NE(es.out.find("  4. EVALUACION"), std::string::npos) << es.out;

  // A report of an earlier version keeps its sentences as written: shown
  // in another language, a note says so; in its own, nothing needs saying.
  nlohmann::json old = nlohmann::json::parse(ReadFile(jsonPt));
  old.erase("words");
  for (auto& c : old["conclusions"]) c.erase("words");
  for (auto& p : old["paths"]) {
    if (!p["findings"].is_array()) continue;
    for (auto& f : p["findings"]) f.erase("words");
  }
  const std::string oldReport = dir_ + "/old-version.input";
  writeFile(oldReport, old.dump(2));
  const Outcome oldPt = show({oldReport, "-lang", "pt"});
  EXPECT_EQ(oldPt.status, 0) << oldPt.err;
  EXPECT_EQ(oldPt.out.find("Nota:"), std::string::npos) << oldPt.out;
  const Outcome oldEn = show({oldReport, "-lang", "en"});
  // Wrapped within 78 columns like every sentence of the report.
  EXPECT_EQ(oldEn.out.rfind("Note: an earlier version of this program wrote "
                            "this report and stored its\nassessment and hop "
                            "notes as finished text; they appear as written, "
                            "in\nPortuguese.\n",
                            0),
            0u)
      << oldEn.out;

  // A folder it cannot write in is this machine's failure, not the
  // report's: status 4, as for a run, with the reason on stderr.
  const Outcome nowhere =
      show({jsonPt, "-lang", "en", "-out", dir_ + "/no-such-folder"});
  EXPECT_EQ(nowhere.status, 4);
  EXPECT_EQ(nowhere.out, "");
  EXPECT_NE(nowhere.err.find("The text report could not be written: "),
            std::string::npos)
      << nowhere.err;
}

// Each input that is not a report this program wrote: one line on stderr
// that says what is wrong, nothing on stdout, status 2.
TEST_F(ShowTest, BadInputIsRefusedWholeWithStatus2) {
  std::string txt, json;
  runIn("en", &txt, &json);
  const std::string good = ReadFile(json);
  const auto edited = [&good](const std::function<void(nlohmann::json&)>& f) {
    nlohmann::json doc = nlohmann::json::parse(good);
    f(doc);
    return doc.dump(2);
  };
  const std::string missing = dir_ + "/no-such-report.json";
  const std::string huge = dir_ + "/huge.input";
  {
    // A gigabyte the file system does not have to hold: a sparse file.
    const int fd = open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);
    close(fd);
  }
  std::string badUTF8 = good;
  badUTF8.replace(badUTF8.find("Padaria"), 7, "Pad\xff\xfeia");

  struct Row {
    const char* name;
    std::string content;  // written to a file of its own
    std::string path;     // or, when set, this path as it is
    std::string mention;  // in the error line
  };
  const std::vector<Row> rows = {
      // "t" may begin true; "h" cannot follow it.
      {"not JSON", "this is no report\n", "",
       "is not valid JSON (the first error is at byte 2)"},
      {"truncated", good.substr(0, good.size() / 2), "", "cut short"},
      {"truncated in a word", "{\"version\": \"1.1\", \"x\": tr", "",
       "cut short"},
      // Complete documents that break at their last byte are not cut.
      {"a trailing comma", "{\"version\": \"1.1\", \"x\": 1,}", "",
       "is not valid JSON (the first error is at byte 27)"},
      {"a misspelt last literal", "{\"version\": \"1.1\", \"x\": tru}", "",
       "is not valid JSON (the first error is at byte 28)"},
      {"empty", "", "", "is empty"},
      {"only blanks", " \n\t\n", "", "is empty"},
      {"another program's JSON", "{\"$schema\": \"x\", \"title\": \"y\"}", "",
       "it holds JSON, but not a report of this program"},
      {"another version",
       edited([](nlohmann::json& d) { d["version"] = "2.0"; }), "",
       "version \"2.0\"; this program shows reports of version 1.1"},
      {"a member of the wrong type",
       edited([](nlohmann::json& d) { d["duration_s"] = "fast"; }), "",
       "duration_s should be a number"},
      {"a list where an object belongs", edited([](nlohmann::json& d) {
         d["targets"][2]["ping"] = nlohmann::json::array();
       }),
       "", "targets[2].ping should be an object"},
      {"a member missing",
       edited([](nlohmann::json& d) { d.erase("overall_state"); }), "",
       "overall_state is missing"},
      {"an unknown level",
       edited([](nlohmann::json& d) { d["conclusions"][0]["level"] = "DIRE"; }),
       "", "conclusions[0].level holds \"DIRE\""},
      {"a hop count of 10^9", edited([](nlohmann::json& d) {
         d["paths"][0]["hops"][0]["hop"] = 1000000000;
       }),
       "", "paths[0].hops[0].hop holds a value out of range"},
      {"more echoes answered than sent", edited([](nlohmann::json& d) {
         d["control_targets"][0]["ping"]["received"] = 99;
       }),
       "", "control_targets[0].ping.received holds a value out of range"},
      {"hops out of order", edited([](nlohmann::json& d) {
         d["paths"][0]["hops"][1]["hop"] = d["paths"][0]["hops"][0]["hop"];
       }),
       "", "paths[0].hops[1].hop contradicts paths[0].hops[0].hop"},
      {"big packets lost smaller than they passed",
       edited([](nlohmann::json& d) {
         d["targets"][0]["big_packets"]["smallest_lost"] = 1000;
       }),
       "",
       "targets[0].big_packets.smallest_lost contradicts "
       "targets[0].big_packets.largest_passed"},
      {"a start in the year 999", edited([](nlohmann::json& d) {
         d["start_utc"] = "0999-03-14 12:26:53 UTC";
         d["start_local"] = "0999-03-14 09:26:53";
       }),
       "", "start_utc holds a value out of range"},
      {"a trigger's time not in UTC", edited([](nlohmann::json& d) {
         d["trigger"] = {{"time", "2025-03-14 12:26:40 BRT"},
                         {"reason", "LOSS"},
                         {"target", "203.0.113.10"},
                         {"site", nullptr},
                         {"loss_pct", 12.5},
                         {"slow_echoes", 0},
                         {"window_s", 40}};
       }),
       "", "trigger.time holds a value out of range"},
      {"nesting 10000 deep", std::string(10000, '['), "",
       "deeper than 64 levels"},
      {"a member given twice", "{\"version\": \"1.1\", \"version\": \"1.1\"}",
       "", "\"version\" appears twice"},
      {"invalid UTF-8", badUTF8, "",
       "is not valid JSON (the first error is at byte"},
      {"a control sequence where a code belongs",
       edited([](nlohmann::json& d) { d["version"] = "\x1b[2J\x1b]0;x\x07"; }),
       "", "version \"\\x1b[2J\\x1b]0;x\\a\""},
      {"a file of 1 GB", "", huge, "holds more than 32 MB"},
      {"a missing file", "", missing,
       "cannot be opened (no such file or folder)"},
      {"a directory", "", dir_, "is a folder, not a report"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string path = row.path;
    if (path.empty()) {
      // Not named .json: the test's own check of every report in its
      // folder must not take these for reports.
      path = dir_ + "/bad-" + std::to_string(n++) + ".input";
      writeFile(path, row.content);
    }
    const Outcome o = show({path});
    ASSERT_TRUE(o.started);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("cannot show \"" + path + "\": ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(row.mention), std::string::npos) << o.err;
    EXPECT_EQ(hopwise_test::Count(o.err, "\n"), 1u) << o.err;
    for (const char c : o.err) {
      EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int{c};
    }
  }
  // Nothing was written anywhere but the files the test made.
  EXPECT_FALSE(fs::exists(missing));
}

// Texts from the file are shown, but a terminal never receives its control
// characters or invalid bytes: they come out as visible escapes.
TEST_F(ShowTest, ControlCharactersFromTheFileAreShownEscaped) {
  std::string txt, json;
  runIn("en", &txt, &json);
  nlohmann::json doc = nlohmann::json::parse(ReadFile(json));
  doc["customer"] =
      "ACME\x1b]0;owned\x07\x1b[2J\tLtd\xc2\x9b"
      "31m";
  doc["paths"][0]["hops"][0]["rdns"] = "gw\rlan";
  const std::string path = dir_ + "/hostile.input";
  writeFile(path, doc.dump(2));
  const Outcome o = show({path});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("ACME\\x1b]0;owned\\x07\\x1b[2J\\tLtd\\u009b31m"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("gw\\rlan"), std::string::npos);
  for (const char c : o.out) {
    const auto b = static_cast<unsigned char>(c);
    EXPECT_TRUE(c == '\n' || b >= 0x20) << int{b};
    EXPECT_NE(b, 0x7f);
  }
  EXPECT_EQ(o.out.find("\xc2\x9b"), std::string::npos);
}

// -show measures nothing, so it takes neither -watch nor -selftest.
TEST_F(ShowTest, ShowGoesAlone) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"x.json", "-watch", "1h"},
        std::vector<std::string>{"x.json", "-selftest"}}) {
    const Outcome o = show(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("-show reads a report and measures nothing", 0), 0u)
        << o.err;
  }
}

}  // namespace
