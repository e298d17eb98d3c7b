#include "diag/diag.h"

#include "diag/i18n.h"

namespace diag {

std::string Target::Name() const { return Label; }
RecordRef CulpritRef(const std::optional<Culprit>&) { return {}; }
std::string FmtF(bool, double, std::string_view) { return "-"; }
Stats stats(const std::vector<double>&) { return {}; }
double Round(int, double x) { return x; }
Ping BuildPing(const std::string& ip, std::vector<Sample> samples) {
  Ping p;
  p.IP = ip;
  p.Samples = std::move(samples);
  return p;
}
std::string rdns(const std::string&) { return ""; }
std::string rdnsWith(const std::string&, ReverseLookup,
                     std::chrono::milliseconds) {
  return "";
}
std::string Sanitize(std::string_view) { return "machine"; }

}  // namespace diag
