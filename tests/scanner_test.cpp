#include "scanner.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kernel.hpp"
#include "memory_io.hpp"
#include "operation.hpp"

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

// What the in-place parsers must give for a token: the value and length of
// [-]digits as a plain reading sees them, or "cannot decide" (nullptr).
struct expected_parse {
  bool decided;
  std::int32_t value;
  std::size_t length;
};

expected_parse reference(const std::string& token, bool sign_allowed, std::size_t max_digits) {
  std::size_t i = sign_allowed && token[0] == '-' ? 1 : 0;
  const std::size_t first = i;
  std::int64_t v = 0;
  while (i < token.size() && token[i] >= '0' && token[i] <= '9') v = v * 10 + (token[i++] - '0');
  const std::size_t digits = i - first;
  if (first == 1) v = -v;
  if (digits == 0 || digits > max_digits || v < INT32_MIN || v > INT32_MAX) return {false, 0, 0};
  return {true, static_cast<std::int32_t>(v), i};
}

// Tokens of every digit count from 0 to 12 with every kind of end, then
// random ones; each parsed from a buffer with slack on both sides.
std::vector<std::string> parse_tokens() {
  std::vector<std::string> all = {"2147483647", "2147483648", "-2147483648", "-2147483649",
                                  "4294967296", "9999999999", "0000000000",  "-0",
                                  "+5",         "-",          "0000000001",  "00000000001"};
  std::mt19937_64 rng(3);
  for (int k = 0; k < 20000; ++k) {
    std::string t = rng() % 4 == 0 ? "-" : "";
    const auto digits = static_cast<std::size_t>(rng() % 13);
    for (std::size_t i = 0; i < digits; ++i) t += static_cast<char>('0' + rng() % 10);
    static constexpr char ends[] = {' ', '\n', '\r', '\0', '-', '+', 'x', '/', ':', '\x80'};
    t += ends[rng() % std::size(ends)];
    for (int i = 0; i < 6; ++i) t += static_cast<char>('0' + rng() % 10);
    all.push_back(t);
  }
  return all;
}

// The bytes of text with the scanner's padding around them, as its buffer
// holds them.
struct padded {
  explicit padded(const std::string& text)
      : bytes(std::string(scanner::front_padding, '7') + text + std::string(scanner::back_padding, '7')) {}
  const char* data() const { return bytes.data() + scanner::front_padding; }
  std::string bytes;
};

// The token is followed by a blank and then digits, which a parser that
// reads past its end would take in.
template <typename Value, typename Parse>
void expect_parse(Parse parse, const std::string& token, const expected_parse& want) {
  const padded buf(token + ' ');
  const char* at = buf.data();
  Value v = 0;
  const char* end = parse(at, v);
  SCOPED_TRACE(token);
  ASSERT_EQ(end != nullptr, want.decided);
  if (end == nullptr) return;
  EXPECT_EQ(static_cast<std::size_t>(end - at), want.length);
  EXPECT_EQ(static_cast<std::int64_t>(v), want.value);
}

// The kernels this build has and this processor can run, with their forms.
struct kernel_parsers {
  const char* name;
  detail::kernel_forms forms;
};
std::vector<kernel_parsers> runnable_kernels() {
  std::vector<kernel_parsers> all;
  for (const kernel k : all_kernels) {
    const detail::kernel_forms f = detail::forms_of(k);
    if (f.value != nullptr && kernel_available(k)) all.push_back({kernel_name(k), f});
  }
  return all;
}

TEST(in_place_parsers, agree_with_a_plain_reading_of_the_digits) {
  const std::vector<kernel_parsers> kernels = runnable_kernels();
  for (const std::string& token : parse_tokens()) {
    for (const kernel_parsers& k : kernels) {
      SCOPED_TRACE(k.name);
      expect_parse<std::int32_t>(k.forms.value, token, reference(token, true, 10));
    }
    expect_parse<std::uint32_t>(&detail::parse_short, token, reference(token, false, 4));
  }
}

