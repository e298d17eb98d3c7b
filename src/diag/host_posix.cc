#include "diag/host_posix.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "diag/text.h"

namespace diag {
namespace {

#if defined(__linux__)
constexpr const char* kOS = "linux";
#elif defined(__FreeBSD__)
constexpr const char* kOS = "freebsd";
#elif defined(__APPLE__)
constexpr const char* kOS = "darwin";
#else
constexpr const char* kOS = "unknown";
#endif

// Architecture names as the wider tooling world spells them, so that the
// system string reads the same whatever the package was built with.
#if defined(__x86_64__)
constexpr const char* kArch = "amd64";
#elif defined(__i386__)
constexpr const char* kArch = "386";
#elif defined(__aarch64__)
constexpr const char* kArch = "arm64";
#elif defined(__arm__)
constexpr const char* kArch = "arm";
#elif defined(__riscv) && __riscv_xlen == 64
constexpr const char* kArch = "riscv64";
#elif defined(__powerpc64__) && defined(__LITTLE_ENDIAN__)
constexpr const char* kArch = "ppc64le";
#elif defined(__powerpc64__)
constexpr const char* kArch = "ppc64";
#elif defined(__s390x__)
constexpr const char* kArch = "s390x";
#elif defined(__loongarch64)
constexpr const char* kArch = "loong64";
#elif defined(__mips64) && defined(__MIPSEL__)
constexpr const char* kArch = "mips64le";
#elif defined(__mips64)
constexpr const char* kArch = "mips64";
#elif defined(__mips__) && defined(__MIPSEL__)
constexpr const char* kArch = "mipsle";
#elif defined(__mips__)
constexpr const char* kArch = "mips";
#else
constexpr const char* kArch = "unknown";
#endif

}  // namespace

// gethostname fails outright when the name and its terminating NUL do not
// fit, so the whole buffer is offered: a name of HOST_NAME_MAX bytes fills it.
std::string HostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf) != 0) return "";
  buf[HOST_NAME_MAX] = '\0';
  return buf;
}

std::string SystemString() { return std::string(kOS) + "/" + kArch; }

// strerrordesc_np neither depends on the locale nor shares a buffer between
// threads, unlike strerror.
std::string ErrnoText(int err) {
  const char* text = strerrordesc_np(err);
  if (text == nullptr) return "errno " + std::to_string(err);
  return AsciiLower(text);
}

}  // namespace diag
