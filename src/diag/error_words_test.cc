#include "diag/error_words.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "diag/i18n.h"
#include "diag/wording.h"

namespace diag {
namespace {

// A failure as a customer reads it, in the language of the sentence around
// it: the errnos a customer meets in words of the catalogue, the file by its
// path, a command's own words as they are.
TEST(ErrorWording, InTheLanguageOfTheSentence) {
  struct RestoreEnglish {
    ~RestoreEnglish() { SetLang("en"); }
  } restore;
  const struct {
    const char* lang;
    Wording got;
    std::string want;
  } rows[] = {
      {"en", ErrorWording({ErrorOp::kOpen, "/x/y.txt", ENOTDIR}),
       "/x/y.txt (not a folder)"},
      {"pt", ErrorWording({ErrorOp::kOpen, "/x/y.txt", ENOTDIR}),
       "/x/y.txt (nao se trata de uma pasta)"},
      {"es", ErrorWording({ErrorOp::kWrite, "/x/y.txt", ENOSPC}),
       "/x/y.txt (sin espacio libre)"},
      {"pt", ErrorWording({ErrorOp::kExitStatus, "", 0, 1}),
       "codigo de saida 1"},
      {"es", ErrorWording({ErrorOp::kNotFound, "traceroute"}),
       "el comando traceroute no se encuentra instalado"},
      // An errno without a row: the system's words.
      {"pt", ErrorWording({ErrorOp::kStart, "/bin/ping", EMFILE}),
       "/bin/ping (too many open files)"},
      // Read back from a record: its terms, told again.
      {"pt",
       ErrorWording({ErrorOp::kRecorded, "rename /r/a.txt: permission denied"}),
       "/r/a.txt (permissao negada)"},
      {"es", ErrnoWording(ENOENT), "no existe el archivo o la carpeta"},
      {"pt", SystemWording("network is unreachable"), "rede inacessivel"},
      {"es", SystemWording("exit status 1"), "codigo de salida 1"},
      // ping's own words are a quote.
      {"pt", SystemWording("ping: socket: Operation not permitted"),
       "ping: socket: Operation not permitted"},
  };
  for (const auto& row : rows) {
    SetLang(row.lang);
    EXPECT_EQ(Tell(row.got), row.want) << row.lang << " " << row.want;
  }
}

}  // namespace
}  // namespace diag
