// Byte sources and sinks on POSIX hosts: plain descriptors.
#include <fcntl.h>
#include <sys/file.h>  // flock, where there is no F_OFD_SETLK
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <string_view>

#include "io.hpp"
#include "stop.hpp"

namespace tamblorin {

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

// ext4, XFS and btrfs start writing a file out when a descriptor of it is
// closed after it was truncated to 0, so that a file replaced by
// truncate-and-rewrite is soon whole on disk. For a run's answers that
// costs the close the block allocation for all of them (8 to 10 ms on
// 55 MB), and the next run's truncation then frees those blocks and waits
// for their discard (40 to 90 ms on ext4 mounted with `discard`). A descriptor of
// our own, closed now, while nothing is written, spends that write-out on
// nothing: the answers then reach the disk by the system's own write-back,
// as those of a new file do (a run never promised more: it does not sync),
// and a rerun drops them from the page cache. Reopened through /proc, so
// that it is this file whatever its name names by now, and for reading, so
// that whoever waits for a closed write does not take the empty file for
// finished. Where it cannot be opened, nothing changes.
void release_write_out(int fd) {
#ifdef __linux__
  std::array<char, 32> path{};
  constexpr std::string_view self = "/proc/self/fd/";
  std::copy(self.begin(), self.end(), path.begin());
  // Room for every int and the terminating zero, which path holds already.
  static_assert(self.size() + 11 < path.size());
  (void)std::to_chars(path.data() + self.size(), path.data() + path.size() - 1, fd);
  const int again = ::open(path.data(), O_RDONLY | O_CLOEXEC | O_NOCTTY);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  if (again >= 0) (void)::close(again);
#else
  (void)fd;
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
  if (regular_) release_write_out(fd);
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

}  // namespace tamblorin
