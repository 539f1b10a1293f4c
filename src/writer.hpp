// Answers into a byte sink, one decimal number and a line end each.
#pragma once

#include <cstddef>
#include <cstdint>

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
  // in_place_engine.hpp asserts fits). A line starts before limit(), so
  // this much room past the limit is enough.
  static constexpr std::size_t max_store = 16;
  static_assert(detail::format_line_reach <= max_store);

  // Each block starts `skew` bytes past the page offset of the file
  // position it is written at (sizes.hpp), in page-aligned storage a page
  // longer than a block.
  static constexpr std::size_t skew = write_skew;

  // Writes to sink in blocks of about `capacity` (>= 1) bytes, each ending
  // at a line end, so that between two writes the destination does too:
  // a run killed there (SIGKILL, a second stop) leaves whole answers. A
  // block above the sink's whole_write_limit() goes in pieces within it, each
  // ending at a line end. Allocates without throwing: check allocated()
  // before any other call.
  explicit writer(byte_sink& sink, std::size_t capacity = default_capacity, detail::line_end eol = detail::lf_end);
  bool allocated() const { return buf_ != nullptr; }

  // Appends v and the line end. false once the sink has refused a block; nothing
  // is written after that.
  bool put(std::int32_t v) {
    if (p_ >= limit_) [[unlikely]] {
      if (!drain()) return false;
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

  // Hands everything buffered to the sink: the last block, or what a stop
  // leaves. false if the sink refused it; the sink is then cut back to the
  // end of the last line it took whole.
  bool drain();

  // Whether the sink kept part of a line and could not be cut back (a
  // file system that refuses to truncate): its last line is then cut.
  bool left_a_cut_line() const { return cut_line_; }

 private:
  // The next block's start, for the file position handed_.
  char* block_start() const { return storage_.get() + (handed_ + skew) % page; }
  std::size_t storage_size() const { return page + capacity_ + max_store; }
  // The next block at its place in the page, empty, its room fenced.
  void start_block();

  byte_sink& sink_;
  std::size_t capacity_;  // a block; at least 1
  page_buffer storage_;
  char* buf_ = nullptr;  // the block's start
  char* p_ = nullptr;
  char* limit_ = nullptr;
  detail::line_end eol_;
  // Hands the whole lines [from, from + n) to the sink in one write; on a
  // refusal, cuts it back.
  bool hand(const char* from, std::size_t n);

  std::uint64_t handed_ = 0;  // bytes the sink took, all in whole lines
  bool failed_ = false;
  bool cut_line_ = false;
};

}  // namespace tamblorin
