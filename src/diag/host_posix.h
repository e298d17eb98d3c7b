// What the program asks of the machine it runs on, besides the commands it
// starts, the reverse names and the locale.
#ifndef DIAG_HOST_POSIX_H_
#define DIAG_HOST_POSIX_H_

#include <string>

namespace diag {

// This machine's name; empty when the system will not tell.
std::string HostName();

// "linux/amd64" on Linux x86-64: the OS and architecture built for.
std::string SystemString();

// The system's English description of the error number |err|, in lower
// case, the way error texts read inside a sentence ("permission denied").
std::string ErrnoText(int err);

}  // namespace diag

#endif  // DIAG_HOST_POSIX_H_
