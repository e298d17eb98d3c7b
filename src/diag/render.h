// Everything a run shows on the console and in the text report: the banner,
// the progress lines, the text report and the console summary.
#ifndef DIAG_RENDER_H_
#define DIAG_RENDER_H_

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "diag/report.h"
#include "diag/start_stamps.h"

namespace diag {

// Five rows of block capitals spelling VANTARIUM, each row indented by two
// spaces and ending with a newline, preceded by an empty line.
std::string Banner();

// A line of a report's or a record's identification ("  Machine" padded to
// its colon, then ": pc-01"), its value wrapped under itself, with its
// newline. A value that fits is shown as it is; a longer one is wrapped,
// and one with a word too long to follow the label goes whole on the lines
// under it, after four spaces.
std::string FieldLine(std::string_view label, std::string_view value);

// The same after any |head| that ends in a blank ("  Machine : ").
std::string LabelLine(std::string_view head, std::string_view value);

// The machine's name as its field shows it: whole on a line of its own
// after four spaces, cut with a mark only where even that would pass the
// page (a name no system gives, from a report's JSON).
std::string MachineName(std::string_view name);

// The marker after a hop's latency cell: real loss wins over everything,
// otherwise the first latency step or rate limit found for hop |index|.
std::string HopMarker(const Path& path, int64_t index);

// The progress line of a measured control target ("1.1.1.1  loss   0.0%
// latency   12.3ms") and of a datacenter target, which adds its site; where
// TCP handshakes measured the target too, a second line under it (after a
// newline) gives their figures.
std::string ControlLine(const Result& result);
std::string DatacenterLine(const Result& result);

// The one line that says what made a watch take the run: "Taken
// automatically when 203.0.113.10 lost 23 % of its pings over 30 s".
std::string TriggerLine(const Trigger& trigger);

// The complete human-readable report in the current language.
// |jsonBeside| tells whether the JSON document sits in the same folder, as
// the sending section then says; |supportContact|, when not empty, follows
// its request to send the files.
std::string RenderText(const Report& report, bool jsonBeside = true,
                       std::string_view supportContact = {});

// The short console result, without a final newline. When no path could be
// traced because traceroute is missing, one line says so and how to get it.
std::string ConsoleSummary(const Report& report);

// A table cell: "-" when |ok| is false, else the value with one decimal
// followed directly by |unit| ("12.5ms", "0.0%").
std::string FmtF(bool ok, double value, std::string_view unit);

}  // namespace diag

#endif  // DIAG_RENDER_H_