// Where parse_op stops, and what it takes; "" for "cannot decide". Each
// operation is followed by a blank and digits that an overreading parser
// would take in.
TEST(parse_op, takes_the_common_spelling_and_stops_after_it) {
  struct op_case {
    std::string text;
    std::size_t length;  // of the operation; 0: cannot decide
    bool assign;
    std::uint32_t position;
    std::int32_t value;
  };
  const op_case cases[] = {
      {" 2 5", 4, false, 5, 0},
      {"\n0 1", 4, false, 1, 0},
      {" 9 9999", 7, false, 9999, 0},
      {" 1 5 -7", 7, true, 5, -7},
      {"\t1\v9999\r2147483647", 18, true, 9999, INT32_MAX},
      {" 1 1 -2147483648", 16, true, 1, INT32_MIN},
      {" 1 9999 -2147483648", 19, true, 9999, INT32_MIN},
      {" 1 1 0000000001", 15, true, 1, 1},
      {" 2 05", 5, false, 5, 0},
      {" 2 0005", 7, false, 5, 0},
      {"      2 17", 10, false, 17, 0},
      {" 2 0", 0, false, 0, 0},
      {" 2 10000", 0, false, 0, 0},
      {" 2 00005", 0, false, 0, 0},
      {" 12 5", 0, false, 0, 0},
      {" -1 5", 0, false, 0, 0},
      {" +2 5", 0, false, 0, 0},
      {" 2  5", 0, false, 0, 0},
      {" 2 +5", 0, false, 0, 0},
      {" 2 x", 0, false, 0, 0},
      {"2 5", 0, false, 0, 0},
      {" 1 5 +7", 0, false, 0, 0},
      {" 1 5  7", 0, false, 0, 0},
      {" 1 5x", 0, false, 0, 0},
      {" 1 5 00000000001", 0, false, 0, 0},
      {" 1 5 2147483648", 0, false, 0, 0},
  };
  const auto check = [](const op_case& c, const char* start, const char* end, const detail::op& op) {
    ASSERT_EQ(end == nullptr ? 0 : static_cast<std::size_t>(end - start), c.length);
    if (end == nullptr) return;
    EXPECT_EQ(op.assign, c.assign);
    EXPECT_EQ(op.position, c.position);
    if (c.assign) {
      EXPECT_EQ(op.value, c.value);
      EXPECT_EQ(std::string(op.text, end), c.text.substr(c.text.find_last_of(" \t\v\r") + 1));
    }
  };
  for (op_case c : cases) {
    SCOPED_TRACE(c.text);
    const padded buf(c.text + " 9999999999999999999999999999999999999999");
    detail::op op{};
    // The blank run is the same in every kernel's parse_op.
    check(c, buf.data(), detail::parse_op<detail::parse_op_common_portable>(buf.data(), buf.data() + 8, op), op);
    // The batches of the hot loop count on this bound, and leave blank runs
    // to parse_op.
    if (c.length != 0 && detail::is_blank(c.text[1])) c.length = 0;
    ASSERT_LE(c.length, static_cast<std::size_t>(detail::max_op_size));
    // The CR LF form: the same after CR LF in place of the first blank,
    // one byte longer, and nothing after any other pair of bytes.
    op_case crlf = c;
    crlf.text = "\r\n" + c.text.substr(1);
    crlf.length = c.length == 0 || !detail::is_blank(c.text[0]) ? 0 : c.length + 1;
    ASSERT_LE(crlf.length, static_cast<std::size_t>(detail::max_crlf_op_size));
    const padded crlf_buf(crlf.text + " 9999999999999999999999999999999999999999");
    for (const kernel_parsers& k : runnable_kernels()) {
      SCOPED_TRACE(k.name);
      op = {};
      check(c, buf.data(), k.forms.common_op(buf.data(), op), op);
      op = {};
      check(crlf, crlf_buf.data(), k.forms.crlf_op(crlf_buf.data(), op), op);
      for (const char* other : {"\r\r", " \n", "\r ", "\n\n", "x\n"}) {
        const padded not_crlf(other + c.text.substr(1) + " 99999999999999999999999999999999999999");
        EXPECT_EQ(k.forms.crlf_op(not_crlf.data(), op), nullptr) << other;
      }
    }
  }
}

// A blank run may carry the operation's start past the limit, where the
// window no longer covers it.
TEST(parse_op, leaves_an_operation_past_the_limit_after_a_blank_run) {
  const padded buf("     2 17 9999999999999999999999999999999999");
  detail::op op{};
  constexpr auto parse = detail::parse_op<detail::parse_op_common_portable>;
  EXPECT_EQ(parse(buf.data(), buf.data() + 3, op), nullptr);
  EXPECT_EQ(parse(buf.data(), buf.data() + 4, op), buf.data() + 9);
}

}  // namespace
}  // namespace tamblorin
