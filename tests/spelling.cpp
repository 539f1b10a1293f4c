/*
 * Builds one random input text: two counts, n and m, then n values and m operations, and finally
 * nothing, separators or junk. The speller appends to a single string, so calls must follow the
 * order of the text, and every random draw advances the caller's generator.
 */
#include "spelling.hpp"

#include <cstdint>
#include <string>

namespace model {

namespace {

class speller {
 public:
  speller(std::mt19937_64& rng, const spelling& s) : rng_(rng), s_(s) {}

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }

  void number(long long v) {
    std::string text;
    if (v < 0) {
      text = "-";
    } else if (chance(20)) {
      text = "+";
    }
    const int r = pick(1, 100);
    // About 70% get no extra zeros, 25% get one to five, and 5% get a long run, which needs
    // zero_run to be at least 6.
    const int zeros = r <= 70 ? 0 : r <= 95 ? pick(1, 5) : pick(6, s_.zero_run);
    text.append(static_cast<std::size_t>(zeros), '0');
    text += std::to_string(v < 0 ? -v : v);
    // Nothing may separate a number from a following signed one: "3-5".
    const bool signed_text = text[0] == '-' || text[0] == '+';
    // An unsigned number needs a separator, or "3" and "5" would read as 35. A signed one goes
    // without in about 40% of cases.
    if (!out.empty() && (!signed_text || chance(60))) blanks(1);
    out += text;
  }

  void blanks(int at_least) {
    static constexpr char set[] = {' ', '\t', '\n', '\v', '\f', '\r'};
    const int r = pick(1, 100);
    const int count = r <= 60 ? at_least : r <= 97 ? pick(at_least, 4) : pick(at_least, s_.blank_run);
    for (int i = 0; i < count; ++i) {
      out += chance(50) ? (chance(50) ? ' ' : '\n') : set[pick(0, 5)];
    }
  }

  long long value() {
    switch (pick(0, 5)) {
      case 0:
        return INT32_MIN;
      case 1:
        return INT32_MAX;
      case 2:
        return pick(-9, 9);
      default:
        return std::uniform_int_distribution<long long>(INT32_MIN, INT32_MAX)(rng_);
    }
  }

  int position(int n) {
    switch (pick(0, 4)) {
      case 0:
        return pick(1, 4);
      case 1:
        return pick(9998, 10000);
      case 2:
        // With n at 0 the range 1 to n would be empty, so position 1 stands in.
        return n > 0 ? pick(1, n) : 1;
      default:
        return pick(1, 10000);
    }
  }

  std::string out;

 private:
  std::mt19937_64& rng_;
  const spelling& s_;
};

}  // namespace

std::string odd_input(std::mt19937_64& rng, const spelling& s) {
  speller sp(rng, s);
  if (sp.chance(30)) sp.blanks(1);
  const int n = sp.chance(5) ? 10000 : sp.chance(30) ? 0 : sp.pick(1, 20);
  // Zero or a negative m is written as it is, and the loop below then adds no operations.
  const int m = sp.chance(5) ? sp.pick(-3, 0) : sp.pick(1, s.max_ops);
  sp.number(n);
  sp.number(m);
  for (int i = 0; i < n; ++i) sp.number(sp.value());
  // Type 1 is left out because it alone is followed by a value after the position.
  static constexpr long long other_types[] = {0, 2, 3, -1, 7, INT32_MAX, INT32_MIN};
  for (int i = 0; i < m; ++i) {
    const bool assign = sp.chance(50);
    sp.number(assign ? 1 : other_types[sp.pick(0, 6)]);
    sp.number(sp.position(n));
    if (assign) sp.number(sp.value());
  }
  switch (sp.pick(0, 3)) {
    case 0:
      break;  // the file ends right after the last digit
    case 1:
      sp.blanks(1);
      break;
    default:  // whatever follows the last operation is never read
      sp.blanks(1);
      sp.out += sp.chance(50) ? "trailing junk \x01\xff 12 -" : "1 2 3 99999999999999";
      break;
  }
  // A member is not moved implicitly on return, so without std::move the whole text would be
  // copied.
  return std::move(sp.out);
}

}  // namespace model
