// The files a watch leaves beside the reports: its record as text and JSON
// and its picture, under one base name.
#ifndef DIAG_WATCH_FILES_H_
#define DIAG_WATCH_FILES_H_

#include <string>

#include "diag/report_files.h"
#include "diag/watch_record.h"

namespace diag {

// The record's base name: the reports' one for its start, then "-watch".
std::string WatchBasename(const WatchRecord& record);

// Writes the text, the JSON and the picture whole, beside the reports
// (ReportsFolder), each through a temporary file renamed into place, so a
// watch killed at any moment leaves the previous writing intact.
WrittenReports WriteWatchRecord(const std::string& folder,
                                const WatchRecord& record,
                                const BuildSettings& settings);

}  // namespace diag

#endif  // DIAG_WATCH_FILES_H_
