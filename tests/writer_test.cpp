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
#include "values.hpp"

namespace tamblorin {
namespace {

using testing_support::interesting_values;

// Sinks that take any write whole (a file) and one that takes little
// whole (a pipe's PIPE_BUF, scaled down: less than some lines).
constexpr std::size_t whole_writes[] = {byte_sink::no_limit, 20, 1};

std::string described(std::size_t capacity, std::size_t whole) {
  return "buffer " + std::to_string(capacity) +
         (whole == byte_sink::no_limit ? std::string() : ", writes whole up to " + std::to_string(whole));
}

TEST(writer, lines_survive_any_buffer_size) {
  const std::vector<std::int32_t> values = interesting_values();
  std::string expected;
  for (const std::int32_t x : values) expected += std::to_string(x) + "\n";
  for (const std::size_t whole : whole_writes) {
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{5}, std::size_t{12}, writer::default_capacity}) {
      SCOPED_TRACE(described(capacity, whole));
      memory_sink sink;
      sink.whole = whole;
      ASSERT_TRUE(sink.open());
      writer w(sink, capacity);
      for (const std::int32_t x : values) ASSERT_TRUE(w.put(x));
      ASSERT_TRUE(w.drain());
      EXPECT_EQ(sink.data, expected);
    }
  }
}

// Every write ends at a line end, so that a run killed between two leaves
// whole answers. A full block goes in one write where the sink takes any
// whole, else in pieces that it does (at least one line each).
TEST(writer, every_write_ends_at_a_line_end_and_goes_whole_into_the_sink) {
  const std::vector<std::int32_t> values = interesting_values();
  for (const std::size_t whole : whole_writes) {
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
      SCOPED_TRACE(described(capacity, whole));
      memory_sink sink;
      sink.whole = whole;
      ASSERT_TRUE(sink.open());
      writer w(sink, capacity);
      for (int round = 0; round < 20; ++round) {
        for (const std::int32_t x : values) ASSERT_TRUE(w.put(x));
      }
      ASSERT_TRUE(w.drain());
      ASSERT_GT(sink.sizes.size(), 2U);
      const std::size_t most = std::max(whole, writer::max_line);
      std::size_t at = 0;
      for (std::size_t k = 0; k < sink.sizes.size(); ++k) {
        at += sink.sizes[k];
        EXPECT_EQ(sink.data[at - 1], '\n') << "write " << k;
        EXPECT_LE(sink.sizes[k], std::max(most, capacity + writer::max_line)) << "write " << k;
        if (whole != byte_sink::no_limit) {
          EXPECT_LE(sink.sizes[k], most) << "write " << k;
        } else if (k + 1 < sink.sizes.size()) {
          EXPECT_GE(sink.sizes[k], capacity) << "write " << k << ": a block handed before it was full";
        }
      }
    }
  }
}

// Each block starts in its page `skew` bytes past the page offset of the
// file position it is written at, whatever the lines before it left.
TEST(writer, places_each_block_at_its_offset_from_the_file_position) {
  static_assert(page == 4096, "memory_sink counts pages of 4096");
  const std::vector<std::int32_t> values = interesting_values();
  for (const std::size_t capacity : {std::size_t{1}, std::size_t{100}, std::size_t{5000}}) {
    SCOPED_TRACE(capacity);
    memory_sink sink;
    ASSERT_TRUE(sink.open());
    writer w(sink, capacity);
    for (int round = 0; round < 200; ++round) {
      for (const std::int32_t x : values) ASSERT_TRUE(w.put(x));
    }
    ASSERT_TRUE(w.drain());
    ASSERT_GT(sink.starts.size(), 2U);
    std::size_t at = 0;
    for (std::size_t k = 0; k < sink.starts.size(); ++k) {
      EXPECT_EQ(sink.starts[k], (at + writer::skew) % page) << "write " << k << " at " << at;
      at += sink.sizes[k];
    }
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
  for (const std::size_t whole : whole_writes) {
    for (std::size_t room = 0; room < all.size(); ++room) {
      SCOPED_TRACE("room " + std::to_string(room) + ", " + described(7, whole));
      memory_sink sink(room);
      sink.whole = whole;
      ASSERT_TRUE(sink.open());
      writer w(sink, 7);
      bool ok = true;
      for (const std::int32_t x : values) ok = ok && w.put(x);
      ok = ok && w.drain();
      EXPECT_FALSE(ok);
      EXPECT_EQ(sink.data, all.substr(0, room == 0 ? 0 : all.rfind('\n', room - 1) + 1));
    }
  }
}

}  // namespace
}  // namespace tamblorin
