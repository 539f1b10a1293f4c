// Decimal integers out of a byte stream, through one fixed-size buffer, and
// the grammar of an operation for parsing it in place there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "diagnostics.hpp"
#include "digits.hpp"
#include "io.hpp"
#include "scan_error.hpp"
#include "sizes.hpp"
#include "store.hpp"

namespace tamblorin {

class scanner {
 public:
  static constexpr std::size_t default_capacity = input_block;
  // A token or operation that starts at or before limit(), this far before
  // the end of the data, is parsed in place: the longest fast one (an
  // assignment with a sign and ten digits) and all its loads fit.
  static constexpr std::size_t window = 32;
  // Readable bytes around the data. In front: the value parser's loads that
  // end at a number's last digit, and limit() of a short buffer. Behind:
  // the 0 sentinel, and a sign and a widest load starting at the last byte.
  static constexpr std::size_t front_padding = window;
  static constexpr std::size_t back_padding = 32;
  static_assert(front_padding >= detail::widest_load && front_padding >= window);
  static_assert(back_padding >= 2 + detail::widest_load);

  // Reads from src through a buffer of `capacity` (>= 1) bytes. Allocates
  // without throwing: check allocated() before any other call.
  explicit scanner(byte_source& src, std::size_t capacity = default_capacity);
  bool allocated() const { return storage_ != nullptr; }

  // Reads the first block. false on a read error; an empty source is fine.
  bool prime();

  // Skips separators and reads one number into out. On failure returns the
  // error, leaves out alone, and token_offset() says where it happened.
  scan_error next(std::int32_t& out) {
    const char* q = pos_;
    q = detail::skip_blanks(q);  // the sentinel at end_ stops this
    if (q > limit()) [[unlikely]]
      return next_slow(q, out);
    token_ = q;
    // A lone digit: the type of nearly every operation.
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

  // The first byte of the last token; after not_a_number, the byte refused.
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

  byte_source& src_;
  std::size_t cap_;
  std::unique_ptr<char[]> storage_;
  char* buf_;
  const char* pos_;
  char* end_;  // one past the data; holds a 0 sentinel
  const char* token_ = nullptr;
  std::uint64_t origin_ = 0;  // input offset of buf_[0]
  std::uint64_t token_off_ = 0;
  line_counter lines_;  // over the bytes before buf_, when count_lines_
  bool count_lines_;
  bool eof_ = false;
  bool failed_ = false;
  char head_[3] = {};
  std::size_t head_size_ = 0;
};

namespace detail {

// One operation as the hot loop applies it.
struct op {
  bool assign;             // type 1; every other type asks
  std::uint32_t position;  // in the table
  std::int32_t value;      // of an assignment
  const char* text;        // of the value: from here to the operation's end
};

// The common spelling of an operation with single blanks, parsed in place:
// q on the blank after the last token, a one-digit type, one blank, a
// position of 1 to 4 digits in the table, and for type 1 one blank and a
// value as parse_fast takes it. q must lie at or before a scanner's limit().
// Returns the end of the operation, at most max_op_size bytes past q, or
// nullptr when it cannot decide.
inline constexpr std::ptrdiff_t max_op_size = 19;  // " 1 9999 -2147483648"

// The type and the position: returns their end, or nullptr.
inline const char* parse_op_head(const char* q, op& out) {
  if (!is_blank(q[0]) || !is_blank(q[2])) return nullptr;
  const auto t = digit_value(q[1]);
  const char* e = t < 10 ? parse_short(q + 3, out.position) : nullptr;
  if (e == nullptr || !short_in_table(out.position)) [[unlikely]]
    return nullptr;
  out.assign = t == 1;
  return e;
}

// The value's first byte after the head's end e, or nullptr when e holds
// no blank.
inline const char* value_start(const char* e, op& out) {
  out.text = e + 1;
  return is_blank(*e) ? e + 1 : nullptr;
}

template <const char* (*parse_value)(const char*, std::int32_t&)>
inline const char* parse_op_single_with(const char* q, op& out) {
  const char* const e = parse_op_head(q, out);
  if (e == nullptr || !out.assign) return e;
  const char* const v = value_start(e, out);
  return v != nullptr ? parse_value(v, out.value) : nullptr;
}

inline const char* parse_op_single(const char* q, op& out) { return parse_op_single_with<parse_fast>(q, out); }

// The kernels' forms of parse_op_single, with their value parsers. The
// AVX2 one repeats parse_op_single_with: a function for AVX2 is not
// inlined into a template instantiated without it.
inline const char* parse_op_single_portable(const char* q, op& out) {
  return parse_op_single_with<parse_fast_portable>(q, out);
}
#ifdef TAMBLORIN_AVX2
TAMBLORIN_AVX2_TARGET inline const char* parse_op_single_avx2(const char* q, op& out) {
  const char* const e = parse_op_head(q, out);
  if (e == nullptr || !out.assign) return e;
  const char* const v = value_start(e, out);
  return v != nullptr ? parse_fast_avx2(v, out.value) : nullptr;
}
#endif

// parse_op_single, and a run of blanks in place of the first blank: the
// operation may then start after limit, a scanner's limit(), and nullptr
// says so too.
inline const char* parse_op(const char* q, const char* limit, op& out) {
  if (!is_blank(q[0])) return nullptr;
  // A run of blanks, ended by the sentinel at the latest.
  q = skip_blanks(q + 1) - 1;
  return q <= limit ? parse_op_single(q, out) : nullptr;
}

}  // namespace detail

}  // namespace tamblorin
