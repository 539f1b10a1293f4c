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

TEST_F(store, starts_with_every_cell_zero) {
  ASSERT_EQ(b.size(), 10000u);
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
  for (int p = 1; p <= cells; ++p) ASSERT_EQ(ask(p), p - 5001);
}

TEST_F(store, init_copies_the_callers_sequence) {
  static_assert(std::is_same_v<decltype(&init), void (*)(int, std::vector<int>)>, "takes its sequence by value");
  std::vector<int> v = {1, 2};
  init(2, v);
  v[0] = 99;
  EXPECT_EQ(ask(1), 1);
  EXPECT_EQ(v[1], 2);
}

}  // namespace
}  // namespace tamblorin
