// Line and column of an offset in the input: positions, counted over the
// bytes in input order, or by reading the input again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "io.hpp"

namespace tamblorin {

// Line and column, 1-based, the column in bytes.
struct location {
  std::uint64_t line;
  std::uint64_t column;
};

// Lines over bytes fed in input order.
class line_counter {
 public:
  // Takes the next n bytes of the input.
  void feed(const char* p, std::size_t n);
  // The place of input offset `offset`: at or past the bytes fed, with no
  // line feed between the last of them and it.
  location at(std::uint64_t offset) const { return {line_, offset - line_start_ + 1}; }

 private:
  std::uint64_t fed_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t line_start_ = 0;  // input offset of the current line's first byte
};

// Reads src again from its start up to offset to find its line and column.
// false if the source cannot be rewound or fails on the way (the run's
// source fails so once a stop is requested: run.cpp).
bool locate(byte_source& src, std::uint64_t offset, location& where);

}  // namespace tamblorin
