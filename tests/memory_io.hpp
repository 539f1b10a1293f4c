// Test doubles: a byte source and a byte sink in memory, for the tests, the
// fuzzer and the benchmarks.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io.hpp"

namespace tamblorin {

// Bytes in memory, handed out at most `chunk` at a time; a read error can be
// planted at a byte offset, and a stop request at a read, as a signal that
// arrives while that read waits would make one. For tests and the fuzzer.
class memory_source final : public byte_source {
 public:
  static constexpr std::uint64_t never = ~std::uint64_t{0};
  explicit memory_source(std::string_view data, std::size_t chunk = ~std::size_t{0}, std::uint64_t fail_at = never)
      : data_(data), chunk_(chunk), fail_at_(fail_at) {}

  std::ptrdiff_t read(char* dst, std::size_t n) override;
  bool rewind() override;
  bool can_rewind() const override { return rewindable; }
  int error() const override { return failed_ ? EIO : 0; }
  since_open state() const override { return now; }
  bool rewindable = true;
  // What a look at the file after the second reading would find.
  since_open now = since_open::same;
  // After a rewind, a read error planted at this byte offset: a file that
  // shrinks or fails between two readings.
  std::uint64_t fail_again_at = never;
  // The read (counted from 1) that requests a stop before it reads; 0: none.
  int stop_at_read = 0;
  int reads = 0;  // calls of read(), failed ones too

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
  std::size_t whole_write_limit() const override { return whole; }

  std::string data;
  bool opened = false;
  int writes = 0;                   // calls of write(), refused ones too
  std::vector<std::size_t> sizes;   // what each call of write() was handed
  std::vector<std::size_t> starts;  // the page offset of each call's first byte (pages of 4096)
  bool cuttable = true;             // false: truncate() fails, as on a file system that refuses
  std::size_t whole = no_limit;     // the most one write takes whole: a pipe's PIPE_BUF

 private:
  std::size_t capacity_;
  bool full_ = false;
};

}  // namespace tamblorin
