/*
 * Plays out short reads, read errors, stop requests and a full disk in memory, each set to happen
 * at an exact byte or call. A read error or a full sink stays in force on later calls; of the two,
 * only the error is cleared, by rewind().
 */
#include "memory_io.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>

#include "stop.hpp"

namespace tamblorin {

std::ptrdiff_t memory_source::read(char* dst, std::size_t n) {
  if (++reads == stop_at_read) request_stop(SIGTERM);
  if (failed_) return -1;
  std::size_t take = std::min({n, chunk_, data_.size() - at_});
  if (fail_at_ != never) {
    if (at_ >= fail_at_) {
      failed_ = true;
      return -1;
    }
    // Bytes before the planted error are still delivered: with fail_at_ 5 and chunks of 4, large
    // reads give 4, 1, then -1.
    take = std::min<std::size_t>(take, static_cast<std::size_t>(fail_at_ - at_));
  }
  std::memcpy(dst, data_.data() + at_, take);
  at_ += take;
  return static_cast<std::ptrdiff_t>(take);
}

bool memory_source::rewind() {
  if (!rewindable) return false;
  at_ = 0;
  failed_ = false;
  fail_at_ = fail_again_at;
  return true;
}

bool memory_sink::open() {
  opened = true;
  data.clear();
  return true;
}

std::size_t memory_sink::write(const char* p, std::size_t n) {
  ++writes;
  sizes.push_back(n);
  starts.push_back(reinterpret_cast<std::uintptr_t>(p) % 4096);
  if (full_) return 0;
  // Compared by subtraction, as data.size() + n could wrap around.
  if (n > capacity_ - data.size()) {
    const std::size_t room = capacity_ - data.size();
    data.append(p, room);
    full_ = true;
    return room;
  }
  data.append(p, n);
  return n;
}

bool memory_sink::truncate(std::uint64_t size) {
  if (!cuttable) return false;
  if (size < data.size()) data.resize(static_cast<std::size_t>(size));
  return true;
}

}  // namespace tamblorin
