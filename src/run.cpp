#include "run.hpp"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics.hpp"
#include "kernel.hpp"
#include "lines.hpp"
#include "operation.hpp"
#include "scanner.hpp"
#include "stop.hpp"
#include "store.hpp"
#include "writer.hpp"

namespace tamblorin {

namespace {

detail::line_end end_of(const text_mode& text) { return text.crlf_lines ? detail::crlf_end : detail::lf_end; }

class driver {
 public:
  driver(byte_source& in, byte_sink& out, const run_options& options)
      : in_(in),
        out_(out),
        scan_(in, options.input_buffer, options.text.ends_at_ctrl_z),
        write_(out, options.output_buffer, end_of(options.text)),
        lines_(end_of(options.text)),
        lf_loop_(loop_of(active_kernel(), end_of(options.text), false)),
        crlf_loop_(loop_of(active_kernel(), end_of(options.text), true)) {}

  run_result go() {
    // All the memory of a run before the output is opened: out of memory
    // must leave the old output as a missing input does.
    if (!scan_.allocated() || !write_.allocated() || !lines_.reset() || !reserve_initial())
      return {outcome::out_of_memory, out_of_memory_text};
    if (!scan_.prime()) return read_failure();
    if (!out_.open()) return open_failure();
    // What the run allocates from here on (a message, the block that places
    // an error) may fail: that ends the run as any other failure does, with
    // the answers so far drained. The result's text fits in place.
    run_result r;
    try {
      r = body();
    } catch (const std::bad_alloc&) {
      r = {outcome::out_of_memory, out_of_memory_text};
    }
    // Close on every path: what was answered before a failure is kept.
    const bool drained = write_.drain();
    const bool closed = out_.close();
    if ((!drained || !closed) && r.status != outcome::output_failed) return output_failure("write error");
    return r;
  }

 private:
  run_result body() {
    std::int32_t n = 0;
    std::int32_t m = 0;
    if (!read(n, field::initial_count, 0)) return failure_;
    const field_range counts = range_of(field::initial_count);
    if (n < counts.low || n > counts.high) return outside(field::initial_count, 0, n);
    if (!read(m, field::operation_count, 0)) return failure_;
    std::vector<int>& v = initial_;
    v.assign(static_cast<std::size_t>(n), 0);  // within the room reserved
    for (std::int32_t i = 0; i < n; ++i) {
      if (!read(v[static_cast<std::size_t>(i)], field::initial_value, i + 1)) return failure_;
    }
    load(n, v);
    for (std::int32_t i = 0; i < m; ++i) {
      i = in_place(i, m);
      if (i == m) break;
      // Between blocks, about: the hot loop returns at the end of each.
      if (stop_signal() != 0) return {outcome::interrupted, interrupted_text};
      if (!slow_op(std::int64_t{i} + 1)) return failure_;
    }
    return {};
  }

  // The hot loop: whole operations parsed in place while the input buffer
  // holds a window of bytes ahead and the output buffer has room. Whatever
  // parse_op cannot decide leaves the operation, from its first byte, to
  // slow_op. Returns the index of the first operation not done.
  // Operations after LF and after CR LF each have a loop of their own,
  // which returns where the other one's line end starts: one function
  // holding both had the registers for one batch's constants only, and the
  // other loaded them anew for each operation (9 instructions of it).
  std::int32_t in_place(std::int32_t i, const std::int32_t m) {
    for (;;) {
      const std::int32_t from = i;
      i = (this->*lf_loop_)(i, m);
      i = (this->*crlf_loop_)(i, m);
      if (i == from) return i;
    }
  }

  // One instance of each loop per kernel, each with its kernel's form of the
  // common spelling. The SIMD ones are compiled for their instruction set
  // as a whole and flattened: their parsers are shared templates, compiled
  // for the baseline, that inline into them only so (SSE2 is the baseline
  // of x86-64 but not of i686).
  // Out of line: inlined into run(), the loop had its values spilled to the stack.
  // And one per line end of the answers: a constant there, where loading
  // it left the portable loop a register short (3 instructions an operation).
  using hot_loop = std::int32_t (driver::*)(std::int32_t, std::int32_t);
  template <detail::line_end end, bool crlf>
  [[gnu::noinline]] std::int32_t in_place_portable(std::int32_t i, std::int32_t m) {
    return batches<detail::parse_op_common_portable, detail::parse_op_crlf_portable, end, crlf>(i, m);
  }
#ifdef TAMBLORIN_SSE2
  template <detail::line_end end, bool crlf>
  TAMBLORIN_SSE2_TARGET [[gnu::noinline, gnu::flatten]] std::int32_t in_place_sse2(std::int32_t i, std::int32_t m) {
    return batches<detail::parse_op_common_sse2, detail::parse_op_crlf_sse2, end, crlf>(i, m);
  }
#endif
#ifdef TAMBLORIN_AVX2
  template <detail::line_end end, bool crlf>
  TAMBLORIN_AVX2_TARGET [[gnu::noinline, gnu::flatten]] std::int32_t in_place_avx2(std::int32_t i, std::int32_t m) {
    return batches<detail::parse_op_common_avx2, detail::parse_op_crlf_avx2, end, crlf>(i, m);
  }
#endif

