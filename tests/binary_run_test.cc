// Whole runs of the program, isolated in a network namespace of their own
// with the fake ping (every echo answered in 12.3 ms) and the fake
// traceroute (three hops, the middle one silent) first on PATH.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_binary.h"

namespace {

namespace fs = std::filesystem;
using hopwise_test::Count;
using hopwise_test::EndsWith;
using hopwise_test::FilesEndingIn;
using hopwise_test::Invocation;
using hopwise_test::Outcome;
using hopwise_test::ReadFile;
using hopwise_test::SavedPaths;

class BinaryRunTest : public hopwise_test::ProgramTest {
 protected:
  // The report files now in the output folder, sorted by name.
  std::vector<std::string> reportFiles() {
    std::vector<std::string> names;
    for (const fs::path& p : FilesEndingIn(dir_, "")) {
      names.push_back(p.string());
    }
    return names;
  }
};

TEST_F(BinaryRunTest, QuickRunShowsHeaderPhasesSummaryAndReportPaths) {
  Invocation inv;
  inv.args = {"-no-pause", "-quick", "-out", dir_};
  inv.stdinNull = true;
  Outcome o = hopwise_test::RunIsolated(inv);
  ASSERT_TRUE(o.started);
  ASSERT_FALSE(o.timedOut) << o.out;
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(o.err, "");
  const std::string& out = o.out;

  EXPECT_NE(
      out.find("\n  VANTARIUM - Network Diagnostics (hopwise-client v1.1)\n"),
      std::string::npos)
      << out;
  EXPECT_NE(out.find("\n  Method  : system ping/traceroute (linux)\n"),
            std::string::npos);

  // The three phases in order, each title once.
  size_t p1 =
      out.find("\n  [1/3] Testing this machine's Internet connection...\n");
  size_t p2 =
      out.find("\n\n  [2/3] Testing the connection to the datacenters...\n");
  size_t p3 = out.find("\n\n  [3/3] Tracing the path to each datacenter...\n");
  ASSERT_NE(p1, std::string::npos) << out;
  ASSERT_NE(p2, std::string::npos) << out;
  ASSERT_NE(p3, std::string::npos) << out;
  EXPECT_LT(p1, p2);
  EXPECT_LT(p2, p3);
  EXPECT_EQ(Count(out, "[1/3]"), 1u);

  // Every echo answered: 0.0% loss and 12.3 ms on each control line, laid
  // out as "%-16s %s %6s   %s %8s".
  for (const char* ip : {"1.1.1.1", "8.8.8.8", "9.9.9.9"}) {
    std::string line = std::string("\n        ") + ip +
                       std::string(16 - std::string(ip).size(), ' ') +
                       " loss   0.0%   latency   12.3ms\n";
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(Count(out, " ORLANDO  loss   0.0%   latency   12.3ms\n"), 4u);
  EXPECT_EQ(Count(out, " MIAMI    loss   0.0%   latency   12.3ms\n"), 2u);
  EXPECT_EQ(Count(out, "\n        path to "), 6u);

  // The summary between its rules, then the two report paths.
  const std::string rule(70, '=');
  EXPECT_EQ(Count(out, "\n" + rule + "\n"), 2u);
  EXPECT_NE(out.find("  VANTARIUM - TEST RESULT: "), std::string::npos);

  std::string txt, json;
  ASSERT_TRUE(SavedPaths(out, &txt, &json)) << out;
  EXPECT_EQ(reportFiles(), (std::vector<std::string>{json, txt}));
  EXPECT_TRUE(EndsWith(txt, ".txt")) << txt;
  EXPECT_TRUE(EndsWith(json, ".json")) << json;
  EXPECT_EQ(txt.substr(0, txt.size() - 4), json.substr(0, json.size() - 5));
  EXPECT_EQ(fs::path(txt).parent_path(), fs::path(dir_));

  EXPECT_TRUE(EndsWith(out, "\n\n  Send both files to VANTARIUM support.\n"))
      << out;
}

// A provider's build with a support contact (CMakeLists.txt) adds one line
// in the run's language after the request to send the reports, on the
// console and in the text report; the regular build, which has none, reads
// as it always has.
TEST_F(BinaryRunTest, SupportContactAddsOneLineAfterTheRequestToSend) {
  const std::string contact =
      "https://support.vantarium.example/new?topic=network%20loss&lang=pt";
  const std::string rule(78, '=');
  struct Row {
    std::string name;
    std::string binary;
    std::string lang;
    std::string consoleEnd;
    std::string sending;  // the report's sending section up to its 2nd line
  };
  const std::vector<Row> rows = {
      {"regular", HOPWISE_BINARY, "en",
       "\n\n  Send both files to VANTARIUM support.\n",
       "  HOW TO SEND THIS RESULT\n" + rule +
           "\n\n"
           "  Send this .txt file (and the .json in the same folder) to "
           "VANTARIUM support.\n"
           "  If the problem comes and goes, "},
      {"provider", HOPWISE_PROVIDER_BINARY, "pt",
       "\n\n  Envie os dois arquivos para o suporte da VANTARIUM.\n"
       "  Contato do suporte: " +
           contact + "\n",
       "  COMO ENVIAR ESTE RESULTADO\n" + rule +
           "\n\n"
           // Each sentence wrapped within 78 columns, the address whole.
           "  Envie este arquivo .txt (e o .json na mesma pasta) para o "
           "suporte da\n  VANTARIUM.\n"
           "  Contato do suporte:\n  " +
           contact +
           "\n"
           "  Se o problema vai e volta, "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path out = fs::path(dir_) / row.name;
    fs::create_directory(out);
    Invocation inv;
    inv.stdinNull = true;
    Outcome o = hopwise_test::Spawn(
        {hopwise_test::UnsharePath(), "--net", "--", row.binary, "-no-pause",
         "-quick", "-lang", row.lang, "-out", out.string()},
        inv);
    ASSERT_TRUE(o.started);
    ASSERT_FALSE(o.timedOut) << o.out;
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(EndsWith(o.out, row.consoleEnd)) << o.out;

    std::vector<fs::path> txt = FilesEndingIn(out, ".txt");
    ASSERT_EQ(txt.size(), 1u);
    const std::string text = ReadFile(txt[0]);
    EXPECT_NE(text.find("\n" + row.sending), std::string::npos) << text;
  }
}

// The provider's build is made for the Debian package: without -out its
// reports go into the working directory, not beside the program.
TEST_F(BinaryRunTest, PackagedBuildWritesIntoTheWorkingDirectory) {
  Invocation inv;
  inv.stdinNull = true;
  Outcome o = hopwise_test::Spawn(
      {hopwise_test::UnsharePath(), "--net", "--wd", dir_, "--",
       HOPWISE_PROVIDER_BINARY, "-no-pause", "-quick"},
      inv);
  ASSERT_TRUE(o.started);
  ASSERT_FALSE(o.timedOut) << o.out;
  EXPECT_EQ(o.status, 0) << o.err;

  std::string txt, json;
  ASSERT_TRUE(SavedPaths(o.out, &txt, &json)) << o.out;
  const bool here = fs::path(txt).parent_path() == fs::path(dir_) &&
                    fs::path(json).parent_path() == fs::path(dir_);
  EXPECT_TRUE(here) << txt << "\n" << json;
  if (!here) {  // not left beside the program
    std::error_code ec;
    fs::remove(txt, ec);
    fs::remove(json, ec);
  }
  EXPECT_EQ(reportFiles(), (std::vector<std::string>{json, txt}));
}

TEST_F(BinaryRunTest, WaitForEnterEndsAtTheEndOfInput) {
  Invocation inv;
  inv.args = {"-quick", "-out", dir_};
  inv.stdinNull = true;
  Outcome o = hopwise_test::RunIsolated(inv);
  ASSERT_TRUE(o.started);
  ASSERT_FALSE(o.timedOut) << "the wait for ENTER did not end at end of input";
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(EndsWith(o.out, "support.\n\n  Press ENTER to close..."))
      << o.out;
}

TEST_F(BinaryRunTest, PortugueseProgressWords) {
  Invocation inv;
  inv.args = {"-no-pause", "-quick", "-out", dir_, "-lang", "pt"};
  inv.stdinNull = true;
  Outcome o = hopwise_test::RunIsolated(inv);
  ASSERT_FALSE(o.timedOut);
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(
      o.out.find(
          "\n        1.1.1.1          perda   0.0%   latencia   12.3ms\n"),
      std::string::npos)
      << o.out;
  EXPECT_EQ(Count(o.out, " MIAMI    perda   0.0%   latencia   12.3ms\n"), 2u);
  EXPECT_EQ(o.out.find("[1/3] Testing"), std::string::npos);
  EXPECT_EQ(o.out.find(" loss "), std::string::npos);
}

TEST_F(BinaryRunTest, BrokenStdoutStillWritesTheReports) {
  Invocation inv;
  inv.args = {"-no-pause", "-quick", "-out", dir_};
  inv.stdinNull = true;
  inv.brokenStdout = true;
  Outcome o = hopwise_test::RunIsolated(inv);
  ASSERT_FALSE(o.timedOut);
  EXPECT_EQ(o.signal, 0) << "killed by signal " << o.signal;
  EXPECT_EQ(o.status, 0);
  std::vector<std::string> files = reportFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(EndsWith(files[0], ".json"));
  EXPECT_TRUE(EndsWith(files[1], ".txt"));
}

TEST_F(BinaryRunTest, SelfTestPassesEveryCheck) {
  Invocation inv;
  inv.args = {"-selftest"};
  inv.stdinNull = true;
  Outcome o = hopwise_test::RunIsolated(inv);
  ASSERT_FALSE(o.timedOut);
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(Count(o.out, "\n  PASS  "), 31u) << o.out;
  EXPECT_EQ(Count(o.out, "FAIL"), 0u) << o.out;
  EXPECT_TRUE(EndsWith(o.out, "\nAll self-tests passed.\n")) << o.out;
  EXPECT_EQ(o.out.find("hopwise-client v"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir_));
}

}  // namespace
