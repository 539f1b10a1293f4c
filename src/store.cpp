#include "store.hpp"

#include <algorithm>

namespace tamblorin {

std::vector<int> b(cells, 0);

void init(int n, std::vector<int> v) {
  for (int i = 0; i < n; ++i) b[static_cast<unsigned>(i)] = v[static_cast<unsigned>(i)];
}

void reset() { std::fill(b.begin(), b.end(), 0); }

}  // namespace tamblorin
