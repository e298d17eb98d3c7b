#include "diag/targets.h"

#include <algorithm>
#include <string>
#include <string_view>

#ifndef HOPWISE_DC_ADDRESSES
#error "HOPWISE_DC_ADDRESSES must hold the six datacenter addresses"
#endif

namespace diag {
namespace {

// The deployment's datacenter addresses, comma-separated, in table order.
constexpr std::string_view kDatacenterAddresses = HOPWISE_DC_ADDRESSES;
static_assert(std::ranges::count(kDatacenterAddresses, ',') == 5,
              "HOPWISE_DC_ADDRESSES must hold exactly six addresses");

std::vector<std::string> splitAddresses(std::string_view csv) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t comma = csv.find(',', start);
    out.emplace_back(csv.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

const std::vector<Target>& controlTargets() {
  static const std::vector<Target> targets = {
      {"1.1.1.1", "control", "Cloudflare", "", false},
      {"8.8.8.8", "control", "Google", "", false},
      {"9.9.9.9", "control", "Quad9", "", false},
  };
  return targets;
}

const std::vector<Target>& datacenterTargets() {
  static const std::vector<Target> targets = [] {
    const std::vector<std::string> ip = splitAddresses(kDatacenterAddresses);
    return std::vector<Target>{
        {ip[0], "orlando", "VANTARIUM Orlando - transit edge A",
         "tgt.orl.edge_a", true},
        {ip[1], "orlando", "VANTARIUM Orlando - transit edge B",
         "tgt.orl.edge_b", true},
        {ip[2], "orlando", "VANTARIUM Orlando - primary router", "tgt.orl.rtr1",
         true},
        {ip[3], "orlando", "VANTARIUM Orlando - secondary router",
         "tgt.orl.rtr2", true},
        {ip[4], "miami", "VANTARIUM Miami - transit edge", "tgt.mia.edge",
         true},
        {ip[5], "miami", "VANTARIUM Miami - router", "tgt.mia.rtr", true},
    };
  }();
  return targets;
}

}  // namespace diag
