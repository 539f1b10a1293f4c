#include "io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tamblorin {

file_source::~file_source() {
  if (f_ != nullptr) (void)std::fclose(f_);  // nothing to report from a destructor
}

bool file_source::open() {
  errno = 0;
  f_ = std::fopen(path_, "r");
  if (f_ == nullptr) {
    error_ = errno;
    return false;
  }
  (void)std::setvbuf(f_, nullptr, _IONBF, 0);  // only a hint: buffered works too
  return true;
}

std::ptrdiff_t file_source::read(char* dst, std::size_t n) {
  errno = 0;
  const std::size_t got = std::fread(dst, 1, n, f_);
  if (got == 0 && std::ferror(f_) != 0) {
    error_ = errno != 0 ? errno : EIO;
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

bool file_source::rewind() {
  std::clearerr(f_);
  return std::fseek(f_, 0, SEEK_SET) == 0;
}

file_sink::~file_sink() {
  if (f_ != nullptr) (void)std::fclose(f_);  // nothing to report from a destructor
}

bool file_sink::open() {
  errno = 0;
  f_ = std::fopen(path_, "w");
  if (f_ == nullptr) {
    error_ = errno;
    return false;
  }
  // The writer hands over large blocks; a second buffer would only copy them.
  (void)std::setvbuf(f_, nullptr, _IONBF, 0);
  return true;
}

bool file_sink::write(const char* p, std::size_t n) {
  errno = 0;
  if (std::fwrite(p, 1, n, f_) != n) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

bool file_sink::close() {
  errno = 0;
  const bool ok = std::fflush(f_) == 0 && std::ferror(f_) == 0;
  const int flush_errno = errno;
  const bool closed = std::fclose(f_) == 0;
  f_ = nullptr;
  // The first failure is the one to report.
  if (error_ == 0 && !(ok && closed)) error_ = errno != 0 ? errno : flush_errno != 0 ? flush_errno : EIO;
  return ok && closed && error_ == 0;
}

std::ptrdiff_t memory_source::read(char* dst, std::size_t n) {
  if (failed_) return -1;
  std::size_t take = std::min({n, chunk_, data_.size() - at_});
  if (fail_at_ != never) {
    if (at_ >= fail_at_) {
      failed_ = true;
      return -1;
    }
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
  fail_at_ = never;
  return true;
}

bool memory_sink::open() {
  opened = true;
  data.clear();
  return true;
}

bool memory_sink::write(const char* p, std::size_t n) {
  if (full_) return false;
  if (n > capacity_ - data.size()) {
    data.append(p, capacity_ - data.size());
    full_ = true;
    return false;
  }
  data.append(p, n);
  return true;
}

}  // namespace tamblorin
