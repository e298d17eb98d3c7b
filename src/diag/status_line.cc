/*
 * Builds the progress text of a run and keeps it on one terminal line. Show passes the text to
 * ShowText, which asks for the width, skips a redraw that comes too soon, cuts the line and writes
 * it. shown_ is true while a line stands on the screen, and tells Clear whether there is one to
 * erase.
 */
#include "diag/status_line.h"

#include <algorithm>

#include "diag/format.h"
#include "diag/i18n.h"
#include "diag/task_pool.h"

namespace diag {

std::string ClockText(std::chrono::nanoseconds t) {
  // An estimate already overrun is negative and shows as 0:00.
  const int64_t s =
      std::max<int64_t>(0, std::chrono::floor<std::chrono::seconds>(t).count());
  const auto twoDigits = [](int64_t n) {
    return (n < 10 ? ":0" : ":") + std::to_string(n);
  };
  if (s >= 3600) {
    return std::to_string(s / 3600) + twoDigits(s / 60 % 60) +
           twoDigits(s % 60);
  }
  return std::to_string(s / 60) + twoDigits(s % 60);
}

std::string StatusLine(const RunProgress& p) {
  std::string where;
  if (p.Step != Phase::kPaths) {
    where = T("status.addresses", p.Done, p.Total);
  } else if (!p.Tracing.empty()) {
    where = T("status.tracing", p.Tracing, p.PathsDone, p.Paths);
  } else {
    where = T("status.hops", p.Done, p.Total, p.PathsDone, p.Paths);
  }
  return Sprintf("[%d/%d] %s | %s", PhaseNumber(p.Step), kPhaseCount, where,
                 T("status.time", ClockText(p.Elapsed), ClockText(p.Left)));
}

void StatusDisplay::Show(const RunProgress& progress) {
  if (!columns_) return;
  ShowText(StatusLine(progress));
}

void StatusDisplay::ShowText(const std::string& text) {
  const int columns = columns_ ? columns_() : 0;
  if (columns <= 0) return;
  const auto now = std::chrono::steady_clock::now();
  // After Clear the next line is drawn at once, however recent the last.
  if (shown_ && now - drawn_ < kTickEvery) return;
  // Never as wide as the terminal: a line that wrapped could not be drawn
  // over or erased in place.
  std::string line = "  " + text;
  const auto room = static_cast<size_t>(columns - 1);
  if (line.size() > room) line.resize(room);
  // The erase comes after the text, to remove what a longer line before it left.
  out_ << "\r" << line << "\x1b[K";
  out_.flush();
  shown_ = true;
  drawn_ = now;
}

void StatusDisplay::Clear() {
  if (!shown_) return;
  out_ << "\r\x1b[K";
  out_.flush();
  shown_ = false;
}

}  // namespace diag
