/*
 * Turns build-time macros into two shared target tables and one number. A missing macro, a wrong
 * comma count or an out-of-range number stops the build, so the accessors report no errors. Each
 * table is built on its first call and then handed out by const reference.
 */
#include "diag/targets.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#ifndef HOPWISE_DC_ADDRESSES
#error "HOPWISE_DC_ADDRESSES must hold the six datacenter addresses"
#endif
#ifndef HOPWISE_EXPECTED_SITE_DIFFERENCE_MS
#error \
    "HOPWISE_EXPECTED_SITE_DIFFERENCE_MS must give the sites' normal difference"
#endif
#ifndef HOPWISE_DC_TCP_PORT
#error "HOPWISE_DC_TCP_PORT must name the datacenter addresses' TCP port"
#endif

namespace diag {
namespace {

// The deployment's datacenter addresses, comma-separated, in table order.
constexpr std::string_view kDatacenterAddresses = HOPWISE_DC_ADDRESSES;
// Five commas make splitAddresses return six pieces, which keeps ip[0] to ip[5] in bounds.
static_assert(std::ranges::count(kDatacenterAddresses, ',') == 5,
              "HOPWISE_DC_ADDRESSES must hold exactly six addresses");

// The port of their TCP handshakes where ping sees nothing; the control
// group's resolvers all answer on 443.
constexpr int64_t kDatacenterTcpPort = HOPWISE_DC_TCP_PORT;
// ShakeHands fails every handshake with EINVAL outside this same range.
static_assert(kDatacenterTcpPort >= 1 && kDatacenterTcpPort <= 65535);
constexpr int64_t kControlTcpPort = 443;

// Pieces are kept as they stand, empty ones too: "a,,b" gives "a", "" and "b".
std::vector<std::string> splitAddresses(std::string_view csv) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t comma = csv.find(',', start);
    // For the last piece comma is npos, and substr cuts the huge length to what is left: in "a,b",
    // start 2 gives "b".
    out.emplace_back(csv.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

const std::vector<Target>& controlTargets() {
  static const std::vector<Target> targets = {
      {"1.1.1.1", "control", "Cloudflare", "", false, kControlTcpPort},
      {"8.8.8.8", "control", "Google", "", false, kControlTcpPort},
      {"9.9.9.9", "control", "Quad9", "", false, kControlTcpPort},
  };
  return targets;
}

const std::vector<Target>& datacenterTargets() {
  static const std::vector<Target> targets = [] {
    const std::vector<std::string> ip = splitAddresses(kDatacenterAddresses);
    // Position alone ties an address to its site and label, so the macro's order and these rows
    // must change together.
    return std::vector<Target>{
        {ip[0], "orlando", "VANTARIUM Orlando - transit edge A",
         "tgt.orl.edge_a", true, kDatacenterTcpPort},
        {ip[1], "orlando", "VANTARIUM Orlando - transit edge B",
         "tgt.orl.edge_b", true, kDatacenterTcpPort},
        {ip[2], "orlando", "VANTARIUM Orlando - primary router", "tgt.orl.rtr1",
         true, kDatacenterTcpPort},
        {ip[3], "orlando", "VANTARIUM Orlando - secondary router",
         "tgt.orl.rtr2", true, kDatacenterTcpPort},
        {ip[4], "miami", "VANTARIUM Miami - transit edge", "tgt.mia.edge", true,
         kDatacenterTcpPort},
        {ip[5], "miami", "VANTARIUM Miami - router", "tgt.mia.rtr", true,
         kDatacenterTcpPort},
    };
  }();
  return targets;
}

}  // namespace diag

namespace diag {

double ExpectedSiteDifferenceMs() {
  // An integer, so the result is whole milliseconds, 0 and 1000 included.
  constexpr int64_t kExpected = HOPWISE_EXPECTED_SITE_DIFFERENCE_MS;
  static_assert(kExpected >= 0 && kExpected <= 1000);
  return static_cast<double>(kExpected);
}

}  // namespace diag
