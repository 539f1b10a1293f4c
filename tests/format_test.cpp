// The one producer of answer text: format_int and format_line.
#include "format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "values.hpp"

namespace tamblorin {
namespace {

using testing_support::interesting_values;

TEST(format_int, matches_to_string_at_every_digit_count_boundary) {
  for (const std::int32_t x : interesting_values()) {
    // The longest text, -2147483648, has 11 characters, so 16 bytes hold that of every value.
    char buf[16];
    const char* end = detail::format_int(buf, x);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(end - buf)), std::to_string(x));
  }
}

// Every value within 10^5 of 0 and of each end, and a stride through the rest.
TEST(format_int, matches_to_string_through_the_whole_range) {
  // x is 64 bits wide so that the loops ending at INT32_MAX can step past it and stop. ASSERT_EQ
  // leaves only this lambda, so the loops go on after a failure.
  const auto check = [](std::int64_t x) {
    char buf[24];
    const char* end = detail::format_int(buf, static_cast<std::int32_t>(x));
    ASSERT_EQ(std::string(buf, static_cast<std::size_t>(end - buf)), std::to_string(x));
  };
  for (std::int64_t x = -100000; x <= 100000; ++x) check(x);
  for (std::int64_t x = INT32_MIN; x < INT32_MIN + 100000; ++x) check(x);
  for (std::int64_t x = INT32_MAX - 100000; x <= INT32_MAX; ++x) check(x);
  // The stride makes about 430,000 checks instead of 2^32.
  for (std::int64_t x = INT32_MIN; x <= INT32_MAX; x += 9973) check(x);
}

TEST(format_line, takes_only_the_spelling_format_int_writes_as_its_own) {
  // The refused spellings still read as numbers: 007 has the value 7, but format_int writes that
  // as 7.
  const std::pair<std::string, bool> cases[] = {
      {"0", true},   {"7", true},   {"-7", true},   {"10", true},    {"-2147483648", true},
      {"-0", false}, {"00", false}, {"007", false}, {"-007", false}, {"0000000001", false},
  };
  for (const auto& [text, want] : cases) {
    // The spaces keep 16 readable bytes after the text, should the check load past size.
    const std::string padded = text + "                ";
    EXPECT_EQ(detail::spelt_as_formatted(padded.data(), text.size()), want) << text;
  }
}

}  // namespace
}  // namespace tamblorin
