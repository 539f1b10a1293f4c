#include "io.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "stop.hpp"
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace tamblorin {

#ifdef _WIN32
namespace {
bool same_id(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{};
  BY_HANDLE_FILE_INFORMATION y{};
  return GetFileInformationByHandle(a, &x) != 0 && GetFileInformationByHandle(b, &y) != 0 &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}
// NOLINTNEXTLINE(performance-no-int-to-ptr): the C runtime hands the handle out as an integer
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }
}  // namespace
#endif

#ifdef _WIN32
file_source::~file_source() {
  if (f_ != nullptr) (void)std::fclose(f_);  // nothing to report from a destructor
}

bool file_source::open() {
  errno = 0;
  f_ = std::fopen(path_, "r");
  const int open_errno = errno;
  // Windows refuses a folder with EACCES: say what it is, as Linux does.
  struct stat st {};
  if (f_ != nullptr ? fstat(_fileno(f_), &st) == 0 : stat(path_, &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      if (f_ != nullptr) (void)std::fclose(f_);
      f_ = nullptr;
      error_ = EISDIR;
      return false;
    }
  }
  if (f_ == nullptr) {
    error_ = open_errno;
    return false;
  }
  regular_ = S_ISREG(st.st_mode);
  (void)std::setvbuf(f_, nullptr, _IONBF, 0);  // only a hint: buffered works too
  return true;
}

int file_source::descriptor() const { return _fileno(f_); }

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
#else
file_source::~file_source() {
  if (fd_ >= 0) (void)::close(fd_);  // nothing to report from a destructor
}

bool file_source::open() {
  fd_ = ::open(path_, O_RDONLY | O_CLOEXEC);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  if (fd_ < 0) {
    error_ = errno;
    return false;
  }
  // A folder opens, and would fail at the first read: say what it is.
  struct stat st {};
  if (fstat(fd_, &st) == 0 && S_ISDIR(st.st_mode)) {
    (void)::close(fd_);
    fd_ = -1;
    error_ = EISDIR;
    return false;
  }
  regular_ = S_ISREG(st.st_mode);
  return true;
}

int file_source::descriptor() const { return fd_; }

std::ptrdiff_t file_source::read(char* dst, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, dst, n);
    if (got >= 0) return got;
    // A signal that does not ask to stop only interrupted the wait.
    if (errno == EINTR && stop_signal() == 0) continue;
    error_ = errno;
    return -1;
  }
}

bool file_source::rewind() { return lseek(fd_, 0, SEEK_SET) == 0; }

file_sink::~file_sink() {
  if (fd_ >= 0) (void)::close(fd_);  // nothing to report from a destructor
}
#endif

bool file_sink::open() {
  errno = 0;
#ifdef _WIN32
  // Denying other writers is the lock: a second run cannot open it.
  const int fd = _sopen(path_, _O_WRONLY | _O_CREAT | _O_TEXT, _SH_DENYWR, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    if (_doserrno == ERROR_SHARING_VIOLATION) {
      refused_ = refusal::in_use;
    } else {
      error_ = errno;
    }
    return false;
  }
  const auto close_fd = [](int d) { (void)_close(d); };
  const bool same = input_ != nullptr && same_id(handle_of(fd), handle_of(input_->descriptor()));
#else
  const int fd = ::open(path_, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  const auto close_fd = [](int d) { (void)::close(d); };
  struct stat mine {};
  struct stat in {};
  const bool same = input_ != nullptr && fstat(fd, &mine) == 0 && fstat(input_->descriptor(), &in) == 0 &&
                    mine.st_dev == in.st_dev && mine.st_ino == in.st_ino;
#endif
  // Truncating the input would destroy it before a byte of it is read.
  if (same) {
    close_fd(fd);
    refused_ = refusal::same_as_input;
    return false;
  }
  struct stat st {};
  regular_ = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
#ifndef _WIN32
  // Two runs at once would both write the file: one run's answers, a hole
  // of zeros and the other's tail, each reported as a success. Only what
  // cannot be locked at all (some network file systems) goes unlocked.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close_fd(fd);
    refused_ = refusal::in_use;
    return false;
  }
#endif
  // Only now do the old answers go.
#ifdef _WIN32
  const bool emptied = !regular_ || _chsize_s(fd, 0) == 0;
#else
  const bool emptied = !regular_ || ftruncate(fd, 0) == 0;
#endif
#ifdef _WIN32
  if (!emptied || (f_ = _fdopen(fd, "w")) == nullptr) {
    error_ = errno;
    close_fd(fd);
    return false;
  }
  // The writer hands over large blocks; a second buffer would only copy them.
  (void)std::setvbuf(f_, nullptr, _IONBF, 0);
#else
  if (!emptied) {
    error_ = errno;
    close_fd(fd);
    return false;
  }
  fd_ = fd;
#endif
  return true;
}

#ifdef _WIN32
std::size_t file_sink::write(const char* p, std::size_t n) {
  errno = 0;
  const std::size_t done = std::fwrite(p, 1, n, f_);
  if (done != n) {
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
    return done;
  }
  whole_ += n;
  whole_in_file_ += n + static_cast<std::uint64_t>(std::count(p, p + n, '\n'));
  return n;
}

bool file_sink::truncate(std::uint64_t size) {
  if (f_ == nullptr) return false;
  if (!regular_) return true;
  // In text mode the file's bytes of a cut write are unknown: keep only the
  // writes taken whole.
  if (size < whole_) return false;
  return _chsize_s(_fileno(f_), static_cast<long long>(whole_in_file_)) == 0;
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
#else
std::size_t file_sink::write(const char* p, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t put = ::write(fd_, p + done, n - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      // The block is finished, stop or not: it ends at a line end.
      continue;
    } else {
      if (error_ == 0) error_ = put < 0 ? errno : EIO;
      break;
    }
  }
  return done;
}

bool file_sink::truncate(std::uint64_t size) {
  if (fd_ < 0) return false;
  if (!regular_) return true;
  return ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool file_sink::close() {
  // Linux releases the descriptor even when close() fails: never again.
  const bool closed = ::close(fd_) == 0;
  if (!closed && error_ == 0) error_ = errno;
  fd_ = -1;
  return closed && error_ == 0;
}
#endif

}  // namespace tamblorin
