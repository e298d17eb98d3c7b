// What the program asks of the machine it runs on: its name and system, the
// clock and the time zone, its folders, whole-file writes and the texts of
// system errors. Besides this unit only the command runner (subprocess_posix),
// the reverse lookup (rdns_posix) and the locale detection (locale_unix) call
// the operating system.
#ifndef DIAG_HOST_POSIX_H_
#define DIAG_HOST_POSIX_H_

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "diag/error.h"

namespace diag {

// This machine's name; empty when the system will not tell.
std::string HostName();

// "linux/amd64" on Linux x86-64: the OS and architecture built for.
std::string SystemString();

// The wall clock, in whole seconds.
std::time_t WallClock();

// Reads the local time zone afresh (TZ, else the system's zone file), so a
// zone changed since the last reading counts for LocalTime.
void ReadTimeZone();

// |when| as broken-down local time, with the zone's abbreviation in tm_zone,
// and as UTC.
std::tm LocalTime(std::time_t when);
std::tm UTCTime(std::time_t when);

// strftime of |tm|; empty when the text would take more than 255 bytes,
// far more than a stamp with the longest zone name a report may hold.
std::string FormatTime(const std::tm& tm, const char* format);

// The folder holding the running executable, ending in '/', if the system
// can tell.
std::optional<std::string> ExecutableFolder();

// The working directory, if it still exists.
std::optional<std::string> WorkingDirectory();

// Puts |data| whole at |path| (a new file 0644 before the umask; a file
// already there is replaced and keeps its mode), or leaves |path| as it was
// and says why it failed ("open PATH: no such file or directory"). The
// text goes to a file beside |path| first, renamed into place once whole:
// no signal leaves a report cut short.
std::optional<Error> WriteWholeFile(const std::string& path,
                                    std::string_view data);

// A file read whole, or why it was not.
struct FileContents {
  enum class Fault {
    kNone,
    kNotOpened,  // Errno says why (no such file, permission denied ...)
    kDirectory,  // it is a folder
    kTooLarge,   // it holds more than the reader takes
    kNotRead,    // a read failed (Errno)
  };
  std::string Bytes;
  Fault Problem = Fault::kNone;
  int Errno = 0;
};

// The whole of the file at |path| when it holds at most |maxBytes| bytes.
// A larger file is refused without being read.
FileContents ReadWholeFile(const std::string& path, size_t maxBytes);

// The width in columns of the terminal that |fd| writes to; 0 when |fd| is
// no terminal (a pipe, a file).
int TerminalColumns(int fd);

// True when the program runs with the rights of root (effective user 0).
bool RunningAsRoot();

}  // namespace diag

#endif  // DIAG_HOST_POSIX_H_
