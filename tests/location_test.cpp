// Line and column of an input offset.
#include "location.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "memory_io.hpp"

namespace tamblorin {
namespace {

// Columns in bytes, a CR a byte like any other, a line end the last byte
// of its line; a source that cannot be read again places nothing.
TEST(locate, counts_lines_and_columns_in_bytes) {
  struct place_case {
    std::uint64_t offset;
    location where;
  };
  const place_case cases[] = {{0, {1, 1}}, {2, {1, 3}}, {4, {2, 2}}, {5, {2, 3}}, {7, {3, 1}}, {10, {4, 3}}};
  memory_source src("ab\ncd\r\n\nxyz");
  for (const place_case& c : cases) {
    SCOPED_TRACE(c.offset);
    location w{};
    ASSERT_TRUE(locate(src, c.offset, w));
    EXPECT_EQ(w.line, c.where.line);
    EXPECT_EQ(w.column, c.where.column);
  }
  src.rewindable = false;
  location w{};
  EXPECT_FALSE(locate(src, 4, w));
}

}  // namespace
}  // namespace tamblorin
