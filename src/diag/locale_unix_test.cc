/*
 * Checks how a locale value becomes one of three languages, and which environment variable
 * supplies that value. The first test passes strings straight to langFromLocale. The second
 * changes the real process environment through a fixture and calls DetectLang itself, so it does
 * not depend on detectedLang, which is filled at start-up.
 */
#include "diag/locale_unix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace diag {
namespace {

// The match is on the start of the value, in either case: a leading space or letter, as in " pt"
// and "ept", falls back to en.
TEST(LangFromLocale, FirstTwoLettersDecide) {
  struct Row {
    const char* value;
    const char* want;
  } rows[] = {
      // clang-format off
      {"pt_BR.UTF-8", "pt"}, {"pt", "pt"},    {"PT_pt", "pt"}, {"Pt", "pt"},
      {"es_MX", "es"},       {"es:en", "es"}, {"ES", "es"},    {"en_US", "en"},
      {"C", "en"},           {"POSIX", "en"}, {"fr_FR", "en"}, {"p", "en"},
      {"", "en"},            {"e", "en"},     {" pt", "en"},   {"ept", "en"},
      // clang-format on
  };
  for (const Row& r : rows) {
    EXPECT_EQ(langFromLocale(r.value), r.want)
        << "locale \"" << r.value << "\"";
  }
}

// Saves the four locale variables and puts them back afterwards.
class DetectLangTest : public ::testing::Test {
 protected:
  // Apply pairs values with names by index, so this order must match the env columns in the table
  // below.
  static constexpr const char* kVars[4] = {"LC_ALL", "LC_MESSAGES", "LANG",
                                           "LANGUAGE"};
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      const char* v = std::getenv(kVars[i]);
      // Copied into a string, as later setenv calls may invalidate the pointer. A variable that
      // was unset stays empty here, and TearDown unsets it again.
      if (v != nullptr) saved_[i] = v;
    }
  }
  void TearDown() override { Apply(saved_); }

  // Sets each variable to its value, or unsets it when there is none.
  static void Apply(const std::optional<std::string> (&values)[4]) {
    for (int i = 0; i < 4; ++i) {
      if (values[i]) {
        setenv(kVars[i], values[i]->c_str(), 1);
      } else {
        unsetenv(kVars[i]);
      }
    }
  }

 private:
  std::optional<std::string> saved_[4];
};

TEST_F(DetectLangTest, FirstNonEmptyVariableDecides) {
  using V = std::optional<std::string>;
  struct Row {
    const char* what;
    V env[4];  // LC_ALL, LC_MESSAGES, LANG, LANGUAGE
    const char* want;
  } rows[] = {
      {"C in LC_ALL hides LANG", {"C", {}, "pt_BR.UTF-8", {}}, "en"},
      {"empty LC_ALL is skipped", {"", {}, "PT_br", {}}, "pt"},
      {"LANGUAGE alone", {{}, {}, {}, "es:en"}, "es"},
      {"one letter", {{}, {}, "p", {}}, "en"},
      {"nothing set", {{}, {}, {}, {}}, "en"},
      {"all empty", {"", "", "", ""}, "en"},
      {"LC_MESSAGES before LANG", {{}, "es_AR", "pt_BR", {}}, "es"},
      {"LANG before LANGUAGE", {{}, {}, "en_US.UTF-8", "pt"}, "en"},
  };
  for (const Row& r : rows) {
    // Sets or unsets all four variables, so nothing carries over from the row before.
    Apply(r.env);
    EXPECT_EQ(DetectLang(), r.want) << r.what;
  }
}

}  // namespace
}  // namespace diag
