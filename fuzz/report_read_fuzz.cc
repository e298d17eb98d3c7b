// Any bytes through the readers of a report and of a watch's record. A
// document they take must show in every language without a control
// character reaching the terminal, and must come back unchanged through its
// writer: what the writer makes of the records read, it reads again as the
// same records.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diag/i18n.h"
#include "diag/json.h"
#include "diag/render.h"
#include "diag/report_read.h"
#include "diag/show.h"
#include "diag/watch_json.h"
#include "diag/watch_picture.h"
#include "diag/watch_read.h"
#include "diag/watch_text.h"

namespace {

void checkShown(const std::string& text) {
  const std::string shown = diag::EscapeControls(text);
  for (const char c : shown) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != '\n') || b == 0x7f) std::abort();
  }
}

int watchRecord(const diag::Json& root) {
  const diag::ReadWatchResult read = diag::ReadWatchRecord(root);
  if (read.Failure) {
    if (!read.Record.Targets.empty() || !read.Record.Moments.empty()) {
      std::abort();  // a refused document leaves no half of a record
    }
    return 0;
  }
  for (const char* lang : {"en", "pt", "es"}) {
    diag::SetLang(lang);
    checkShown(diag::RenderWatchText(read.Record));
    diag::RenderWatchSVG(read.Record);
  }
  diag::SetLang(read.Record.Language);
  const diag::JSONDocument again = diag::RenderWatchJSON(read.Record);
  if (again.Failure) std::abort();
  const diag::ParsedDocument doc = diag::ParseDocument(again.Bytes);
  if (doc.Failure) std::abort();
  const diag::ReadWatchResult twice = diag::ReadWatchRecord(doc.Root);
  if (twice.Failure) std::abort();
  if (diag::RenderWatchJSON(twice.Record).Bytes != again.Bytes) std::abort();
  diag::SetLang("en");
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (const diag::ParsedDocument doc = diag::ParseDocument(bytes);
      !doc.Failure && diag::IsWatchRecord(doc.Root)) {
    return watchRecord(doc.Root);
  }
  const diag::ReadReportResult read = diag::ReadReport(bytes);
  if (read.Failure) {
    if (!read.Report.Conclusions.empty() || !read.Report.Paths.empty()) {
      std::abort();  // a refused document leaves no half of a report
    }
    return 0;
  }
  for (const char* lang : {"en", "pt", "es"}) {
    diag::SetLang(lang);
    checkShown(diag::RenderText(read.Report));
  }
  diag::SetLang(read.Report.Language);
  const diag::JSONDocument again = diag::RenderJSON(read.Report);
  if (again.Failure) std::abort();
  const diag::ReadReportResult twice = diag::ReadReport(again.Bytes);
  if (twice.Failure) std::abort();
  if (diag::RenderJSON(twice.Report).Bytes != again.Bytes) std::abort();
  diag::SetLang("en");
  return 0;
}
