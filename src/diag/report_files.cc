#include "diag/report_files.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "diag/host_posix.h"
#include "diag/json.h"
#include "diag/render.h"

namespace diag {
namespace {

// Lexical clean-up of a slash-separated path: repeated separators and "."
// elements go, ".." removes the element before it (or stays at the front of
// a relative path, or vanishes at the root), and nothing left is ".".
std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  std::string out = rooted ? "/" : "";
  // out[0, floor) is never backed out of: the root, or a run of leading "..".
  size_t floor = out.size();
  size_t r = 0;
  const size_t n = path.size();
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' &&
               (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > floor) {
        size_t w = out.size() - 1;
        while (w > floor && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out += '/';
        out += "..";
        floor = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) {
        out += '/';
      }
      while (r < n && path[r] != '/') out += path[r++];
    }
  }
  return out.empty() ? "." : out;
}

std::string joinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return name.empty() ? "" : cleanPath(name);
  return cleanPath(std::string(folder) + "/" + std::string(name));
}

// The start of the run as stored ("YYYY-MM-DD HH:MM:SS", local time), or
// the current local time when it does not read as such.
std::tm nameTime(const std::string& startLocal) {
  if (std::optional<std::tm> start = ParseLocalTime(startLocal)) return *start;
  return LocalTime(WallClock());
}

}  // namespace

std::string DefaultBasename(std::string_view machine, const std::tm& when) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d",
                when.tm_year + 1900, when.tm_mon + 1, when.tm_mday,
                when.tm_hour, when.tm_min, when.tm_sec);
  return Sprintf("vantarium-hopwise-%s-%s", Sanitize(machine),
                 std::string(stamp));
}

WrittenReports WriteReports(const std::string& folder, const Report& report) {
  std::string dir = folder;
  if (dir.empty()) {
    std::optional<std::string> home;
    if (!buildSettings.ReportsInWorkingDir) {
      if (std::optional<std::string> exe = ExecutableFolder()) {
        home = cleanPath(*exe);
      }
    }
    if (!home) home = WorkingDirectory();
    if (home) dir = *home;
  }
  const std::string base =
      DefaultBasename(report.Machine, nameTime(report.StartLocal));

  WrittenReports out;
  out.textPath = joinPath(dir, base + ".txt");
  out.jsonPath = joinPath(dir, base + ".json");

  const std::string text = RenderText(report);
  std::optional<Error> textErr = WriteWholeFile(out.textPath, text);
  if (textErr) {
    // One more try in the working directory, even when that is the folder
    // that just failed.
    if (auto cwd = WorkingDirectory()) {
      out.textPath = joinPath(*cwd, base + ".txt");
      out.jsonPath = joinPath(*cwd, base + ".json");
      textErr = WriteWholeFile(out.textPath, text);
    }
  }

  out.textWritten = !textErr;

  JSONDocument doc = RenderJSON(report);
  std::optional<Error> jsonErr =
      doc.error ? doc.error : WriteWholeFile(out.jsonPath, doc.bytes);
  out.jsonWritten = !jsonErr;
  // The text asks for the .json beside it: without one it asks for itself
  // alone.
  if (jsonErr && out.textWritten) {
    out.textWritten =
        !WriteWholeFile(out.textPath, RenderText(report, false)).has_value();
  }
  out.error = textErr ? textErr : jsonErr;
  return out;
}

}  // namespace diag