  template <detail::line_end end, bool crlf>
  static hot_loop loop_of(kernel k) {
    switch (k) {
#ifdef TAMBLORIN_AVX2
      case kernel::avx2:
        return &driver::in_place_avx2<end, crlf>;
#endif
#ifdef TAMBLORIN_SSE2
      case kernel::sse2:
        return &driver::in_place_sse2<end, crlf>;
#endif
      default:
        return &driver::in_place_portable<end, crlf>;
    }
  }
  // The loop for operations after the line end crlf (CR LF, or else LF and
  // any other blanks), for answer lines ending in `end`.
  static hot_loop loop_of(kernel k, detail::line_end end, bool crlf) {
    if (end.size == detail::crlf_end.size) {
      return crlf ? loop_of<detail::crlf_end, true>(k) : loop_of<detail::crlf_end, false>(k);
    }
    return crlf ? loop_of<detail::lf_end, true>(k) : loop_of<detail::lf_end, false>(k);
  }

  static_assert(line_table::stored <= writer::max_store, "a query's copy fits past the output limit");
  static_assert(detail::value_offset + 1 + line_table::stored <= scanner::window,
                "an assignment's copy of its text reads inside the data, after CR LF too");
  // The operations after CR LF in batches (crlf), or those after any other
  // blank (!crlf), in batches while one blank comes before them and one
  // at a time after a run of blanks; returns where the other line end
  // comes, or what neither takes.
  template <const char* (*common)(const char*, detail::op&), const char* (*common_crlf)(const char*, detail::op&),
            detail::line_end end, bool crlf>
  [[gnu::always_inline]] std::int32_t batches(std::int32_t i, const std::int32_t m) {
    const char* q = scan_.cursor();
    const char* const limit = scan_.limit();
    char* o = write_.cursor();
    char* const o_limit = write_.limit();
    detail::op op{};
    const auto finish = [&] {
      scan_.advance(q);
      write_.advance(o);
      return i;
    };
    while (i < m && q <= limit && o < o_limit) {
      if (detail::crlf_ahead(q) != crlf) break;
      if constexpr (crlf) {
        // Each operation one byte longer.
        if (!batch<common_crlf, detail::max_crlf_op_size, end>(i, m, q, limit, o, o_limit, op)) break;
        continue;
      } else {
        if (detail::is_blank(q[1])) [[unlikely]] {
          // A run of blanks, or what slow_op must take: one operation at a
          // time with the tests, while the next one starts with a run too.
          do {
            const char* const e = detail::parse_op<common>(q, limit, op);
            if (e == nullptr) return finish();
            o = apply<end>(op, e, o);
            q = e;
            ++i;
          } while (i < m && q <= limit && o < o_limit && detail::is_blank(q[1]) && !detail::crlf_ahead(q));
          continue;
        }
        if (!batch<common, detail::max_op_size, end>(i, m, q, limit, o, o_limit, op)) break;
      }
    }
    return finish();
  }

  // So many operations surely start at or before the limit and find room
  // for their answer, when each takes the form's spelling, at most
  // op_size bytes: those run with one count and no other test. false when
  // the form could not take one, which then goes to slow_op.
  template <const char* (*form)(const char*, detail::op&), std::ptrdiff_t op_size, detail::line_end end>
  [[gnu::always_inline]] bool batch(std::int32_t& i, const std::int32_t m, const char*& q, const char* const limit,
                                    char*& o, const char* const o_limit, detail::op& op) {
    const std::int64_t fit =
        std::min((limit - q) / op_size, (o_limit - o - 1) / static_cast<std::ptrdiff_t>(writer::max_line)) + 1;
    auto k = static_cast<std::int32_t>(std::min<std::int64_t>(fit, m - i));
    const std::int32_t count = k;
    const char* e = nullptr;
    do {
      e = form(q, op);
      if (e == nullptr) [[unlikely]]
        break;
      o = apply<end>(op, e, o);
      q = e;
    } while (--k != 0);
    i += count - k;
    return e != nullptr;
  }

  // An operation parse_op took, ending at e; o has room for one answer.
  // The table's lines end in `end`.
  template <detail::line_end end>
  char* apply(const detail::op& op, const char* e, char* o) {
    if (op.assign) {
      assign<end>(op.position, op.value, op.text, static_cast<std::size_t>(e - op.text));
      return o;
    }
    return lines_.put(o, op.position);
  }

