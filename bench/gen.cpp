// Writes a deterministic benchmark input: tamblorin_gen M [VARIANT [SEED]] > FILE
//   mixed        n = 10000, half assignments, positions and values uniform (default)
//   queries      every operation a query
//   assignments  every operation an assignment
//   short        values from 0 to 99
//   blanks       runs of 1 to 64 separators between tokens
//   alternating  mixed, the operations' line ends LF and CR LF in turn, as in
//                a file appended to from both systems
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// Formats with snprintf on purpose: the generator shares no code with the program.
class out_buffer {
 public:
  ~out_buffer() { flush(); }
  void number(long long v) {
    pos_ += static_cast<std::size_t>(std::snprintf(buf_ + pos_, 32, "%lld", v));
    if (pos_ > sizeof buf_ - 128) flush();
  }
  void put(char c) { buf_[pos_++] = c; }
  void flush() {
    if (std::fwrite(buf_, 1, pos_, stdout) != pos_) {
      std::perror("tamblorin_gen");
      std::exit(1);
    }
    pos_ = 0;
  }

 private:
  char buf_[1 << 16] = {};
  std::size_t pos_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    (void)std::fputs("usage: tamblorin_gen M [mixed|queries|assignments|short|blanks|alternating] [SEED]\n", stderr);
    return 2;
  }
  const long long m = std::strtoll(argv[1], nullptr, 10);
  const std::string variant = argc > 2 ? argv[2] : "mixed";
  const unsigned long long seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1;
  if (variant != "mixed" && variant != "queries" && variant != "assignments" && variant != "short" &&
      variant != "blanks" && variant != "alternating") {
    (void)std::fprintf(stderr, "tamblorin_gen: unknown variant '%s'\n", variant.c_str());
    return 2;
  }
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int> position(1, 10000);
  std::uniform_int_distribution<long long> full(INT32_MIN, INT32_MAX);
  std::uniform_int_distribution<long long> small(0, 99);
  std::uniform_int_distribution<int> run(1, 64);
  const bool blanks = variant == "blanks";
  auto value = [&] { return variant == "short" ? small(rng) : full(rng); };
  out_buffer out;
  auto sep = [&](char usual) {
    if (!blanks) return out.put(usual);
    static constexpr char set[] = {' ', '\t', '\n', ' '};
    for (int k = run(rng); k > 0; --k) out.put(set[rng() & 3]);
  };
  out.number(10000);
  sep(' ');
  out.number(m);
  sep('\n');
  for (int i = 0; i < 10000; ++i) {
    out.number(value());
    sep(i % 10 == 9 ? '\n' : ' ');
  }
  for (long long i = 0; i < m; ++i) {
    const bool assign = variant == "assignments" || (variant != "queries" && (rng() & 1) != 0);
    out.number(assign ? 1 : 2);
    sep(' ');
    out.number(position(rng));
    if (assign) {
      sep(' ');
      out.number(value());
    }
    if (variant == "alternating" && i % 2 == 1) out.put('\r');
    sep('\n');
  }
  return 0;
}
