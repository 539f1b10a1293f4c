#include "io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>  // flock, where there is no F_OFD_SETLK
#include <sys/stat.h>
#include <unistd.h>

#include "stop.hpp"
#endif

namespace tamblorin {

#ifdef _WIN32
namespace {

HANDLE handle(void* h) { return static_cast<HANDLE>(h); }

}  // namespace

int errno_of_windows_error(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NOT_ENOUGH_QUOTA:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EIO;
  }
}

namespace {

int errno_of(DWORD code) { return errno_of_windows_error(code); }

// Windows refuses to open a folder as a file, with "access denied": say
// what it is, as Linux does.
int open_errno(const char* path) {
  const DWORD code = GetLastError();
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
  return errno_of(code);
}

bool same_id(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x{};
  BY_HANDLE_FILE_INFORMATION y{};
  return GetFileInformationByHandle(a, &x) != 0 && GetFileInformationByHandle(b, &y) != 0 &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

bool seek(HANDLE h, std::uint64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != 0;
}

// One call moves at most this much: a DWORD count, well inside it.
constexpr std::size_t max_call = std::size_t{1} << 30;

}  // namespace

file_source::~file_source() {
  if (h_ != nullptr) (void)CloseHandle(handle(h_));  // nothing to report from a destructor
}

bool file_source::open() {
  // Others may read and write it meanwhile, as with the C runtime's fopen;
  // the output's own open tells whether it is this file.
  const HANDLE h = CreateFileA(path_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error_ = open_errno(path_);
    return false;
  }
  h_ = h;
  regular_ = GetFileType(h) == FILE_TYPE_DISK;
  return true;
}

std::ptrdiff_t file_source::read(char* dst, std::size_t n) {
  DWORD got = 0;
  if (ReadFile(handle(h_), dst, static_cast<DWORD>(std::min(n, max_call)), &got, nullptr) == 0) {
    const DWORD code = GetLastError();
    // A pipe whose writer has closed it has ended.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
    // A stop cancelled the wait (stop.hpp): the run ends as stopped.
    error_ = code == ERROR_OPERATION_ABORTED ? EINTR : errno_of(code);
    return -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

bool file_source::rewind() { return seek(handle(h_), 0); }

file_sink::~file_sink() {
  if (h_ != nullptr) (void)CloseHandle(handle(h_));  // nothing to report from a destructor
}

bool file_sink::open() {
  // Sharing reading only is the lock: a second run cannot open it to write.
  const HANDLE h =
      CreateFileA(path_, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_SHARING_VIOLATION) {
      refused_ = refusal::in_use;
    } else {
      error_ = open_errno(path_);
    }
    return false;
  }
  // Truncating the input would destroy it before a byte of it is read.
  if (input_ != nullptr && same_id(h, handle(input_->h_))) {
    (void)CloseHandle(h);
    refused_ = refusal::same_as_input;
    return false;
  }
  regular_ = GetFileType(h) == FILE_TYPE_DISK;
  // Only now do the old answers go: the handle stands at the start.
  if (regular_ && SetEndOfFile(h) == 0) {
    error_ = errno_of(GetLastError());
    (void)CloseHandle(h);
    return false;
  }
  h_ = h;
  return true;
}

std::size_t file_sink::write(const char* p, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    DWORD put = 0;
    const BOOL ok = WriteFile(handle(h_), p + done, static_cast<DWORD>(std::min(n - done, max_call)), &put, nullptr);
    done += put;
    // A stop cancels the waits of the run's thread: the block is finished,
    // stop or not, so that it ends at a line end.
    if (ok == 0 && GetLastError() == ERROR_OPERATION_ABORTED) continue;
    if (ok == 0 || put == 0) {
      if (error_ == 0) error_ = ok == 0 ? errno_of(GetLastError()) : EIO;
      break;
    }
  }
  return done;
}

bool file_sink::truncate(std::uint64_t size) {
  if (h_ == nullptr) return false;
  if (!regular_) return true;
  return seek(handle(h_), size) && SetEndOfFile(handle(h_)) != 0;
}

bool file_sink::close() {
  const bool closed = CloseHandle(handle(h_)) != 0;
  if (!closed && error_ == 0) error_ = errno_of(GetLastError());
  h_ = nullptr;
  return closed && error_ == 0;
}
#else
file_source::~file_source() {
  if (fd_ >= 0) (void)::close(fd_);  // nothing to report from a destructor
}

namespace {

// open(2), again when a signal that does not ask to stop cut short its
// wait (a FIFO waits for its other end).
int open_file(const char* path, int flags) {
  for (;;) {
    const int fd = ::open(path, flags | O_CLOEXEC, 0666);  // NOLINT(cppcoreguidelines-pro-type-vararg)
    if (fd >= 0 || errno != EINTR || stop_signal() != 0) return fd;
  }
}

// Takes the run's lock on fd, a regular file: none, or who holds it. An
// open-file-description lock, so that only locks of its kind and a
// process's record locks (fcntl, lockf) meet it, never flock(2): a job run
// under flock(1), or a reader holding a shared flock, does not refuse a
// run. A file system that cannot lock at all (some network ones) leaves
// the file unlocked.
refusal lock(int fd) {
#ifdef F_OFD_SETLK
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;                                      // from 0, l_len 0: the whole file, however long
  if (fcntl(fd, F_OFD_SETLK, &whole) == 0) return refusal::none;  // NOLINT(cppcoreguidelines-pro-type-vararg)
  if (errno != EAGAIN && errno != EACCES) return refusal::none;
  // A lock of this kind belongs to no process (l_pid -1): another run's.
  // A record lock names its process.
  struct flock holder {};
  holder.l_type = F_WRLCK;
  holder.l_whence = SEEK_SET;
  if (fcntl(fd, F_OFD_GETLK, &holder) == 0 && holder.l_type != F_UNLCK &&  // NOLINT(cppcoreguidelines-pro-type-vararg)
      holder.l_pid > 0)
    return refusal::locked;
  return refusal::in_use;
#else
  return flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? refusal::in_use : refusal::none;
#endif
}

}  // namespace

bool file_source::open() {
  fd_ = open_file(path_, O_RDONLY);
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
bool file_sink::open() {
  const int fd = open_file(path_, O_WRONLY | O_CREAT);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  struct stat mine {};
  struct stat in {};
  // Truncating the input would destroy it before a byte of it is read.
  if (input_ != nullptr && fstat(fd, &mine) == 0 && fstat(input_->fd_, &in) == 0 && mine.st_dev == in.st_dev &&
      mine.st_ino == in.st_ino) {
    (void)::close(fd);
    refused_ = refusal::same_as_input;
    return false;
  }
  regular_ = fstat(fd, &mine) == 0 && S_ISREG(mine.st_mode);
  // Two runs at once would both write a file: one run's answers, a hole of
  // zeros and the other's tail, each reported as a success. A device or a
  // pipe keeps no bytes to mix (runs that share /dev/null or one pipe must
  // not refuse each other): only a file is locked.
  if (regular_) refused_ = lock(fd);
  if (refused_ != refusal::none) {
    (void)::close(fd);
    return false;
  }
  // Only now do the old answers go.
  if (regular_ && ftruncate(fd, 0) != 0) {
    error_ = errno;
    (void)::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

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
