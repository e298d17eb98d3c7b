// The program's names and the settings a provider builds it with.
#ifndef DIAG_PRODUCT_H_
#define DIAG_PRODUCT_H_

#include <string>

namespace diag {

// The program's name and version, as the console header, the usage list and
// the reports show them. The version is the one of project() in
// CMakeLists.txt, which the packages carry too.
#ifndef HOPWISE_VERSION
#error "HOPWISE_VERSION comes from CMakeLists.txt's project(VERSION)"
#endif
inline constexpr const char* kProgram = "hopwise-client";
inline constexpr const char* kVersion = HOPWISE_VERSION;
inline constexpr const char* kCompany = "VANTARIUM";

// What a provider chooses when building the program: main() makes it from
// the build's configuration and hands it to the console, which passes it
// on to what shows or places the reports.
struct BuildSettings {
  // How customers reach support (an e-mail or a web address), shown after
  // the request to send the reports; empty shows nothing.
  std::string SupportContact;
  // Without -out the reports go into the working directory rather than the
  // executable's folder: an installed program lives in a system folder.
  bool ReportsInWorkingDir = false;
};

}  // namespace diag

#endif  // DIAG_PRODUCT_H_
