// The watch's record as JSON for support's tools: one array of numbers per
// target and field, a member per minute (and per fine bin), the bad moments
// with what set them off and each part's figures, the full tests taken and
// the spans not watched; watch_read.h reads it back.
#ifndef DIAG_WATCH_JSON_H_
#define DIAG_WATCH_JSON_H_

#include "diag/json.h"
#include "diag/watch_record.h"

namespace diag {

JSONDocument RenderWatchJSON(const WatchRecord& record);

}  // namespace diag

#endif  // DIAG_WATCH_JSON_H_
