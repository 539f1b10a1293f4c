// Byte sources and sinks: the only places that touch files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace tamblorin {

// What names an open file on this host: a HANDLE on Windows, a descriptor
// elsewhere; closed_handle when none is open.
#ifdef _WIN32
using native_handle = void*;
inline constexpr native_handle closed_handle = nullptr;  // NOLINT(misc-misplaced-const): the pointer is the constant
#else
using native_handle = int;
inline constexpr native_handle closed_handle = -1;
#endif

// How a source's bytes stand against the first reading of them.
// replaced: the name now names another file, and the one opened kept its
// size and modification time; removed: the name names none.
enum class since_open : std::uint8_t { same, changed, replaced, removed, unknown };

class byte_source {
 public:
  virtual ~byte_source() = default;
  // Reads up to n (> 0) bytes into dst. Returns the count, 0 at the end of
  // the input, or -1 on a read error (then error() gives the errno).
  virtual std::ptrdiff_t read(char* dst, std::size_t n) = 0;
  // Starts again at the first byte; false where the source cannot (a pipe).
  virtual bool rewind() = 0;
  // Whether rewind() can work: known before the first read, so that a reader
  // of a pipe can count lines on the way instead.
  virtual bool can_rewind() const = 0;
  virtual int error() const = 0;
  // Whether the bytes may have changed since it was opened (another size,
  // modification or change time): a second reading would not find the same
  // places, and answers read so far may be of two files; or whether its
  // name now names another file (replaced) or none (removed). unknown
  // where that cannot be
  // told (error() then says why, where a call failed).
  virtual since_open state() const { return since_open::same; }
};

// The most bytes a pipe takes whole from one write (POSIX's least
// PIPE_BUF, Linux's own; Windows makes no such promise, and gets the same
// pieces).
inline constexpr std::size_t pipe_piece = 4096;

// Why a sink refused to open a destination it could open.
enum class refusal : std::uint8_t {
  none,
  same_as_input,  // it is the input itself, through some link
  in_use,         // another run holds it
  locked,         // another process holds a lock on it that is not a run's
  // A check that could not be made refuses too (error() tells why):
  unchecked,  // whether it is the input, or a regular file
  unlocked,   // the lock could be neither taken nor refused
};

class byte_sink {
 public:
  virtual ~byte_sink() = default;
  // Creates or truncates the destination; false on failure, with error()
  // or refused() telling why.
  virtual bool open() = 0;
  // Writes the n bytes at p. Returns how many reached the destination: n,
  // or fewer on failure (then error() gives the errno).
  virtual std::size_t write(const char* p, std::size_t n) = 0;
  // Cuts the destination back to the first `size` bytes written. true
  // also where the destination keeps no bytes to cut (a pipe, a device:
  // its reader has taken them, or has gone); false when a file could not
  // be cut. Leaves error() as it was.
  virtual bool truncate(std::uint64_t size) = 0;
  // Flushes and releases the destination; false if anything failed.
  virtual bool close() = 0;
  virtual int error() const = 0;
  virtual refusal refused() const { return refusal::none; }
  // After open() failed: whether the destination was there, so that the
  // failure was to open it, not to create it.
  virtual bool existed() const { return false; }
  // The most bytes one write() puts into the destination whole, never
  // interleaved with another writer's: a pipe's PIPE_BUF (pipe_piece);
  // no_limit, the largest size, where nothing else writes between (a
  // file, a device). Known once open() succeeded.
  static constexpr std::size_t no_limit = ~std::size_t{0};
  virtual std::size_t whole_write_limit() const { return no_limit; }
};

// A file opened by name for reading, its bytes as they are: a plain
// descriptor, or on Windows a handle in binary mode (the program does its
// own text mode: run.hpp). A short read from a pipe comes back at once, and
// a stop request ends a read that waits. The scanner reads in large blocks
// of its own. A folder cannot be opened, on every host alike (EISDIR).
// error() is an errno value on every host: Windows' error codes are mapped
// to the ones with the same meaning.
class file_source final : public byte_source {
 public:
  explicit file_source(const char* path) : path_(path) {}
  ~file_source() override;
  file_source(const file_source&) = delete;
  file_source& operator=(const file_source&) = delete;

  bool open();  // false if the file cannot be opened; error() tells why
  std::ptrdiff_t read(char* dst, std::size_t n) override;
  bool rewind() override;
  bool can_rewind() const override { return regular_; }
  int error() const override { return error_; }
  since_open state() const override;

