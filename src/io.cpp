#include "io.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tamblorin {

file_source::~file_source() {
  if (f_ != nullptr) (void)std::fclose(f_);  // nothing to report from a destructor
}

bool file_source::open() {
  errno = 0;
  f_ = std::fopen(path_, "r");
  const int open_errno = errno;
  // Linux opens a folder and fails at the first read, Windows refuses it
  // with EACCES: both get the same, plain answer.
  struct stat st {};
  if (f_ != nullptr ? fstat(fileno(f_), &st) == 0 : stat(path_, &st) == 0) {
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

#ifdef _WIN32
namespace {
bool same_id(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{};
  BY_HANDLE_FILE_INFORMATION y{};
  return GetFileInformationByHandle(a, &x) != 0 && GetFileInformationByHandle(b, &y) != 0 &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}
}  // namespace

bool file_source::same_file(const char* path) const {
  // No access rights asked: this only looks at the file, whatever its mode.
  HANDLE other = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C runtime hands the handle out as an integer
  const bool same = same_id(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f_))), other);
  CloseHandle(other);
  return same;
}
#else
bool file_source::same_file(const char* path) const {
  struct stat mine {};
  struct stat other {};
  return fstat(fileno(f_), &mine) == 0 && stat(path, &other) == 0 && mine.st_dev == other.st_dev &&
         mine.st_ino == other.st_ino;
}
#endif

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
  struct stat st {};
  regular_ = fstat(fileno(f_), &st) == 0 && S_ISREG(st.st_mode);
  return true;
}

std::size_t file_sink::write(const char* p, std::size_t n) {
  errno = 0;
  const std::size_t done = std::fwrite(p, 1, n, f_);
  if (done != n) {
    if (error_ == 0) error_ = errno != 0 ? errno : EIO;
    return done;
  }
#ifdef _WIN32
  whole_ += n;
  whole_in_file_ += n + static_cast<std::uint64_t>(std::count(p, p + n, '\n'));
#endif
  return n;
}

bool file_sink::truncate(std::uint64_t size) {
  if (f_ == nullptr) return false;
  if (!regular_) return true;
#ifdef _WIN32
  // In text mode the file's bytes of a cut write are unknown: keep only the
  // writes taken whole.
  if (size < whole_) return false;
  return _chsize_s(_fileno(f_), static_cast<long long>(whole_in_file_)) == 0;
#else
  return ftruncate(fileno(f_), static_cast<off_t>(size)) == 0;
#endif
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

}  // namespace tamblorin
