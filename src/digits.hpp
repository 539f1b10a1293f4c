// The byte-level kernels of the scanner: the blank set, the digit test, and
// parsers of digit runs in place. Each rule has its one definition here.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "bytes.hpp"
#include "simd.hpp"

namespace tamblorin::detail {

// The blanks: tab, line feed, vertical tab, form feed and carriage return
// (one run of codes) and space.
inline constexpr unsigned char blank_first = '\t';
inline constexpr unsigned char blank_last = '\r';
constexpr bool blank_byte(unsigned char c) { return c == ' ' || (c >= blank_first && c <= blank_last); }

// The byte tables of the hot loop, in one block, so that one register
// holds the address of both there (the masks' own address was loaded anew
// at each assignment: an instruction and a register). A table costs one
// load where the comparisons cost two branches.
struct byte_tables_t {
  bool blank[256];
  // 16 zero bytes, then 16 bytes of ones: the 16 bytes at (keep_last + k)
  // keep the last k bytes of a vector.
  alignas(16) unsigned char keep_last[32];
};
inline constexpr auto byte_tables = [] {
  byte_tables_t t{};
  for (int c = 0; c < 256; ++c) t.blank[c] = blank_byte(static_cast<unsigned char>(c));
  for (int k = 16; k < 32; ++k) t.keep_last[k] = 0xFF;
  return t;
}();

inline bool is_blank(char c) { return byte_tables.blank[static_cast<unsigned char>(c)]; }

// c - '0' as a byte: below 10 exactly for the digits.
constexpr unsigned char digit_value(char c) { return static_cast<unsigned char>(c - '0'); }
constexpr bool is_digit(char c) { return digit_value(c) < 10; }

// 0u - u when neg is 1, u when it is 0, without a branch: also |v| of the
// smallest int, read as unsigned.
constexpr std::uint32_t negate_if(std::uint32_t u, std::uint32_t neg) { return (u ^ (0u - neg)) + neg; }

// The longest text of an int32: the digits of the widest one, -2147483648,
// and its sign. Every bound on the text of a value, read or written, is
// derived from this.
inline constexpr std::size_t max_int_text = std::numeric_limits<std::int32_t>::digits10 + 1 + 1;

// The int32 with magnitude v and sign neg (0 or 1) into out; false, out
// untouched, when it lies outside -2147483648..2147483647.
inline bool to_int32(std::uint64_t v, std::uint32_t neg, std::int32_t& out) {
  if (v > 0x7FFFFFFFu + neg) return false;
  out = static_cast<std::int32_t>(negate_if(static_cast<std::uint32_t>(v), neg));
  return true;
}

// The first byte at or after q that is not a blank. The bytes must end in a
// non-blank (the buffer's sentinel) with 16 readable bytes after it.
inline const char* skip_blanks(const char* q) {
  // Byte by byte while the run is short: most separators are one byte.
  if (!is_blank(q[0])) return q;
  if (!is_blank(q[1])) return q + 1;
#ifdef TAMBLORIN_SSE2_BASELINE
  // Then 16 bytes per step: blank_byte() as compares, the run of codes by
  // one unsigned min after the subtraction.
  for (;;) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8(static_cast<char>(blank_first)));
    const __m128i in_run = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(blank_last - blank_first)), t);
    const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), in_run);
    const auto other = static_cast<unsigned>(_mm_movemask_epi8(blank)) ^ 0xFFFFu;
    if (other != 0) return q + std::countr_zero(other);
    q += 16;
  }
#else
  q += 2;
  while (is_blank(*q)) ++q;
  return q;
#endif
}

#ifdef TAMBLORIN_SSE2
TAMBLORIN_SSE2_TARGET inline const char* find_byte_sse2(const char* p, const char* end, char c) {
  const __m128i wanted = _mm_set1_epi8(c);
  for (; end - p >= 16; p += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, wanted)));
    if (hits != 0) return p + std::countr_zero(hits);
  }
  while (p != end && *p != c) ++p;
  return p;
}
#endif