  // The only writers of the table: each cell and its answer line together,
  // so that the two cannot drift apart.
  void assign(std::uint32_t p, std::int32_t v) {
    upd(static_cast<int>(p), v);
    lines_.set(p, v);
  }
  // v read from [text, text + size), with line_table::stored readable bytes.
  template <detail::line_end end>
  void assign(std::uint32_t p, std::int32_t v, const char* text, std::size_t size) {
    upd(static_cast<int>(p), v);
    if (detail::spelt_as_formatted(text, size)) [[likely]] {
      lines_.set_text<end>(p, text, size);
    } else {
      lines_.set(p, v);
    }
  }
  // Moves v into init, whose copy would allocate after the output opened.
  void load(std::int32_t n, std::vector<int>& v) {
    for (std::int32_t i = 0; i < n; ++i) lines_.set(static_cast<std::uint32_t>(i) + 1, v[static_cast<std::size_t>(i)]);
    init(n, std::move(v));
  }

  // Room for the most initial values a valid count allows.
  bool reserve_initial() {
    try {
      initial_.reserve(static_cast<std::size_t>(range_of(field::initial_count).high));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  // One operation token by token: refills, any spelling, every error.
  bool slow_op(std::int64_t op) {
    std::int32_t t = 0;
    std::int32_t p = 0;
    if (!read(t, field::type, op) || !read(p, field::position, op)) return false;
    if (!in_table(static_cast<std::uint32_t>(p))) [[unlikely]] {
      failure_ = outside(field::position, op, p);
      return false;
    }
    if (t == 1) {
      std::int32_t value = 0;
      if (!read(value, field::value, op)) return false;
      assign(static_cast<std::uint32_t>(p), value);
    } else if (!write_.put(ask(p))) [[unlikely]] {
      failure_ = output_failure("write error");
      return false;
    }
    return true;
  }

  // The hot path is the inline test; building the message is not.
  bool read(std::int32_t& x, field f, std::int64_t index) {
    const scan_error e = scan_.next(x);
    if (e == scan_error::none) [[likely]]
      return true;
    failure_ = token_failure(e, f, index);
    return false;
  }

  run_result token_failure(scan_error e, field f, std::int64_t index) {
    if (e == scan_error::read_failed) return read_failure();
    const std::uint64_t offset = scan_.token_offset();
    // Only the start of the input can hold a byte order mark.
    const std::string_view head = offset == 0 ? scan_.head() : std::string_view{};
    const auto byte = static_cast<unsigned char>(scan_.token_byte());
    return at_token(token_text(e, f, index, found_text(head, offset, byte)));
  }

  run_result outside(field f, std::int64_t index, std::int32_t x) { return at_token(outside_text(f, index, x)); }

  run_result at_token(const std::string& text) {
    location where{};
    const std::string at = scan_.token_location(where) || locate(in_, scan_.token_offset(), where)
                               ? place(input_name, where)
                               : place_by_byte(input_name, scan_.token_offset());
    return {outcome::bad_input, at + ": " + text};
  }

  run_result open_failure() {
    // An open that waited (a FIFO with no reader) and was cut short.
    if (stop_signal() != 0) return {outcome::interrupted, interrupted_text};
    switch (out_.refused()) {
      case refusal::same_as_input:
        return {outcome::output_failed, same_file_text(output_name, input_name)};
      case refusal::in_use:
        return {outcome::output_failed, in_use_text(output_name)};
      case refusal::locked:
        return {outcome::output_failed, locked_text(output_name)};
      case refusal::none:
        break;
    }
    return output_failure("cannot create");
  }

  run_result read_failure() { return {outcome::input_failed, file_error(input_name, "read error", in_.error())}; }

  run_result output_failure(const char* what) {
    std::string text = file_error(output_name, what, out_.error());
    if (write_.left_a_cut_line()) text += cut_line_text;
    return {outcome::output_failed, text};
  }

  byte_source& in_;
  byte_sink& out_;
  scanner scan_;
  writer write_;
  line_table lines_;
  std::vector<int> initial_;
  hot_loop lf_loop_;
  hot_loop crlf_loop_;
  run_result failure_;
};

}  // namespace

run_result run(byte_source& in, byte_sink& out, const run_options& options) {
  reset();
  run_result r = driver(in, out, options).go();
  // Wherever the stop found the run (a read it cut short, an output that was
  // being opened), the run was interrupted; a failed write still says so.
  if (stop_signal() != 0 && r.status != outcome::output_failed) r = {outcome::interrupted, interrupted_text};
  return r;
}

run_result run_files() {
  file_source in(input_name);
  if (!in.open()) {
    // An open that waited (a FIFO with no writer) and was cut short.
    if (stop_signal() != 0) return {outcome::interrupted, interrupted_text};
    return {outcome::input_failed, file_error(input_name, "cannot open", in.error())};
  }
  file_sink out(output_name, &in);
  run_options options;
  options.text = host_text;
  return run(in, out, options);
}

}  // namespace tamblorin
