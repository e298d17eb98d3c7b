#include "diag/text.h"

#include <gtest/gtest.h>

#include <string>

namespace diag {
namespace {

TEST(DecodeRuneTest, Table) {
  struct Row {
    std::string in;
    char32_t code;
    size_t len;
    bool valid;
  } rows[] = {
      {"", 0, 0, false},
      {"a", U'a', 1, true},
      {"\x7f", 0x7F, 1, true},
      {"\xc3\xa9x", 0xE9, 2, true},
      {"\xe2\x82\xac", 0x20AC, 3, true},
      {"\xf0\x9f\x98\x80", 0x1F600, 4, true},
      {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4, true},
      // Invalid: the first byte alone, so a scan moves on by one.
      {"\x80", 0x80, 1, false},                  // a stray continuation
      {"\xc0\x80", 0xC0, 1, false},              // overlong NUL
      {"\xe0\x80\x80", 0xE0, 1, false},          // overlong three bytes
      {"\xed\xa0\x80", 0xED, 1, false},          // a surrogate
      {"\xf4\x90\x80\x80", 0xF4, 1, false},      // above U+10FFFF
      {"\xe2\x82", 0xE2, 1, false},              // cut off
      {"\xc3(", 0xC3, 1, false},                 // no continuation
      {"\xf8\x88\x80\x80\x80", 0xF8, 1, false},  // no such lead byte
  };
  for (const Row& r : rows) {
    const Rune got = DecodeRune(r.in);
    EXPECT_EQ(got.Code, r.code) << testing::PrintToString(r.in);
    EXPECT_EQ(got.Len, r.len) << testing::PrintToString(r.in);
    EXPECT_EQ(got.Valid, r.valid) << testing::PrintToString(r.in);
  }
}

TEST(CodePointsTest, AnInvalidByteCountsAsOne) {
  EXPECT_EQ(CodePoints(""), 0u);
  EXPECT_EQ(CodePoints("abc"), 3u);
  EXPECT_EQ(CodePoints("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), 4u);
  EXPECT_EQ(CodePoints("a\xffz"), 3u);
  EXPECT_EQ(CodePoints("\xe2\x82"), 2u);
}

TEST(AsciiCaseTest, OnlyAsciiLettersChange) {
  struct Row {
    std::string in, upper, lower;
  } rows[] = {
      // clang-format off
      {"", "", ""},
      {"orlando, Miami", "ORLANDO, MIAMI", "orlando, miami"},
      {"Minimal Interval 200ms", "MINIMAL INTERVAL 200MS",
       "minimal interval 200ms"},
      // Letters outside ASCII and invalid bytes stay as they are.
      {"s\xc3\xa3o Jo\xc3\xa3o", "S\xc3\xa3O JO\xc3\xa3O", "s\xc3\xa3o jo\xc3\xa3o"},
      {"\xc3\x89t\xff@[`{", "\xc3\x89T\xff@[`{", "\xc3\x89t\xff@[`{"},
      // clang-format on
  };
  for (const Row& r : rows) {
    EXPECT_EQ(AsciiUpper(r.in), r.upper) << testing::PrintToString(r.in);
    EXPECT_EQ(AsciiLower(r.in), r.lower) << testing::PrintToString(r.in);
  }
}

TEST(JoinTest, SeparatorOnlyBetweenParts) {
  EXPECT_EQ(Join({}, ", "), "");
  EXPECT_EQ(Join({"orlando"}, ", "), "orlando");
  EXPECT_EQ(Join({"1", "", "3"}, ", "), "1, , 3");
  EXPECT_EQ(Join({"a", "b"}, ""), "ab");
}

}  // namespace
}  // namespace diag
