#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "diag/console.h"
#include "diag/host_posix.h"
#include "diag/product.h"
#include "hopwise_settings.h"

namespace {

// Descriptors 0, 1 and 2 are the console. One that the caller closed would
// go to the next pipe, resolver socket or report file the program opens,
// and the console text and the wait for ENTER would then reach that file
// instead; /dev/null keeps each closed one taken.
void holdStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is |fd| itself: those below it are open.
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  holdStandardDescriptors();
  const diag::BuildSettings settings{HOPWISE_SUPPORT_CONTACT,
                                     HOPWISE_REPORTS_IN_WORKING_DIR};
  // A closed or broken stdout must not end the run mid-way: the writes fail
  // quietly and the report files are still written.
  std::signal(SIGPIPE, SIG_IGN);
  // Each child is reaped by the thread that started it, and killed only
  // before that reap. An ignored SIGCHLD, inherited from whoever started us,
  // would let the kernel reap children behind the runner's back.
  std::signal(SIGCHLD, SIG_DFL);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return diag::RunConsole(
      args, std::cin, std::cout, std::cerr, diag::SystemMeasurer(),
      [] { return diag::TerminalColumns(STDOUT_FILENO); }, settings);
}
