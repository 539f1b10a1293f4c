// The same work through scanf and printf. A peer for the benchmark only.
#include <cstdio>
#include <vector>

int main() {
  std::FILE* in = std::fopen("tamblorin.in", "r");
  std::FILE* out = std::fopen("tamblorin.out", "w");
  if (in == nullptr || out == nullptr) return 2;
  std::vector<int> b(10000, 0);
  int n = 0, m = 0;
  if (std::fscanf(in, "%d %d", &n, &m) != 2) return 1;
  for (int i = 0; i < n; i++)
    if (std::fscanf(in, "%d", &b[static_cast<unsigned>(i)]) != 1) return 1;
  for (int i = 0; i < m; i++) {
    int t = 0, p = 0, v = 0;
    if (std::fscanf(in, "%d %d", &t, &p) != 2) return 1;
    if (t == 1) {
      if (std::fscanf(in, "%d", &v) != 1) return 1;
      // Positions in the input count from 1, the vector from 0: position 1 is b[0].
      b[static_cast<unsigned>(p - 1)] = v;
    } else {
      std::fprintf(out, "%d\n", b[static_cast<unsigned>(p - 1)]);
    }
  }
  // fclose writes out what is still buffered, so a late write failure shows only here, as status
  // 3.
  return std::fclose(out) == 0 ? 0 : 3;
}
