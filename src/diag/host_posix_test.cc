#include "diag/host_posix.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cerrno>
#include <string>

namespace diag {
namespace {

TEST(ErrnoTextTest, EnglishInLowerCase) {
  struct Row {
    int err;
    std::string want;
  } rows[] = {
      {ENOENT, "no such file or directory"},
      {EACCES, "permission denied"},
      {ENOSPC, "no space left on device"},
      {EIO, "input/output error"},
      {EREMOTEIO, "remote i/o error"},
      {99999, "errno 99999"},
  };
  for (const Row& r : rows) EXPECT_EQ(ErrnoText(r.err), r.want) << r.err;
}

TEST(HostNameTest, TheKernelsNodeName) {
  utsname u;
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(HostName(), u.nodename);
}

TEST(SystemStringTest, OperatingSystemSlashArchitecture) {
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(SystemString(), "linux/amd64");
#elif defined(__linux__) && defined(__aarch64__)
  EXPECT_EQ(SystemString(), "linux/arm64");
#else
  GTEST_SKIP() << "no expected name for this build";
#endif
}

}  // namespace
}  // namespace diag
