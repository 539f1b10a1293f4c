#include "writer.hpp"

#include <algorithm>
#include <iterator>
#include <new>

namespace tamblorin {

namespace {
// A capacity of 0 would leave no room for one line before the limit.
std::size_t usable(std::size_t capacity) { return std::max<std::size_t>(capacity, 1); }
}  // namespace

writer::writer(byte_sink& sink, std::size_t capacity, detail::line_end eol)
    : sink_(sink),
      // Room for one more line past the limit, so put() tests once.
      storage_(new (std::nothrow) char[usable(capacity) + max_store]),
      buf_(storage_.get()),
      p_(buf_),
      limit_(buf_),
      eol_(eol) {
  if (buf_ != nullptr) limit_ = buf_ + usable(capacity);
}

bool writer::drain() {
  if (failed_) return false;
  const auto n = static_cast<std::size_t>(p_ - buf_);
  p_ = buf_;
  if (n == 0) return true;
  const std::size_t taken = sink_.write(buf_, n);
  if (taken == n) {
    handed_ += n;
    return true;
  }
  failed_ = true;
  limit_ = buf_;  // every later put() comes here and fails
  // A cut answer would read as another, valid one: keep whole lines only,
  // found by their last byte.
  static_assert(std::all_of(std::begin(detail::all_line_ends), std::end(detail::all_line_ends),
                            [](const detail::line_end& e) { return detail::last_byte(e) == '\n'; }),
                "every line end ends in LF");
  const char* const stop = buf_ + std::min(taken, n);
  const char* end = stop;
  while (end != buf_ && end[-1] != '\n') --end;
  if (end != stop) cut_line_ = !sink_.truncate(handed_ + static_cast<std::uint64_t>(end - buf_));
  return false;
}

}  // namespace tamblorin
