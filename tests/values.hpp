// Values at every digit count boundary and every power of two, and the ends
// of the range: the answers worth checking one by one.
#pragma once

#include <cstdint>
#include <vector>

namespace tamblorin::testing_support {

inline std::vector<std::int32_t> interesting_values() {
  std::vector<std::int32_t> v = {0, INT32_MIN, INT32_MAX, INT32_MIN + 1};
  for (std::int64_t p = 1; p <= 1000000000; p *= 10) {
    for (const std::int64_t x : {p - 1, p, p + 1, 2 * p, 9 * p}) {
      if (x > INT32_MAX) continue;
      v.push_back(static_cast<std::int32_t>(x));
      v.push_back(static_cast<std::int32_t>(-x));
    }
  }
  for (int bit = 0; bit < 31; ++bit) {
    v.push_back(std::int32_t{1} << bit);
    v.push_back((std::int32_t{1} << bit) - 1);
  }
  return v;
}

}  // namespace tamblorin::testing_support
