#include "diag/format.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace diag {
namespace {

using Ints = std::vector<int64_t>;
using Texts = std::vector<std::string>;

struct Case {
  std::string format;
  std::vector<FmtArg> args;
  std::string want;
};

// The culprit of a path as its %v shows it in a report line.
RecordRef Culprit() {
  return RecordRef{false, {"4", "d", "c", "20", "c -> d"}};
}

TEST(FormatTest, Table) {
  // clang-format off
  const std::vector<Case> cases = {
      // Texts and integers.
      {"%s", {"abc"}, "abc"},
      {"%s", {"%d"}, "%d"},  // an argument is never re-read as a format
      {"%d", {-42}, "-42"},
      {"%d", {std::numeric_limits<int64_t>::max()}, "9223372036854775807"},
      {"%d", {std::numeric_limits<int64_t>::min()}, "-9223372036854775808"},
      {"%v", {"abc"}, "abc"},
      {"%v", {12}, "12"},
      {"%d", {size_t{3}}, "3"},
      {"%v %v", {true, false}, "true false"},

      // One decimal, rounded from the exact binary value, ties to even.
      {"%.1f", {61.8}, "61.8"},
      {"%.1f", {1.0}, "1.0"},
      {"%.1f", {0.25}, "0.2"},
      {"%.1f", {12.25}, "12.2"},
      {"%.1f", {0.75}, "0.8"},
      {"%.1f", {0.35}, "0.3"},  // 0.35 is stored as 0.34999...
      {"%.1f", {-0.0}, "-0.0"},
      {"%.1f", {123456789.96}, "123456790.0"},
      {"%.0f", {31.5}, "32"},
      {"%.0f", {30.5}, "30"},
      {"%.0f", {30.4}, "30"},
      {"%.0f", {-2.5}, "-2"},

      // Lists, errors, references.
      {"%v", {Ints{54, 55}}, "[54 55]"},
      {"%v", {Ints{}}, "[]"},
      {"%v", {Ints{-1}}, "[-1]"},
      {"%v", {Texts{"a", "b c"}}, "[a b c]"},
      {"%v", {Texts{}}, "[]"},
      {"%v", {Error{ErrorOp::kTimedOut}}, "timed out"},
      {"%v", {Culprit()}, "&{4 d c 20 c -> d}"},
      {"%v", {RecordRef{}}, "<nil>"},

      // Reals: plain for decimal exponents -4..5, else d.ddde±XX.
      {"%v", {61.8}, "61.8"},
      {"%v", {25.0}, "25"},
      {"%v", {0.0}, "0"},
      {"%v", {-0.0}, "-0"},
      {"%v", {0.0001}, "0.0001"},
      {"%v", {0.00012}, "0.00012"},
      {"%v", {123456.0}, "123456"},
      {"%v", {1e6}, "1e+06"},
      {"%v", {1234567.0}, "1.234567e+06"},
      {"%v", {1e-5}, "1e-05"},
      {"%v", {-1.5e-7}, "-1.5e-07"},
      {"%v", {1e21}, "1e+21"},
      {"%v", {1e100}, "1e+100"},
      {"%v", {0.1 + 0.2}, "0.30000000000000004"},
      {"%v", {5e-324}, "5e-324"},

      // %q of a text.
      {"%q", {"abc"}, R"("abc")"},
      {"%q", {""}, R"("")"},
      {"%q", {"a\"b\\c'd"}, R"("a\"b\\c'd")"},
      {"%q", {"\a\b\f\n\r\t\v"}, R"("\a\b\f\n\r\t\v")"},
      {"%q", {std::string("\x01\x1f\x7f\x00", 4)}, R"("\x01\x1f\x7f\x00")"},
      {"%q", {"caf\xc3\xa9"}, "\"caf\xc3\xa9\""},         // é unchanged
      {"%q", {"\xe2\x82\xac"}, "\"\xe2\x82\xac\""},       // € unchanged
      {"%q", {"a\xff" "b"}, R"("a\xffb")"},               // invalid byte
      {"%q", {"\xc3"}, R"("\xc3")"},                      // cut sequence
      {"%q", {"\xc0\xaf"}, R"("\xc0\xaf")"},              // overlong
      {"%q", {"\xc2\xa0"}, R"("\u00a0")"},                // no-break space
      {"%q", {"\xe2\x80\xa8"}, R"("\u2028")"},            // line separator
      {"%q", {"\xe2\x80\x8b"}, R"("\u200b")"},            // zero width space
      {"%q", {"\xf3\xa0\x80\x81"}, R"("\U000e0001")"},    // language tag
      {"%q", {"\xf0\x9f\x98\x80"}, "\"\xf0\x9f\x98\x80\""},  // emoji

      // %q of a single character.
      {"%q", {Char{'x'}}, "'x'"},
      {"%q", {Char{127}}, R"('\x7f')"},
      {"%q", {Char{'\''}}, R"('\'')"},
      {"%q", {Char{'"'}}, R"('"')"},
      {"%q", {Char{'\n'}}, R"('\n')"},
      {"%q", {Char{0xE9}}, "'\xc3\xa9'"},
      {"%q", {Char{0xD800}}, "'\xef\xbf\xbd'"},  // no code point: U+FFFD

      // Percent signs.
      {"%%", {}, "%"},
      {"50%% of %d", {8}, "50% of 8"},

      // Widths count code points, pad with spaces, never cut.
      {"%8s|", {"ab"}, "      ab|"},
      {"%10s|", {"1.1.1.1"}, "   1.1.1.1|"},
      {"%-16s|", {"ab"}, "ab              |"},
      {"%-4d|", {7}, "7   |"},
      {"%-4d|", {123456}, "123456|"},
      {"%4s|", {"abcdef"}, "abcdef|"},
      {"%6s|", {"\xc3\xa9t\xc3\xa9"}, "   \xc3\xa9t\xc3\xa9|"},
      {"%-6s|", {"\xc3\xa9t\xc3\xa9"}, "\xc3\xa9t\xc3\xa9   |"},
      {"%-4s|", {"\xff"}, "\xff   |"},
      {"%6v|", {Ints{1, 2}}, " [1 2]|"},

      // Texts of the message catalogue with the arguments their callers pass.
      {"Every target measured stayed below %.1f%% loss.", {1.0},
       "Every target measured stayed below 1.0% loss."},
      {"^ reply TTL varied across %v during the test", {Ints{54, 55}},
       "^ reply TTL varied across [54 55] during the test"},
      {"  (+%.0f ms)", {31.5}, "  (+32 ms)"},
      {"  (+%.0f ms)", {30.5}, "  (+30 ms)"},
      {">> Suspect segment: %s (%.1f%% loss starting at hop %d)",
       {"10.0.0.13 -> 10.0.0.14", 61.8, 14},
       ">> Suspect segment: 10.0.0.13 -> 10.0.0.14 (61.8% loss starting at hop "
       "14)"},
      {"traceroute unavailable: %v", {Error{ErrorOp::kExitStatus, "", 0, 1}},
       "traceroute unavailable: exit status 1"},

      // Broken formats and arguments show themselves.
      {"%d", {"abc"}, "%!d(string=abc)"},
      {"%s", {5}, "%!s(int=5)"},
      {"%.1f", {5}, "%!f(int=5)"},
      {"%d", {1.5}, "%!d(float64=1.5)"},
      {"%s", {Ints{1, 2}}, "%!s([]int=[1 2])"},
      {"%d", {true}, "%!d(bool=true)"},
      {"%s", {}, "%!s(MISSING)"},
      {"%s and %d", {"a"}, "a and %!d(MISSING)"},
      {"x", {5}, "x%!(EXTRA int=5)"},
      {"%d", {1, 2, "x"}, "1%!(EXTRA int=2, string=x)"},
      {"100%", {}, "100%!(NOVERB)"},
      {"%-8", {1}, "%!(NOVERB)%!(EXTRA int=1)"},
      {"%z", {5}, "%!z(int=5)"},
      {"%\xc3\xa9", {5}, "%!\xc3\xa9(int=5)"},
      {"%\xff", {5}, "%!\xff(int=5)"},
      {"%99999999999999999999s", {"x"}, "%!(BADWIDTH)x"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(Format(c.format, c.args), c.want) << "format: " << c.format;
  }
}

// Any byte sequence is a valid format: every short format over a spread of
// bytes, with and without arguments, terminates and stays in bounds (the
// sanitizer builds turn an out-of-bounds read into a failure here).
TEST(FormatTest, AnyFormatTerminates) {
  const std::string bytes = "%-.0123456789sdvqfz \xc3\xa9\xff";
  const std::vector<FmtArg> args = {"t", 1, 2.5, Ints{1}, Char{'c'}};
  for (char a : bytes) {
    for (char b : bytes) {
      for (char c : bytes) {
        std::string f = {'%', a, b, c};
        EXPECT_FALSE(Format(f, args).empty()) << f;
        EXPECT_FALSE(Format(f, {}).empty()) << f;
      }
    }
  }
}

}  // namespace
}  // namespace diag
