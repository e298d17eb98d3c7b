// Any bytes through the report reader. A document it takes must show in
// every language without a control character reaching the terminal, and
// must come back unchanged through the writer: what the writer makes of
// the records it read, it reads again as the same records.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diag/i18n.h"
#include "diag/json.h"
#include "diag/render.h"
#include "diag/report_read.h"
#include "diag/show.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const diag::ReadReportResult read = diag::ReadReport(bytes);
  if (read.Failure) {
    if (!read.Report.Conclusions.empty() || !read.Report.Paths.empty()) {
      std::abort();  // a refused document leaves no half of a report
    }
    return 0;
  }
  for (const char* lang : {"en", "pt", "es"}) {
    diag::SetLang(lang);
    const std::string shown =
        diag::EscapeControls(diag::RenderText(read.Report));
    for (const char c : shown) {
      const auto b = static_cast<unsigned char>(c);
      if ((b < 0x20 && c != '\n') || b == 0x7f) std::abort();
    }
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
