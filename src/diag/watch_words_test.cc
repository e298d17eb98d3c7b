#include "diag/watch_words.h"

#include <gtest/gtest.h>

namespace diag {
namespace {

TEST(SpanText, Table) {
  EXPECT_EQ(SpanText(0), "0 s");
  EXPECT_EQ(SpanText(59), "59 s");
  EXPECT_EQ(SpanText(148), "2 min 28 s");
  EXPECT_EQ(SpanText(3600), "1 h 0 min");
  EXPECT_EQ(SpanText(8 * 3600 + 5 * 60 + 9), "8 h 5 min");
}

}  // namespace
}  // namespace diag
