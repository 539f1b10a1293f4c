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
  virtual int error() const = 0;
};

class byte_sink {
 public:
  virtual ~byte_sink() = default;
  // Creates or truncates the destination; false on failure.
  virtual bool open() = 0;
  // Writes all n bytes; false on failure.
  virtual bool write(const char* p, std::size_t n) = 0;
  // Flushes and releases the destination; false if anything failed.
  virtual bool close() = 0;
  virtual int error() const = 0;
};

// A file opened by name in the host's text mode ("r"). Unbuffered: the
// scanner reads in large blocks of its own.
class file_source final : public byte_source {
 public:
  explicit file_source(const char* path) : path_(path) {}
  ~file_source() override;
  file_source(const file_source&) = delete;
  file_source& operator=(const file_source&) = delete;

  bool open();  // false if the file cannot be opened; error() tells why
  std::ptrdiff_t read(char* dst, std::size_t n) override;
  bool rewind() override;
  int error() const override { return error_; }

 private:
  const char* path_;
  std::FILE* f_ = nullptr;
  int error_ = 0;
};

// A file created or truncated by name in the host's text mode ("w").
class file_sink final : public byte_sink {
 public:
  explicit file_sink(const char* path) : path_(path) {}
  ~file_sink() override;
  file_sink(const file_sink&) = delete;
  file_sink& operator=(const file_sink&) = delete;

  bool open() override;
  bool write(const char* p, std::size_t n) override;
  bool close() override;
  int error() const override { return error_; }

 private:
  const char* path_;
  std::FILE* f_ = nullptr;
  int error_ = 0;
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
// like a full disk.
class memory_sink final : public byte_sink {
 public:
  explicit memory_sink(std::size_t capacity = ~std::size_t{0}) : capacity_(capacity) {}

  bool open() override;
  bool write(const char* p, std::size_t n) override;
  bool close() override { return !full_; }
  int error() const override { return full_ ? ENOSPC : 0; }

  std::string data;
  bool opened = false;

 private:
  std::size_t capacity_;
  bool full_ = false;
};

}  // namespace tamblorin
