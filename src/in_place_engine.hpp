// The in-place engine: whole operations parsed in the scanner's buffer and
// answered into the writer's, while both have room, with no other test per
// operation. The driver (run.cpp) derives from it and keeps the run's
// sequence, its slow path and its failures. The engine owns the scanner,
// the writer and the line table, and its loops run on them in place; the
// driver works the scanner and the writer directly for what the loops
// leave (the counts, the initial values, an operation token by token, the
// last drain), through their own headers, so both are protected members.
//
// Included by run.cpp alone, and all of it in an unnamed namespace: with
// the loops in a translation unit of their own, and so of external
// linkage, the SSE2 and AVX2 loops counted 8% and 11% more instructions
// per byte (register allocation), where here they count what they did
// inside the driver (docs/measurements.md).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

#include "io.hpp"
#include "kernel.hpp"
#include "lines.hpp"
#include "operation.hpp"
#include "scanner.hpp"
#include "simd.hpp"
#include "store.hpp"
#include "text.hpp"
#include "writer.hpp"

namespace tamblorin {

namespace {

class in_place_engine {
 public:
  in_place_engine(const in_place_engine&) = delete;
  in_place_engine& operator=(const in_place_engine&) = delete;

 protected:
  // Reads from in and writes to out through buffers of these sizes; eol ends
  // every answer line. Allocates without throwing: check ready().
  in_place_engine(byte_source& in, byte_sink& out, std::size_t input_buffer, std::size_t output_buffer,
                  bool ends_at_ctrl_z, detail::line_end eol);
  ~in_place_engine() = default;

  // Whether every buffer could be had; allocates the line table, if need
  // be, and makes every line "0". Before any other call.
  bool ready() { return scan_.allocated() && answers_.allocated() && lines_.reset(); }

  // Runs operations i + 1, i + 2, ... up to operation m in place while the
  // input buffer holds a window of bytes ahead and the output buffer has
  // room. Returns the index of the first operation not done: m, or one to
  // read token by token from its first byte.
  std::int32_t in_place(std::int32_t i, std::int32_t m);

  // The only writers of the table: each cell and its answer line together,
  // so that the two cannot drift apart.
  void assign(std::uint32_t p, std::int32_t v);
  // Cells 1..n from v, which it empties: a copy would allocate after the
  // output opened.
  void load(std::int32_t n, std::vector<int>& v);

  scanner scan_;
  writer answers_;
  line_table lines_;

 private:
  // Where operations land, held in registers through a loop.
  struct apply_to {
    line_table::view lines;
    int* cells;  // the table's
  };
  // A loop of one kernel, for operations after one line end of the input,
  // writing answer lines of one line end.
  using loop_fn = std::int32_t (in_place_engine::*)(std::int32_t, std::int32_t);
  template <detail::line_end eol, detail::op_start start>
  static loop_fn loop_of(kernel k);
  static loop_fn loop_of(kernel k, detail::line_end eol, detail::op_start start);
  template <detail::line_end eol, detail::op_start start>
  std::int32_t in_place_portable(std::int32_t i, std::int32_t m);
  template <detail::line_end eol, detail::op_start start>
  std::int32_t in_place_sse2(std::int32_t i, std::int32_t m);
  template <detail::line_end eol, detail::op_start start>
  std::int32_t in_place_avx2(std::int32_t i, std::int32_t m);
  template <detail::op_form form, detail::line_end eol, detail::op_start start>
  std::int32_t batches(std::int32_t i, std::int32_t m);
  template <detail::op_form form, std::ptrdiff_t op_size, detail::line_end eol>
  bool batch(std::int32_t& i, std::int32_t m, const char*& q, const char* limit, char*& o, const char* o_limit,
             detail::op& op, const apply_to& to);
  template <detail::line_end eol>
  char* apply(const detail::op& op, char* o, const apply_to& to);

