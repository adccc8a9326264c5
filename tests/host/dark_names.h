// The names that the private network of tests/harness/dark_routes.py gives,
// with the order the resolver gives their addresses in: one table for both
// platforms' fetch tests, so each races the same first addresses.
#pragma once

#include <string>
#include <vector>

namespace tamrel::testing {

enum class Family { V4, V6 };

struct DarkName {
  const char* name;
  std::vector<std::string> addresses;  // the resolver's order
  Family live;                         // where the page server listens
};

// A dropped or refusing first address, then a live one of the other family.
inline const std::vector<DarkName> kReachableDarkNames = {
    {"v6-dropped.test", {"fd00:200::2", "127.0.0.1"}, Family::V4},
    {"v4-dropped.test", {"10.200.0.2", "::1"}, Family::V6},
    {"v6-refused.test", {"::1", "127.0.0.1"}, Family::V4},
};

// Every address dropped.
inline constexpr const char* kAllDroppedName = "all-dropped.test";
inline const std::vector<std::string> kAllDroppedAddresses = {"10.200.0.2", "fd00:200::2"};

}  // namespace tamrel::testing
