// The command-line option parser of the front end (see flags.cc).
#ifndef DIAG_FLAGS_H_
#define DIAG_FLAGS_H_

namespace diag {}  // namespace diag

#endif  // DIAG_FLAGS_H_
