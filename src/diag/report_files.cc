#include "diag/report_files.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "diag/host_posix.h"
#include "diag/json.h"
#include "diag/product.h"
#include "diag/render.h"
#include "diag/text.h"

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
    // A separator, or a "." that names the folder itself: nothing to keep.
    if (path[r] == '/' ||
        (path[r] == '.' && (r + 1 == n || path[r + 1] == '/'))) {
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

}  // namespace

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return name.empty() ? "" : cleanPath(name);
  return cleanPath(std::string(folder) + "/" + std::string(name));
}

std::string ReportsFolder(const std::string& folder,
                          const BuildSettings& settings) {
  if (!folder.empty()) return folder;
  std::optional<std::string> home;
  if (!settings.ReportsInWorkingDir) {
    if (std::optional<std::string> exe = ExecutableFolder()) {
      home = cleanPath(*exe);
    }
  }
  if (!home) home = WorkingDirectory();
  return home.value_or("");
}

std::string DefaultBasename(std::string_view machine, const std::tm& when) {
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d",
                when.tm_year + 1900, when.tm_mon + 1, when.tm_mday,
                when.tm_hour, when.tm_min, when.tm_sec);
  return Sprintf("vantarium-hopwise-%s-%s", Sanitize(machine),
                 std::string(stamp));
}

WrittenReports WriteReports(const std::string& folder, const Report& report,
                            const BuildSettings& settings) {
  const std::string dir = ReportsFolder(folder, settings);
  ReadTimeZone();
  const std::string base = DefaultBasename(
      report.Machine, LocalTime(report.Start.value_or(WallClock())));

  std::string textPath = JoinPath(dir, base + ".txt");
  std::string jsonPath = JoinPath(dir, base + ".json");

  // The text asks for the .json beside it; without one it asks for itself
  // alone, so a document that cannot be made is known before the text is.
  JSONDocument doc = RenderJSON(report);
  const std::string text =
      RenderText(report, !doc.Failure, settings.SupportContact);
  std::optional<Error> textErr = WriteWholeFile(textPath, text);
  if (textErr) {
    // One more try in the working directory, even when that is the folder
    // that just failed.
    if (auto cwd = WorkingDirectory()) {
      textPath = JoinPath(*cwd, base + ".txt");
      jsonPath = JoinPath(*cwd, base + ".json");
      textErr = WriteWholeFile(textPath, text);
    }
  }
  bool textWritten = !textErr;

  std::optional<Error> jsonErr =
      doc.Failure ? doc.Failure : WriteWholeFile(jsonPath, doc.Bytes);
  // Only a document that could not be written is news to the text.
  if (!doc.Failure && jsonErr && textWritten) {
    textWritten = !WriteWholeFile(textPath, RenderText(report, false,
                                                       settings.SupportContact))
                       .has_value();
  }

  WrittenReports out;
  if (textWritten) out.Files.push_back(textPath);
  if (!jsonErr) out.Files.push_back(jsonPath);
  out.Failure = textErr ? textErr : jsonErr;
  return out;
}

namespace {

bool keepInFileName(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '-';
}

}  // namespace

std::string Sanitize(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    // An invalid byte is one character of length 1, never a kept one.
    const Rune r = DecodeRune(s);
    if (r.Valid && r.Len == 1 && keepInFileName(s[0])) {
      out += s[0];
    } else {
      out += '_';
    }
    s.remove_prefix(r.Len);
  }
  if (out.empty()) return "machine";
  return out;
}

}  // namespace diag
