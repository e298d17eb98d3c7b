// The words of the system's failures in the current language: the errnos a
// customer meets (no such file, permission denied, no space left...), an
// exit status, a file or a command named by its path instead of the
// operation that failed on it. The failure stays a value (error.h), and the
// reports keep its system terms; this is where it is told.
#ifndef DIAG_ERROR_WORDS_H_
#define DIAG_ERROR_WORDS_H_

#include <string>

#include "diag/error.h"
#include "diag/report.h"

namespace diag {

// |err| in the catalogue's words where it has a row, else the system's.
Wording ErrnoWording(int err);

// |e| as a customer reads it: "/r/a.txt (permission denied)", "exit status
// 2"; a failure the catalogue has no words for in the system's terms.
Wording ErrorWording(const Error& e);

// A failure's system terms as a report or a record keeps them (ErrorText's,
// or an errno's own), told as ErrorWording tells the failure; other words,
// such as a command's own output, as they are.
Wording SystemWording(const std::string& terms);

}  // namespace diag

#endif  // DIAG_ERROR_WORDS_H_
