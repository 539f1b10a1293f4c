// Byte sources and sinks on Windows: handles in binary mode (the program
// does its own text mode), Windows' error codes read as errno values.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "io.hpp"
#include "stop.hpp"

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

std::uint64_t joined(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

// The file's volume and index (which name it), size, last write and last
// change; false where Windows cannot say. A pipe or a console has none to
// give.
bool identity_of(HANDLE h, file_source::identity& id) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandle(h, &info) == 0 ||
      GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) == 0)
    return false;
  id = {info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow),
        joined(info.nFileSizeHigh, info.nFileSizeLow),
        static_cast<std::int64_t>(joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime)),
        basic.ChangeTime.QuadPart};
  return true;
}

bool seek(HANDLE h, std::uint64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(h, to, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

refusal lock_refusal(unsigned long code, int& error) {
  if (code == ERROR_LOCK_VIOLATION) return refusal::in_use;
  if (code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION) return refusal::none;
  error = errno_of(code);
  return refusal::unlocked;
}

namespace {

constexpr auto run_lock_high = static_cast<DWORD>(run_lock_byte >> 32);
constexpr auto run_lock_low = static_cast<DWORD>(run_lock_byte);

// Takes the run's lock (run_lock_byte) on h, a file: none, or who holds
// it, or unlocked (with error) where it can tell neither. Windows' byte
// locks are mandatory: a lock another process holds anywhere below it
// would fail every write after the truncation, so the range is tried too
// (an exclusive lock, given back at once). A file system without locks
// (ERROR_NOT_SUPPORTED, ERROR_INVALID_FUNCTION) leaves the file unlocked.
refusal lock(HANDLE h, int& error) {
  OVERLAPPED far_byte{};
  far_byte.Offset = run_lock_low;
  far_byte.OffsetHigh = run_lock_high;
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &far_byte) == 0)
    return lock_refusal(GetLastError(), error);
  OVERLAPPED data{};
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, run_lock_low, run_lock_high, &data) == 0) {
    const refusal r = lock_refusal(GetLastError(), error);
    return r == refusal::in_use ? refusal::locked : r;
  }
  if (UnlockFileEx(h, 0, run_lock_low, run_lock_high, &data) == 0) {
    error = errno_of(GetLastError());
    return refusal::unlocked;
  }
  return refusal::none;
}

// One call moves at most this much: a DWORD count, well inside it.
constexpr std::size_t max_call = std::size_t{1} << 30;

}  // namespace

file_source::~file_source() {
  if (h_ != closed_handle) (void)CloseHandle(handle(h_));  // nothing to report from a destructor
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
  // A file that cannot be told apart is not read: the output's check that
  // it is not this file needs what this gives.
  if (regular_ && !identity_of(h, opened_)) {
    error_ = errno_of(GetLastError());
    (void)CloseHandle(h);
    h_ = closed_handle;
    return false;
  }
  return true;
}

since_open file_source::state() const {
  identity now{};
  if (!regular_) return since_open::unknown;
  if (!identity_of(handle(h_), now)) {
    error_ = errno_of(GetLastError());
    return since_open::unknown;
  }
  // The name must still name this file (a symbolic link moved, a rename
  // where the open shares deletion): looked at through a handle of its own
  // that reads nothing.
  HANDLE named = CreateFileA(path_, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    error_ = open_errno(path_);
    return error_ == ENOENT ? compared(opened_, now, nullptr) : since_open::unknown;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool told = GetFileInformationByHandle(named, &info) != 0;
  const DWORD code = GetLastError();
  (void)CloseHandle(named);
  if (!told) {
    error_ = errno_of(code);
    return since_open::unknown;
  }
  identity there{};
  there.device = info.dwVolumeSerialNumber;
  there.file = joined(info.nFileIndexHigh, info.nFileIndexLow);
  return compared(opened_, now, &there);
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
  if (h_ != closed_handle) (void)CloseHandle(handle(h_));  // nothing to report from a destructor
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
      // Only for the message: a file there was not to be created.
      existed_ = GetFileAttributesA(path_) != INVALID_FILE_ATTRIBUTES;
    }
    return false;
  }
  const DWORD type = GetFileType(h);
  regular_ = type == FILE_TYPE_DISK;
  pipe_ = type == FILE_TYPE_PIPE;
  file_source::identity mine{};
  if (regular_ && !identity_of(h, mine)) {
    // Truncating what cannot be told from the input could destroy it.
    error_ = errno_of(GetLastError());
    refused_ = refusal::unchecked;
  } else if (regular_ && input_ != nullptr && input_->regular_ && mine.device == input_->opened_.device &&
             mine.file == input_->opened_.file) {
    // Truncating the input would destroy it before a byte of it is read.
    refused_ = refusal::same_as_input;
  } else if (regular_) {
    refused_ = lock(h, error_);
  }
  if (refused_ != refusal::none) {
    (void)CloseHandle(h);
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
    // Once a stop is requested no piece starts into a pipe or a console,
    // whose write could wait for a reader that never reads; one already
    // waiting is cancelled by the console handler, again every 10 ms.
    if (!regular_ && stop_signal() != 0) {
      if (error_ == 0) error_ = EINTR;
      break;
    }
    DWORD put = 0;
    const BOOL ok = WriteFile(handle(h_), p + done, static_cast<DWORD>(std::min(n - done, max_call)), &put, nullptr);
    done += put;
    if (ok != 0 && put != 0) continue;
    // A stop cancels the waits of the run's thread (stop.hpp). A file's
    // write is finished, stop or not, so that it ends at a line end; a
    // pipe's or a console's may wait for a reader that never reads: the
    // stop ends it there, with what was taken.
    const DWORD code = ok == 0 ? GetLastError() : ERROR_SUCCESS;
    if (code == ERROR_OPERATION_ABORTED && (regular_ || stop_signal() == 0)) continue;
    if (error_ == 0) error_ = code == ERROR_OPERATION_ABORTED ? EINTR : ok == 0 ? errno_of(code) : EIO;
    break;
  }
  return done;
}

bool file_sink::truncate(std::uint64_t size) {
  if (h_ == closed_handle) return false;
  if (!regular_) return true;
  return seek(handle(h_), size) && SetEndOfFile(handle(h_)) != 0;
}

bool file_sink::close() {
  const bool closed = CloseHandle(handle(h_)) != 0;
  if (!closed && error_ == 0) error_ = errno_of(GetLastError());
  h_ = closed_handle;
  return closed && error_ == 0;
}

}  // namespace tamblorin
