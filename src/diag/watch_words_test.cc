#include "diag/watch_words.h"

#include <gtest/gtest.h>

#include "diag/text.h"

namespace diag {
namespace {

// The spans the watch tells, in the one style every text uses.
TEST(SpanText, Table) {
  EXPECT_EQ(SpanText(0), "0 s");
  EXPECT_EQ(SpanText(59), "59 s");
  EXPECT_EQ(SpanText(60), "1 min");
  EXPECT_EQ(SpanText(148), "2 min 28 s");
  EXPECT_EQ(SpanText(3600), "1 h");
  EXPECT_EQ(SpanText(3600 + 59), "1 h");
  EXPECT_EQ(SpanText(8 * 3600 + 5 * 60 + 9), "8 h 5 min");
  EXPECT_EQ(SpanText(-5), "0 s");
}

}  // namespace
}  // namespace diag
