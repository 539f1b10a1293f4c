#include "writer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "lines.hpp"
#include "memory_io.hpp"

namespace tamblorin {
namespace {

std::vector<std::int32_t> interesting_values() {
  std::vector<std::int32_t> v = {0, INT32_MIN, INT32_MAX, INT32_MIN + 1};
  for (std::int64_t p = 1; p <= 1000000000; p *= 10) {
    for (const std::int64_t x : {p - 1, p, p + 1, 2 * p, 9 * p}) {
      if (x > INT32_MAX) continue;
      v.push_back(static_cast<std::int32_t>(x));
      v.push_back(static_cast<std::int32_t>(-x));
    }
  }
  for (int bit = 0; bit < 31; ++bit) {
    v.push_back(std::int32_t{1} << bit);
    v.push_back((std::int32_t{1} << bit) - 1);
  }
  return v;
}

TEST(format_int, matches_to_string_at_every_digit_count_boundary) {
  for (const std::int32_t x : interesting_values()) {
    char buf[16];
    const char* end = detail::format_int(buf, x);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(end - buf)), std::to_string(x));
  }
}

// Every value within 10^5 of 0 and of each end, and a stride through the rest.
TEST(format_int, matches_to_string_through_the_whole_range) {
  const auto check = [](std::int64_t x) {
    char buf[24];
    const char* end = detail::format_int(buf, static_cast<std::int32_t>(x));
    ASSERT_EQ(std::string(buf, static_cast<std::size_t>(end - buf)), std::to_string(x));
  };
  for (std::int64_t x = -100000; x <= 100000; ++x) check(x);
  for (std::int64_t x = INT32_MIN; x < INT32_MIN + 100000; ++x) check(x);
  for (std::int64_t x = INT32_MAX - 100000; x <= INT32_MAX; ++x) check(x);
  for (std::int64_t x = INT32_MIN; x <= INT32_MAX; x += 9973) check(x);
}

// The line a query copies out of the table, junk after it allowed.
std::string line_of(const line_table& t, std::uint32_t p) {
  char buf[line_table::stored + 8];
  std::fill(std::begin(buf), std::end(buf), '#');
  const char* end = t.put(buf, p);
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
        t.set_text<detail::crlf_end>(1, input.data(), size);
      } else {
        t.set_text<detail::lf_end>(1, input.data(), size);
      }
      EXPECT_EQ(line_of(t, 1), want);
    }
  }
}

TEST(format_line, takes_only_the_spelling_format_int_writes_as_its_own) {
  const std::pair<std::string, bool> cases[] = {
      {"0", true},   {"7", true},   {"-7", true},   {"10", true},    {"-2147483648", true},
      {"-0", false}, {"00", false}, {"007", false}, {"-007", false}, {"0000000001", false},
  };
  for (const auto& [text, want] : cases) {
    const std::string padded = text + "                ";
    EXPECT_EQ(detail::spelt_as_formatted(padded.data(), text.size()), want) << text;
  }
}

TEST(writer, lines_survive_any_buffer_size) {
  const std::vector<std::int32_t> values = interesting_values();
  std::string expected;
  for (const std::int32_t x : values) expected += std::to_string(x) + "\n";
  for (const std::size_t capacity : {std::size_t{1}, std::size_t{5}, std::size_t{12}, writer::default_capacity}) {
    SCOPED_TRACE(capacity);
    memory_sink sink;
    ASSERT_TRUE(sink.open());
    writer w(sink, capacity);
    for (const std::int32_t x : values) ASSERT_TRUE(w.put(x));
    ASSERT_TRUE(w.drain());
    EXPECT_EQ(sink.data, expected);
  }
}

// Blocks of two lines; the sink takes the first two blocks and refuses the
// third, and is never asked again.
TEST(writer, stops_for_good_once_the_sink_refuses) {
  memory_sink sink(20);
  ASSERT_TRUE(sink.open());
  writer w(sink, 8);
  int accepted = 0;
  while (accepted < 100 && w.put(1234)) ++accepted;
  EXPECT_EQ(accepted, 6);  // the sixth line's block is the refused one
  EXPECT_EQ(sink.writes, 3);
  EXPECT_EQ(sink.data, "1234\n1234\n1234\n1234\n");
  EXPECT_FALSE(w.put(5));
  EXPECT_FALSE(w.drain());
  EXPECT_EQ(sink.writes, 3);
  EXPECT_EQ(sink.data, "1234\n1234\n1234\n1234\n");
}

// A full disk may take part of a block: what it took must end at a line end,
// or a cut "-1234567" would read as the answer "-123456".
TEST(writer, cuts_a_partly_taken_block_back_to_its_last_whole_line) {
  const std::vector<std::int32_t> values = interesting_values();
  std::string all;
  for (const std::int32_t x : values) all += std::to_string(x) + "\n";
  for (std::size_t room = 0; room < all.size(); ++room) {
    SCOPED_TRACE(room);
    memory_sink sink(room);
    ASSERT_TRUE(sink.open());
    writer w(sink, 7);
    bool ok = true;
    for (const std::int32_t x : values) ok = ok && w.put(x);
    ok = ok && w.drain();
    EXPECT_FALSE(ok);
    EXPECT_EQ(sink.data, all.substr(0, room == 0 ? 0 : all.rfind('\n', room - 1) + 1));
  }
}

}  // namespace
}  // namespace tamblorin
