// A JSON report read back into its records, so that it can be shown again
// in any language. The document is parsed whole and checked against the
// shape the text report needs before anything is made of it: a document
// that is not such a report gives its reason and no records.
#ifndef DIAG_REPORT_READ_H_
#define DIAG_REPORT_READ_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "diag/json_read.h"
#include "diag/report.h"

namespace diag {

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
// The same, of a document already parsed.
ReadReportResult ReadReportDocument(const Json& root);

// What a report and a watch record read alike.
// The catalogue key of a datacenter target's fixed English label.
std::string LabelKeyOf(const std::string& label);
// The document's start (start_utc, start_local, local_zone) and the zone
// its machine showed it in.
void ReadStart(DocumentWalker& w, const Json& root,
               std::optional<std::time_t>& start,
               std::optional<Zone>& startZone);

}  // namespace diag

#endif  // DIAG_REPORT_READ_H_
