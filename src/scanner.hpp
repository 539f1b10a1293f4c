// Decimal integers out of a byte stream, through one fixed-size buffer that
// callers may also parse in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "digits.hpp"
#include "io.hpp"
#include "location.hpp"
#include "scan_error.hpp"
#include "sizes.hpp"
#include "text.hpp"

namespace tamblorin {

class scanner {
 public:
  static constexpr std::size_t default_capacity = input_block;
  // A token that starts at or before limit(), this far before the end of
  // the data, is parsed in place: a sign and the value parser's widest load
  // fit before the end. Callers that parse in place from limit() get the
  // same room, and assert what they need of it.
  static constexpr std::size_t window = 32;
  static_assert(window >= 1 + detail::widest_load);
  // Readable bytes around the data. In front: the value parser's loads that
  // end at a number's last digit, and limit() of a short buffer. Behind:
  // the 0 sentinel, and a sign and a widest load starting at the last byte.
  static constexpr std::size_t front_padding = window;
  static constexpr std::size_t back_padding = 32;
  static_assert(front_padding >= detail::widest_load && front_padding >= window);
  static_assert(back_padding >= 2 + detail::widest_load);
  // Where the data starts in its page-aligned storage (read_offset,
  // sizes.hpp), with the front padding before it.
  static constexpr std::size_t data_offset = read_offset;
  static_assert(data_offset >= front_padding && data_offset <= page);

  // Reads from src through a buffer of `capacity` (>= 1) bytes; with
  // ends_at_ctrl_z, the input ends before its first detail::ctrl_z. Allocates
  // without throwing: check allocated() before any other call.
  explicit scanner(byte_source& src, std::size_t capacity = default_capacity, bool ends_at_ctrl_z = false);
  bool allocated() const { return storage_ != nullptr; }

  // Reads the first block. false on a read error; an empty source is fine.
  bool prime();

  // Skips separators and reads one number into out. On failure returns the
  // error, leaves out alone, and token_offset() says where it happened. A
  // block that cannot be read (for the run's source, also once a stop is
  // requested) fails as read_failed.
  scan_error next(std::int32_t& out) {
    const char* q = pos_;
    q = detail::skip_blanks(q);  // the sentinel at end_ stops this
    if (q > limit()) [[unlikely]]
      return next_slow(q, out);
    token_ = q;
    // A lone digit, as the type of an operation that left the hot loop
    // nearly always is: one test.
    const auto d0 = detail::digit_value(q[0]);
    if (d0 < 10 && !detail::is_digit(q[1])) {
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

  // In-place reading for a caller that parses tokens itself, as the driver's
  // hot loop does: [cursor(), end()) is unread, *end() is 0 and the padding
  // around it is readable. A token at or before limit() has `window` bytes
  // of data. advance(p) with p in that range consumes up to p.
  const char* cursor() const { return pos_; }
  const char* end() const { return end_; }
  const char* limit() const { return end_ - window; }
  void advance(const char* p) { pos_ = p; }

  // Byte offset from the start of the input of the last token read or
  // failed; for end_of_input, of the end of the input.
  std::uint64_t token_offset() const {
    return token_ != nullptr ? origin_ + static_cast<std::uint64_t>(token_ - buf_) : token_off_;
  }

  // The first byte of the last token, where it is at most a sign long:
  // after not_a_number the byte refused, after no_digits the sign. A longer
  // token that refills dropped gives 0.
  char token_byte() const { return token_ != nullptr ? *token_ : '\0'; }

  // The first bytes of the input, up to three: enough to name a byte order
  // mark. Once a failure has ended the scan only: it may read on.
  std::string_view head();

  // Line and column of token_offset(), for a source that cannot be rewound
  // (lines are counted as the blocks pass, for it alone); false for others,
  // which locate() reads again instead.
  bool token_location(location& where) const;

 private:
  // The slow path: refills, long tokens, every error.
  scan_error next_slow(const char* q, std::int32_t& out);
  scan_error parse_slow(const char* q, std::int32_t& out);
  bool refill(const char*& q);
  // src_.read(), ended at a ctrl_z where that ends the input.
  std::ptrdiff_t read(char* dst, std::size_t n);
  // Whether the number at q ends before end_, a byte that is no digit after it.
  bool ends_in_data(const char* q) const;

  byte_source& src_;
  std::size_t cap_;
  page_buffer storage_;
  char* buf_;
  const char* pos_;
  char* end_;  // one past the data; holds a 0 sentinel
  const char* token_ = nullptr;
  std::uint64_t origin_ = 0;  // input offset of buf_[0]
  std::uint64_t token_off_ = 0;
  line_counter lines_;  // over the bytes before buf_, when count_lines_
  bool count_lines_;
  bool ends_at_ctrl_z_;
  bool eof_ = false;
  bool failed_ = false;
  char head_[3] = {};
  std::size_t head_size_ = 0;
};

}  // namespace tamblorin
