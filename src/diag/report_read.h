// A JSON report read back into its records, so that it can be shown again
// in any language. The document is parsed whole and checked against the
// shape the text report needs before anything is made of it: a document
// that is not such a report gives its reason and no records.
#ifndef DIAG_REPORT_READ_H_
#define DIAG_REPORT_READ_H_

#include <cstddef>
#include <optional>
#include <string_view>

#include "diag/report.h"

namespace diag {

// No report comes near this size; a larger file is refused unread.
inline constexpr size_t kMaxReportBytes = size_t{32} << 20;
// Nor this depth of nesting.
inline constexpr size_t kMaxReportDepth = 64;

struct ReadReportResult {
  diag::Report Report;
  // Why |bytes| is not a report this program can show, to be told where it
  // is shown; Report is empty then.
  std::optional<Wording> Failure;
  // Some of its texts were written before their decisions were kept: they
  // stand as written, in Report.Language.
  bool StoredSentences = false;
};

// The report in |bytes|, a document that this program's JSON writer makes.
// Every text of it is taken as it is; where it is shown, control characters
// and invalid bytes must be escaped.
ReadReportResult ReadReport(std::string_view bytes);

}  // namespace diag

#endif  // DIAG_REPORT_READ_H_
