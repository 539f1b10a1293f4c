#include "run.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics.hpp"
#include "in_place_engine.hpp"
#include "scanner.hpp"
#include "stop.hpp"
#include "store.hpp"
#include "writer.hpp"

namespace tamblorin {

namespace {

// The look at the input after it was read, as a message's end; nullptr
// when it is the same file, or when that cannot be told.
const char* looked_text(since_open s) {
  switch (s) {
    case since_open::changed:
      return changed_text;
    case since_open::replaced:
      return replaced_text;
    case since_open::removed:
      return removed_text;
    case since_open::same:
    case since_open::unknown:
      break;
  }
  return nullptr;
}

run_result interrupted() { return {outcome::interrupted, interrupted_text}; }

// A stop keeps its status, since a parent reads the signal from it, but
// does not hide an input that changed: its answers so far may be of
// neither file. run() says it, wherever the stop found the run.
run_result interrupted_after_a_look(const byte_source& in) {
  const char* looked = in.can_rewind() ? looked_text(in.state()) : nullptr;
  if (looked == nullptr) return interrupted();
  return {outcome::interrupted, std::string(interrupted_text) + "; " + input_text(input_name, looked)};
}

// The input as the run reads it, where the run hears a stop: once one is
// requested, the next read fails as a read the signal interrupted would.
// Every loop that reads on without returning to the driver (the hot loop,
// the slow path, a run of blanks or of leading zeros, the second reading
// that places an error) ends there; run() then reports the stop.
class stoppable_source final : public byte_source {
 public:
  explicit stoppable_source(byte_source& in) : in_(in) {}
  std::ptrdiff_t read(char* dst, std::size_t n) override {
    if (stop_signal() != 0) {
      stopped_ = true;
      return -1;
    }
    return in_.read(dst, n);
  }
  bool rewind() override { return in_.rewind(); }
  bool can_rewind() const override { return in_.can_rewind(); }
  int error() const override { return stopped_ ? EINTR : in_.error(); }
  since_open state() const override { return in_.state(); }

 private:
  byte_source& in_;
  bool stopped_ = false;
};

// The run's sequence: the counts, the initial values, the operations (in
// place in the engine, else token by token here), and every failure.
class driver : in_place_engine {
 public:
  driver(byte_source& in, byte_sink& out, const run_options& options)
      : in_place_engine(in, out, options.input_buffer, options.output_buffer, options.text.ends_at_ctrl_z,
                        detail::line_end_of(options.text)),
        in_(in),
        out_(out) {}

  run_result go() {
    // All the memory of a run before the output is opened: out of memory
    // must leave the old output as a missing input does.
    if (!ready() || !reserve_initial()) return {outcome::out_of_memory, out_of_memory_text};
    if (!scan_.prime()) return read_failure();
    if (!out_.open()) return open_failure();
    // What the run allocates from here on (a message, the block that places
    // an error) may fail: that ends the run as any other failure does, with
    // the answers so far drained. The result's text fits in place.
    run_result r;
    try {
      r = looked_again(body());
      // A stop that came before the last answers go is heard; one during
      // their write into a file, or the close, is not (run()).
      if (r.status == outcome::ok && stop_signal() != 0) r = interrupted();
    } catch (const std::bad_alloc&) {
      r = {outcome::out_of_memory, out_of_memory_text};
    }
    // Close on every path: what was answered before a failure is kept.
    const bool drained = answers_.drain();
    const bool closed = out_.close();
    if ((!drained || !closed) && r.status != outcome::output_failed) return output_failure(file_failure::write);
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
    // The hot loop takes what it can; the operation it leaves (a refill, a
    // spelling it does not take, an error) goes token by token. A stop is
    // heard where the next block would be read (stoppable_source).
    std::int32_t done = 0;
    while (done < m) {
      done = in_place(done, m);
      if (done == m) break;
      if (!slow_op(std::int64_t{done} + 1)) return failure_;
      ++done;
    }
    return {};
  }

