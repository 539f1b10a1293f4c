// Byte sources and sinks on Windows: handles in binary mode (the program
// does its own text mode), Windows' error codes read as errno values.
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "io.hpp"

namespace tamblorin {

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
  HANDLE h = CreateFileA(path_, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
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
  // The steps of io.hpp, as on POSIX hosts. Writers are shared, so that
  // the lock, not the share mode, tells a second run; a process that holds
  // the file and shares no writing refuses the run here.
  HANDLE h = CreateFileA(path_, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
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
  // The lock: one byte far past any answers, so that a reader of the
  // answers meets no locked range (Windows' byte locks are mandatory).
  OVERLAPPED far_byte{};
  far_byte.Offset = 0xFFFFFFFEUL;
  far_byte.OffsetHigh = 0x7FFFFFFFUL;
  if (regular_ && LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &far_byte) == 0 &&
      GetLastError() == ERROR_LOCK_VIOLATION) {
    (void)CloseHandle(h);
    refused_ = refusal::in_use;
    return false;
  }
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

}  // namespace tamblorin
