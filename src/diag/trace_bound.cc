/*
 * Turns reply TTLs into the hop number up to which a trace puts up with silence. TraceGivesUp
 * tests a hop list against that number. UpToWhereItGaveUp replays the test over a growing prefix
 * to cut a list.
 */
#include "diag/trace_bound.h"

#include <algorithm>

namespace diag {

std::optional<int64_t> HopsBackOf(int64_t ttl) {
  // The initial TTLs systems send with: 64 (Linux, the BSDs, macOS), 128
  // (Windows), 255 (many routers and network systems).
  for (const int64_t initial : {64, 128, 255}) {
    if (ttl > 0 && ttl <= initial) return initial - ttl;
  }
  return std::nullopt;
}

int64_t TraceBoundOf(const Ping& direct, int64_t maxHops) {
  std::optional<int64_t> farthest;
  for (const int64_t ttl : direct.TTLs) {
    if (const std::optional<int64_t> back = HopsBackOf(ttl)) {
      farthest = std::max(farthest.value_or(0), *back);
    }
  }
  if (!farthest || maxHops < 1) return 0;
  // With TTL 46 and a maximum of 30: 18 routers back, plus 1, plus 3, gives 22.
  return std::min(*farthest + 1 + kReturnPathMargin, maxHops);
}

bool TraceGivesUp(const std::vector<std::string>& hops, int64_t bound) {
  const auto n = static_cast<int64_t>(hops.size());
  if (n < kSilentHopsToStop || n <= bound) return false;
  return std::all_of(hops.end() - kSilentHopsToStop, hops.end(),
                     [](const std::string& hop) { return hop.empty(); });
}

std::vector<std::string> UpToWhereItGaveUp(std::vector<std::string> hops,
                                           int64_t bound) {
  const auto answered =
      std::find_if(hops.rbegin(), hops.rend(),
                   [](const std::string& h) { return !h.empty(); });
  // The count of hops up to and including the last answer, 0 when none answered. Cutting starts
  // only from this index, so no answer is lost.
  const auto lastAnswer = static_cast<size_t>(hops.rend() - answered);
  std::vector<std::string> kept;
  for (size_t i = 0; i < hops.size(); ++i) {
    kept.push_back(std::move(hops[i]));
    if (i >= lastAnswer && TraceGivesUp(kept, bound)) break;
  }
  return kept;
}

}  // namespace diag