  // The answers of a file rewritten while it was read (cat B > A, a copy
  // in place) are those of neither file, and so are those before an error
  // it then shows (an end of file where B is shorter): a file, which can be
  // looked at again, must be the one it was when it was opened, and its
  // name must still name it. Either found is status 2, whatever the run
  // found before; a look that fails refuses a success too.
  run_result looked_again(run_result r) {
    if (!in_.can_rewind() || (r.status != outcome::ok && r.status != outcome::bad_input)) return r;
    const bool ok = r.status == outcome::ok;
    const since_open state = in_.state();
    if (const char* looked = looked_text(state); looked != nullptr)
      return {outcome::input_failed, ok ? input_text(input_name, looked) : r.message + looked};
    if (state == since_open::same) return r;
    // A bad token stands: at_token placed it by byte, since it could not
    // tell the file unchanged.
    if (!ok) return r;
    return {outcome::input_failed, file_error(input_name, file_failure::change_check, in_.error())};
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
    } else if (!answers_.put(ask(p))) [[unlikely]] {
      failure_ = output_failure(file_failure::write);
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
    if (scan_.token_location(where)) return {outcome::bad_input, place(input_name, where) + ": " + text};
    // Lines counted in other bytes than those read would be a wrong place
    // that looks right; the offset is of the bytes read, so it holds.
    // What changed is said once the body returns (looked_again).
    if (locate(in_, scan_.token_offset(), where) && in_.state() == since_open::same)
      return {outcome::bad_input, place(input_name, where) + ": " + text};
    return {outcome::bad_input, place_by_byte(input_name, scan_.token_offset()) + ": " + text};
  }

  // An open that a stop cut short (a FIFO with no reader: EINTR) is a
  // create failure here, which run() reports as the stop.
  run_result open_failure() {
    switch (out_.refused()) {
      case refusal::same_as_input:
        return {outcome::output_failed, same_file_text(output_name, input_name)};
      case refusal::in_use:
        return {outcome::output_failed, in_use_text(output_name)};
      case refusal::locked:
        return {outcome::output_failed, locked_text(output_name)};
      case refusal::unchecked:
        return {outcome::output_failed, unchecked_text(output_name, input_name, out_.error())};
      case refusal::unlocked:
        return output_failure(file_failure::lock);
      case refusal::none:
        break;
    }
    return output_failure(out_.existed() ? file_failure::open_output : file_failure::create);
  }

  run_result read_failure() { return {outcome::input_failed, file_error(input_name, file_failure::read, in_.error())}; }

  run_result output_failure(file_failure what) {
    std::string text = file_error(output_name, what, out_.error());
    if (answers_.left_a_cut_line()) text += cut_line_text;
    return {outcome::output_failed, text};
  }

  byte_source& in_;
  byte_sink& out_;
  std::vector<int> initial_;
  run_result failure_;
};

}  // namespace

run_result run(byte_source& in, byte_sink& out, const run_options& options) {
  reset();
  stoppable_source stoppable(in);
  run_result r = driver(stoppable, out, options).go();
  // Wherever the stop found the run (a read it cut short, an output that was
  // being opened or waited on), the run was interrupted; a write that
  // failed for another cause still says so. A run that ended well (every
  // answer handed to the system, the input found unchanged) is a success:
  // a stop during the last write into a file or the output's close stopped
  // nothing.
  if (r.status != outcome::ok && stop_signal() != 0 && (r.status != outcome::output_failed || out.error() == EINTR))
    r = interrupted_after_a_look(in);
  return r;
}

run_result run_files() {
  file_source in(input_name);
  if (!in.open()) {
    // An open that a stop cut short (a lease's break waited for).
    if (stop_signal() != 0) return interrupted();
    return {outcome::input_failed, file_error(input_name, file_failure::open, in.error())};
  }
  file_sink out(output_name, &in);
  run_options options;
  options.text = host_text;
  return run(in, out, options);
}

}  // namespace tamblorin
