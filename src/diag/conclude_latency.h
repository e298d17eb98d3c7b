// The assessment items on round trips: one datacenter site steadily slower
// than the other measured at the same moment, a path that queues, and this
// machine's own connection queueing. The evidence rules are latency.h's;
// the items' texts are kept as Wordings like every other item's.
#ifndef DIAG_CONCLUDE_LATENCY_H_
#define DIAG_CONCLUDE_LATENCY_H_

#include <string>
#include <vector>

#include "diag/latency.h"
#include "diag/report.h"

namespace diag {

// The round trips of |report| (latency.h's RoundTripPicture).
RoundTripPicture RoundTripPictureOf(const Report& report, bool pingBlocked);

// True when the control group and every datacenter site (two at least)
// queue alike: their echoes together spread as a queue does, and none of
// them is calm. The queue is then this machine's own connection.
bool LocalQueueing(const RoundTripPicture& picture);

// The control block's item for such a connection.
Conclusion LocalQueueingItem(const RoundTripPicture& picture);

// Where that item stands, the jitter of the paths' hops is the same queue:
// their notes name this machine's connection, not the path.
void TellLocalJitter(Report& report);

// The items of the sites on latency, appended to |out|: the site steadily
// slower than the other by more than |expectedMs| (or, on too few replies,
// that it cannot be told), and each path that queues while another is
// calm. The latency steps where the slower site's paths part from the
// faster one's are told as the start of that slowness, not as a normal
// long leg.
void ConcludeSiteLatency(Report& report, const RoundTripPicture& picture,
                         double expectedMs, std::vector<Conclusion>& out);

}  // namespace diag

#endif  // DIAG_CONCLUDE_LATENCY_H_
