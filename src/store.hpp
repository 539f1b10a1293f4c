// The value table: 10000 signed 32-bit cells addressed by 1-based positions.
#pragma once

#include <cstdint>
#include <vector>

namespace tamblorin {

inline constexpr int cells = 10000;

// The table. Program-wide, exactly `cells` long, never resized.
extern std::vector<int> b;

// Whether p is a position of the table, 1..cells; p read as unsigned, so a
// negative int is outside too. With short_in_table below, the tests of
// positions: upd and ask do not check, their callers do with these.
constexpr bool in_table(std::uint32_t p) { return p - 1u < static_cast<std::uint32_t>(cells); }

// in_table for a p of at most short_position_digits digits, so at most
// 9999: one compare fewer in the hot loop.
inline constexpr unsigned short_position_digits = 4;
constexpr bool short_in_table(std::uint32_t p) {
  static_assert(cells >= 9999, "every position of four digits but 0 is in the table");
  return p != 0;
}

inline void upd(int p, int v) { b[static_cast<unsigned>(p - 1)] = v; }
inline int ask(int p) { return b[static_cast<unsigned>(p - 1)]; }

// Loads cells 1..n from v[0..n-1], leaving the others as they are.
// n must lie in 0..cells and v must hold at least n values. Takes v by value.
void init(int n, std::vector<int> v);

// Sets every cell back to 0, so that one process can run several inputs.
void reset();

}  // namespace tamblorin
