// Answers into a byte sink, one decimal number and a line end each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "format.hpp"
#include "io.hpp"
#include "sizes.hpp"

namespace tamblorin {

class writer {
 public:
  static constexpr std::size_t default_capacity = output_block;
  static constexpr std::size_t max_line = detail::max_line;
  // The most bytes one answer may store from its start, whoever writes it:
  // format_line here, or the engine's copy of a kept line (which
  // in_place_engine.hpp asserts fits). A line starts before limit(), so this much room past
  // the limit is enough.
  static constexpr std::size_t max_store = 16;
  static_assert(detail::format_line_reach <= max_store);

  // Writes to sink in blocks of `capacity` (>= 1) bytes. Into a sink that
  // takes aligned blocks (a file) each block but the last is exactly that
  // long, so that every write starts and ends at a multiple of it, and the
  // answer a block's end splits goes on in the next; into any other (a
  // pipe, a device) each block ends at a line end, some bytes past it.
  // Allocates without throwing: check allocated() before any other call.
  explicit writer(byte_sink& sink, std::size_t capacity = default_capacity, detail::line_end eol = detail::lf_end);
  bool allocated() const { return buf_ != nullptr; }

  // Appends v and the line end. false once the sink has refused a block; nothing
  // is written after that.
  bool put(std::int32_t v) {
    if (p_ >= limit_) [[unlikely]] {
      if (!spill()) return false;
    }
    p_ = detail::format_line(p_, v, eol_);
    return true;
  }

  // In-place writing for the driver's hot loop: while cursor() < limit(), one
  // line of format_line() fits at cursor(), with max_store bytes of room;
  // advance(p) keeps up to p.
  // After a failure limit() is the start of the buffer, so nothing fits.
  char* cursor() const { return p_; }
  char* limit() const { return limit_; }
  void advance(char* p) { p_ = p; }

  // Hands a full buffer's block to the sink, as put() does at the limit:
  // one of exactly `capacity` bytes where the sink takes aligned blocks,
  // keeping what is past it; else everything. false as drain().
  bool spill();

  // Hands everything buffered to the sink, ending at a line end: the last
  // block, or what a stop leaves. false if the sink refused it; the sink is
  // then cut back to the end of the last line it took whole.
  bool drain();

  // Whether the sink kept part of a line and could not be cut back (a
  // file system that refuses to truncate): its last line is then cut.
  bool left_a_cut_line() const { return cut_line_; }

 private:
  byte_sink& sink_;
  std::size_t capacity_;  // a block; at least 1
  std::unique_ptr<char[]> storage_;
  char* buf_;
  char* p_;
  char* limit_;
  detail::line_end eol_;
  // Hands [buf_, buf_ + n) to the sink; on a refusal, cuts it back.
  bool hand(std::size_t n);

  std::uint64_t handed_ = 0;  // bytes the sink took, all in whole blocks
  std::uint64_t whole_ = 0;   // of those, up to the end of the last whole line
  bool failed_ = false;
  bool cut_line_ = false;
};

}  // namespace tamblorin
