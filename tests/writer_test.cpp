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
