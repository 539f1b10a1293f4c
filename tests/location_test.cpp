// Line and column of an input offset.
#include "location.hpp"

#include <gtest/gtest.h>

#include "memory_io.hpp"

namespace tamblorin {
namespace {

TEST(locate, counts_lines_and_columns_in_bytes) {
  memory_source src("ab\ncd\r\n\nxyz");
  location w{};
  ASSERT_TRUE(locate(src, 0, w));
  EXPECT_EQ(w.line, 1u);
  EXPECT_EQ(w.column, 1u);
  ASSERT_TRUE(locate(src, 4, w));
  EXPECT_EQ(w.line, 2u);
  EXPECT_EQ(w.column, 2u);
  ASSERT_TRUE(locate(src, 10, w));
  EXPECT_EQ(w.line, 4u);
  EXPECT_EQ(w.column, 3u);
  src.rewindable = false;
  EXPECT_FALSE(locate(src, 4, w));
}

}  // namespace
}  // namespace tamblorin
