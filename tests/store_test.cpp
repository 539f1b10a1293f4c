/*
 * Checks the table of 10000 cells through reset, upd, ask and init, and the bounds test in_table.
 * The table outlives each test, so the fixture resets it first and no test sees another's values.
 */
#include "store.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

namespace tamblorin {
namespace {

class store : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
};

TEST_F(store, reset_sets_every_cell_back_to_zero) {
  ASSERT_EQ(b.size(), 10000u);
  // Every cell gets a nonzero value, so one that reset missed would show.
  for (int p = 1; p <= cells; ++p) upd(p, p);
  reset();
  for (int p = 1; p <= cells; ++p) ASSERT_EQ(ask(p), 0) << p;
}

TEST_F(store, positions_are_one_based) {
  upd(1, 11);
  upd(10000, 22);
  EXPECT_EQ(b.front(), 11);
  EXPECT_EQ(b.back(), 22);
  EXPECT_EQ(ask(1), 11);
  EXPECT_EQ(ask(10000), 22);
}

TEST_F(store, an_assignment_changes_one_cell_and_the_last_one_wins) {
  upd(5, 1);
  upd(5, INT32_MIN);
  upd(6, INT32_MAX);
  EXPECT_EQ(ask(5), INT32_MIN);
  EXPECT_EQ(ask(6), INT32_MAX);
  EXPECT_EQ(ask(4), 0);
  EXPECT_EQ(ask(7), 0);
}

TEST_F(store, init_loads_the_first_cells_only) {
  upd(1, 9);
  upd(4, 8);
  // A count of zero must leave the table alone: cell 1 keeps its 9.
  init(0, {});
  EXPECT_EQ(ask(1), 9);
  init(3, {5, 6, 7});
  EXPECT_EQ(ask(1), 5);
  EXPECT_EQ(ask(2), 6);
  EXPECT_EQ(ask(3), 7);
  EXPECT_EQ(ask(4), 8);
  EXPECT_EQ(ask(5), 0);
}

TEST_F(store, init_can_load_every_cell) {
  std::vector<int> v(10000);
  for (int i = 0; i < 10000; ++i) v[static_cast<unsigned>(i)] = i - 5000;
  init(10000, v);
  // Position p holds element p - 1, hence p - 1 - 5000: position 1 gives -5000 and position 10000
  // gives 4999.
  for (int p = 1; p <= cells; ++p) ASSERT_EQ(ask(p), p - 5001);
}

// That init copies the caller's sequence is a matter of its signature: by
// value, no change the caller makes later can reach the table. Only the
// compiler can check it.
static_assert(std::is_same_v<decltype(&init), void (*)(int, std::vector<int>)>, "init takes its sequence by value");

TEST(in_table, holds_exactly_the_positions_of_the_table) {
  EXPECT_FALSE(in_table(0));
  EXPECT_TRUE(in_table(1));
  EXPECT_TRUE(in_table(10000));
  EXPECT_FALSE(in_table(10001));
  // Negative positions wrap when made unsigned, -1 to 4294967295 and INT32_MIN to 2147483648, so
  // both land above 10000.
  EXPECT_FALSE(in_table(static_cast<std::uint32_t>(-1)));
  EXPECT_FALSE(in_table(static_cast<std::uint32_t>(INT32_MIN)));
}

}  // namespace
}  // namespace tamblorin
