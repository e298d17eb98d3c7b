/*
 * Runs the whole self-test into a string stream and compares its status and its text, first with
 * the catalogue as it stands and then with tables broken on purpose. The broken cases also look at
 * the closing count, so that one defect must fail exactly one check. The catalogue and the
 * languages are globals that the tests and the self-test change, so the fixture copies them before
 * each test and puts them back afterwards. CulpritRef is tested apart from this, without the
 * fixture.
 */
#include "diag/selftest.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "diag/i18n.h"
#include "diag/locale_unix.h"
#include "diag/test.h"

namespace diag {
namespace {

// Each test may break the catalogue or move the language; this puts both,
// and the detected language, back.
class SelfTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so these copies are taken before the
  // test body can change anything.
  SelfTest()
      : catalogue_(catalogue), lang_(currentLang), detected_(detectedLang) {}
  // Runs after a failed expectation too, so a broken table does not leak into the next test.
  ~SelfTest() override {
    catalogue = catalogue_;
    currentLang = lang_;
    detectedLang = detected_;
  }

  int Run() {
    // Drops the text of the run before; tests that call Run in a loop would otherwise find old
    // lines in the output.
    out_.str("");
    return RunSelfTest(out_);
  }
  std::string Output() const { return out_.str(); }

 private:
  Catalogue catalogue_;
  std::string lang_, detected_;
  std::ostringstream out_;
};

TEST_F(SelfTest, EveryCheckPassesWithTheShippedCatalogue) {
  // The complete output is compared, so adding, renaming or reordering a check means changing this
  // text as well.
  const std::string want =
      "\n"
      "SELF-TEST 1: real incident (arcwave.example hop vs destination)\n"
      "  PASS  hop 11 (arcwave.example 23.1%) = ICMP_RATELIMIT\n"
      "  PASS  hop 10 (1.2%) = ICMP_RATELIMIT\n"
      "  PASS  hop 14 (destination 61.8%) = REAL_LOSS\n"
      "  PASS  suspect segment starts at hop 14\n"
      "  PASS  loss at destination = 61.8\n"
      "\n"
      "SELF-TEST 2: loss that starts mid-path and persists\n"
      "  PASS  culprit = hop 4\n"
      "  PASS  segment = c -> d\n"
      "\n"
      "SELF-TEST 3: clean path\n"
      "  PASS  no culprit\n"
      "  PASS  no real-loss findings\n"
      "\n"
      "SELF-TEST 4: ping statistics\n"
      "  PASS  loss = 25%\n"
      "  PASS  average = 20ms\n"
      "  PASS  detects unstable TTL\n"
      "\n"
      "SELF-TEST 5: translation tables\n"
      "  PASS  every non-English table is complete\n"
      "  PASS  table en exists\n"
      "  PASS  table pt exists\n"
      "  PASS  table es exists\n"
      "  PASS  every string is ASCII-only\n"
      "\n"
      "SELF-TEST 6: every language renders the assessment\n"
      "  PASS  lang en: produced conclusions\n"
      "  PASS  lang en: every assessment field filled\n"
      "  PASS  lang en: canonical level kept in English\n"
      "  PASS  lang en: report renders\n"
      "  PASS  lang pt: produced conclusions\n"
      "  PASS  lang pt: every assessment field filled\n"
      "  PASS  lang pt: canonical level kept in English\n"
      "  PASS  lang pt: report renders\n"
      "  PASS  lang es: produced conclusions\n"
      "  PASS  lang es: every assessment field filled\n"
      "  PASS  lang es: canonical level kept in English\n"
      "  PASS  lang es: report renders\n"
      "\n"
      "SELF-TEST 7: a latency rise, kept or not by the later hops\n"
      "  PASS  hop 10 (+107.2 ms, kept to the destination) = LATENCY_STEP\n"
      "  PASS  hop 2 (+150 ms, the hops after it not) = ICMP_SLOW_REPLY\n"
      "\n"
      "All self-tests passed.\n";
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Output(), want);
}

TEST_F(SelfTest, MissingTranslationFailsTheCompletenessCheck) {
  // An empty translation counts as a missing key. at() throws if the table or the key is not
  // there, so a renamed key shows up here at once.
  catalogue.at("pt").at("msg.saved") = "";
  EXPECT_EQ(Run(), 1);
  const std::string out = Output();
  EXPECT_NE(out.find("\n  FAIL  language pt has every key  missing 1: "
                     "[msg.saved]\n"),
            std::string::npos)
      << out;
  // The summary line must be gone, since it is printed only when no language lacks a key.
  EXPECT_EQ(out.find("every non-English table is complete"), std::string::npos)
      << out;
  // A count of one also shows that the emptied string upset no other check.
  EXPECT_TRUE(test::EndsWith(out, "\n\n1 check(s) failed.\n")) << out;
}

