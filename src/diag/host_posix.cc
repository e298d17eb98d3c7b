#include "diag/host_posix.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>

#include "diag/interrupt_posix.h"
#include "diag/text.h"

namespace diag {
namespace {

#if defined(__linux__)
constexpr const char* kOS = "linux";
#else
constexpr const char* kOS = "unknown";
#endif

// Architecture names as the Debian package and the wider tooling world
// spell them; the program is built for these two only.
#if defined(__x86_64__)
constexpr const char* kArch = "amd64";
#elif defined(__aarch64__)
constexpr const char* kArch = "arm64";
#else
constexpr const char* kArch = "unknown";
#endif

Error fileError(ErrorOp op, const std::string& path, int err) {
  return Error{op, path, err};
}

}  // namespace

// gethostname fails outright when the name and its terminating NUL do not
// fit, so the whole buffer is offered: a name of HOST_NAME_MAX bytes fills it.
std::string HostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf) != 0) return "";
  buf[HOST_NAME_MAX] = '\0';
  return buf;
}

std::string SystemString() { return std::string(kOS) + "/" + kArch; }

std::time_t WallClock() {
  return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
}

void ReadTimeZone() { tzset(); }

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

std::tm UTCTime(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  return utc;
}

std::string FormatTime(const std::tm& tm, const char* format) {
  char buf[256];
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

std::optional<std::string> ExecutableFolder() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
  std::string exe(buf, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return ".";
  return exe.substr(0, slash + 1);
}

std::optional<std::string> WorkingDirectory() {
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

FileContents ReadWholeFile(const std::string& path, size_t maxBytes) {
  FileContents out;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    out.Problem = FileContents::Fault::kNotOpened;
    out.Errno = errno;
    return out;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    out.Problem = FileContents::Fault::kDirectory;
  } else if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
             static_cast<uint64_t>(st.st_size) > maxBytes) {
    out.Problem = FileContents::Fault::kTooLarge;
  } else {
    // What the size promised may not be what there is (a pipe, a file that
    // grows): the reading stops one byte past the limit.
    char buf[65536];
    while (true) {
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        out.Problem = FileContents::Fault::kNotRead;
        out.Errno = errno;
        break;
      }
      if (n == 0) break;
      out.Bytes.append(buf, static_cast<size_t>(n));
      if (out.Bytes.size() > maxBytes) {
        out.Problem = FileContents::Fault::kTooLarge;
        break;
      }
    }
  }
  close(fd);
  if (out.Problem != FileContents::Fault::kNone) out.Bytes.clear();
  return out;
}

std::optional<Error> WriteWholeFile(const std::string& path,
                                    std::string_view data) {
  // The file is written under a name of its own beside |path| and renamed
  // into place, so that |path| holds either the whole text or what it held
  // before, whatever signal comes; the second interrupt removes the
  // unfinished file. A file already there keeps its mode.
  struct stat st;
  bool keepMode = false;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return fileError(ErrorOp::kOpen, path, EISDIR);
    keepMode = true;
  }
  const std::string partial =
      path + "." + std::to_string(getpid()) + ".partial";
  const int fd =
      open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return fileError(ErrorOp::kOpen, path, errno);
  SetPartialFile(partial.c_str());
  std::optional<Error> err;
  if (keepMode && fchmod(fd, st.st_mode & 07777) != 0) {
    err = fileError(ErrorOp::kChmod, path, errno);
  }
  size_t done = 0;
  while (!err && done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = fileError(ErrorOp::kWrite, path, errno);
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 && !err) err = fileError(ErrorOp::kClose, path, errno);
  if (!err && rename(partial.c_str(), path.c_str()) != 0) {
    err = fileError(ErrorOp::kRename, path, errno);
  }
  // A file cut short must not be taken for a whole one.
  if (err) unlink(partial.c_str());
  ClearPartialFile();
  return err;
}

// strerrordesc_np neither depends on the locale nor shares a buffer between
// threads, unlike strerror.

int TerminalColumns(int fd) {
  if (isatty(fd) != 1) return 0;
  winsize size{};
  // A terminal that does not tell its size is taken as the classic 80.
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

bool RunningAsRoot() { return geteuid() == 0; }

}  // namespace diag
