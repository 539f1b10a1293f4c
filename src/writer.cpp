#include "writer.hpp"

#include <algorithm>

namespace tamblorin {

writer::writer(byte_sink& sink, std::size_t capacity)
    : sink_(sink),
      // Room for one more line past the limit, so put() tests once.
      storage_(new char[std::max<std::size_t>(capacity, 1) + slack]),
      buf_(storage_.get()),
      p_(buf_),
      limit_(buf_ + std::max<std::size_t>(capacity, 1)) {}

bool writer::drain() {
  if (failed_) return false;
  const auto n = static_cast<std::size_t>(p_ - buf_);
  p_ = buf_;
  if (n != 0 && !sink_.write(buf_, n)) {
    failed_ = true;
    limit_ = buf_;  // every later put() comes here and fails
  }
  return !failed_;
}

}  // namespace tamblorin
