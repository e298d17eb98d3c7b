#include "diag/trace_bound.h"

#include <gtest/gtest.h>

#include <optional>

namespace diag {
namespace {

// A reply's TTL tells the routers it crossed: the sender started from the
// nearest of 64, 128 and 255 at or above it.
TEST(TraceBoundTest, DistanceFromTheReplyTTL) {
  const struct {
    int64_t ttl;
    std::optional<int64_t> back;
  } rows[] = {
      {64, 0},
      {63, 1},
      {46, 18},
      {1, 63},
      {65, 63},
      {104, 24},
      {128, 0},
      {129, 126},
      {255, 0},
      {240, 15},
      {0, std::nullopt},
      {256, std::nullopt},
      {-1, std::nullopt},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(HopsBackOf(r.ttl), r.back) << "TTL " << r.ttl;
  }
}

// The trace looks as far as the farthest reply came from, its own hop
// and the margin beyond it, never past -max-hops; without a reply TTL it
// has no bound.
TEST(TraceBoundTest, TheBoundOfATarget) {
  const struct {
    const char* name;
    std::vector<int64_t> ttls;
    int64_t maxHops, bound;
  } rows[] = {
      {"18 routers back: hop 19, looked for up to 22", {46}, 30, 22},
      {"two return paths: the longer one counts", {57, 58}, 24, 11},
      {"held at -max-hops", {104}, 24, 24},
      {"no reply", {}, 24, 0},
      {"a TTL no system sends with", {300}, 24, 0},
  };
  for (const auto& r : rows) {
    Ping p;
    p.TTLs = r.ttls;
    EXPECT_EQ(TraceBoundOf(p, r.maxHops), r.bound) << r.name;
  }
}

}  // namespace
}  // namespace diag