// The first c in [p, end), or end: 16 bytes a step where the processor
// has SSE2. A C runtime's memchr may go a byte at a time (Wine's does: it
// took a fifth of a run's time there when it searched for 0x1A).
inline const char* find_byte(const char* p, const char* end, char c) {
#ifdef TAMBLORIN_SSE2
  static const bool sse2 = processor_has_sse2();
  if (sse2) return find_byte_sse2(p, end, c);
#endif
  const void* at = std::memchr(p, c, static_cast<std::size_t>(end - p));
  return at != nullptr ? static_cast<const char*>(at) : end;
}

// The eight bytes at p, the first lowest, as the SWAR code below counts them.
inline std::uint64_t load8(const char* p) { return load_le<std::uint64_t>(p); }

// Eight digits, already reduced to 0..9 per byte, first digit in the low byte,
// to their value in three multiplications (the method fast_float and
// simdjson use).
inline std::uint32_t eight_digits(std::uint64_t x) {
  x = x * 10 + (x >> 8);
  x = (((x & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
       (((x >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >>
      32;
  return static_cast<std::uint32_t>(x);
}

inline constexpr std::uint64_t ascii_zeros = 0x3030303030303030;
inline constexpr std::uint64_t powers_of_ten[] = {1, 10, 100};

// For x = eight bytes XOR '0': bit 7 of every byte that is not a digit, so
// that the first one is bit 8 * (leading digits) + 7. Digits are exactly the
// bytes below 10, and 10 + 0x76 reaches bit 7; a carry out of a non-digit
// byte only marks later bytes, which never moves the first mark.
inline std::uint64_t nondigits(std::uint64_t x) { return (x | (x + 0x7676767676767676)) & 0x8080808080808080; }

// The widest loads of the parsers below, for the buffer's padding.
inline constexpr int widest_load = 16;

// The most digits parse_short takes: as many as one 32-bit word holds.
inline constexpr unsigned short_digits = 4;

// The bytes parse_short reads at p.
inline constexpr int short_load = 8;

// Parses 1 to short_digits digits at p, no sign: a position of the table,
// nearly always. Needs short_load readable bytes at p. Returns the end of the
// digits, or nullptr when p holds no digit, more than short_digits, or
// digits that a byte from ':' to 0xAF ends (no blank, which a position's
// caller wants there).
//
// The end is what the next operation waits for, so it comes from the
// shortest chain: a subtraction of '0' marks (bit 7) the first byte below
// '0', every blank among them, and any byte from 0xB0 on; a byte below '0'
// borrows only from the bytes after it, so the bytes before the first mark
// are their values, 0 to 0x7F. That they are digits is tested beside the
// chain, on the value's word.
inline const char* parse_short(const char* p, std::uint32_t& out) {
#if UINTPTR_MAX > 0xFFFFFFFFu
  const std::uint64_t x = load8(p) - ascii_zeros;
  // 8 times the number of digits, plus 7; 64 when no byte is marked.
  const auto mark = static_cast<unsigned>(std::countr_zero(x & 0x8080808080808080));
#else
  // The same from 32-bit words, where a 64-bit countr_zero is a library
  // call: the first four bytes, then whether the fifth is marked.
  const std::uint32_t x = load_le<std::uint32_t>(p) - static_cast<std::uint32_t>(ascii_zeros);
  static_assert(short_digits == 4, "the first word holds all but the byte after the digits");
  const std::uint32_t first = x & 0x80808080u;
  const bool fifth_marked = static_cast<unsigned char>(p[4] - '0') >= 0x80;
  const unsigned mark =
      first != 0 ? static_cast<unsigned>(std::countr_zero(first)) : 8 * short_digits + 7 + 8 * !fifth_marked;
#endif
  if (mark - 15 > 8 * (short_digits - 1)) return nullptr;
  // The digits at the top of 32 bits, first one lowest, zeros below them;
  // each below 10 exactly when adding 0x76 leaves its bit 7 clear (values
  // up to 0x7F, so no carry). Then pairs in bytes 0 and 2, then
  // 100 * pair0 + pair1 in bits 16..31.
  auto y = static_cast<std::uint32_t>(x) << (39 - mark);
  if (((y + 0x76767676u) & 0x80808080u) != 0) return nullptr;
  y = y * 10 + (y >> 8);
  out = ((y & 0x00FF00FF) * (1 + (100 << 16))) >> 16;
  return p + mark / 8;
}

// Parses [-]digits at p when the number has at most ten digits, leading
// zeros included. Needs 16 readable bytes at p, and a non-digit byte after
// the number within them. Returns the end of the number, or nullptr when it
// cannot decide (a plus sign, no digits, more than ten digits, out of range):
// the slow path then takes over.
inline const char* parse_fast_portable(const char* p, std::int32_t& out) {
  const std::uint32_t neg = *p == '-';
  p += neg;
  const std::uint64_t x = load8(p) ^ ascii_zeros;
  const std::uint64_t nondigit = nondigits(x);
  std::uint64_t v = 0;
  if (nondigit != 0) {
    const auto mark = static_cast<unsigned>(std::countr_zero(nondigit));
    if (mark < 8) return nullptr;
    v = eight_digits(x << (71 - mark));
    p += mark / 8;
  } else {
    // Eight digits, then up to two more without a branch on how many: the
    // values of the full range have 9 or 10 digits about equally often.
    const std::uint64_t y = load8(p + 8) ^ ascii_zeros;
    const auto more = static_cast<unsigned>(std::countr_zero(nondigits(y))) >> 3;
    if (more > 2) return nullptr;
    // 0, d8 or 10 * d8 + d9, picked by masks.
    const std::uint64_t pair = (y * 10 + (y >> 8)) & 0xFF;
    const std::uint64_t tail = (pair & (0 - std::uint64_t{more >> 1})) + (y & 0xFF & (0 - std::uint64_t{more & 1}));
    v = eight_digits(x) * powers_of_ten[more] + tail;
    p += 8 + more;
  }
  return to_int32(v, neg, out) ? p : nullptr;
}

// parse_fast_portable, with the SIMD kernels' form after a position.
inline const char* parse_fast_portable_at(const char* /*w*/, const char* p, std::int32_t& out) {
  return parse_fast_portable(p, out);
}

#ifdef TAMBLORIN_SSE2
// The run of [-]digits at p, from one load and compare of the 16 bytes at
// w, less than short_digits bytes before p: its sign (0 or 1) into neg
// and its length in bytes, the sign's included, which is neg when no
// digit follows the sign and 16 - (p - w) when the number fills the rest
// of the 16 bytes. The load and its compare need not wait for p: the hot
// loop loads a value's bytes while the position before it is still being
// parsed, and only a shift, the sign's test and the count wait for the
// value's start.
TAMBLORIN_SSE2_TARGET inline std::uintptr_t number_run_sse2(const char* w, const char* p, std::uint32_t& neg) {
  // Adding 80 takes '0'..'9' to -128..-119 as signed bytes and every other
  // byte above that: one compare marks the digits. (Compared the other way
  // round, to mark the non-digits, GCC turns x > -119 into x >= -118 and
  // that into a min and an equality: one operation more.)
  const __m128i x = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w)), _mm_set1_epi8(80));
  const auto digits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8(-118), x)));
  neg = *p == '-';
  // The run of digits with the sign's bit set, a '-' being no digit. A
  // movemask has 16 bits, so the stop has bit 16 - (p - w) set: never 0,
  // which the compiler is told so that it tests for no 0. Counted in a
  // pointer's width, so that the end needs no widening.
  const std::uint32_t stop = ~((digits >> (p - w)) | neg);
  // cppcheck-suppress knownConditionTrueFalse
  if (stop == 0) __builtin_unreachable();
  return static_cast<std::uintptr_t>(std::countr_zero(std::uintptr_t{stop}));
}

