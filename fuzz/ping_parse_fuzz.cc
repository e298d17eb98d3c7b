// Arbitrary ping output through the reply and statistics parsers: every
// sample it yields is an answered echo with a non-negative round trip and a
// TTL read from digits, and a count of echoes sent is never negative. Read
// as the output of a ping of big echoes, it never answers more echoes than
// were sent nor sends more than were asked, and an MTU it keeps is one a
// packet of that size could have met, named by an error that said so.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "diag/bigpacket.h"
#include "diag/probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view output(reinterpret_cast<const char*>(data), size);
  for (const diag::Sample& s : diag::ParsePingReplies(output)) {
    if (!s.OK || s.Seq != 0 || s.RTT < 0 || s.TTL < 0) std::abort();
  }
  if (auto sent = diag::parsePingSent(output); sent && *sent < 0) std::abort();
  for (int64_t bytes : {int64_t{1500}, int64_t{1401}, int64_t{69}}) {
    const diag::BigEchoes e = diag::ParseBigPing(output, bytes, 3);
    const diag::BigStep& s = e.Step;
    if (s.Size != bytes || s.Sent < 0 || s.Sent > 3 || s.Received < 0 ||
        s.Received > s.Sent) {
      std::abort();
    }
    if (s.ReportedMtu != 0 &&
        (!s.Said || s.ReportedMtu < 68 || s.ReportedMtu >= bytes)) {
      std::abort();
    }
    if (e.Outcome != diag::BigOutcome::kMeasured &&
        (s.Sent != 0 || s.Said ||
         (e.Outcome != diag::BigOutcome::kPingCannot &&
          e.Outcome != diag::BigOutcome::kToolFailed))) {
      std::abort();
    }
  }
  return 0;
}
