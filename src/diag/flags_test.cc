/*
 * Runs the parser over tables of argument lists, with one shared set of definitions and English
 * words. Accepted lists are compared through a one-line summary of all values, refused ones
 * through the first message line and the usage list after it. The expected usage text in the help
 * and refusal tests comes from FlagUsage itself, so those tests prove only that the list is passed
 * on whole; its contents are checked separately at the end.
 */
#include "diag/flags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace diag {
namespace {

// The definitions cover the three kinds, with and without a default, and are deliberately not in
// name order as listed: packets, quick, client, lang has to come out as client, lang, packets,
// quick. They are built on the first call and then shared, so no test may depend on changing them.
const std::vector<FlagDef>& testDefs() {
  static const std::vector<FlagDef> defs = {
      {"packets", FlagKind::kNumber, "20", "packets per address"},
      {"quick", FlagKind::kFlag, "", "short version"},
      {"client", FlagKind::kText, "", "customer name"},
      {"lang", FlagKind::kText, "en", "report language"},
  };
  return defs;
}

// The parser's words as the English catalogue has them.
const FlagWords& testWords() {
  // The texts are matched to the fields of FlagWords by position alone. Two of them swapped would
  // still compile and put the wrong message under an error.
  static const FlagWords words = {
      "Usage of %s:",
      "<text>",
      "<number>",
      "(no value)",
      "(default %s)",
      "bad option syntax: %s",
      "unknown option: -%s",
      "invalid value %s for option -%s: use true or false",
      "option needs a value: -%s",
      "invalid value %s for option -%s: out of range",
      "invalid value %s for option -%s: not a whole number",
  };
  return words;
}

// The brackets show where each argument ends: one argument "a b" gives "[a b]", two give "[a][b]",
// and an empty list gives nothing.
std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& a : v) s += "[" + a + "]";
  return s;
}

// The parsed values in one line: packets, quick, client, lang, the rest.
std::string describe(const ParsedFlags& p) {
  // Shows the parsed Number and not the Text, so "+4" appears as 4.
  return std::to_string(p.Get("packets").Number) + " " +
         (p.Get("quick").On ? "on" : "off") +
         " client=" + p.Get("client").Text + " lang=" + p.Get("lang").Text +
         " rest=" + join(p.Rest);
}

