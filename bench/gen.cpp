// Writes a deterministic benchmark input: tamblorin_gen M [VARIANT [SEED]] > FILE
//   mixed        n = 10000, half assignments, positions and values uniform (default)
//   queries      every operation a query
//   assignments  every operation an assignment
//   short        values from 0 to 99
//   blanks       runs of 1 to 64 separators between tokens
//   alternating  mixed, the operations' line ends LF and CR LF in turn, as in
//                a file appended to from both systems
//   turns        mixed, but assignments and queries strictly in turn: the
//                same work with a type the processor never guesses wrong
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <system_error>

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

namespace {

constexpr const char* usage =
    "usage: tamblorin_gen M [mixed|queries|assignments|short|blanks|alternating|turns] [SEED] > FILE\n"
    "  M, the number of operations (0 to 2147483647), and SEED (default 1) are decimal\n";

// The whole of text as a number in [0, high]; false for anything else
// ("10x", "-5", "--help", "").
template <typename T>
bool whole_number(const char* text, T high, T& out) {
  const char* const end = text + std::strlen(text);
  const auto [at, error] = std::from_chars(text, end, out);
  return error == std::errc{} && at == end && end != text && out >= T{} && out <= high;
}

int usage_error(const char* why) {
  if (why != nullptr) (void)std::fprintf(stderr, "tamblorin_gen: %s\n", why);
  (void)std::fputs(usage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
    return usage_error(nullptr);
  long long m = 0;
  if (!whole_number<long long>(argv[1], INT32_MAX, m)) return usage_error("M must be a number of operations");
  const std::string variant = argc > 2 ? argv[2] : "mixed";
  unsigned long long seed = 1;
  if (argc > 3 && !whole_number<unsigned long long>(argv[3], ~0ULL, seed))
    return usage_error("SEED must be a decimal number");
  if (variant != "mixed" && variant != "queries" && variant != "assignments" && variant != "short" &&
      variant != "blanks" && variant != "alternating" && variant != "turns")
    return usage_error(("unknown variant '" + variant + "'").c_str());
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
    const bool assign =
        variant == "assignments" || (variant == "turns" ? i % 2 == 0 : variant != "queries" && (rng() & 1) != 0);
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
