#include "store.hpp"

#include <cstring>

namespace tamblorin {

std::vector<int> b(cells, 0);

void init(int n, std::vector<int> v) {
  for (int i = 0; i < n; ++i) b[static_cast<unsigned>(i)] = v[static_cast<unsigned>(i)];
}

// One memset: a fill loop instrumented for the fuzzer costs a call per cell.
void reset() { std::memset(b.data(), 0, b.size() * sizeof(int)); }

}  // namespace tamblorin
