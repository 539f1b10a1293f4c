// Byte sources and sinks on POSIX hosts: plain descriptors.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>  // flock, where there is no F_OFD_SETLK
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "io.hpp"
#include "stop.hpp"

namespace tamblorin {

file_source::~file_source() {
  if (h_ != closed_handle) (void)::close(h_);  // nothing to report from a destructor
}

namespace {

// Whether path names a file of `type` (S_IFIFO, S_IFREG) now: an output
// FIFO that no reader holds fails a non-blocking open (ENXIO), and so
// does a socket; a regular file under another process's lease
// (EWOULDBLOCK) and a device may both give that. Only the first of each
// is waited for.
bool names_a(const char* path, mode_t type) {
  struct stat st {};
  return stat(path, &st) == 0 && (st.st_mode & S_IFMT) == type;
}

// How long a FIFO with no reader, or a file whose lease is being broken,
// is left before it is tried again: no call waits for either and a stop
// together, and a stop ends the pause.
constexpr int open_retry_ms = 10;

// open(2) without waiting in it, so that a stop is never lost there: a
// blocking open of a FIFO waits for its other end, and a signal that
// lands just before the call would leave it waiting for ever. A FIFO for
// reading opens at once (the reads wait, in wait_ready); one for writing
// is tried again until a reader holds it. So is a file under another
// process's lease (a file server's delegation, an indexer's), which the
// failed open has started to break: the kernel gives it up within
// /proc/sys/fs/lease-break-time. Again too when a signal that does not
// ask to stop cut the call short. The descriptor keeps O_NONBLOCK, which
// Linux ignores for a regular file.
int open_file(const char* path, int flags) {
  for (;;) {
    const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);  // NOLINT(cppcoreguidelines-pro-type-vararg)
    if (fd >= 0) return fd;
    const int error = errno;
    const bool held = (error == ENXIO && (flags & O_ACCMODE) == O_WRONLY && names_a(path, S_IFIFO)) ||
                      (error == EWOULDBLOCK && names_a(path, S_IFREG));
    if (held) {
      if (wait_ready(-1, 0, open_retry_ms) < 0) return -1;
      continue;
    }
    errno = error;
    if (error != EINTR || stop_signal() != 0) return -1;
  }
}

// flock(2)'s exclusive lock on fd, where the kernel has no lock of the
// kind below: none, in_use, or unlocked (with error). A file system that
// keeps no locks leaves the file unlocked.
refusal flock_whole(int fd, int& error) {
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return refusal::none;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return refusal::in_use;
    if (errno == ENOLCK || errno == EOPNOTSUPP) return refusal::none;
    error = errno;
    return refusal::unlocked;
  }
}

// Takes the run's lock on fd, a regular file: none, or who holds it, or
// unlocked (with error) where it can tell neither. An open-file-description
// lock, so that only locks of its kind and a process's record locks
// (fcntl, lockf) meet it, never flock(2): a job run under flock(1), or a
// reader holding a shared flock, does not refuse a run. A file system that
// keeps no locks (ENOLCK: some network ones) leaves the file unlocked, as
// the README says; a kernel without this kind of lock (EINVAL: before
// Linux 3.15) takes flock(2)'s instead.
refusal lock(int fd, int& error) {
#ifdef F_OFD_SETLK
  // A holder that lets go between the attempt and the look is tried again;
  // one seen at every look, letting go in between, is taken for a run.
  for (int attempt = 0; attempt < 3; ++attempt) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;                                      // from 0, l_len 0: the whole file, however long
    if (fcntl(fd, F_OFD_SETLK, &whole) == 0) return refusal::none;  // NOLINT(cppcoreguidelines-pro-type-vararg)
    if (errno == ENOLCK) return refusal::none;
    if (errno == EINVAL) return flock_whole(fd, error);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) {
      error = errno;
      return refusal::unlocked;
    }
    // A lock of this kind belongs to no process (l_pid -1): another run's.
    // A record lock names its process, or 0 for one outside this PID
    // namespace (a lock taken on the host of a container's run).
    struct flock holder {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    // A look that fails tells no holder: a cause of its own, not a lock.
    if (fcntl(fd, F_OFD_GETLK, &holder) != 0) {  // NOLINT(cppcoreguidelines-pro-type-vararg)
      error = errno;
      return refusal::unlocked;
    }
    if (holder.l_type == F_UNLCK) continue;
    return holder.l_pid == -1 ? refusal::in_use : refusal::locked;
  }
  return refusal::in_use;
#else
  return flock_whole(fd, error);
#endif
}

