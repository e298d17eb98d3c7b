// Helpers that several unit tests share.
#ifndef DIAG_TEST_H_
#define DIAG_TEST_H_

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace diag::test {

// Tasks (threads included) whose real user is |uid|: what the kernel's
// process limit counts.
inline int64_t TasksOfUser(uid_t uid) {
  namespace fs = std::filesystem;
  int64_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator p("/proc", ec), end; !ec && p != end;
       p.increment(ec)) {
    const std::string pid = p->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code taskEc;
    for (fs::directory_iterator t(p->path() / "task", taskEc);
         !taskEc && t != end; t.increment(taskEc)) {
      std::ifstream status(t->path() / "status");
      for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream ids(line.substr(4));
        uid_t real = 0;
        if (ids >> real && real == uid) ++n;
        break;
      }
    }
  }
  return n;
}

}  // namespace diag::test

#endif  // DIAG_TEST_H_