// Each row states the values of all four options and the rest, so an argument that disturbs an
// option it does not name fails too.
TEST(ParseFlags, Accepted) {
  struct Row {
    std::vector<std::string> args;
    std::string want;
  };
  // Off is also the default of quick, so the rows that switch it off give a bare "-quick" first;
  // otherwise they would pass even if the value were ignored. The two longest numbers are the ends
  // of the signed 64-bit range, and the refusal table goes one past each.
  const std::vector<Row> rows = {
      {{}, "20 off client= lang=en rest="},
      {{"-packets", "5"}, "5 off client= lang=en rest="},
      {{"--packets", "5"}, "5 off client= lang=en rest="},
      {{"-packets=7"}, "7 off client= lang=en rest="},
      {{"--packets=7"}, "7 off client= lang=en rest="},
      {{"-packets", "+4"}, "4 off client= lang=en rest="},
      // The next argument is the value even when it starts with a hyphen.
      {{"-packets", "-3"}, "-3 off client= lang=en rest="},
      {{"-packets=0"}, "0 off client= lang=en rest="},
      {{"-packets", "1", "-packets", "2"}, "2 off client= lang=en rest="},
      {{"-packets=-9223372036854775808"},
       "-9223372036854775808 off client= lang=en rest="},
      {{"-packets=9223372036854775807"},
       "9223372036854775807 off client= lang=en rest="},
      {{"-quick"}, "20 on client= lang=en rest="},
      {{"--quick"}, "20 on client= lang=en rest="},
      {{"-quick=true"}, "20 on client= lang=en rest="},
      {{"-quick=TRUE"}, "20 on client= lang=en rest="},
      {{"-quick=True"}, "20 on client= lang=en rest="},
      {{"-quick=t"}, "20 on client= lang=en rest="},
      {{"-quick=T"}, "20 on client= lang=en rest="},
      {{"-quick=1"}, "20 on client= lang=en rest="},
      {{"-quick", "-quick=false"}, "20 off client= lang=en rest="},
      {{"-quick", "-quick=False"}, "20 off client= lang=en rest="},
      {{"-quick", "-quick=0"}, "20 off client= lang=en rest="},
      {{"-quick", "-quick=f"}, "20 off client= lang=en rest="},
      {{"-quick", "-quick=F"}, "20 off client= lang=en rest="},
      {{"-quick", "-quick=FALSE"}, "20 off client= lang=en rest="},
      // A flag takes no separate value: "false" is the first non-option.
      {{"-quick", "false"}, "20 on client= lang=en rest=[false]"},
      {{"-client", "ACME Ltd"}, "20 off client=ACME Ltd lang=en rest="},
      {{"-client=a=b"}, "20 off client=a=b lang=en rest="},
      {{"-client="}, "20 off client= lang=en rest="},
      {{"-client", "-x"}, "20 off client=-x lang=en rest="},
      {{"--lang", "pt"}, "20 off client= lang=pt rest="},
      // Parsing stops at the first non-option argument.
      {{"-quick", "extra", "-lang", "es"},
       "20 on client= lang=en rest=[extra][-lang][es]"},
      {{"extra", "-nope"}, "20 off client= lang=en rest=[extra][-nope]"},
      {{"-", "-quick"}, "20 off client= lang=en rest=[-][-quick]"},
      // "--" ends the options and is dropped.
      {{"--", "-quick"}, "20 off client= lang=en rest=[-quick]"},
      {{"-quick", "--"}, "20 on client= lang=en rest="},
  };
  for (const Row& row : rows) {
    ParsedFlags p = ParseFlags("prog", testDefs(), testWords(), row.args);
    // ASSERT leaves the whole test at the first row that does not parse, as its values would mean
    // nothing; the EXPECT lines let the later rows run.
    ASSERT_EQ(p.Outcome, ParseOutcome::kOk) << "args " << join(row.args);
    EXPECT_EQ(p.ExitStatus(), 0);
    EXPECT_EQ(p.Message, "");
    EXPECT_EQ(describe(p), row.want) << "args " << join(row.args);
  }
}

TEST(ParseFlags, HelpRequest) {
  const std::string usage = FlagUsage("prog", testDefs(), testWords());
  // In the last row "-h" returns before "-nope" is reached, so the unknown option is not reported,
  // and the "-quick" before it has no effect on the message.
  const std::vector<std::vector<std::string>> rows = {
      {"-h"}, {"-help"}, {"--help"}, {"--h"}, {"-quick", "-h", "-nope"},
  };
  for (const auto& args : rows) {
    ParsedFlags p = ParseFlags("prog", testDefs(), testWords(), args);
    ASSERT_EQ(p.Outcome, ParseOutcome::kHelp) << "args " << join(args);
    EXPECT_EQ(p.ExitStatus(), 0);
    EXPECT_EQ(p.Message, usage);
  }
}

