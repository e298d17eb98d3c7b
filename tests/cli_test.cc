// The program's command line: exit statuses and streams of help requests
// and option errors. Every invocation runs isolated (run_binary.h) with
// -no-pause and a private -out folder, so an argument list that parsed by
// mistake would only measure the fakes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_binary.h"

namespace {

using hopwise_test::Invocation;
using hopwise_test::Outcome;

class CliTest : public hopwise_test::ProgramTest {
 protected:
  // Runs the program with the fixed options first and |args| after them; |lang| is the locale
  // setting given to the child, and "C" keeps the messages English unless a test asks otherwise.
  Outcome run(const std::vector<std::string>& args,
              const std::string& lang = "C") {
    Invocation inv;
    inv.lang = lang;
    inv.args = {"-no-pause", "-out", dir_};
    // The caller's arguments go last, so a lone "-packets" or "-watch" ends the command line and
    // has no value to take.
    inv.args.insert(inv.args.end(), args.begin(), args.end());
    inv.stdinNull = true;
    return hopwise_test::RunIsolated(inv);
  }
};

// Brackets each argument so that its boundaries show in a failure trace: {"-watch", "0"} gives
// "[-watch][0]", while {"-watch=abc"} gives "[-watch=abc]".
std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& a : v) s += "[" + a + "]";
  return s;
}

TEST_F(CliTest, HelpAndOptionErrors) {
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string mention;  // in the first stderr line of an error
  };
  // Values come both as a separate argument and after "=". A mention with escaped quotes, such as
  // "\"0\"", requires the message to quote the value, so a bare 0 elsewhere in the line does not
  // satisfy it. The last two rows swap the order of the conflicting options and expect "-selftest"
  // to be named either way.
  const std::vector<Row> rows = {
      {{"-h"}, 0, ""},
      {{"-help"}, 0, ""},
      {{"--help"}, 0, ""},
      {{"-quick", "-h"}, 0, ""},
      {{"-nope"}, 2, "nope"},
      {{"--no-such=1"}, 2, "no-such"},
      {{"-packets"}, 2, "packets"},
      {{"-client"}, 2, "client"},
      {{"-packets", "abc"}, 2, "abc"},
      {{"-timeout=1.5"}, 2, "1.5"},
      {{"-parallel", "99999999999999999999"}, 2, "99999999999999999999"},
      {{"-quick=maybe"}, 2, "maybe"},
      {{"-selftest=yes"}, 2, "yes"},
      {{"-watch", "0"}, 2, "\"0\""},
      {{"-watch", "-5m"}, 2, "\"-5m\""},
      {{"-watch=abc"}, 2, "\"abc\""},
      {{"-watch", "9999h"}, 2, "at most 7 days"},
      {{"-watch", "45s"}, 2, "at least 1 minute"},
      {{"-watch="}, 2, "-watch"},
      {{"-watch"}, 2, "watch"},
      {{"-watch", "8h", "-selftest"}, 2, "-selftest"},
      {{"-selftest", "-watch=1h"}, 2, "-selftest"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("args " + join(row.args));
    Outcome o = run(row.args);
    ASSERT_TRUE(o.started);
    ASSERT_FALSE(o.timedOut);
    EXPECT_EQ(o.status, row.status);
    EXPECT_EQ(o.out, "");  // nothing else runs
    // The usage list is on stderr in both cases.
    EXPECT_NE(o.err.find("-hop-packets"), std::string::npos) << o.err;
    // Only the first line is searched, because the usage list below it names the options itself:
    // "packets" would be found there whatever the error said.
    if (row.status == 2) {
      std::string first = o.err.substr(0, o.err.find('\n'));
      EXPECT_NE(first.find(row.mention), std::string::npos) << first;
    }
  }
  // The rows share one output folder, so a report left by any of them fails this check.
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(CliTest, UsageListsEveryOptionSortedWithDefaults) {
  Outcome o = run({"-help"});
  ASSERT_EQ(o.status, 0);
  const std::vector<std::string> sorted = {
      "client", "hop-packets", "lang",     "max-hops", "no-pause",
      "out",    "packets",     "parallel", "quick",    "selftest",
      "show",   "timeout",     "watch",
  };
  size_t last = 0;
  for (const std::string& name : sorted) {
    size_t at = o.err.find("\n  -" + name + " ");
    ASSERT_NE(at, std::string::npos) << name << " missing in\n" << o.err;
    EXPECT_GT(at, last) << name << " out of order";
    last = at;
  }
  for (const char* text : {
           "customer name/reference shown in the report",
           "pings per address (default 20)",
           "pings per hop of the path (default 10)",
           "maximum number of hops in the path (default 24)",
           "how long to wait for each ping, in milliseconds (default 1500)",
           "how many measurements run at once (default 8)",
           "short version of the test\n",
           "do not wait for ENTER at the end\n",
           "folder where the reports are written\n",
           // LANG=C in the child's environment detects English.
           "language of the screen and the reports: en, pt or es (default en)",
           "validate the analysis engine (no network; it reports in English)\n",
       }) {
    EXPECT_NE(o.err.find(text), std::string::npos) << text;
  }
}

// Help and option errors in the customer's language: Portuguese asked for
// with -lang, Spanish taken from LANG.
TEST_F(CliTest, HelpAndOptionErrorsInTheCustomersLanguage) {
  Outcome help = run({"-lang", "pt", "-h"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, "");
  EXPECT_EQ(help.err.rfind("Uso de hopwise-client:\n", 0), 0u) << help.err;
  for (const char* text : {
           "\n  -packets <numero>\n        pings por endereco (padrao: 20)\n",
           "\n  -quick  (sem valor)\n        versao curta do teste\n",
           // A file, a folder and a length of time say what they are.
           "\n  -out <pasta>\n",
           "\n  -show <arquivo>\n",
           "\n  -watch <duracao>\n",
           "\nCodigo de saida:\n",
           "\n  2     nao foi possivel entender a linha de comando\n",
       }) {
    EXPECT_NE(help.err.find(text), std::string::npos) << text;
  }

  Outcome error = run({"-x"}, "es_AR.UTF-8");
  EXPECT_EQ(error.status, 2);
  EXPECT_EQ(error.out, "");
  EXPECT_EQ(error.err.rfind("opcion desconocida: -x\nUso de hopwise-client:\n"
                            "  -client <texto>\n",
                            0),
            0u)
      << error.err;
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

}  // namespace
