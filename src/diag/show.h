// -show: a report's JSON read back and shown as the text report that a run
// in the current language writes for the same measurements and decisions.
// It measures nothing and touches no network.
#ifndef DIAG_SHOW_H_
#define DIAG_SHOW_H_

#include <optional>
#include <string>
#include <string_view>

namespace diag {

struct Shown {
  // For standard output: the text report, or with a folder, the line that
  // says where it was written.
  std::string Text;
  // Why nothing could be shown, in the current language; Text is empty.
  std::optional<std::string> Failure;
  // The report was read, but its text or picture could not be written in
  // the folder: a failure of this machine, not of the report.
  bool NotWritten = false;
};

// The text report of the JSON report at |file|, in the current language.
// With |folder| not empty, the text goes to a file there instead, named
// after |file| with the language: REPORT-pt.txt. A report written before its
// decisions were kept shows its items as written, and a first line says in
// which language and why. Control characters and invalid UTF-8 from the
// file are shown escaped, never sent as they are.
Shown ShowReport(const std::string& file, const std::string& folder,
                 std::string_view supportContact);

// |text| with every control character but the newline, and every byte that
// is not valid UTF-8, written as a visible escape (\x1b, \t, \u009b).
std::string EscapeControls(std::string_view text);

}  // namespace diag

#endif  // DIAG_SHOW_H_
