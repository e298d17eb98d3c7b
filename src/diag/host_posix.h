// Where the program asks the machine about the world around it: the reverse
// names of hop addresses.
#ifndef DIAG_HOST_POSIX_H_
#define DIAG_HOST_POSIX_H_

#include <chrono>
#include <string>

namespace diag {

// Reverse name of |ip| as the system's resolver would give it (servers and
// options from /etc/resolv.conf, names from /etc/hosts, in the hosts order
// of /etc/nsswitch.conf), with one trailing dot removed; empty when there is
// none or no answer came within two seconds. The lookup runs on the calling
// thread and leaves no thread or socket behind when it is abandoned.
std::string rdns(const std::string& ip);

// The width in columns of the terminal that |fd| writes to; 0 when |fd| is
// no terminal (a pipe, a file).
int TerminalColumns(int fd);

}  // namespace diag

#endif  // DIAG_HOST_POSIX_H_
