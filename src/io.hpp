// Byte sources and sinks: the only places that touch files.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tamblorin {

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
};

class byte_sink {
 public:
  virtual ~byte_sink() = default;
  // Creates or truncates the destination; false on failure.
  virtual bool open() = 0;
  // Writes the n bytes at p. Returns how many reached the destination: n,
  // or fewer on failure (then error() gives the errno).
  virtual std::size_t write(const char* p, std::size_t n) = 0;
  // Cuts the destination back to the first `size` bytes written, or, where
  // the file's bytes differ from those written (Windows text mode), to the
  // end of the last write that was taken whole, if that comes first. false
  // where it cannot (a pipe, a device). Leaves error() as it was.
  virtual bool truncate(std::uint64_t size) = 0;
  // Flushes and releases the destination; false if anything failed.
  virtual bool close() = 0;
  virtual int error() const = 0;
};

// A file opened by name in the host's text mode ("r"). Unbuffered: the
// scanner reads in large blocks of its own. A folder cannot be opened, on
// every host alike (EISDIR).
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

  // Whether `path` names the open file itself, through any link. false
  // where the host cannot tell, or nothing exists at path.
  bool same_file(const char* path) const;

 private:
  const char* path_;
  std::FILE* f_ = nullptr;
  int error_ = 0;
  bool regular_ = false;
};

// A file created or truncated by name in the host's text mode ("w").
class file_sink final : public byte_sink {
 public:
  explicit file_sink(const char* path) : path_(path) {}
  ~file_sink() override;
  file_sink(const file_sink&) = delete;
  file_sink& operator=(const file_sink&) = delete;

  bool open() override;
  std::size_t write(const char* p, std::size_t n) override;
  bool truncate(std::uint64_t size) override;
  bool close() override;
  int error() const override { return error_; }

 private:
  const char* path_;
  std::FILE* f_ = nullptr;
  int error_ = 0;
#ifdef _WIN32
  std::uint64_t whole_ = 0;          // bytes handed over in writes taken whole
  std::uint64_t whole_in_file_ = 0;  // the same in the file, each "\n" as CR LF
#endif
};

// Bytes in memory, handed out at most `chunk` at a time; a read error can be
// planted at a byte offset. For tests and the fuzzer.
class memory_source final : public byte_source {
 public:
  static constexpr std::uint64_t never = ~std::uint64_t{0};
  explicit memory_source(std::string_view data, std::size_t chunk = ~std::size_t{0}, std::uint64_t fail_at = never)
      : data_(data), chunk_(chunk), fail_at_(fail_at) {}

  std::ptrdiff_t read(char* dst, std::size_t n) override;
  bool rewind() override;
  bool can_rewind() const override { return rewindable; }
  int error() const override { return failed_ ? EIO : 0; }
  bool rewindable = true;

 private:
  std::string_view data_;
  std::size_t chunk_;
  std::uint64_t fail_at_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// Collects the bytes in a string; can refuse to go beyond `capacity` bytes,
// like a full disk, taking the part of a write that still fits.
class memory_sink final : public byte_sink {
 public:
  explicit memory_sink(std::size_t capacity = ~std::size_t{0}) : capacity_(capacity) {}

  bool open() override;
  std::size_t write(const char* p, std::size_t n) override;
  bool truncate(std::uint64_t size) override;
  bool close() override { return !full_; }
  int error() const override { return full_ ? ENOSPC : 0; }

  std::string data;
  bool opened = false;

 private:
  std::size_t capacity_;
  bool full_ = false;
};

}  // namespace tamblorin
