// The grammar of an operation as the driver's hot loop parses it in place,
// in the scanner's buffer: the common spelling, in one form per kernel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes.hpp"
#include "digits.hpp"
#include "kernel.hpp"
#include "scanner.hpp"
#include "simd.hpp"
#include "store.hpp"
#include "text.hpp"

namespace tamblorin::detail {

// A value parser: the number at p into out, returning its end, or nullptr.
using value_parser = const char* (*)(const char*, std::int32_t&);
// The same for the number at p, less than short_digits bytes after w,
// which it may load before p is known.
using value_at_parser = const char* (*)(const char* w, const char* p, std::int32_t&);

// One operation as the hot loop applies it.
struct op {
  bool assign;             // type 1; every other type asks
  std::uint32_t position;  // in the table
  std::int32_t value;      // of an assignment
  const char* text;        // of the value, with line_table::stored readable bytes
  std::size_t size;        // of the value's text; 0 for a query
};

// The common spelling: a blank, a one-digit type, a blank, a position of
// 1 to short_digits digits in the table, and for type 1 a blank and a
// value as the value parsers take it ([-] and up to ten digits). The
// longest is " 1 9999 -2147483648".
inline constexpr std::ptrdiff_t position_offset = 3;                         // " 1 ": the position's start
inline constexpr std::ptrdiff_t head_size = position_offset + short_digits;  // " 1 9999"
inline constexpr std::ptrdiff_t value_offset = head_size + 1;                // the latest start of the value
inline constexpr std::ptrdiff_t value_window = position_offset + 2;          // its earliest: " 1 9 "
inline constexpr std::ptrdiff_t max_op_size = value_offset + static_cast<std::ptrdiff_t>(max_int_text);

static_assert(short_digits <= short_position_digits, "a short position is tested by short_in_table alone");
static_assert(value_offset - value_window == short_digits - 1, "a value starts less than short_digits past its window");
// An operation that starts at a scanner's limit() ends, with the byte after
// it that ends its last token, inside the data; so do the loads of its
// parsers: 8 bytes at the position, a sign and the widest load at the value.
static_assert(max_op_size + 1 <= static_cast<std::ptrdiff_t>(scanner::window));
static_assert(position_offset + short_load <= static_cast<std::ptrdiff_t>(scanner::window));
static_assert(value_offset + 1 + widest_load <= static_cast<std::ptrdiff_t>(scanner::window));

// A form of an operation: the one at q into out, returning its end, or nullptr.
using op_form = const char* (*)(const char*, op&);

// What comes before an operation's type in a form: one blank (the common
// spelling), CR LF, or either of the two (files whose line ends mix).
enum class op_start : std::uint8_t { blank, crlf, either };

// CR LF line ends: the common spelling after a CR, one byte longer. The
// same bounds hold from one byte further on, for either start too.
inline constexpr std::ptrdiff_t max_crlf_op_size = max_op_size + 1;
static_assert(max_crlf_op_size + 1 <= static_cast<std::ptrdiff_t>(scanner::window));
static_assert(1 + value_offset + 1 + widest_load <= static_cast<std::ptrdiff_t>(scanner::window));

// The two bytes at q as one little-endian word, as crlf_word reads them.
inline std::uint16_t load2(const char* q) { return load_le<std::uint16_t>(q); }

// Whether q starts a CR LF followed by no other blank: an operation that
// the CR LF form may take.
inline bool crlf_ahead(const char* q) { return load2(q) == crlf_word && !is_blank(q[2]); }

// The type and the position, after what `start` takes at q: returns their
// end, or nullptr, and leaves q on the blank before the type. One word
// compare takes the CR LF, as one table lookup takes the blank; either
// start skips a CR before LF without a branch.
template <op_start start = op_start::blank>
inline const char* parse_op_head(const char*& q, op& out) {
  if constexpr (start == op_start::crlf) {
    if (load2(q) != crlf_word) return nullptr;
    ++q;
  } else {
    if constexpr (start == op_start::either) q += load2(q) == crlf_word;
    if (!is_blank(q[0])) return nullptr;
  }
  // The type and a space after it as one word, below 10 exactly for a
  // digit then a space; another blank there by the table. The low byte is
  // the type's digit in both cases.
  const auto typed = static_cast<std::uint16_t>(load2(q + 1) - ('0' | ' ' << 8));
  if (typed >= 10 && !(is_blank(q[2]) && is_digit(q[1]))) [[unlikely]]
    return nullptr;
  const char* const e = parse_short(q + position_offset, out.position);
  if (e == nullptr || !short_in_table(out.position)) [[unlikely]]
    return nullptr;
  out.assign = (typed & 0xFF) == 1;
  return e;
}

// The common spelling in place, with a kernel's value parser: q on the
// blank before the type (after CR LF, on the CR of a CR LF there), at or
// before a scanner's limit(). Returns the end of the operation, at most
// max_op_size (max_crlf_op_size after CR LF or either) bytes past q, or
// nullptr when it cannot decide. out.text is where a value starts and
// out.size its length, 0 for a query.
template <value_at_parser parse_value, op_start start = op_start::blank>
inline const char* parse_op_common(const char* q, op& out) {
  const char* const e = parse_op_head<start>(q, out);
  if (e == nullptr || !out.assign) return e;
  out.text = e + 1;
  // The value's window at its earliest start, one blank after a position
  // of one digit: its load waits for q alone, not for the position's end.
  const char* const v = is_blank(*e) ? parse_value(q + value_window, e + 1, out.value) : nullptr;
  if (v != nullptr) out.size = static_cast<std::size_t>(v - out.text);
  return v;
}

// Each kernel's form of the common spelling, one per start, compiled for
// its instruction set: the templates above inline into it, and it into its
// kernel's loops (in_place_engine.hpp).
template <op_start start>
inline const char* parse_op_portable(const char* q, op& out) {
  return parse_op_common<parse_fast_portable_at, start>(q, out);
}
#ifdef TAMBLORIN_SSE2
template <op_start start>
TAMBLORIN_SSE2_TARGET inline const char* parse_op_sse2(const char* q, op& out) {
  return parse_op_common<parse_fast_sse2_at, start>(q, out);
}
#endif
#ifdef TAMBLORIN_AVX2
// For processors with AVX2 only; see parse_fast_avx2.
template <op_start start>
TAMBLORIN_AVX2_TARGET inline const char* parse_op_avx2(const char* q, op& out) {
  return parse_op_common<parse_fast_avx2_at, start>(q, out);
}
#endif

// A kernel's common form, with a run of blanks in place of the first
// blank: the operation may then start after limit (a scanner's limit()),
// and nullptr says so too.
template <const char* (*common)(const char*, op&)>
inline const char* parse_op(const char* q, const char* limit, op& out) {
  if (!is_blank(q[0])) return nullptr;
  // A run of blanks, ended by the sentinel at the latest.
  q = skip_blanks(q + 1) - 1;
  return q <= limit ? common(q, out) : nullptr;
}

// The parsers of kernel k, the one list of them that the loops, the tests
// and the benchmarks take: its value parser, and its form of an operation
// after each start (indexed by op_start). Null for a kernel this build
// lacks; kernel_available() says whether this processor can run them.
struct kernel_forms {
  value_parser value = nullptr;
  op_form after[3] = {};
  constexpr op_form op(op_start start) const { return after[static_cast<std::size_t>(start)]; }
};
constexpr kernel_forms forms_of(kernel k) {
  static_assert(static_cast<int>(op_start::blank) == 0 && static_cast<int>(op_start::crlf) == 1 &&
                static_cast<int>(op_start::either) == 2);
  switch (k) {
    case kernel::portable:
      return {&parse_fast_portable,
              {&parse_op_portable<op_start::blank>, &parse_op_portable<op_start::crlf>,
               &parse_op_portable<op_start::either>}};
#ifdef TAMBLORIN_SSE2
    case kernel::sse2:
      return {&parse_fast_sse2,
              {&parse_op_sse2<op_start::blank>, &parse_op_sse2<op_start::crlf>, &parse_op_sse2<op_start::either>}};
#endif
#ifdef TAMBLORIN_AVX2
    case kernel::avx2:
      return {&parse_fast_avx2,
              {&parse_op_avx2<op_start::blank>, &parse_op_avx2<op_start::crlf>, &parse_op_avx2<op_start::either>}};
#endif
    default:
      return {};
  }
}

// Kernel k's form of an operation after `start`, as its loops take it.
constexpr op_form start_form(kernel k, op_start start) { return forms_of(k).op(start); }

}  // namespace tamblorin::detail