TEST(ParseFlags, Refused) {
  struct Row {
    std::vector<std::string> args;
    std::string problem;  // a piece of the first message line
  };
  // Where a piece includes the quotes, the value must be shown complete: "\" 5\"" proves that the
  // blank is kept. "--nope=1" is reported by its bare name behind one hyphen, and "-Quick" is
  // unknown because case counts.
  const std::vector<Row> rows = {
      {{"-packets"}, "-packets"},
      {{"-lang"}, "-lang"},
      {{"-packets", "abc"}, "\"abc\""},
      {{"-packets="}, "-packets"},
      {{"-packets=12x"}, "\"12x\""},
      {{"-packets= 5"}, "\" 5\""},
      {{"-packets=1.5"}, "\"1.5\""},
      {{"-packets=0x10"}, "\"0x10\""},
      {{"-packets=+-1"}, "\"+-1\""},
      {{"-packets=9223372036854775808"}, "\"9223372036854775808\""},
      {{"-packets=-9223372036854775809"}, "\"-9223372036854775809\""},
      {{"-quick=yes"}, "\"yes\""},
      {{"-quick="}, "-quick"},
      {{"-nope"}, "-nope"},
      {{"--nope=1"}, "-nope"},
      {{"-quick", "-Quick"}, "-Quick"},
      {{"---packets", "5"}, "---packets"},
      {{"-=5"}, "-=5"},
  };
  const std::string usage = FlagUsage("prog", testDefs(), testWords());
  for (const Row& row : rows) {
    // Adds the row's arguments to each failure reported within this pass of the loop.
    SCOPED_TRACE("args " + join(row.args));
    ParsedFlags p = ParseFlags("prog", testDefs(), testWords(), row.args);
    ASSERT_EQ(p.Outcome, ParseOutcome::kError);
    EXPECT_EQ(p.ExitStatus(), 2);
    // One line naming the problem, then the usage list.
    size_t nl = p.Message.find('\n');
    // Has to stop the test: with npos, nl + 1 below would wrap round to 0 and compare the whole
    // message.
    ASSERT_NE(nl, std::string::npos);
    EXPECT_NE(p.Message.substr(0, nl).find(row.problem), std::string::npos)
        << p.Message.substr(0, nl);
    // Everything after the first newline must be the usage list, so a problem wrapped onto a
    // second line would fail here.
    EXPECT_EQ(p.Message.substr(nl + 1), usage);
  }
}

TEST(ParseFlags, DefinedHelpOptionIsAnOrdinaryOption) {
  std::vector<FlagDef> defs = {{"h", FlagKind::kText, "", "host"}};
  // "box" has to be taken as the value of "-h"; were "h" still the help request, the outcome would
  // be kHelp.
  ParsedFlags p = ParseFlags("prog", defs, testWords(), {"-h", "box"});
  ASSERT_EQ(p.Outcome, ParseOutcome::kOk);
  EXPECT_EQ(p.Get("h").Text, "box");
  // -help is still the help request, as it is not defined here.
  EXPECT_EQ(ParseFlags("prog", defs, testWords(), {"-help"}).Outcome,
            ParseOutcome::kHelp);
}

TEST(FlagUsage, SortedByNameWithKindsAndNonEmptyDefaults) {
  const std::string usage = FlagUsage("prog", testDefs(), testWords());
  // Sorted: client, lang, packets, quick.
  size_t client = usage.find("-client");
  size_t lang = usage.find("-lang");
  size_t packets = usage.find("-packets");
  size_t quick = usage.find("-quick");
  // Checking the last one is enough: npos is the largest size_t, so if an earlier option were
  // missing, one of the comparisons below would fail.
  ASSERT_NE(quick, std::string::npos);
  EXPECT_LT(client, lang);
  EXPECT_LT(lang, packets);
  EXPECT_LT(packets, quick);

  // Each option's block runs to the next one; defaults appear only where
  // they are not empty.
  auto block = [&](size_t from, size_t to) {
    // The range is half open: |to| is where the next option's name begins, or the end of the list.
    return usage.substr(from, to - from);
  };
  EXPECT_NE(block(client, lang).find("customer name"), std::string::npos);
  EXPECT_EQ(block(client, lang).find("default"), std::string::npos);
  EXPECT_NE(block(lang, packets).find("(default en)"), std::string::npos);
  EXPECT_NE(block(packets, quick).find("(default 20)"), std::string::npos);
  EXPECT_EQ(block(quick, usage.size()).find("default"), std::string::npos);
  // The kinds tell a text, a number and a flag apart.
  EXPECT_NE(block(client, lang).find("text"), std::string::npos);
  // "packets per address" does not contain "number", so only the kind's word can match.
  EXPECT_NE(block(packets, quick).find("number"), std::string::npos);
  EXPECT_NE(block(quick, usage.size()).find("(no value)"), std::string::npos);
  // A text option may say what its text is.
  const std::string own =
      FlagUsage("prog", {{"show", FlagKind::kText, "", "a report", "<file>"}},
                testWords());
  // Compared whole, this fixes the layout: two spaces before the name, eight before the
  // description, a newline at the end and nothing for the empty default.
  EXPECT_EQ(own, "Usage of prog:\n  -show <file>\n        a report\n");
}

}  // namespace
}  // namespace diag
