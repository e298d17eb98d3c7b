// Naming, placing and writing the two report files of a run.
#ifndef DIAG_REPORT_FILES_H_
#define DIAG_REPORT_FILES_H_

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diag/format.h"
#include "diag/product.h"
#include "diag/report.h"

namespace diag {

// "vantarium-hopwise-<Sanitize(machine)>-YYYYMMDD-HHMMSS" from the
// broken-down time as given.
std::string DefaultBasename(std::string_view machine, const std::tm& when);

// What WriteReports left: the files that hold a report, the text report
// first, and why one is missing (none when both were written).
struct WrittenReports {
  std::vector<std::string> Files;
  std::optional<Error> Failure;
};

// Where the reports go: |folder| when given; else the executable's folder,
// or the working directory when |settings| ask for it (ReportsInWorkingDir)
// or that folder is unknown; empty when none is known.
std::string ReportsFolder(const std::string& folder,
                          const BuildSettings& settings);

// |name| inside |folder|, cleaned lexically ("a//b/../c" is "a/c").
std::string JoinPath(std::string_view folder, std::string_view name);

// Writes the text report, then the JSON document, into |folder|; without
// one, into the executable's folder, or into the working directory when
// |settings| ask for it (ReportsInWorkingDir) or that folder is unknown. A
// failed text write is retried once in the working directory.
WrittenReports WriteReports(const std::string& folder, const Report& report,
                            const BuildSettings& settings = {});

// A text safe inside a file name: ASCII letters, digits and '-' are kept,
// every other character (an invalid UTF-8 byte counts as one) becomes '_'.
// Empty input gives "machine".
std::string Sanitize(std::string_view s);

}  // namespace diag

#endif  // DIAG_REPORT_FILES_H_
