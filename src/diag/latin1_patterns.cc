/*
 * Builds a fresh RE2 options object per call, changing only its encoding.
 */
#include "diag/latin1_patterns.h"

namespace diag {

RE2::Options Latin1Patterns() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  return o;
}

}  // namespace diag
