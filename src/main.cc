#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "diag/console.h"

int main(int argc, char** argv) {
  // A closed or broken stdout must not end the run mid-way: the writes fail
  // quietly and the report files are still written.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return diag::RunConsole(args, std::cin, std::cout, std::cerr);
}
