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

TEST(writer, lines_survive_any_buffer_size) {
  const std::vector<std::int32_t> values = interesting_values();
  std::string expected;
  for (const std::int32_t x : values) expected += std::to_string(x) + "\n";
  for (const bool aligned : {false, true}) {
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{5}, std::size_t{12}, writer::default_capacity}) {
      SCOPED_TRACE(std::to_string(capacity) + (aligned ? ", aligned blocks" : ""));
      memory_sink sink;
      sink.aligned = aligned;
      ASSERT_TRUE(sink.open());
      writer w(sink, capacity);
      for (const std::int32_t x : values) ASSERT_TRUE(w.put(x));
      ASSERT_TRUE(w.drain());
      EXPECT_EQ(sink.data, expected);
    }
  }
}

// Into a file every block but the last is exactly the capacity, so that
// each write starts and ends at a multiple of it; the last ends at the last
// line end. Into a pipe or device every block ends at a line end.
TEST(writer, writes_whole_aligned_blocks_into_a_file_and_whole_lines_elsewhere) {
  const std::vector<std::int32_t> values = interesting_values();
  for (const bool aligned : {false, true}) {
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
      SCOPED_TRACE(std::to_string(capacity) + (aligned ? ", aligned blocks" : ""));
      memory_sink sink;
      sink.aligned = aligned;
      ASSERT_TRUE(sink.open());
      writer w(sink, capacity);
      for (int round = 0; round < 20; ++round) {
        for (const std::int32_t x : values) ASSERT_TRUE(w.put(x));
      }
      ASSERT_TRUE(w.drain());
      ASSERT_GT(sink.sizes.size(), 2U);
      std::size_t at = 0;
      for (std::size_t k = 0; k < sink.sizes.size(); ++k) {
        at += sink.sizes[k];
        if (aligned && k + 1 < sink.sizes.size()) {
          EXPECT_EQ(sink.sizes[k], capacity) << "block " << k;
        }
        if (!aligned || k + 1 == sink.sizes.size()) {
          EXPECT_EQ(sink.data[at - 1], '\n') << "block " << k;
        }
      }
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
  // With aligned blocks the last whole line may lie in an earlier block.
  for (const bool aligned : {false, true}) {
    for (std::size_t room = 0; room < all.size(); ++room) {
      SCOPED_TRACE(std::to_string(room) + (aligned ? ", aligned blocks" : ""));
      memory_sink sink(room);
      sink.aligned = aligned;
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
