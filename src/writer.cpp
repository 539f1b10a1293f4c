#include "writer.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace tamblorin {

writer::writer(byte_sink& sink, std::size_t capacity, detail::line_end eol)
    : sink_(sink),
      capacity_(std::max<std::size_t>(capacity, 1)),
      // Room for one more line past the limit, so put() tests once.
      storage_(new (std::nothrow) char[capacity_ + max_store]),
      buf_(storage_.get()),
      p_(buf_),
      limit_(buf_),
      eol_(eol) {
  if (buf_ != nullptr) limit_ = buf_ + capacity_;
}

bool writer::spill() {
  if (failed_ || !sink_.takes_aligned_blocks()) return drain();
  // At the limit the buffer holds a block; a block shorter than a line
  // (the tests' small capacities) may leave another.
  while (p_ >= limit_) {
    const auto held = static_cast<std::size_t>(p_ - buf_);
    if (!hand(capacity_)) return false;
    std::memmove(buf_, buf_ + capacity_, held - capacity_);
    p_ = buf_ + (held - capacity_);
  }
  return true;
}

bool writer::drain() {
  if (failed_) return false;
  const auto n = static_cast<std::size_t>(p_ - buf_);
  p_ = buf_;
  return n == 0 || hand(n);
}

bool writer::hand(std::size_t n) {
  static_assert(std::all_of(std::begin(detail::all_line_ends), std::end(detail::all_line_ends),
                            [](const detail::line_end& e) { return detail::last_byte(e) == '\n'; }),
                "every line end ends in LF");
  // The end of the last whole line in [buf_, buf_ + size), or nullptr.
  const auto last_line_end = [this](std::size_t size) -> const char* {
    for (const char* end = buf_ + size; end != buf_; --end) {
      if (end[-1] == '\n') return end;
    }
    return nullptr;
  };
  const std::size_t taken = sink_.write(buf_, n);
  if (taken == n) {
    // Lines are at most max_line long: the search ends soon.
    const char* const end = last_line_end(n);
    if (end != nullptr) whole_ = handed_ + static_cast<std::uint64_t>(end - buf_);
    handed_ += n;
    return true;
  }
  failed_ = true;
  p_ = buf_;
  limit_ = buf_;  // every later put() comes here and fails
  // A cut answer would read as another, valid one: keep whole lines only,
  // found by their last byte here, or before this block.
  const char* const end = last_line_end(std::min(taken, n));
  const std::uint64_t keep = end != nullptr ? handed_ + static_cast<std::uint64_t>(end - buf_) : whole_;
  if (keep != handed_ + std::min(taken, n)) cut_line_ = !sink_.truncate(keep);
  return false;
}

}  // namespace tamblorin
