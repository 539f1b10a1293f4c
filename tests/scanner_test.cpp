#include "scanner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "memory_io.hpp"

namespace tamblorin {
namespace {

struct scan_case {
  std::string name;
  std::string input;
  std::vector<std::int32_t> values;  // read in this order
  scan_error last;                   // then this
  std::uint64_t last_offset;         // at this offset
};

std::string zeros(std::size_t k) { return std::string(k, '0'); }

const std::vector<scan_case>& cases() {
  static const std::vector<scan_case> all = {
      {"empty", "", {}, scan_error::end_of_input, 0},
      {"only_separators", " \t\n\v\f\r", {}, scan_error::end_of_input, 6},
      {"separators_between", "\t1\n2\v3\f4\r5 6\r\n", {1, 2, 3, 4, 5, 6}, scan_error::end_of_input, 14},
      {"last_number_ends_the_file", "7 8", {7, 8}, scan_error::end_of_input, 3},
      {"signs", "+7 -8 +0 -0", {7, -8, 0, 0}, scan_error::end_of_input, 11},
      {"leading_zeros_are_decimal", "010 007 -0009", {10, 7, -9}, scan_error::end_of_input, 13},
      {"number_ends_at_a_sign", "3-5+6", {3, -5, 6}, scan_error::end_of_input, 5},
      {"number_ends_at_any_non_digit", "12abc", {12}, scan_error::not_a_number, 2},
      {"limits", "2147483647 -2147483648", {INT32_MAX, INT32_MIN}, scan_error::end_of_input, 22},
      {"eight_to_ten_digits",
       "12345678 123456789 1234567890 99999999",
       {12345678, 123456789, 1234567890, 99999999},
       scan_error::end_of_input,
       38},
      {"one_past_the_top", "1 2147483648", {1}, scan_error::out_of_range, 2},
      {"one_past_the_bottom", "-2147483649", {}, scan_error::out_of_range, 0},
      {"eleven_digits", "10000000000", {}, scan_error::out_of_range, 0},
      {"ten_digits_too_big", "4294967296", {}, scan_error::out_of_range, 0},
      {"long_zero_run", zeros(40) + "12 -" + zeros(40) + "2147483648", {12, INT32_MIN}, scan_error::end_of_input, 94},
      {"long_zero_run_too_big", "5 " + zeros(50) + "2147483648", {5}, scan_error::out_of_range, 2},
      {"huge_zero_run", zeros(100000) + "5 " + zeros(100000), {5, 0}, scan_error::end_of_input, 200002},
      {"huge_blank_run", "1" + std::string(300000, ' ') + "2", {1, 2}, scan_error::end_of_input, 300002},
      {"long_runs_of_every_blank",
       std::string(17, '\t') + "1" + std::string(33, '\n') + "2" + std::string(16, '\v') + "3" + std::string(31, '\f') +
           "4" + std::string(18, '\r') + "5" + std::string(40, ' ') + "6",
       {1, 2, 3, 4, 5, 6},
       scan_error::end_of_input,
       161},
      {"a long run stops below tab", std::string(20, ' ') + "\x08", {}, scan_error::not_a_number, 20},
      {"a long run stops above carriage return", std::string(37, '\t') + "\x0e", {}, scan_error::not_a_number, 37},
      {"a long run stops at 0x1f and 0x21",
       std::string(18, ' ') + "1" + std::string(18, ' ') + "\x1f",
       {1},
       scan_error::not_a_number,
       37},
      {"a long run stops at 0xa0", std::string(16, '\n') + "\xa0", {}, scan_error::not_a_number, 16},
      {"letter", "1 x", {1}, scan_error::not_a_number, 2},
      {"nul_byte", std::string("1 \0 2", 5), {1}, scan_error::not_a_number, 2},
      {"control_z_is_no_separator", "1\x1a", {1}, scan_error::not_a_number, 1},
      {"sign_alone_at_end", "4 -", {4}, scan_error::no_digits, 2},
      {"sign_then_letter", "+x", {}, scan_error::no_digits, 0},
      {"two_signs", "--5", {}, scan_error::no_digits, 0},
      {"sign_then_blank", "- 5", {}, scan_error::no_digits, 0},
  };
  return all;
}

// Every case at buffer sizes that make each token and blank run straddle
// refills, and at the real size; the source also hands out short reads.
class scanner_cases : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(scanner_cases, reads_the_tokens_then_stops_where_expected) {
  const auto [capacity, chunk] = GetParam();
  for (const scan_case& c : cases()) {
    SCOPED_TRACE(c.name);
    memory_source src(c.input, chunk);
    scanner s(src, capacity);
    ASSERT_TRUE(s.prime());
    for (const std::int32_t expected : c.values) {
      std::int32_t v = 0;
      ASSERT_EQ(s.next(v), scan_error::none);
      EXPECT_EQ(v, expected);
    }
    std::int32_t untouched = 42;
    EXPECT_EQ(s.next(untouched), c.last);
    EXPECT_EQ(s.token_offset(), c.last_offset);
    EXPECT_EQ(untouched, 42);
  }
}

INSTANTIATE_TEST_SUITE_P(buffers, scanner_cases,
                         ::testing::Combine(::testing::Values(1, 7, 33, 64, scanner::default_capacity),
                                            ::testing::Values(~std::size_t{0}, 5)));

// Whatever was read before the error is a whole token: a number cut by the
// error must not come out as a shorter one.
TEST(scanner, reports_a_read_error_wherever_it_happens) {
  const std::string input = "11 22 33333333 44";
  const std::int32_t tokens[] = {11, 22, 33333333, 44};
  for (const std::size_t capacity : {std::size_t{1}, std::size_t{4}, std::size_t{64}}) {
    for (std::uint64_t at = 0; at <= input.size(); ++at) {
      SCOPED_TRACE("capacity " + std::to_string(capacity) + ", error at " + std::to_string(at));
      memory_source src(input, ~std::size_t{0}, at);
      scanner s(src, capacity);
      if (!s.prime()) continue;  // the first read failed
      std::int32_t v = 0;
      scan_error e = scan_error::none;
      std::size_t read = 0;
      while ((e = s.next(v)) == scan_error::none) {
        ASSERT_LT(read, std::size(tokens));
        EXPECT_EQ(v, tokens[read]);
        ++read;
      }
      EXPECT_EQ(e, scan_error::read_failed);
    }
  }
}

TEST(scanner, the_offset_of_a_token_survives_refills) {
  const std::string input = "1   " + zeros(30) + "x";
  memory_source src(input);
  scanner s(src, 7);
  ASSERT_TRUE(s.prime());
  std::int32_t v = 0;
  ASSERT_EQ(s.next(v), scan_error::none);
  ASSERT_EQ(s.next(v), scan_error::none);
  EXPECT_EQ(s.token_offset(), 4u);
  EXPECT_EQ(s.next(v), scan_error::not_a_number);
  EXPECT_EQ(s.token_offset(), 34u);
  EXPECT_EQ(s.token_byte(), 'x');
}

// A token at every offset around a refill: starting just before the cut,
// exactly at it, just after it, and cut inside. Its value, or its error,
// its offset, its first byte where it has no digits and (from a pipe, whose lines are counted as
// the blocks pass) its line and column must not depend on where the cut
// fell.
TEST(scanner, a_token_reads_the_same_wherever_a_refill_cuts_it) {
  struct token_case {
    std::string text;
    scan_error error;  // none: read as value
    std::int32_t value;
  };
  const token_case tokens[] = {
      {"7", scan_error::none, 7},         {"-12", scan_error::none, -12},
      {"+0042", scan_error::none, 42},    {"2147483647", scan_error::none, 2147483647},
      {"x", scan_error::not_a_number, 0}, {"-x", scan_error::no_digits, 0},
      {"+", scan_error::no_digits, 0},    {"2147483648", scan_error::out_of_range, 0},
  };
  for (const std::size_t capacity : {std::size_t{3}, std::size_t{5}, std::size_t{8}, std::size_t{13}}) {
    for (std::size_t at = 0; at <= 3 * capacity; ++at) {
      // Blanks with a line end in every third byte, so that lines cross the cuts too.
      std::string pad(at, ' ');
      for (std::size_t i = 2; i < at; i += 3) pad[i] = '\n';
      const std::size_t line_start = pad.rfind('\n') == std::string::npos ? 0 : pad.rfind('\n') + 1;
      const location want{1 + static_cast<std::uint64_t>(std::count(pad.begin(), pad.end(), '\n')),
                          1 + at - line_start};
      for (const token_case& t : tokens) {
        for (const bool pipe : {false, true}) {
          SCOPED_TRACE("'" + t.text + "' at " + std::to_string(at) + ", buffer " + std::to_string(capacity) +
                       (pipe ? ", a pipe" : ""));
          const std::string input = pad + t.text + " 5";
          memory_source src(input);
          src.rewindable = !pipe;
          scanner s(src, capacity);
          ASSERT_TRUE(s.prime());
          std::int32_t v = -1;
          const scan_error e = s.next(v);
          EXPECT_EQ(e, t.error);
          EXPECT_EQ(s.token_offset(), at);
          if (e == scan_error::none) {
            EXPECT_EQ(v, t.value);
          } else if (e == scan_error::not_a_number || e == scan_error::no_digits) {
            EXPECT_EQ(s.token_byte(), t.text[0]);
          }
          location where{};
          EXPECT_EQ(s.token_location(where), pipe);
          if (pipe) {
            EXPECT_EQ(where.line, want.line);
            EXPECT_EQ(where.column, want.column);
          }
        }
      }
    }
  }
}

// The data starts at data_offset in its page, where every block's read
// lands (but for the few bytes a token carried from the block before).
TEST(scanner, reads_into_the_page_offset_it_chose) {
  const std::string input = "1 2 3";
  memory_source src(input);
  scanner s(src, 64);
  ASSERT_TRUE(s.prime());
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.cursor()) % page, scanner::data_offset % page);
}

// The head keeps the first bytes for a byte order mark: as many as it
// holds and never more, however the first blocks come (shorter than the
// head, or one byte at a time).
TEST(scanner, the_head_holds_the_first_bytes_and_no_more) {
  const std::string input =
      "\xEF\xBB\xBF"
      "12 x";
  for (std::size_t size = 0; size <= input.size(); ++size) {
    for (const std::size_t capacity : {std::size_t{1}, std::size_t{2}, std::size_t{4}, std::size_t{64}}) {
      for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, ~std::size_t{0}}) {
        SCOPED_TRACE(std::to_string(size) + " bytes, buffer " + std::to_string(capacity) + ", reads of " +
                     std::to_string(chunk));
        memory_source src(std::string_view(input).substr(0, size), chunk);
        scanner s(src, capacity);
        ASSERT_TRUE(s.prime());
        std::int32_t v = 0;
        while (s.next(v) == scan_error::none) {
        }
        EXPECT_EQ(s.head(), input.substr(0, std::min<std::size_t>(size, 3)));
      }
    }
  }
}

}  // namespace
}  // namespace tamblorin
