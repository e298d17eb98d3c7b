/*
 * Turns a saved JSON document back into readable text. ShowReport reads the file, parses it,
 * decides from the root whether it is a watch record or a report, renders it and escapes control
 * characters. It then returns the text itself or, when a folder is given, writes files there and
 * returns lines naming them. The first step that fails ends the call with a translated message.
 */
#include "diag/show.h"

#include <utility>

#include "diag/error_words.h"
#include "diag/format.h"
#include "diag/host_posix.h"
#include "diag/i18n.h"
#include "diag/quote.h"
#include "diag/render.h"
#include "diag/report_files.h"
#include "diag/report_read.h"
#include "diag/text.h"
#include "diag/watch_picture.h"
#include "diag/watch_read.h"
#include "diag/watch_text.h"
#include "diag/wording.h"
#include "diag/wrap.h"

namespace diag {
namespace {

// The report's file name without its folder and its ".json".
std::string baseOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  constexpr std::string_view kJSON = ".json";
  // The strict comparison leaves a file named just ".json" as it is, so the base never becomes
  // empty by this cut. "/tmp/run.json" gives "run".
  if (base.size() > kJSON.size() &&
      base.compare(base.size() - kJSON.size(), kJSON.size(), kJSON) == 0) {
    base.resize(base.size() - kJSON.size());
  }
  return base;
}

// Puts the reason, in the current language, into a sentence that names the quoted file.
Shown failed(const std::string& file, const Wording& why) {
  return {"", T("show.err", Quote(file), Tell(why))};
}

// The report was read, but what it became could not be written.
Shown notWritten(std::string said) {
  // The flag lets a caller tell a failed write from a document that could not be read.
  return {.Text = "", .Failure = std::move(said), .NotWritten = true};
}

}  // namespace

// Makes control characters visible, so that strings taken from the document cannot steer the
// terminal. Newlines stay because the layout needs them. ESC, 0x1B, becomes \x1b, and valid UTF-8
// outside the control ranges is copied unchanged.
std::string EscapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const Rune r = DecodeRune(text.substr(i));
    const auto byte = static_cast<unsigned char>(text[i]);
    // Must come first, since the code of an invalid sequence means nothing; the raw byte is shown
    // instead, 0xFF as \xff.
    if (!r.Valid) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else if (r.Code == '\t') {
      out += "\\t";
    } else if (r.Code == '\r') {
      out += "\\r";
    } else if ((r.Code < 0x20 && r.Code != '\n') || r.Code == 0x7F) {
      out += "\\x";
      out += kHex[r.Code >> 4];
      out += kHex[r.Code & 0xF];
    } else if (r.Code >= 0x80 && r.Code <= 0x9F) {
      // The C1 controls, among them the one-byte CSI of some terminals.
      out += "\\u00";
      out += kHex[r.Code >> 4];
      out += kHex[r.Code & 0xF];
    } else {
      out.append(text.substr(i, r.Len));
    }
    i += r.Len;
  }
  return out;
}

Shown ShowReport(const std::string& file, const std::string& folder,
                 std::string_view supportContact) {
  const FileContents contents = ReadWholeFile(file, kMaxReportBytes);
  switch (contents.Problem) {
    case FileContents::Fault::kNone:
      break;
    case FileContents::Fault::kNotOpened:
      return failed(file, Say("show.bad.open", ErrnoWording(contents.Errno)));
    case FileContents::Fault::kDirectory:
      return failed(file, Say("show.bad.dir"));
    case FileContents::Fault::kTooLarge:
      // The shift by 20 turns bytes into whole mebibytes for the message.
      return failed(file, Say("show.bad.big",
                              static_cast<int64_t>(kMaxReportBytes >> 20)));
    case FileContents::Fault::kNotRead:
      return failed(file, Say("show.bad.read", ErrnoWording(contents.Errno)));
  }
  const ParsedDocument doc = ParseDocument(contents.Bytes);
  if (doc.Failure) return failed(file, *doc.Failure);

  std::string text;
  // Filled only for a watch record with a folder given, so its presence later decides whether a
  // second file is written.
  std::optional<std::string> picture;
  if (IsWatchRecord(doc.Root)) {
    const ReadWatchResult read = ReadWatchRecord(doc.Root);
    if (read.Failure) return failed(file, *read.Failure);
    text = RenderWatchText(read.Record);
    if (!folder.empty()) picture = RenderWatchSVG(read.Record);
  } else {
    const ReadReportResult read = ReadReportDocument(doc.Root);
    if (read.Failure) return failed(file, *read.Failure);
    // Sentences kept as written need a word only where their language is
    // not the one asked for.
    if (read.StoredSentences && read.Report.Language != currentLang) {
      text = Hanging(T("show.stored", T("lang." + read.Report.Language)),
                     kTextWidth, "", "") +
             "\n";
    }
    text += RenderText(read.Report, true, supportContact);
  }
  // Done once on the finished text, so both kinds of document and both ways of delivering it are
  // covered.
  text = EscapeControls(text);
  if (folder.empty()) return {std::move(text), std::nullopt};

  // The text, and beside it a watch's picture in the same language.
  const std::string base = JoinPath(folder, baseOf(file) + "-" + currentLang);
  const std::string textPath = base + ".txt";
  if (std::optional<Error> err = WriteWholeFile(textPath, text)) {
    return notWritten(T("show.err.write", Tell(ErrorWording(*err))));
  }
  std::string said = T("show.written", textPath) + "\n";
  if (picture) {
    const std::string picturePath = base + ".svg";
    // The text file is already on disk by now and stays there if this write fails.
    if (std::optional<Error> err = WriteWholeFile(picturePath, *picture)) {
      return notWritten(T("show.err.picture", Tell(ErrorWording(*err))));
    }
    said += T("show.written.picture", picturePath) + "\n";
  }
  return {std::move(said), std::nullopt};
}

}  // namespace diag