// The len (1 to 10) digits that end at end as their values, right-aligned
// in 16 bytes, those before the number cleared; 16 readable bytes before end.
TAMBLORIN_SSE2_TARGET inline __m128i right_aligned_digits(const char* end, unsigned len) {
  const __m128i r = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16)), _mm_set1_epi8('0'));
  return _mm_and_si128(r, _mm_loadu_si128(reinterpret_cast<const __m128i*>(byte_tables.keep_last + len)));
}

// A number of up to ten digits as its last eight digits and those before.
struct decimal_halves {
  std::uint32_t high;  // below 100
  std::uint32_t low;   // below 10^8
};

// The int32 with magnitude 10^8 high + low and sign neg (0 or 1) into out;
// false, out untouched, outside the range.
inline bool to_int32(decimal_halves d, std::uint32_t neg, std::int32_t& out) {
#if UINTPTR_MAX > 0xFFFFFFFFu
  return to_int32(std::uint64_t{d.high} * 100000000 + d.low, neg, out);
#else
  // In 32-bit words, where 64-bit ones take pairs of registers: up to
  // high = 21 the magnitude stays below 2^32.
  const std::uint32_t v = d.high * 100000000u + d.low;
  if (d.high > 21 || v > 0x7FFFFFFFu + neg) return false;
  out = static_cast<std::int32_t>(negate_if(v, neg));
  return true;
#endif
}

