/*
 * Checks the helpers that a diagnostic run shares, from rounding and statistics up to the ping
 * record built on both, and the texts made for tables, names, culprits and files. The tests mostly
 * walk a table of literal rows through one function. Only the name test changes shared state, the
 * catalogue and the language, so it runs in a fixture that cleans up after it.
 */
#include "diag/diag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "diag/i18n.h"
#include "diag/test.h"

namespace diag {
namespace {

using test::Lost;
using test::Ok;

// The tie is judged on the product as a double: 12.345*100 comes out as 1234.5 and goes up to
// 12.35, while 1.005*100 falls short of a half and gives 1.
TEST(RoundTest, HalvesGoAwayFromZeroOnTheDoubleProduct) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    int n;
    double x;
    double want;
  } rows[] = {
      {2, 1.005, 1},     // 1.005*100 is 100.49999999999999
      {1, 12.25, 12.3},  // 122.5 exactly
      {1, -2.25, -2.3},
      {0, 2.5, 3},
      {0, -2.5, -3},
      {0, 0.5, 1},
      {0, 0.49999999999999994, 0},  // floor(x+0.5) would give 1
      {2, 12.345, 12.35},
      {1, 33.33333333333333, 33.3},
      {1, 66.66666666666667, 66.7},
      {0, -0.4, -0.0},  // a zero result keeps the sign of y
      {0, 0.4, 0.0},
      {0, 4503599627370497.0, 4503599627370497.0},  // 2^52+1 is whole
      {0, inf, inf},
      {0, -inf, -inf},
  };
  for (const Row& r : rows) {
    double got = Round(r.n, r.x);
    EXPECT_EQ(got, r.want) << "Round(" << r.n << ", " << r.x << ")";
    EXPECT_EQ(std::signbit(got), std::signbit(r.want))
        << "sign of Round(" << r.n << ", " << r.x << ")";
  }
  EXPECT_TRUE(std::isnan(Round(2, std::nan(""))));
}

// In the eight-value row the sum 40 gives mean 5, the squared distances add up to 32, and
// sqrt(32/8) is 2. An empty list leaves all fields at 0.
TEST(StatsTest, MinMeanMaxAndPopulationDeviation) {
  struct Row {
    std::vector<double> values;
    Stats want;
  } rows[] = {
      {{}, {0, 0, 0, 0}},
      {{7.5}, {7.5, 7.5, 7.5, 0}},
      {{30, 10, 20}, {10, 20, 30, 8.16496580927726}},  // sqrt(200/3)
      {{2, 4, 4, 4, 5, 5, 7, 9}, {2, 5, 9, 2}},        // divisor n, not n-1
  };
  for (const Row& r : rows) {
    Stats got = stats(r.values);
    SCOPED_TRACE(testing::PrintToString(r.values));
    EXPECT_DOUBLE_EQ(got.Min, r.want.Min);
    EXPECT_DOUBLE_EQ(got.Mean, r.want.Mean);
    EXPECT_DOUBLE_EQ(got.Max, r.want.Max);
    EXPECT_NEAR(got.Dev, r.want.Dev, 1e-12);
  }
}

// Lost echoes count as sent but add neither a time nor a TTL. In the mixed row one of four is
// lost, so the loss is 1*100/4 = 25, and the times 10, 20 and 30 alone give mean 20 and deviation
// 8.16.
TEST(BuildPingTest, StatisticsOfTheSampleList) {
  struct Row {
    const char* name;
    std::vector<Sample> samples;
    int64_t received;
    double loss, min, avg, max, jitter;
    std::vector<int64_t> ttls;
    bool unstable;
  } rows[] = {
      // clang-format off
      {"mixed",
       {Ok(10, 55), Ok(20, 55), Lost(), Ok(30, 54)},
       3, 25, 10, 20, 30, 8.16, {54, 55}, true},
      {"empty", {}, 0, 0, 0, 0, 0, 0, {}, false},
      {"all lost",
       {Lost(), Lost(), Lost(), Lost(), Lost()},
       0, 100, 0, 0, 0, 0, {}, false},
      {"one reply",
       {Ok(12.345, 60)}, 1, 0, 12.35, 12.35, 12.35, 0, {60}, false},
      {"2 of 3", {Ok(1, 9), Ok(1, 9), Lost()}, 2, 33.3, 1, 1, 1, 0, {9}, false},
      {"1 of 3", {Lost(), Ok(1, 9), Lost()}, 1, 66.7, 1, 1, 1, 0, {9}, false},
      {"6 of 7",
       {Ok(1, 9), Ok(1, 9), Ok(1, 9), Lost(), Ok(1, 9), Ok(1, 9), Ok(1, 9)},
       6, 14.3, 1, 1, 1, 0, {9}, false},
      {"5 of 6",
       {Ok(1, 9), Ok(1, 9), Ok(1, 9), Ok(1, 9), Ok(1, 9), Lost()},
       5, 16.7, 1, 1, 1, 0, {9}, false},
      {"ttl 0 counts for timing only",
       {Ok(4, 0), Ok(8, 0)}, 2, 0, 4, 6, 8, 2, {}, false},
      {"ttls ascending whatever the order",
       {Ok(1, 58), Ok(3, 57), Ok(2, 58)},
       3, 0, 1, 2, 3, 0.82, {57, 58}, true},
      {"one ttl is stable",
       {Ok(5, 61), Ok(5, 61)}, 2, 0, 5, 5, 5, 0, {61}, false},
      // clang-format on
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // BuildPing takes the list by value, so the row's samples stay intact for the comparison
    // below.
    Ping p = BuildPing("192.0.2.1", r.samples);
    EXPECT_EQ(p.IP, "192.0.2.1");
    EXPECT_EQ(p.Sent, static_cast<int64_t>(r.samples.size()));
    EXPECT_EQ(p.Received, r.received);
    // Exact comparison works because Round divides a whole number by a power of ten, which gives
    // the same double as the literal: 333/10 is 33.3.
    EXPECT_EQ(p.LossPct, r.loss);
    EXPECT_EQ(p.MinMs, r.min);
    EXPECT_EQ(p.AvgMs, r.avg);
    EXPECT_EQ(p.MaxMs, r.max);
    EXPECT_EQ(p.JitterMs, r.jitter);
    EXPECT_EQ(p.TTLs, r.ttls);
    EXPECT_EQ(p.TTLUnstable, r.unstable);
    EXPECT_EQ(p.Error, "");
    // A wrong size ends the test here, before the loop can index past the end. Lost samples must
    // be in the list too, although the statistics skip them.
    ASSERT_EQ(p.Samples.size(), r.samples.size());
    for (size_t i = 0; i < r.samples.size(); ++i) {
      EXPECT_EQ(p.Samples[i].RTT, r.samples[i].RTT) << "sample " << i;
      EXPECT_EQ(p.Samples[i].TTL, r.samples[i].TTL) << "sample " << i;
      EXPECT_EQ(p.Samples[i].OK, r.samples[i].OK) << "sample " << i;
    }
  }
}

