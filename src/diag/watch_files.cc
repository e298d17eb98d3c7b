/*
 * Renders a watch record in three forms and writes them under one base name, carrying on when one
 * of them fails.
 */
#include "diag/watch_files.h"

#include <optional>
#include <string>

#include "diag/host_posix.h"
#include "diag/watch_json.h"
#include "diag/watch_picture.h"
#include "diag/watch_text.h"

namespace diag {

// The name depends only on the machine and the start, so each later writing replaces the same
// files.
std::string WatchBasename(const WatchRecord& r) {
  ReadTimeZone();
  return DefaultBasename(r.Machine, LocalTime(r.Start)) + "-watch";
}

WrittenReports WriteWatchRecord(const std::string& folder, const WatchRecord& r,
                                const BuildSettings& settings) {
  const std::string dir = ReportsFolder(folder, settings);
  const std::string base = WatchBasename(r);
  WrittenReports out;
  std::optional<Error> failure;
  const auto write = [&](const std::string& ext, const std::string& bytes,
                         const std::optional<Error>& made) {
    const std::string path = JoinPath(dir, base + ext);
    // A document that failed to render is not written, so its error stands in for a write error.
    std::optional<Error> err = made ? made : WriteWholeFile(path, bytes);
    if (!err) out.Files.push_back(path);
    // Only the first failure is kept; files that succeed after it are still listed.
    if (err && !failure) failure = err;
  };
  write(".txt", RenderWatchText(r), std::nullopt);
  JSONDocument doc = RenderWatchJSON(r);
  write(".json", doc.Bytes, doc.Failure);
  write(".svg", RenderWatchSVG(r), std::nullopt);
  out.Failure = failure;
  return out;
}

}  // namespace diag
