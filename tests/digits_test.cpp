// The in-place parsers of numbers, every kernel's, against a plain reading.
#include "digits.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "padded.hpp"

namespace tamblorin {
namespace {

using testing_support::kernel_parsers;
using testing_support::padded;
using testing_support::runnable_kernels;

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

// The position parser's reading: also undecided where the digits end in a
// byte from ':' to 0xAF, which its end's test does not mark (a blank must
// follow a position, and the caller's test of it would refuse such a byte).
expected_parse short_reference(const std::string& token) {
  const expected_parse plain = reference(token, false, 4);
  const auto after = static_cast<unsigned char>(plain.length < token.size() ? token[plain.length] : ' ');
  if (plain.decided && after >= ':' && after < 0xB0) return {false, 0, 0};
  return plain;
}

// Tokens of every digit count from 0 to 12 with every kind of end, then
// random ones; each parsed from a buffer with slack on both sides.
std::vector<std::string> parse_tokens() {
  std::vector<std::string> all = {"2147483647", "2147483648", "-2147483648", "-2147483649", "4294967296", "9999999999",
                                  "0000000000", "-0", "+5", "-", "0000000001", "00000000001",
                                  // No digit among a position's first bytes, before its blank
                                  // (octal 257 is 0xAF, 260 is 0xB0).
                                  "1:2", "12x", ":12", "999:", "1\2572", "1/2", "\2601"};
  std::mt19937_64 rng(3);
  for (int k = 0; k < 20000; ++k) {
    std::string t = rng() % 4 == 0 ? "-" : "";
    const auto digits = static_cast<std::size_t>(rng() % 13);
    for (std::size_t i = 0; i < digits; ++i) t += static_cast<char>('0' + rng() % 10);
    static constexpr char ends[] = {' ', '\n', '\r', '\0', '-', '+', 'x', '/', ':', '\x80', '\xAF', '\xB0', '\xFF'};
    t += ends[rng() % std::size(ends)];
    for (int i = 0; i < 6; ++i) t += static_cast<char>('0' + rng() % 10);
    all.push_back(t);
  }
  return all;
}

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

TEST(in_place_parsers, agree_with_a_plain_reading_of_the_digits) {
  const std::vector<kernel_parsers> kernels = runnable_kernels();
  for (const std::string& token : parse_tokens()) {
    for (const kernel_parsers& k : kernels) {
      SCOPED_TRACE(k.name);
      expect_parse<std::int32_t>(k.forms.value, token, reference(token, true, 10));
    }
    expect_parse<std::uint32_t>(&detail::parse_short, token, short_reference(token));
  }
}

}  // namespace
}  // namespace tamblorin