// The first row carries a value that must not show; a measured 0 prints as "0.0%", not as a dash.
TEST(FmtFTest, DashUnlessTheNumberMeansSomething) {
  struct Row {
    bool ok;
    double value;
    const char* unit;
    const char* want;
  } rows[] = {
      // clang-format off
      {false, 12.5, "ms", "-"},
      {true, 12.5, "ms", "12.5ms"},
      {true, 0, "%", "0.0%"},
      {true, 100, "%", "100.0%"},
      {true, 8.16, "ms", "8.2ms"},
      // clang-format on
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FmtF(r.ok, r.value, r.unit), r.want)
        << r.ok << " " << r.value << " " << r.unit;
  }
}

// The test adds an entry to the shared catalogue, so the fixture keeps the earlier state and puts
// it back, then sets the language to English whatever it was before.
class NameTest : public testing::Test {
 protected:
  void SetUp() override { saved_ = catalogue; }
  void TearDown() override {
    catalogue = saved_;
    SetLang("en");
  }
  Catalogue saved_;
};

TEST_F(NameTest, TranslationWhenTheCatalogueHasOneElseLabel) {
  // A text equal to its own key is no translation either.
  catalogue["en"]["tgt.echo"] = "tgt.echo";
  struct Row {
    const char* lang;
    const char* key;
    const char* want;
  } rows[] = {
      {"en", "tgt.orl.edge_a", "VANTARIUM Orlando - transit edge A"},
      {"pt", "tgt.orl.edge_a", "VANTARIUM Orlando - borda de transito A"},
      {"en", "", "Fixed label"},
      {"en", "tgt.no.such.key", "Fixed label"},
      {"en", "tgt.echo", "Fixed label"},
  };
  for (const Row& r : rows) {
    // The language must be set before Name() is called, because the text is looked up on each
    // call: the same key gives English, then Portuguese.
    SetLang(r.lang);
    Target t{"192.0.2.1", "orlando", "Fixed label", r.key, true};
    EXPECT_EQ(t.Name(), r.want) << r.lang << " " << r.key;
    Result res;
    // Assigns only the Target part; the ping keeps its defaults.
    static_cast<Target&>(res) = t;
    EXPECT_EQ(res.Name(), r.want) << "result, " << r.lang << " " << r.key;
  }
}

// The loss goes through ShortestReal, so 20 prints without decimals. AfterHop is not part of the
// text.
TEST(CulpritRefTest, PrintsTheFieldsInOrder) {
  EXPECT_EQ(Sprintf("%v", CulpritRef(std::nullopt)), "<nil>");
  EXPECT_EQ(Sprintf("%v", CulpritRef(Culprit{4, "d", "c", 20, "c -> d"})),
            "&{4 d c 20 c -> d}");
  // An empty Previous still takes its place, which leaves two spaces in a row.
  EXPECT_EQ(Sprintf("%v", CulpritRef(Culprit{14, "10.0.0.2", "", 61.8,
                                             "? -> 10.0.0.2"})),
            "&{14 10.0.0.2  61.8 ? -> 10.0.0.2}");
}

// One underscore stands for one decoded character, not one byte: a valid two-byte letter gives
// one, while a cut-off sequence gives one for each of its bytes.
TEST(SanitizeTest, OnlyLettersDigitsAndHyphensSurvive) {
  struct Row {
    const char* in;
    const char* want;
  } rows[] = {
      // clang-format off
      {"", "machine"},
      {"host.example.com", "host_example_com"},
      {"Front Desk.PC-2", "Front_Desk_PC-2"},
      {"MiXeD-09", "MiXeD-09"},
      {"Jos\xc3\xa9-PC", "Jos_-PC"},           // two-byte letter
      {"\xe6\x97\xa5\xe6\x9c\xac", "__"},      // two three-byte letters
      {"a\xf0\x9f\x98\x80z", "a_z"},           // four-byte character
      {"ab\xff" "cd", "ab_cd"},                // invalid byte
      {"a\xe6\x97", "a__"},                    // cut-off sequence: each byte
      {"\xc0\xaf", "__"},                      // overlong form
      {"\xed\xa0\x80", "___"},                 // surrogate
      {"\xc3(", "__"},                        // lead byte, no follower
      {"_", "_"},
      // clang-format on
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Sanitize(r.in), r.want) << testing::PrintToString(r.in);
  }
}

}  // namespace
}  // namespace diag
