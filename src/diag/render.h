// Everything a run shows on the console and in the text report: the banner,
// the progress lines, the text report and the console summary.
#ifndef DIAG_RENDER_H_
#define DIAG_RENDER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "diag/diag.h"

namespace diag {

// Five rows of block capitals spelling VANTARIUM, each row indented by two
// spaces and ending with a newline, preceded by an empty line.
std::string Banner();

// Breaks |text| into lines of at most |width| bytes (indent included),
// splitting at Unicode white space; an over-long word stands alone.
std::string wrap(std::string_view text, int64_t width, std::string_view indent);

// The marker after a hop's latency cell: real loss wins over everything,
// otherwise the first latency step or rate limit found for hop |index|.
std::string hopMarker(const Path& path, int64_t index);

// The progress line of a measured control target ("1.1.1.1  loss   0.0%
// latency   12.3ms") and of a datacenter target, which adds its site.
std::string ControlLine(const Result& result);
std::string DatacenterLine(const Result& result);

// The complete human-readable report in the current language.
// |jsonBeside| tells whether the JSON document sits in the same folder, as
// the sending section then says.
std::string RenderText(const Report& report, bool jsonBeside = true);

// The short console result, without a final newline. When no path could be
// traced because traceroute is missing, one line says so and how to get it.
std::string ConsoleSummary(const Report& report);

}  // namespace diag

#endif  // DIAG_RENDER_H_
