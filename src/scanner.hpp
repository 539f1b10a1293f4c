// Decimal integers out of a byte stream, through one fixed-size buffer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "bits.hpp"
#include "io.hpp"

namespace tamblorin {

enum class scan_error : std::uint8_t {
  none,
  end_of_input,  // only separators were left
  not_a_number,  // the token starts with a byte that is neither sign nor digit
  no_digits,     // a sign not followed by a digit
  out_of_range,  // outside -2147483648..2147483647
  read_failed,   // the source reported an error
};

namespace detail {

static_assert(std::endian::native == std::endian::little, "the SWAR code reads bytes little-endian");

// Tab, line feed, vertical tab, form feed, carriage return and space; a
// table costs one load where the comparisons cost two branches.
inline constexpr auto blank_table = [] {
  struct table_t {
    bool at[256];
  } t{};
  for (const int c : {9, 10, 11, 12, 13, 32}) t.at[c] = true;  // \t \n \v \f \r and space
  return t;
}();

inline bool is_blank(char c) { return blank_table.at[static_cast<unsigned char>(c)]; }

inline std::uint64_t load8(const char* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, 8);
  return w;
}

// Eight digits, already reduced to 0..9 per byte, first digit in the low byte,
// to their value in three multiplications (the method fast_float and
// simdjson use).
inline std::uint32_t eight_digits(std::uint64_t x) {
  x = x * 10 + (x >> 8);
  x = (((x & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
       (((x >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
      32;
  return static_cast<std::uint32_t>(x);
}

// Parses [+-]digits at p when the number has at most ten significant digits
// and no leading zeros beyond that. Needs 16 readable bytes at p, and a
// non-digit byte after the number within them. Returns the end of the number,
// or nullptr when it cannot decide (no digits, more than ten digits, out of
// range): the careful path then takes over.
inline const char* parse_fast(const char* p, std::int32_t& out) {
  const std::uint32_t neg = *p == '-';
  p += neg | static_cast<std::uint32_t>(*p == '+');
  // XOR maps '0'..'9' to 0..9; a byte is a digit iff its high nibble is 0
  // both before and after adding 6. A carry out of a non-digit byte only
  // marks later bytes, which never changes where the first non-digit is.
  const std::uint64_t x = load8(p) ^ 0x3030303030303030;
  const std::uint64_t nondigit = (x | (x + 0x0606060606060606)) & 0xF0F0F0F0F0F0F0F0;
  std::uint64_t v = 0;
  if (nondigit != 0) {
    const unsigned len = static_cast<unsigned>(std::countr_zero(nondigit)) >> 3;
    if (len == 0) return nullptr;
    // Shift the digits to the top: the bytes below become leading zeros.
    v = eight_digits(x << (64 - 8 * len));
    p += len;
  } else {
    v = eight_digits(x);
    p += 8;
    for (int k = 0; k < 2; ++k) {
      const auto d = static_cast<unsigned char>(*p - '0');
      if (d >= 10) break;
      v = v * 10 + d;
      ++p;
    }
    if (static_cast<unsigned char>(*p - '0') < 10 || v > 0x7FFFFFFFu + neg) return nullptr;
  }
  out = static_cast<std::int32_t>(negate_if(static_cast<std::uint32_t>(v), neg));
  return p;
}

}  // namespace detail

class scanner {
 public:
  static constexpr std::size_t default_capacity = std::size_t{1} << 16;
  // A token that starts this far before the end of the data is parsed in
  // place: the longest fast token (sign and ten digits) and its loads fit.
  static constexpr std::size_t window = 32;

  // Reads from src through a buffer of `capacity` (>= 1) bytes.
  explicit scanner(byte_source& src, std::size_t capacity = default_capacity);

  // Reads the first block. false on a read error; an empty source is fine.
  bool prime();

  // Skips separators and reads one number into out. On failure returns the
  // error, leaves out alone, and token_offset() says where it happened.
  scan_error next(std::int32_t& out) {
    const char* q = pos_;
    while (detail::is_blank(*q)) ++q;  // the sentinel at end_ stops this
    if (static_cast<std::size_t>(end_ - q) < window) [[unlikely]]
      return next_slow(q, out);
    token_ = q;
    // A lone digit: the type of nearly every operation.
    const auto d0 = static_cast<unsigned char>(q[0] - '0');
    if (d0 < 10 && static_cast<unsigned char>(q[1] - '0') >= 10) {
      out = d0;
      pos_ = q + 1;
      return scan_error::none;
    }
    const char* e = detail::parse_fast(q, out);
    if (e == nullptr) [[unlikely]]
      return next_slow(q, out);
    pos_ = e;
    return scan_error::none;
  }

  // Byte offset from the start of the input of the last token read or
  // failed; for end_of_input, of the end of the input.
  std::uint64_t token_offset() const {
    return token_ != nullptr ? origin_ + static_cast<std::uint64_t>(token_ - buf_) : token_off_;
  }

  // The first byte of the last token; after not_a_number, the byte refused.
  char token_byte() const { return token_ != nullptr ? *token_ : '\0'; }

 private:
  scan_error next_slow(const char* q, std::int32_t& out);
  scan_error parse_careful(const char* q, std::int32_t& out);
  bool refill(const char*& q);

  byte_source& src_;
  std::size_t cap_;
  std::unique_ptr<char[]> storage_;
  char* buf_;
  const char* pos_;
  char* end_;  // one past the data; holds a 0 sentinel
  const char* token_ = nullptr;
  std::uint64_t origin_ = 0;  // input offset of buf_[0]
  std::uint64_t token_off_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

// Line and column (1-based, in bytes) of an input offset.
struct location {
  std::uint64_t line;
  std::uint64_t column;
};

// Reads src again from its start up to offset to find the line and column.
// false if the source cannot be rewound or fails on the way.
bool locate(byte_source& src, std::uint64_t offset, location& where);

}  // namespace tamblorin
