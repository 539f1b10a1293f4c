// The answer line of every cell, kept beside the table.
#include "lines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "values.hpp"

namespace tamblorin {
namespace {

using testing_support::interesting_values;

// The line a query copies out of the table, junk after it allowed.
std::string line_of(const line_table& t, std::uint32_t p) {
  char buf[line_table::stored + 8];
  std::fill(std::begin(buf), std::end(buf), '#');
  const char* end = t.lines().put(buf, p);
  return {buf, static_cast<std::size_t>(end - buf)};
}

TEST(line_table, starts_at_zero_and_keeps_each_cell_apart) {
  line_table t;
  ASSERT_TRUE(t.reset());
  for (const std::uint32_t p : {1u, 2u, 5000u, static_cast<std::uint32_t>(cells)}) EXPECT_EQ(line_of(t, p), "0\n");
  t.set(1, INT32_MIN);
  t.set(2, 7);
  t.set(3, INT32_MAX);
  EXPECT_EQ(line_of(t, 1), "-2147483648\n");
  EXPECT_EQ(line_of(t, 2), "7\n");
  EXPECT_EQ(line_of(t, 3), "2147483647\n");
  EXPECT_EQ(line_of(t, 4), "0\n");
  // Kept for the next run, which starts from zeros again.
  t.set(cells, 5);
  ASSERT_TRUE(t.reset());
  for (const std::uint32_t p : {1u, 2u, 3u, static_cast<std::uint32_t>(cells)}) EXPECT_EQ(line_of(t, p), "0\n");
}

// Both ways in give the line format_int writes: from the value, and from
// the text read, followed in the input by more bytes; in either line end.
TEST(line_table, answers_every_value_as_format_int_writes_it) {
  for (const bool crlf : {false, true}) {
    line_table t(crlf ? detail::crlf_end : detail::lf_end);
    ASSERT_TRUE(t.reset());
    for (const std::int32_t x : interesting_values()) {
      const std::string want = std::to_string(x) + (crlf ? "\r\n" : "\n");
      t.set(cells, x);
      EXPECT_EQ(line_of(t, cells), want);
      const std::string input = std::to_string(x) + " 1 99999999999999";
      const std::size_t size = std::to_string(x).size();
      ASSERT_TRUE(detail::spelt_as_formatted(input.data(), size)) << x;
      if (crlf) {
        t.lines().set_text<detail::crlf_end>(1, input.data(), size);
      } else {
        t.lines().set_text<detail::lf_end>(1, input.data(), size);
      }
      EXPECT_EQ(line_of(t, 1), want);
    }
  }
}

}  // namespace
}  // namespace tamblorin
