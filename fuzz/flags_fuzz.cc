// Any argument list through the option parser: it terminates, and its
// outcome and exit status agree (an error always explains itself).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "diag/console.h"
#include "diag/flags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Arguments are NUL-separated, as they would arrive in argv.
  std::vector<std::string> args;
  std::string current;
  for (size_t i = 0; i < size && args.size() < 32; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  args.push_back(current);

  static const std::vector<diag::FlagDef> defs = diag::ConsoleFlags();
  static const diag::FlagWords words = diag::ConsoleFlagWords();
  diag::ParsedFlags parsed =
      diag::ParseFlags("hopwise-client", defs, words, args);
  switch (parsed.Outcome) {
    case diag::ParseOutcome::kOk:
      if (parsed.ExitStatus() != 0 || !parsed.Message.empty()) std::abort();
      if (parsed.Rest.size() > args.size()) std::abort();
      break;
    case diag::ParseOutcome::kHelp:
      if (parsed.ExitStatus() != 0 || parsed.Message.empty()) std::abort();
      break;
    case diag::ParseOutcome::kError:
      if (parsed.ExitStatus() != 2 || parsed.Message.empty()) std::abort();
      break;
  }
  return 0;
}