  // What names the open file, and the state a second reading compares.
  struct identity {
    std::uint64_t device = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // host units; compared, never shown
    // The inode's change time, which a rewrite moves even where the
    // modification time is put back (touch -r).
    std::int64_t changed = 0;
    bool operator==(const identity&) const = default;
  };
  // What `now` (the open file's identity now) and `named` (that of the
  // file the name names now, or nullptr where it names none) tell against
  // `opened`, the same on every host: a name that names another file is
  // replaced where the file opened kept its size and modification time
  // (its change time moved with the rename's unlink), else changed.
  static since_open compared(const identity& opened, const identity& now, const identity* named);

 private:
  friend class file_sink;  // to tell whether it opened the same file
  const char* path_;
  native_handle h_ = closed_handle;
  identity opened_{};      // taken when it was opened
  mutable int error_ = 0;  // also why state() could not tell
  bool regular_ = false;
};

inline since_open file_source::compared(const identity& opened, const identity& now, const identity* named) {
  if (named == nullptr) return since_open::removed;
  if (named->device != opened.device || named->file != opened.file)
    return now.size == opened.size && now.modified == opened.modified ? since_open::replaced : since_open::changed;
  return now == opened ? since_open::same : since_open::changed;
}

// A file created or truncated by name, written with the bytes as they are
// (a plain descriptor, or on Windows a handle in binary mode). open() takes
// the output's open order, the same steps in the same order on every host
// (io_posix.cpp, io_windows.cpp), so that each refusal reads the same on
// both. Each step is named for the harm it keeps off:
//   1. "nothing lost yet": open for writing, creating it if need be,
//      without truncating;
//   2. "never the input": when it is `input` itself (through any link,
//      compared as open files), close it: refused() is same_as_input;
//   3. "one run at a time": lock a regular file for this run (Linux: an
//      open-file-description lock on the whole file, which flock(2)
//      holders do not meet; Windows: an exclusive lock on run_lock_byte,
//      far past the data, which readers do not meet): held by another
//      run, in_use; by a process's record lock (Linux), locked. A lock
//      that can neither be taken nor refused refuses (unlocked), but on a
//      file system that keeps no locks (ENOLCK), which the run writes
//      unlocked. On Windows, where byte locks are mandatory, a lock another
//      process holds below run_lock_byte refuses too (locked): every write
//      would fail after the truncation. A device or a pipe is not locked;
//   4. "old answers go last": only then truncate a regular file.
// Where step 2 or 3 cannot tell (a failed fstat: a network or FUSE file
// system's EIO), it refuses (unchecked) and touches nothing. A Windows
// process that holds the file without sharing writers refuses it at
// step 1, as in_use. A write into a file is finished even when a signal
// interrupts it; into a pipe, a FIFO or a device, a stop request ends one
// that waits (a reader that does not read), and none starts after it:
// write() returns what was taken before it, error() EINTR. A pipe or a
// FIFO takes each of the writer's pieces whole or not at all, so whole
// lines stay; a device (a terminal) may have taken part of one. error() as
// for file_source.
class file_sink final : public byte_sink {
 public:
  explicit file_sink(const char* path, const file_source* input = nullptr) : path_(path), input_(input) {}
  ~file_sink() override;
  file_sink(const file_sink&) = delete;
  file_sink& operator=(const file_sink&) = delete;

  bool open() override;
  std::size_t write(const char* p, std::size_t n) override;
  bool truncate(std::uint64_t size) override;
  bool close() override;
  int error() const override { return error_; }
  refusal refused() const override { return refused_; }
  bool existed() const override { return existed_; }
  std::size_t whole_write_limit() const override { return pipe_ ? pipe_piece : no_limit; }

 private:
  const char* path_;
  const file_source* input_;
  native_handle h_ = closed_handle;
  int error_ = 0;
  refusal refused_ = refusal::none;
  bool regular_ = false;
  bool pipe_ = false;
  bool existed_ = false;
};

#ifdef _WIN32
// The byte a run locks on Windows: far past any answers, so that readers
// of them meet no locked range (Windows' byte locks are mandatory), and
// below it the range a run tries for another process's lock.
inline constexpr std::uint64_t run_lock_byte = 0x7FFF'FFFF'FFFF'FFFEULL;

// The errno value of the same meaning as a Windows error code (EIO for one
// without), so that messages read as on Linux.
int errno_of_windows_error(unsigned long code);

// What a failed lock's error code says of the run's lock: held by another
// (in_use; the caller tells a run's from another process's), not kept by
// this file system (none: the file is written unlocked), or neither
// (unlocked, with error).
refusal lock_refusal(unsigned long code, int& error);
#endif

}  // namespace tamblorin
