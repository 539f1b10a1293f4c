// The block sizes of the input and output buffers, and where their blocks
// sit in their pages: the one place to change either.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace tamblorin {

// Answers go out in blocks of 1 MiB on every host. Each write ends at a
// line end, so most start inside a page of the file, which costs the
// kernel more per write than an aligned one: 1 MiB pays that once where
// 64 KiB paid it sixteen times. A 10^7-operation rerun into a file took
// 1.04 to 1.16 times the time of 64 KiB aligned blocks with 64 KiB
// line-end blocks, 0.97 to 0.99 with 1 MiB, timed back to back, alternating
// and with pauses (docs/measurements.md). On Windows a write costs more
// still (under Wine, a round trip to its server as well): there 1 MiB took
// 8% less wall time than 64 KiB for reading too. On Linux 64 KiB reads are
// as fast, and keep memory down.
#ifdef _WIN32
inline constexpr std::size_t input_block = std::size_t{1} << 20;
#else
inline constexpr std::size_t input_block = std::size_t{1} << 16;
#endif
inline constexpr std::size_t output_block = std::size_t{1} << 20;

// Where a buffer's data sits in its page against the file position it is
// read from or written to. The kernel's copy into a read buffer that began
// at the page offset of the file position (a page's start, for blocks at
// multiples of 64 KiB) ran about four times slower on a Zen 3 host, 1.275
// times the whole run's wall, and whole-line blocks written from wherever
// the heap put them were measured slower than aligned ones on a Zen 5
// (docs/measurements.md). Both buffers are page-aligned storage, under two
// rules, since their file positions move in two ways:
// - read_offset: the scanner's data starts at this fixed page offset. Its
//   reads are whole blocks less the bytes of a token a block's end cut (at
//   most a window), so their file positions stay near a page's start and
//   the data away from it; they drift by those bytes, and about 1% of a
//   long run's reads meet the slow offset. Moving the data at every refill
//   to follow them would save at most that 1% of the slow case (all reads
//   there cost nothing measurable on a Zen 5: 0.985 back to back, 1.001
//   alternating), and would leave the hot loop's buffer in motion.
// - write_skew: each answer block starts this far past the page offset of
//   the file position it is written at, found anew for every block, since
//   blocks of whole lines start anywhere in a page.
inline constexpr std::size_t page = 4096;
inline constexpr std::size_t read_offset = page - 64;
inline constexpr std::size_t write_skew = page - 64;

struct page_free {
  void operator()(char* p) const noexcept { ::operator delete[](p, std::align_val_t{page}); }
};
using page_buffer = std::unique_ptr<char[], page_free>;

// n bytes from a page's start; null when they cannot be had.
inline page_buffer allocate_pages(std::size_t n) {
  return page_buffer(new (std::align_val_t{page}, std::nothrow) char[n]);
}

}  // namespace tamblorin
