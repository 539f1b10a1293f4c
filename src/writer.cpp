#include "writer.hpp"

#include <algorithm>
#include <iterator>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAMBLORIN_ASAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define TAMBLORIN_ASAN 1
#endif
#ifdef TAMBLORIN_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace tamblorin {

namespace {

// The storage past a block's room (max_store past its limit) up to the
// end of its pages: slack that the address sanitizer would not watch in
// one allocation. Poisoned there, so that a line stored one byte past its
// room is caught; a no-op elsewhere.
void fence_block(const char* storage, std::size_t size, const char* room_end) {
#ifdef TAMBLORIN_ASAN
  ASAN_UNPOISON_MEMORY_REGION(storage, size);
  ASAN_POISON_MEMORY_REGION(room_end, static_cast<std::size_t>(storage + size - room_end));
#else
  (void)storage;
  (void)size;
  (void)room_end;
#endif
}

static_assert(std::all_of(std::begin(detail::all_line_ends), std::end(detail::all_line_ends),
                          [](const detail::line_end& e) { return detail::last_byte(e) == '\n'; }),
              "every line end ends in LF");

// The end of the last whole line in [from, from + n), or from. Lines are
// at most max_line long: the search ends soon.
const char* last_line_end(const char* from, std::size_t n) {
  for (const char* end = from + n; end != from; --end) {
    if (end[-1] == '\n') return end;
  }
  return from;
}

}  // namespace

writer::writer(byte_sink& sink, std::size_t capacity, detail::line_end eol)
    : sink_(sink),
      capacity_(std::max<std::size_t>(capacity, 1)),
      // Room for one more line past the limit, so put() tests once.
      storage_(allocate_pages(storage_size())),
      eol_(eol) {
  if (storage_ != nullptr) start_block();
}

void writer::start_block() {
  buf_ = block_start();
  p_ = buf_;
  limit_ = buf_ + capacity_;
  fence_block(storage_.get(), storage_size(), limit_ + max_store);
}

bool writer::drain() {
  if (failed_) return false;
  const char* from = buf_;
  const char* const end = p_;
  p_ = buf_;
  // A piece holds at least one line, whatever the sink says.
  const std::size_t most = std::max(sink_.whole_write_limit(), max_line);
  while (from != end) {
    const auto left = static_cast<std::size_t>(end - from);
    const std::size_t n = left <= most ? left : static_cast<std::size_t>(last_line_end(from, most) - from);
    if (!hand(from, n)) return false;
    from += n;
  }
  start_block();
  return true;
}

bool writer::hand(const char* from, std::size_t n) {
  const std::size_t taken = sink_.write(from, n);
  if (taken == n) {
    handed_ += n;
    return true;
  }
  failed_ = true;
  limit_ = buf_;  // every later put() comes here and fails
  // A cut answer would read as another, valid one: keep whole lines only,
  // found by their last byte.
  const std::size_t part = std::min(taken, n);
  const auto whole = static_cast<std::size_t>(last_line_end(from, part) - from);
  if (whole != part) cut_line_ = !sink_.truncate(handed_ + whole);
  return false;
}

}  // namespace tamblorin
