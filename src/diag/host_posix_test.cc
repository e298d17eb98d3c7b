#include "diag/host_posix.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace diag
