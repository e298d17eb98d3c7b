#include "diag/probe_unix.h"

#include "diag/i18n.h"

namespace diag {

CommandResult runCommand(const std::string&, const std::vector<std::string>&,
                         std::chrono::nanoseconds) {
  return {"", Error{"not implemented"}};
}
std::vector<Sample> parsePingReplies(std::string_view) { return {}; }
Ping PingHost(const std::string& ip, int64_t, std::chrono::nanoseconds) {
  return BuildPing(ip, {});
}
std::vector<std::string> parseTraceHops(std::string_view) { return {}; }
TraceResult TracePath(const std::string&, int64_t, std::chrono::nanoseconds) {
  return {{}, Error{"not implemented"}};
}
std::string CollectionMethod() { return T("method.unix", "linux"); }

}  // namespace diag
