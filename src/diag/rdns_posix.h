// The reverse names of hop addresses, asked of the system's resolver.
#ifndef DIAG_RDNS_POSIX_H_
#define DIAG_RDNS_POSIX_H_

#include <chrono>
#include <string>

namespace diag {

// Reverse name of |ip| as the system's resolver would give it (servers and
// options from /etc/resolv.conf, names from /etc/hosts, in the hosts order
// of /etc/nsswitch.conf), with one trailing dot removed; empty when there is
// none or no answer came within two seconds. The lookup runs on the calling
// thread and leaves no thread or socket behind when it is abandoned.
std::string rdns(const std::string& ip);

}  // namespace diag

#endif  // DIAG_RDNS_POSIX_H_