TEST_F(SelfTest, AbsentTableFailsWithAnEmptyDetail) {
  // Removing the table leaves the completeness check passing, as the expectation further down
  // confirms; only the existence check notices. Its detail is empty, so the line ends in two
  // spaces.
  catalogue.erase("es");
  EXPECT_EQ(Run(), 1);
  const std::string out = Output();
  EXPECT_NE(out.find("\n  FAIL  table es exists  \n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("\n  PASS  every non-English table is complete\n"),
            std::string::npos)
      << out;
  // One failure in total also requires the Spanish round of the assessment group to pass without a
  // Spanish table.
  EXPECT_TRUE(test::EndsWith(out, "\n\n1 check(s) failed.\n")) << out;
}

TEST_F(SelfTest, CharacterCheckCountsCharactersAboveTilde) {
  struct Row {
    const char* what;
    std::string text;                 // put into es/msg.saved
    std::vector<std::string> quoted;  // the %q of each offending character
  } rows[] = {
      // clang-format off
      {"accented letter", "Informe guardado aqu\xc3\xad:", {"'\xc3\xad'"}},
      {"two accented letters count as two", "a\xc3\xa7\xc3\xa3o",
       {"'\xc3\xa7'", "'\xc3\xa3'"}},
      {"DEL", "abc\x7f", {"'\\x7f'"}},
      {"tilde is fine", "a~b", {}},
      {"stray byte", "a\xff", {"'\xef\xbf\xbd'"}},
      {"cut-off sequence, one per byte", "a\xe2\x82",
       {"'\xef\xbf\xbd'", "'\xef\xbf\xbd'"}},
      // clang-format on
  };
  const std::string shipped = catalogue.at("es").at("msg.saved");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    catalogue.at("es").at("msg.saved") = r.text;
    const int status = Run();
    const std::string out = Output();

    std::string lines;
    // Builds one diagnostic line for each expected character, in the order they occur in the
    // string.
    for (const std::string& q : r.quoted)
      lines += "        non-ASCII in es/msg.saved: " + q + "\n";
    if (r.quoted.empty()) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(out.find("non-ASCII"), std::string::npos) << out;
      EXPECT_NE(out.find("\n  PASS  every string is ASCII-only\n"),
                std::string::npos)
          << out;
    } else {
      EXPECT_EQ(status, 1);
      // The diagnostic lines come right before the check's own line.
      const std::string want =
          "\n" + lines + "  FAIL  every string is ASCII-only  " +
          std::to_string(r.quoted.size()) + " offending characters\n";
      // Searching for the lines and the verdict as one block checks their order and that nothing
      // stands between them.
      EXPECT_NE(out.find(want), std::string::npos) << out;
      EXPECT_TRUE(test::EndsWith(out, "\n\n1 check(s) failed.\n")) << out;
    }
  }
  catalogue.at("es").at("msg.saved") = shipped;
}

TEST_F(SelfTest, RestoresTheDetectedLanguage) {
  // A detected language without a table, "xx" here, must end as English. The rounds inside the
  // self-test finish on "es", so the "pt" and "xx" rows are the ones that would expose a missing
  // restore.
  struct Row {
    const char* detected;
    const char* want;
  } rows[] = {{"es", "es"}, {"pt", "pt"}, {"xx", "en"}};
  for (const Row& r : rows) {
    detectedLang = r.detected;
    currentLang = "pt";
    Run();
    EXPECT_EQ(currentLang, r.want) << "detected " << r.detected;
  }
}

TEST(CulpritRefTest, PrintsTheFieldsInOrder) {
  EXPECT_EQ(Sprintf("%v", CulpritRef(std::nullopt)), "<nil>");
  EXPECT_EQ(Sprintf("%v", CulpritRef(Culprit{4, "d", "c", 20, "c -> d"})),
            "&{4 d c 20 c -> d}");
  // An empty Previous keeps its place, which leaves two spaces in a row.
  EXPECT_EQ(Sprintf("%v", CulpritRef(Culprit{14, "10.0.0.2", "", 61.8,
                                             "? -> 10.0.0.2"})),
            "&{14 10.0.0.2  61.8 ? -> 10.0.0.2}");
}

}  // namespace
}  // namespace diag
