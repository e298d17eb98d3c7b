// Arbitrary ping output through the reply and statistics parsers: every
// sample it yields is an answered echo with a non-negative round trip and a
// TTL read from digits, and a count of echoes sent is never negative.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "diag/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view output(reinterpret_cast<const char*>(data), size);
  for (const diag::Sample& s : diag::ParsePingReplies(output)) {
    if (!s.OK || s.Seq != 0 || s.RTT < 0 || s.TTL < 0) std::abort();
  }
  if (auto sent = diag::parsePingSent(output); sent && *sent < 0) std::abort();
  return 0;
}
