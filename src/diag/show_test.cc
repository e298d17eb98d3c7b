#include "diag/show.h"

#include <gtest/gtest.h>

namespace diag {
namespace {

// Nothing but the newline and printable text reaches the terminal; every
// other character shows as an escape a person can read.
TEST(EscapeControlsTest, Table) {
  const struct {
    std::string in, want;
  } rows[] = {
      {"plain text\n", "plain text\n"},
      {"Jos\xc3\xa9 S\xc3\xa3o", "Jos\xc3\xa9 S\xc3\xa3o"},
      {"\x1b[2J", "\\x1b[2J"},
      {"a\tb\rc", "a\\tb\\rc"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"del\x7f", "del\\x7f"},
      {"\xc2\x9b"
       "31m",
       "\\u009b31m"},  // the one-character CSI
      {"\xff\xfe", "\\xff\\xfe"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"\xe2\x80\xa8", "\xe2\x80\xa8"},  // a line separator is no control
  };
  for (const auto& row : rows) {
    EXPECT_EQ(EscapeControls(row.in), row.want) << row.in;
  }
}

}  // namespace
}  // namespace diag
