// Line and column of an input offset.
#include "location.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "diagnostics.hpp"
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

// Past 2^32 bytes a place is right on every host, 32-bit ones too: the
// counts and their text are 64-bit, not the host's word.
TEST(locate, places_past_four_gibibytes) {
  constexpr std::uint64_t four_gib = std::uint64_t{1} << 32;
  line_counter lines;
  lines.feed("ab\ncd", 5);
  const location w = lines.at(four_gib + 4);
  EXPECT_EQ(w.line, 2U);
  EXPECT_EQ(w.column, four_gib + 2);
  EXPECT_EQ(place("tamblorin.in", {four_gib + 1, four_gib + 2}), "tamblorin.in:4294967297:4294967298");
  EXPECT_EQ(place_by_byte("tamblorin.in", four_gib + 3), "tamblorin.in: at byte 4294967300");
}

}  // namespace
}  // namespace tamblorin
