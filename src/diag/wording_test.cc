#include "diag/wording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/format.h"
#include "diag/i18n.h"

namespace diag {
namespace {

class WordingTest : public ::testing::Test {
 protected:
  void TearDown() override { SetLang("en"); }
};

// A Wording is told as T would have told it: values formatted by the
// text's verbs, texts within texts told in the same language, rows joined.
TEST_F(WordingTest, ToldAsTWouldTellIt) {
  const struct {
    const char* lang;
    Wording w;
    std::string want;
  } rows[] = {
      {"en", "203.0.113.10", "203.0.113.10"},
      {"en", Say("c.weak.count", "8.8.8.8", 1, 15), "8.8.8.8 (1 of 15)"},
      {"pt", Say("c.weak.count", "8.8.8.8", 1, 15), "8.8.8.8 (1 de 15)"},
      {"en", Say("c.ip.loss", "1.1.1.1", 23.44), "1.1.1.1 (23.4%)"},
      // A list of numbers is told as a sentence lists it.
      {"en", Say("note.ttl", std::vector<int64_t>{52, 53, 60}),
       "^ reply TTL varied between 52, 53 and 60 during the test"},
      {"es", Say("c.ttl.measured", std::vector<int64_t>{54, 55}),
       "El TTL de respuesta ha variado entre 54 y 55 dentro de la misma serie "
       "de pings."},
      // A text with no values is the catalogue's as stored: "%%" stays.
      {"en", Say("c.ip.loss"), "%s (%.1f%%)"},
      {"es", Say("c.site.one.extra", JoinWording({"MIAMI", "X"}, ", ")),
       " Sin perdida hacia: MIAMI, X."},
      {"pt",
       JoinWording({Say("err.cut"), Say("c.weak.count", "a", 2, 10)}, "; "),
       "o teste foi interrompido; a (2 de 10)"},
      {"en", JoinWording({}, ", "), ""},
      {"en", JoinWording({3, 5}, ", "), "3, 5"},
      // A list in a sentence: its last two joined by the language's word,
      // numbers as well as texts.
      {"en", ListWording({}), ""},
      {"en", ListWording({"MIAMI"}), "MIAMI"},
      {"en", ListWording({"MIAMI", "ORLANDO"}), "MIAMI and ORLANDO"},
      {"pt", ListWording({3, 7}), "3 e 7"},
      {"es", ListWording({"a", Say("c.weak.count", "b", 1, 15), "c"}),
       "a, b (1 de 15) y c"},
      {"pt", Say("c.path.ratelim.one", ListWording({3})),
       " Obs.: o hop 3 tambem mostra perda, mas os hops seguintes estao "
       "limpos - trata-se de um limite de respostas de ping; essa perda nao "
       "deve ser usada como evidencia."},
  };
  for (const auto& row : rows) {
    SetLang(row.lang);
    EXPECT_EQ(Tell(row.w), row.want) << row.lang << " " << row.want;
  }
}

TEST(FormatVerbsTest, EachArgumentsKind) {
  const struct {
    const char* format;
    std::u32string want;
  } rows[] = {
      {"", U""},
      {"no verbs, 100%% sure", U""},
      {"%s (%d of %d)", U"sdd"},
      {"%-16s %8s %.1f%% %.0f ms %v %q", U"ssffvq"},
      {"ends in %", U""},
  };
  for (const auto& row : rows) {
    const std::vector<char32_t> got = FormatVerbs(row.format);
    EXPECT_EQ(std::u32string(got.begin(), got.end()), row.want) << row.format;
  }
}

}  // namespace
}  // namespace diag
