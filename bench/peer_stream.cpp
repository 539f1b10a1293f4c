// The stream form: standard streams unsynchronised and untied, formatted
// extraction and insertion. A peer for the benchmark only; it checks nothing.
#include <cstdio>
#include <iostream>
#include <vector>

std::vector<int> b(10000, 0);

void upd(int p, int v) { b[p - 1] = v; }
int ask(int p) { return b[p - 1]; }
void init(int n, std::vector<int> v) {
  for (int i = 0; i < n; i++) b[i] = v[i];
}

int main() {
  std::ios_base::sync_with_stdio(false);
  std::cin.tie(nullptr);
  std::cout.tie(nullptr);
  (void)std::freopen("tamblorin.in", "r", stdin);
  (void)std::freopen("tamblorin.out", "w", stdout);
  int n, m;
  std::cin >> n >> m;
  std::vector<int> v(n, 0);
  for (int i = 0; i < n; i++) std::cin >> v[i];
  init(n, v);
  for (int i = 0; i < m; i++) {
    int t, p;
    std::cin >> t >> p;
    if (t == 1) {
      int v;
      std::cin >> v;
      upd(p, v);
    } else {
      std::cout << ask(p) << "\n";
    }
  }
  return 0;
}
