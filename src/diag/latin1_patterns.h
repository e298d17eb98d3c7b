// The options the parsers of ping's and traceroute's output compile their
// expressions with.
#ifndef DIAG_LATIN1_PATTERNS_H_
#define DIAG_LATIN1_PATTERNS_H_

#include <re2/re2.h>

namespace diag {

// Latin-1 matching lets "." step over any byte but a line feed, so a stray
// byte that is not UTF-8 cannot hide a reply or a hop in a line; the
// patterns are ASCII, so nothing else changes.
RE2::Options Latin1Patterns();

}  // namespace diag

#endif  // DIAG_LATIN1_PATTERNS_H_
