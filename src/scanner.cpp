#include "scanner.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace tamblorin {

scanner::scanner(byte_source& src, std::size_t capacity, bool ends_at_ctrl_z)
    : src_(src),
      cap_(std::max<std::size_t>(capacity, 1)),
      // Not zeroed as a whole: at start-up that was a third of the
      // instructions of a run on a tiny file. The loads around the data see
      // only zeros: the front padding is zeroed here, the back padding
      // behind each block's end at each refill.
      storage_(allocate_pages(data_offset + cap_ + back_padding)),
      buf_(storage_ != nullptr ? storage_.get() + data_offset : nullptr),
      pos_(buf_),
      end_(buf_),
      count_lines_(!src.can_rewind()),
      ends_at_ctrl_z_(ends_at_ctrl_z) {
  if (storage_ != nullptr) std::memset(buf_ - front_padding, 0, front_padding);
}

std::ptrdiff_t scanner::read(char* dst, std::size_t n) {
  std::ptrdiff_t got = src_.read(dst, n);
  if (ends_at_ctrl_z_ && got > 0) {
    // Nothing after it is read: the file ends there for this run.
    const char* const z = detail::find_byte(dst, dst + got, detail::ctrl_z);
    if (z != dst + got) {
      got = z - dst;
      eof_ = true;
    }
  }
  return got;
}

bool scanner::prime() {
  const char* q = pos_;
  refill(q);
  pos_ = q;
  return !failed_;
}

// Keeps [q, end_), moves it to the front and reads behind it. Returns true if
// bytes were added; false at the end of the input or on a read error.
bool scanner::refill(const char*& q) {
  const std::size_t kept = static_cast<std::size_t>(end_ - q);
  const std::size_t dropped = static_cast<std::size_t>(q - buf_);
  if (token_ != nullptr) {
    if (token_ >= q) {
      token_ = buf_ + (token_ - q);
    } else {
      token_off_ = origin_ + static_cast<std::uint64_t>(token_ - buf_);
      token_ = nullptr;
    }
  }
  if (count_lines_) lines_.feed(buf_, dropped);
  // q lies in the buffer; seeing the members alone, the analyzer cannot know.
  std::memmove(buf_, q, kept);  // NOLINT(clang-analyzer-core.NonNullParamChecker)
  origin_ += dropped;
  end_ = buf_ + kept;
  q = buf_;
  bool added = false;
  if (!eof_ && !failed_ && kept < cap_) {
    const std::ptrdiff_t got = read(end_, cap_ - kept);
    if (got < 0) {
      failed_ = true;
    } else if (got == 0) {
      eof_ = true;
    } else {
      // Reads come in order from the start: the first ones fill the head.
      for (std::ptrdiff_t i = 0; head_size_ < sizeof head_ && i < got; ++i) head_[head_size_++] = end_[i];
      end_ += got;
      added = true;
    }
  }
  // The 0 sentinel and the back padding behind it.
  std::memset(end_, 0, back_padding);
  return added;
}

// Cold path: separators up to the end of the buffer, a token near the end of
// the buffer, long runs of leading zeros, and every error.
scan_error scanner::next_slow(const char* q, std::int32_t& out) {
  for (;;) {
    q = detail::skip_blanks(q);  // the sentinel at end_ stops this
    if (q != end_) break;
    token_ = nullptr;
    if (!refill(q)) {
      pos_ = q;
      if (failed_) return scan_error::read_failed;
      token_ = end_;
      return scan_error::end_of_input;
    }
  }
  token_ = q;
  // A token that ends inside the data is read now: what a pipe gave in a
  // short read is answered before the pipe is waited on again.
  const bool whole = q <= limit() || eof_ || ends_in_data(q);
  if (!whole) {
    refill(q);
    if (failed_) return scan_error::read_failed;
  }
  if (whole || q <= limit() || eof_) {
    const char* e = detail::parse_fast(q, out);
    if (e != nullptr) {
      pos_ = e;
      return scan_error::none;
    }
  }
  return parse_slow(q, out);
}

bool scanner::ends_in_data(const char* q) const {
  const char* e = q + (*q == '-' || *q == '+');
  while (detail::is_digit(*e)) ++e;  // the sentinel at end_ stops this
  return e != end_;
}

// One byte at a time, refilling wherever the buffer ends: any token length.
scan_error scanner::parse_slow(const char* q, std::int32_t& out) {
  // -1 at the end of the input or on a read error: no digit, no sign.
  auto peek = [&]() -> int {
    if (q == end_ && !refill(q)) return -1;
    return static_cast<unsigned char>(*q);
  };
  const auto digit = [](int c) { return detail::is_digit(static_cast<char>(c)); };
  const auto fail = [&](scan_error e) {
    pos_ = q;
    return failed_ ? scan_error::read_failed : e;
  };
  int c = peek();
  std::uint32_t neg = 0;
  const bool sign = c == '-' || c == '+';
  if (sign) {
    neg = c == '-';
    ++q;
    c = peek();
  }
  if (!digit(c)) return fail(sign ? scan_error::no_digits : scan_error::not_a_number);
  while (c == '0') {
    ++q;
    c = peek();
  }
  std::uint64_t v = 0;
  for (int digits = 0; digit(c); ++digits) {
    if (digits == 10) return fail(scan_error::out_of_range);
    v = v * 10 + detail::digit_value(static_cast<char>(c));
    ++q;
    c = peek();
  }
  if (failed_) return fail(scan_error::read_failed);
  if (!detail::to_int32(v, neg, out)) return fail(scan_error::out_of_range);
  pos_ = q;
  return scan_error::none;
}

std::string_view scanner::head() {
  // A small buffer or a short read may have stopped before the third byte.
  while (head_size_ < sizeof head_ && !eof_ && !failed_) {
    const std::ptrdiff_t got = read(head_ + head_size_, sizeof head_ - head_size_);
    if (got <= 0) break;
    head_size_ += static_cast<std::size_t>(got);
  }
  return {head_, head_size_};
}

bool scanner::token_location(location& where) const {
  if (!count_lines_) return false;
  line_counter lines = lines_;
  // A token dropped by a refill began on the line the counter is on: only
  // its own digits lay between it and the bytes kept.
  if (token_ != nullptr) lines.feed(buf_, static_cast<std::size_t>(token_ - buf_));
  where = lines.at(token_offset());
  return true;
}

}  // namespace tamblorin
