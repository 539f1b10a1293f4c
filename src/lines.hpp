// The answer line of every cell, kept beside the table: a query copies 16
// bytes where formatting the number cost about 45 instructions, and an
// assignment whose text is spelt as its answer would be stores that text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "bytes.hpp"
#include "format.hpp"
#include "store.hpp"

namespace tamblorin {

class line_table {
  struct alignas(16) line;

 public:
  // What a query stores at its cursor: the line, then junk up to `stored`.
  static constexpr std::size_t stored = 16;

  // Lines that end in `eol`.
  explicit line_table(detail::line_end eol = detail::lf_end) : eol_(eol) {}
  ~line_table() {
    if (kept() == nullptr) kept() = std::move(at_);
  }
  line_table(const line_table&) = delete;
  line_table& operator=(const line_table&) = delete;

  // Makes every cell's line "0" and the line end, as every cell of a reset
  // table is 0, allocating the lines on the first call, without throwing;
  // false when they cannot be had (then only reset() may follow).
  bool reset() {
    if (at_ == nullptr) at_ = take();
    if (at_ == nullptr) return false;
    set(1, 0);
    // Doubling copies: a few calls where a loop per cell made every run of
    // the fuzzer, with its per-iteration coverage, pay for 10000 of them.
    constexpr auto all = static_cast<std::size_t>(cells);
    for (std::size_t done = 1; done < all;) {
      const std::size_t more = std::min(done, all - done);
      std::memcpy(at_.get() + done, at_.get(), more * sizeof(line));
      done += more;
    }
    return true;
  }

  // Position p (in_table) now holds v.
  void set(std::uint32_t p, std::int32_t v) {
    line& l = at_[p - 1];
    l.text[size_byte] = static_cast<char>(detail::format_line(l.text, v, eol_) - l.text);
  }

  // The lines as the hot loop works them: a pointer it keeps in a register,
  // which the stores of line bytes (chars, which may alias anything) would
  // otherwise make it load again from the table at every operation.
  class view {
   public:
    // Position p (in_table) now holds the number whose text is
    // [text, text + size): at most max_int_text bytes, which
    // detail::spelt_as_formatted accepts, with `stored` readable bytes at
    // text. `eol` is the table's line end, a constant in the hot loop.
    template <detail::line_end eol>
    void set_text(std::uint32_t p, const char* text, std::size_t size) const {
      line& l = at_[p - 1];
      std::memcpy(l.text, text, stored);
      // Immediate stores: a byte for LF, one word for CR LF, where a copy of
      // both bytes of `eol` took one instruction more per assignment.
      if constexpr (eol.size == 1) {
        l.text[size] = eol.bytes[0];
      } else {
        constexpr auto word = static_cast<std::uint16_t>(static_cast<unsigned char>(eol.bytes[0]) |
                                                         static_cast<unsigned char>(eol.bytes[1]) << 8);
        static_assert(sizeof word == detail::line_end_store);
        detail::store_le(l.text + size, word);
      }
      l.text[size_byte] = static_cast<char>(size + eol.size);
    }

    // Copies the line of position p to out, which has `stored` bytes of
    // room; returns the end of the line.
    char* put(char* out, std::uint32_t p) const {
      const line& l = at_[p - 1];
      std::memcpy(out, l.text, stored);
      return out + static_cast<unsigned char>(l.text[size_byte]);
    }

   private:
    friend class line_table;
    explicit view(line* at) : at_(at) {}
    line* at_;
  };
  view lines() const { return view(at_.get()); }

 private:
  static constexpr std::size_t size_byte = stored - 1;  // the line's length
  static_assert(detail::format_line_reach <= size_byte, "a formatted line leaves the length byte alone");
  struct alignas(16) line {
    char text[stored];
  };
  static_assert(sizeof(line) == stored);
  std::unique_ptr<line[]> at_;
  detail::line_end eol_;

  // The lines of the last table destroyed, for the next one: runs after
  // the first in a process (tests, the fuzzer) reuse their 160 KB, where a
  // fresh allocation was mapped and faulted in anew each time. Runs are on
  // one thread.
  static std::unique_ptr<line[]>& kept() {
    static std::unique_ptr<line[]> held;
    return held;
  }
  static std::unique_ptr<line[]> take() {
    if (kept() != nullptr) return std::move(kept());
    return std::unique_ptr<line[]>(new (std::nothrow) line[cells]);
  }
};

}  // namespace tamblorin
