// The line a run keeps under its current phase on a terminal: what runs,
// how far the phase is, the time elapsed and the time left (estimate.h),
// drawn in place.
#ifndef DIAG_STATUS_LINE_H_
#define DIAG_STATUS_LINE_H_

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "diag/estimate.h"

namespace diag {

// A span as the status lines show it: "0:07", "2:31", "1:02:03" (whole
// seconds, cut).
std::string ClockText(std::chrono::nanoseconds t);

// "[3/3] hops 14/31, paths 2/6 | 1:12 elapsed, about 2:31 left", in the
// current language.
std::string StatusLine(const RunProgress& p);

// The width of the terminal the console writes to, asked again before each
// status line so that a resized window is followed; 0 when it is none.
using TerminalWidth = std::function<int()>;

// The status line on a terminal (none when |columns| is empty or gives 0):
// drawn in place under the current phase, at most once every kTickEvery,
// cut to the terminal's width at that moment, and erased before any regular
// line, so the regular lines stay exactly those of a run without it. It is
// erased too when the display goes, so that a failure's message never
// starts on a half-drawn line.
class StatusDisplay {
 public:
  StatusDisplay(std::ostream& out, TerminalWidth columns)
      : out_(out), columns_(std::move(columns)) {}
  ~StatusDisplay() { Clear(); }
  StatusDisplay(const StatusDisplay&) = delete;
  StatusDisplay& operator=(const StatusDisplay&) = delete;
  void Show(const RunProgress& progress);
  // Any line in its place, on the same terms.
  void ShowText(const std::string& text);
  // Whether the console is a terminal, so that a status line shows.
  bool OnTerminal() const { return columns_ && columns_() > 0; }
  void Clear();

 private:
  std::ostream& out_;
  const TerminalWidth columns_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point drawn_;
};

}  // namespace diag

#endif  // DIAG_STATUS_LINE_H_