  loop_fn after_blank_;   // operations after LF or any other blank run but CR LF
  loop_fn after_crlf_;    // operations after CR LF and no other blank
  loop_fn after_either_;  // operations after one blank or CR LF, as they come
};

inline in_place_engine::in_place_engine(byte_source& in, byte_sink& out, std::size_t input_buffer,
                                        std::size_t output_buffer, bool ends_at_ctrl_z, detail::line_end eol)
    : scan_(in, input_buffer, ends_at_ctrl_z),
      answers_(out, output_buffer, eol),
      lines_(eol),
      after_blank_(loop_of(active_kernel(), eol, detail::op_start::blank)),
      after_crlf_(loop_of(active_kernel(), eol, detail::op_start::crlf)),
      after_either_(loop_of(active_kernel(), eol, detail::op_start::either)) {}

// Operations after LF, after CR LF and after either each have a loop of
// their own, which returns where another one is due: one function holding
// two batches had the registers for one batch's constants only, and the
// other loaded them anew for each operation (9 instructions of it). The
// three take overlapping inputs (either takes what the other two take,
// with a few instructions more) so that each may stop where its own
// spelling ends and leave the rest to the next, without a test of which
// comes first.
inline std::int32_t in_place_engine::in_place(std::int32_t i, const std::int32_t m) {
  for (;;) {
    const std::int32_t from = i;
    i = (this->*after_blank_)(i, m);
    i = (this->*after_crlf_)(i, m);
    i = (this->*after_either_)(i, m);
    if (i == from) return i;
  }
}

// One instance of each loop per kernel, each with its kernel's form of the
// common spelling (detail::start_form). The SIMD ones are compiled for
// their instruction set as a whole and flattened: their parsers are shared
// templates, compiled for the baseline, that inline into them only so
// (SSE2 is the baseline of x86-64 but not of i686). Out of line: inlined
// into the driver, the loop had its values spilled to the stack. And one
// per line end of the answers: a constant there, where loading it left the
// portable loop a register short (3 instructions an operation).
//
// So 3 kernels x 2 answer line ends x 3 starts: 18 loops. The program on
// Linux runs the LF-answer ones of the kernel its processor gets, and on
// Windows the CR LF-answer ones; the other answer line end is there for
// the tests of each host's text mode on the other host. The shells differ
// only in their target attribute, which no template can carry.
template <detail::line_end eol, detail::op_start start>
[[gnu::noinline]] std::int32_t in_place_engine::in_place_portable(std::int32_t i, std::int32_t m) {
  return batches<detail::start_form(kernel::portable, start), eol, start>(i, m);
}
#ifdef TAMBLORIN_SSE2
template <detail::line_end eol, detail::op_start start>
TAMBLORIN_SSE2_TARGET [[gnu::noinline, gnu::flatten]] std::int32_t in_place_engine::in_place_sse2(std::int32_t i,
                                                                                                  std::int32_t m) {
  return batches<detail::start_form(kernel::sse2, start), eol, start>(i, m);
}
#endif
#ifdef TAMBLORIN_AVX2
template <detail::line_end eol, detail::op_start start>
TAMBLORIN_AVX2_TARGET [[gnu::noinline, gnu::flatten]] std::int32_t in_place_engine::in_place_avx2(std::int32_t i,
                                                                                                  std::int32_t m) {
  return batches<detail::start_form(kernel::avx2, start), eol, start>(i, m);
}
#endif

template <detail::line_end eol, detail::op_start start>
in_place_engine::loop_fn in_place_engine::loop_of(kernel k) {
  switch (k) {
#ifdef TAMBLORIN_AVX2
    case kernel::avx2:
      return &in_place_engine::in_place_avx2<eol, start>;
#endif
#ifdef TAMBLORIN_SSE2
    case kernel::sse2:
      return &in_place_engine::in_place_sse2<eol, start>;
#endif
    default:
      return &in_place_engine::in_place_portable<eol, start>;
  }
}

inline in_place_engine::loop_fn in_place_engine::loop_of(kernel k, detail::line_end eol, detail::op_start start) {
  static_assert(std::size(detail::all_line_ends) == 2, "a loop for each line end of the answers");
  using detail::op_start;
  const auto of = [&](auto eol_constant) {
    constexpr detail::line_end e = decltype(eol_constant)::value;
    return start == op_start::blank  ? loop_of<e, op_start::blank>(k)
           : start == op_start::crlf ? loop_of<e, op_start::crlf>(k)
                                     : loop_of<e, op_start::either>(k);
  };
  if (detail::same_end(eol, detail::crlf_end)) return of(std::integral_constant<detail::line_end, detail::crlf_end>{});
  return of(std::integral_constant<detail::line_end, detail::lf_end>{});
}

static_assert(line_table::stored <= writer::max_store, "a query's copy fits past the output limit");
static_assert(detail::value_offset + 1 + line_table::stored <= scanner::window,
              "an assignment's copy of its text reads inside the data, after CR LF too");

// The operations after one start, in batches of the start's form: after
// CR LF while CR LF comes; after either (one blank or CR LF) while the form
// takes them, in a file whose line ends mix; after any other blank while
// one blank comes before them, and one at a time after a run of blanks.
// Returns where another start's loop is due, or what none takes.
template <detail::op_form form, detail::line_end eol, detail::op_start start>
[[gnu::always_inline]] inline std::int32_t in_place_engine::batches(std::int32_t i, const std::int32_t m) {
  const char* q = scan_.cursor();
  const char* const limit = scan_.limit();
  char* o = answers_.cursor();
  char* const o_limit = answers_.limit();
  const apply_to to{lines_.lines(), b.data()};
  detail::op op{};
  const auto finish = [&] {
    scan_.advance(q);
    answers_.advance(o);
    return i;
  };
  while (i < m && q <= limit && o < o_limit) {
    if constexpr (start == detail::op_start::crlf) {
      if (!detail::crlf_ahead(q)) break;
      // Each operation one byte longer.
      if (!batch<form, detail::max_crlf_op_size, eol>(i, m, q, limit, o, o_limit, op, to)) break;
    } else if constexpr (start == detail::op_start::either) {
      // A CR LF or not, without a branch on which: the line ends that
      // alternate cost a loop's switch no more.
      if (!batch<form, detail::max_crlf_op_size, eol>(i, m, q, limit, o, o_limit, op, to)) break;
    } else {
      if (detail::crlf_ahead(q)) break;
      if (detail::is_blank(q[1])) [[unlikely]] {
        // A run of blanks, or what the slow path must take: one operation
        // at a time with the tests, while the next one starts with a run too.
        do {
          const char* const e = detail::parse_op<form>(q, limit, op);
          if (e == nullptr) return finish();
          o = apply<eol>(op, o, to);
          q = e;
          ++i;
        } while (i < m && q <= limit && o < o_limit && detail::is_blank(q[1]) && !detail::crlf_ahead(q));
        continue;
      }
      if (!batch<form, detail::max_op_size, eol>(i, m, q, limit, o, o_limit, op, to)) break;
    }
  }
  return finish();
}

// So many operations surely start at or before the limit and find room for
// their answer, when each takes the form's spelling, at most op_size
// bytes: those run with one count and no other test. false when the form
// could not take one, which then goes to the slow path.
template <detail::op_form form, std::ptrdiff_t op_size, detail::line_end eol>
[[gnu::always_inline]] inline bool in_place_engine::batch(std::int32_t& i, const std::int32_t m, const char*& q,
                                                          const char* const limit, char*& o, const char* const o_limit,
                                                          detail::op& op, const apply_to& to) {
  const std::int64_t fit =
      std::min((limit - q) / op_size, (o_limit - o - 1) / static_cast<std::ptrdiff_t>(writer::max_line)) + 1;
  auto k = static_cast<std::int32_t>(std::min<std::int64_t>(fit, m - i));
  // Counted before the loop and given back after it, so that no register
  // holds the count through it.
  i += k;
  const char* e = nullptr;
  do {
    e = form(q, op);
    if (e == nullptr) [[unlikely]]
      break;
    o = apply<eol>(op, o, to);
    q = e;
  } while (--k != 0);
  i -= k;
  return e != nullptr;
}

// An operation the form took; o has room for one answer.
template <detail::line_end eol>
inline char* in_place_engine::apply(const detail::op& op, char* o, const apply_to& to) {
  if (!op.assign) return to.lines.put(o, op.position);
  // upd's store, through the table's pointer taken once a batch (apply_to),
  // not loaded from the table at each operation.
  to.cells[op.position - 1] = op.value;
  if (detail::spelt_as_formatted(op.text, op.size)) [[likely]] {
    to.lines.set_text<eol>(op.position, op.text, op.size);
  } else {
    lines_.set(op.position, op.value);
  }
  return o;
}

inline void in_place_engine::assign(std::uint32_t p, std::int32_t v) {
  upd(static_cast<int>(p), v);
  lines_.set(p, v);
}

inline void in_place_engine::load(std::int32_t n, std::vector<int>& v) {
  for (std::int32_t i = 0; i < n; ++i) lines_.set(static_cast<std::uint32_t>(i) + 1, v[static_cast<std::size_t>(i)]);
  init(n, std::move(v));
}

}  // namespace
}  // namespace tamblorin