// The value of eight 16-bit digit pairs, first pair lowest: fours and
// eights by multiply-adds.
TAMBLORIN_SSE2_TARGET inline decimal_halves pairs_value(__m128i pairs) {
  const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(100 + (1 << 16)));
  const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(10000 + (1 << 16)));
  return {static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights)),
          static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)))};
}

// The value of the len (1 to 10) digits that end at end, with 16 readable
// bytes before end: pairs of bytes widened to words by multiply-adds.
TAMBLORIN_SSE2_TARGET inline decimal_halves digits_value_sse2(const char* end, unsigned len) {
  const __m128i r = right_aligned_digits(end, len);
  const __m128i none = _mm_setzero_si128();
  const __m128i tens = _mm_set1_epi32(10 + (1 << 16));  // pmaddwd pairs: 10 * first + second
  return pairs_value(_mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(r, none), tens),
                                     _mm_madd_epi16(_mm_unpackhi_epi8(r, none), tens)));
}

// parse_fast_portable for the number at p, from one compare of the 16
// bytes at w, less than short_digits bytes before p (number_run_sse2), and
// a kernel's digits_value. Needs 16 readable bytes at w and before p.
template <decimal_halves (*digits_value)(const char*, unsigned)>
TAMBLORIN_SSE2_TARGET inline const char* parse_fast_simd_at(const char* w, const char* p, std::int32_t& out) {
  std::uint32_t neg = 0;
  const std::uintptr_t bytes = number_run_sse2(w, p, neg);
  const auto len = static_cast<unsigned>(bytes) - neg;
  if (len - 1 > 9) return nullptr;
  const char* const end = p + bytes;
  return to_int32(digits_value(end, len), neg, out) ? end : nullptr;
}

TAMBLORIN_SSE2_TARGET inline const char* parse_fast_sse2_at(const char* w, const char* p, std::int32_t& out) {
  return parse_fast_simd_at<digits_value_sse2>(w, p, out);
}
TAMBLORIN_SSE2_TARGET inline const char* parse_fast_sse2(const char* p, std::int32_t& out) {
  return parse_fast_sse2_at(p, p, out);
}

#ifdef TAMBLORIN_AVX2
// digits_value_sse2 with the pairs from one multiply-add of unsigned by
// signed bytes (SSSE3, part of every AVX2 processor).
TAMBLORIN_AVX2_TARGET inline decimal_halves digits_value_avx2(const char* end, unsigned len) {
  return pairs_value(_mm_maddubs_epi16(right_aligned_digits(end, len), _mm_set1_epi16(10 + (1 << 8))));
}

// For processors with AVX2 only. Called from code compiled without AVX2 it
// calls digits_value_avx2 out of line: the hot loop of the AVX2 kernel is
// flattened, so that there all of it inlines.
inline const char* parse_fast_avx2_at(const char* w, const char* p, std::int32_t& out) {
  return parse_fast_simd_at<digits_value_avx2>(w, p, out);
}
inline const char* parse_fast_avx2(const char* p, std::int32_t& out) { return parse_fast_avx2_at(p, p, out); }
#endif

#endif

// The scanner's own value parser, outside the kernels: baseline code.
#ifdef TAMBLORIN_SSE2_BASELINE
inline const char* parse_fast(const char* p, std::int32_t& out) { return parse_fast_sse2(p, out); }
#else
inline const char* parse_fast(const char* p, std::int32_t& out) { return parse_fast_portable(p, out); }
#endif

}  // namespace tamblorin::detail
