#include "writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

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

// Every value below 10^5 and above 10^8 - 10^5, and a stride through the rest.
TEST(eight_ascii, gives_the_eight_digits_of_every_value_tried) {
  const auto expected = [](std::uint32_t x) {
    std::uint64_t text = 0;
    for (int i = 7; i >= 0; --i, x /= 10) text |= std::uint64_t{'0' + x % 10} << (8 * i);
    return text;
  };
  const auto check = [&](std::uint32_t x) {
    const std::uint64_t want = expected(x);
    ASSERT_EQ(detail::eight_ascii_portable(x), want) << x;
#ifdef TAMBLORIN_SSE2
    ASSERT_EQ(detail::eight_ascii_sse2(x), want) << x;
#endif
  };
  for (std::uint32_t x = 0; x < 100000; ++x) check(x);
  for (std::uint32_t x = 100000; x < 99900000; x += 997) check(x);
  for (std::uint32_t x = 99900000; x < 100000000; ++x) check(x);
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

TEST(writer, stops_for_good_once_the_sink_refuses) {
  memory_sink sink(10);
  ASSERT_TRUE(sink.open());
  writer w(sink, 4);
  bool ok = true;
  int accepted = 0;
  for (int i = 0; i < 100 && ok; ++i) {
    ok = w.put(1234);
    accepted += ok;
  }
  EXPECT_FALSE(ok);
  EXPECT_LT(accepted, 100);
  EXPECT_FALSE(w.put(5));
  EXPECT_FALSE(w.drain());
}

}  // namespace
}  // namespace tamblorin
