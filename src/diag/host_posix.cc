#include "diag/host_posix.h"

#include <cstring>

#include "diag/text.h"

namespace diag {

// strerrordesc_np neither depends on the locale nor shares a buffer between
// threads, unlike strerror.
std::string ErrnoText(int err) {
  const char* text = strerrordesc_np(err);
  if (text == nullptr) return "errno " + std::to_string(err);
  return AsciiLower(text);
}

}  // namespace diag
