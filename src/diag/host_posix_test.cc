/*
 * Checks the host helpers against the running system, asking uname and /proc directly where the
 * machine decides the answer. Fixed strings serve for the errno texts and the system name. The
 * file test works in a fresh temporary directory and removes it at the end.
 */
#include "diag/host_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "diag/test.h"

namespace diag {
namespace {

TEST(ErrnoTextTest, EnglishInLowerCase) {
  struct Row {
    int err;
    std::string want;
  } rows[] = {
      // clang-format off
      {ENOENT, "no such file or directory"},
      {EACCES, "permission denied"},
      {ENOSPC, "no space left on device"},
      {EIO, "input/output error"},
      {EREMOTEIO, "remote i/o error"},
      {99999, "errno 99999"},
      // clang-format on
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

TEST(WriteWholeFileTest, WritesOrSaysWhyNot) {
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/host_posix_test.XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  // The mode of a new file depends on the process's mask; fixing it at 022 keeps the 0644 expected
  // below independent of how the test was started.
  const mode_t oldMask = umask(022);

  const std::string file = (dir / "report.txt").string();
  EXPECT_FALSE(WriteWholeFile(file, "first text, longer\n"));
  // Shorter than the first text, so bytes left over from the old contents would show.
  EXPECT_FALSE(WriteWholeFile(file, "second\n"));
  EXPECT_EQ(test::ReadFile(file), "second\n");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // st_mode also carries the file type; 07777 keeps just the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  const std::string missing = (dir / "none" / "report.txt").string();
  const std::optional<Error> err = WriteWholeFile(missing, "x");
  ASSERT_TRUE(err);
  EXPECT_EQ(ErrorText(*err), "open " + missing + ": no such file or directory");

  umask(oldMask);
  fs::remove_all(dir);
}

TEST(FoldersTest, TheExecutablesFolderAndTheWorkingDirectory) {
  namespace fs = std::filesystem;
  const std::optional<std::string> exe = ExecutableFolder();
  ASSERT_TRUE(exe);
  // The folder is expected with its trailing slash, which parent_path leaves off.
  EXPECT_EQ(*exe,
            fs::read_symlink("/proc/self/exe").parent_path().string() + "/");
  EXPECT_EQ(WorkingDirectory(), fs::current_path().string());
}

}  // namespace
}  // namespace diag