// ftruncate(2), again when a signal interrupted it.
bool truncate_to(int fd, std::uint64_t size) {
  for (;;) {
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

file_source::identity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

}  // namespace

bool file_source::open() {
  h_ = open_file(path_, O_RDONLY);
  if (h_ == closed_handle) {
    error_ = errno;
    return false;
  }
  // A folder opens, and would fail at the first read: say what it is. A
  // file that cannot be told apart is not read: the output's check that it
  // is not this file needs what this gives.
  struct stat st {};
  const bool known = fstat(h_, &st) == 0;
  if (!known || S_ISDIR(st.st_mode)) {
    error_ = known ? EISDIR : errno;
    (void)::close(h_);
    h_ = closed_handle;
    return false;
  }
  regular_ = S_ISREG(st.st_mode);
  opened_ = identity_of(st);
  return true;
}

since_open file_source::state() const {
  struct stat st {};
  struct stat named {};
  if (fstat(h_, &st) != 0) {
    error_ = errno;
    return since_open::unknown;
  }
  if (stat(path_, &named) != 0) {
    error_ = errno;
    if (errno != ENOENT) return since_open::unknown;
    return compared(opened_, identity_of(st), nullptr);
  }
  const identity there = identity_of(named);
  return compared(opened_, identity_of(st), &there);
}

std::ptrdiff_t file_source::read(char* dst, std::size_t n) {
  for (;;) {
    // A pipe, a FIFO or a device is waited on first, where a stop is heard
    // whenever it came; a FIFO that no writer has held yet reads as its end
    // until then, and is waited on too.
    if (!regular_ && wait_ready(h_, POLLIN, -1) < 0) break;
    const ssize_t got = ::read(h_, dst, n);
    if (got >= 0) return got;
    // Another reader took the bytes the wait saw; a signal that does not
    // ask to stop only interrupted the call.
    if (!regular_ && errno == EAGAIN) continue;
    if (errno == EINTR && stop_signal() == 0) continue;
    break;
  }
  error_ = errno;
  return -1;
}

bool file_source::rewind() { return lseek(h_, 0, SEEK_SET) == 0; }

file_sink::~file_sink() {
  if (h_ != closed_handle) (void)::close(h_);  // nothing to report from a destructor
}
bool file_sink::open() {
  const int fd = open_file(path_, O_WRONLY | O_CREAT);
  if (fd < 0) {
    error_ = errno;
    // Only for the message: a file there that could not be opened (read
    // only, say) was not to be created.
    struct stat there {};
    existed_ = lstat(path_, &there) == 0;
    return false;
  }
  // Truncating the input would destroy it before a byte of it is read;
  // truncating what cannot be told from it, or from a device, could too.
  struct stat mine {};
  if (fstat(fd, &mine) != 0) {
    error_ = errno;
    refused_ = refusal::unchecked;
  } else if (input_ != nullptr && static_cast<std::uint64_t>(mine.st_dev) == input_->opened_.device &&
             static_cast<std::uint64_t>(mine.st_ino) == input_->opened_.file) {
    refused_ = refusal::same_as_input;
  } else {
    regular_ = S_ISREG(mine.st_mode);
    pipe_ = S_ISFIFO(mine.st_mode);
    // Two runs at once would both write a file: one run's answers, a hole
    // of zeros and the other's tail, each reported as a success. A device
    // or a pipe keeps no bytes to mix (runs that share /dev/null or one
    // pipe must not refuse each other): only a file is locked.
    if (regular_) refused_ = lock(fd, error_);
  }
  if (refused_ != refusal::none) {
    (void)::close(fd);
    return false;
  }
  // Only now do the old answers go, where there are any: their size is
  // taken under the lock, since a run that ended since the look above may
  // have left answers. A file that the open created, or an empty one, is
  // not truncated: on ext4 a truncation marks the file to be written out at
  // its close, which then waits (docs/measurements.md).
  if (regular_) {
    struct stat now {};
    if (fstat(fd, &now) != 0 || (now.st_size != 0 && !truncate_to(fd, 0))) {
      error_ = errno;
      existed_ = true;  // the open found or made it: it could not be opened for writing
      (void)::close(fd);
      return false;
    }
  }
  h_ = fd;
  return true;
}

std::size_t file_sink::write(const char* p, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    // A file's write is finished, stop or not: it ends at a line end. A
    // pipe's, a FIFO's or a device's may wait for a reader that never
    // reads: once a stop is requested, none starts, and one that would wait
    // (EAGAIN: the descriptor does not block) waits in wait_ready, which a
    // stop ends whenever it came. What was taken stays: whole lines from a
    // pipe or a FIFO, which takes each of the writer's pieces whole or not
    // at all; a device may have taken part of one.
    if (!regular_ && stop_signal() != 0) {
      errno = EINTR;
    } else {
      const ssize_t put = ::write(h_, p + done, n - done);
      if (put > 0) {
        done += static_cast<std::size_t>(put);
        continue;
      }
      if (put == 0) errno = EIO;
      if (put < 0 && errno == EAGAIN && !regular_ && wait_ready(h_, POLLOUT, -1) >= 0) continue;
      // EINTR comes only before a byte of this call moved.
      if (put < 0 && errno == EINTR && (regular_ || stop_signal() == 0)) continue;
    }
    if (error_ == 0) error_ = errno;
    break;
  }
  return done;
}

bool file_sink::truncate(std::uint64_t size) {
  if (h_ == closed_handle) return false;
  if (!regular_) return true;
  return truncate_to(h_, size);
}

bool file_sink::close() {
  // Linux releases the descriptor even when close() fails: never again.
  const bool closed = ::close(h_) == 0;
  if (!closed && error_ == 0) error_ = errno;
  h_ = closed_handle;
  return closed && error_ == 0;
}

}  // namespace tamblorin
