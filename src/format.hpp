// Decimal text of 32-bit integers and answer lines: the digit tables,
// format_int and format_line. Of the two producers of answer text, the one
// that formats; the line table's set_text keeps an assignment's own text
// where spelt_as_formatted says it reads the same.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes.hpp"
#include "digits.hpp"
#include "text.hpp"

namespace tamblorin {

namespace detail {

// An answer line: the longest text (max_int_text, beside to_int32) and the
// longer line end.
inline constexpr std::size_t max_line = max_int_text + line_end_store;

// "00" "01" ... "99": two digits per division by 100.
inline constexpr char digit_pairs[] =
    "0001020304050607080910111213141516171819"
    "2021222324252627282930313233343536373839"
    "4041424344454647484950515253545556575859"
    "6061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// "0000" "0001" ... "9999": eight digits in two loads after two divisions
// by 10^4, where digit pairs take four of each.
inline constexpr auto digit_quads = [] {
  struct table_t {
    char at[40000];
  } t{};
  for (int i = 0; i < 10000; ++i) {
    for (int k = 3, x = i; k >= 0; --k, x /= 10) t.at[4 * i + k] = static_cast<char>('0' + x % 10);
  }
  return t;
}();

// The four digits of n < 10^4 as one word, first digit lowest.
inline std::uint32_t quad(std::uint32_t n) { return load_le<std::uint32_t>(digit_quads.at + std::size_t{4} * n); }

// Number of decimal digits of n from the position of its highest bit and one
// add (Kendall Willets' method, as {fmt} uses it). For the numbers of bit
// width w, with T the largest power of ten below 2^w and k its digit count,
// the entry is (k << 32) - T: adding n carries into the high half exactly when
// n >= T, and T - n stays below 2^32.
inline constexpr auto digit_count_table = [] {
  struct table_t {
    std::uint64_t at[32];
  } t{};
  for (int bit = 0; bit < 32; ++bit) {
    const std::uint64_t high = (std::uint64_t{2} << bit) - 1;
    std::uint64_t pow10 = 1;
    std::uint64_t digits = 1;
    while (pow10 * 10 <= high) {
      pow10 *= 10;
      ++digits;
    }
    t.at[bit] = (digits << 32) - (pow10 == 1 ? 0 : pow10);  // 0 has one digit too
  }
  return t;
}();

inline int count_digits(std::uint32_t n) {
  return static_cast<int>((n + digit_count_table.at[std::bit_width(n | 1) - 1]) >> 32);
}

// format_int below stores numbers of up to eight digits as one 8-byte word
// after the sign: up to that many bytes past the end of the text, and
// nothing from out + format_int_reach on.
inline constexpr std::size_t format_int_store = 8;
inline constexpr std::size_t format_int_reach = std::max(max_int_text, 1 + format_int_store);

// Writes the decimal text of v at out and returns its end. Stores up to
// max_int_text bytes of text, but may touch up to format_int_store bytes past
// its end, and nothing from out + format_int_reach on.
inline char* format_int(char* out, std::int32_t v) {
  // All ones for a negative v: |v| by XOR and subtract, also for the
  // smallest int read as unsigned.
  const auto sign = static_cast<std::uint32_t>(std::int64_t{v} >> 32);
  *out = '-';
  out += sign & 1;
  const std::uint32_t u = (static_cast<std::uint32_t>(v) ^ sign) - sign;
  if (u >= 100000000) {
    // One or two leading digits, then eight.
    const std::uint32_t high = u / 100000000;
    const std::uint32_t one = high < 10;
    std::memcpy(out, digit_pairs + std::size_t{2} * high + one, 2);
    out += 2 - one;
    const std::uint32_t low = u - high * 100000000;
    const std::uint32_t upper = low / 10000;
    std::memcpy(out, digit_quads.at + std::size_t{4} * upper, 4);
    std::memcpy(out + 4, digit_quads.at + std::size_t{4} * (low - upper * 10000), 4);
    return out + 8;
  }
  const std::uint32_t upper = u / 10000;
  const int digits = count_digits(u);
  // Shifting out the leading zeros leaves the digits in the low bytes.
  const std::uint64_t text = (quad(upper) | (std::uint64_t{quad(u - upper * 10000)} << 32)) >> (8 * (8 - digits));
  static_assert(sizeof text == format_int_store);
  store_le(out, text);
  return out + digits;
}

// Writes v's answer line, its text and the line end, at out and returns its
// end; touches what format_int touches, and line_end_store bytes after the
// text.
inline char* format_line(char* out, std::int32_t v, line_end end_of_line) {
  char* const end = format_int(out, v);
  std::memcpy(end, end_of_line.bytes, line_end_store);
  return end + end_of_line.size;
}
inline constexpr std::size_t format_line_reach = std::max(format_int_reach, max_line);

// Whether [text, text + size), a number as the value parsers accept it
// ([-]digits), is the text format_int writes for its value: no leading
// zero and no "-0". Such a text can stand for the formatted answer. Reads
// two bytes at text, whatever the size.
inline bool spelt_as_formatted(const char* text, std::size_t size) {
  // The first two bytes as one word, so that no load waits for the sign's
  // test (and the hot loop holds one register less: its constants stay).
  const std::uint16_t head = load_le<std::uint16_t>(text);
  constexpr std::uint16_t minus_zero = '-' | '0' << 8;
  return !(((head & 0xFF) == '0' && size != 1) || head == minus_zero);
}

}  // namespace detail

}  // namespace tamblorin
