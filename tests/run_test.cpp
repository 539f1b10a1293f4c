// The whole run in memory, held against the model.
#include "run.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "memory_io.hpp"
#include "model.hpp"
#include "spelling.hpp"
#include "stop.hpp"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <csignal>
#include <thread>
#endif

namespace tamblorin {
namespace {

struct checked {
  run_result result;
  std::string output;
};

checked run_in_memory(const std::string& input, const run_options& options, std::size_t chunk = ~std::size_t{0}) {
  memory_source in(input, chunk);
  memory_sink out;
  checked c{run(in, out, options), {}};
  c.output = out.data;
  return c;
}

// Compares status, answers (in CR LF lines for a run in that text mode)
// and, for bad input, the line and column.
void expect_as_model(const std::string& input, const checked& c, bool crlf = false) {
  const model::result want = model::run(input);
  EXPECT_EQ(c.output, crlf ? model::crlf_lines(want.output) : want.output);
  if (want.ok) {
    EXPECT_EQ(c.result.status, outcome::ok) << c.result.message;
    EXPECT_EQ(c.result.message, "");
    return;
  }
  EXPECT_EQ(c.result.status, outcome::bad_input);
  const std::string place = "tamblorin.in:" + std::to_string(want.line) + ":" + std::to_string(want.column) + ": ";
  EXPECT_EQ(c.result.message.substr(0, place.size()), place) << c.result.message;
}

const run_options buffer_sizes[] = {{1, 1}, {7, 5}, {64, 64}, {4096, 100}, {}};

TEST(run, answers_the_example) {
  const checked c = run_in_memory("3 4\n5 6 7\n2 2\n1 2 9\n2 2\n2 10\n", {});
  EXPECT_EQ(c.result.status, outcome::ok);
  EXPECT_EQ(c.output, "6\n9\n0\n");
}

TEST(run, agrees_with_the_model_on_odd_spellings) {
  std::mt19937_64 rng(20261218);
  for (int i = 0; i < 400; ++i) {
    const std::string input = model::odd_input(rng);
    SCOPED_TRACE("input " + std::to_string(i));
    ASSERT_TRUE(model::run(input).ok) << "the generator must spell legal inputs";
    const run_options& options = buffer_sizes[static_cast<std::size_t>(i) % std::size(buffer_sizes)];
    expect_as_model(input, run_in_memory(input, options, i % 3 == 0 ? 3 : ~std::size_t{0}));
  }
}

// Damage legal inputs: a changed byte, a cut, a digit run made too long.
TEST(run, agrees_with_the_model_on_damaged_inputs) {
  std::mt19937_64 rng(7);
  static constexpr char bytes[] = {'x', '-', '+', '\0', '\x1a', '9', '0', ' ', '\n', '.'};
  model::spelling small;
  small.max_ops = 40;
  for (int i = 0; i < 1500; ++i) {
    std::string input = model::odd_input(rng, small);
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, input.size() - 1)(rng);
    switch (i % 3) {
      case 0:
        input[at] = bytes[static_cast<std::size_t>(i / 3) % std::size(bytes)];
        break;
      case 1:
        input.resize(at);
        break;
      default:
        input.insert(at, "99999");
        break;
    }
    SCOPED_TRACE("input " + std::to_string(i));
    expect_as_model(input, run_in_memory(input, buffer_sizes[static_cast<std::size_t>(i) % std::size(buffer_sizes)]));
  }
}

// The hot loop takes operations spelled "T P V" with one blank between; each
// of these, set among such operations, must come out as from the slow
// path: same answers, same error, wherever the buffer happens to end.
TEST(run, operations_off_the_common_spelling_agree_with_the_model) {
  struct off_case {
    const char* text;
    const char* error;  // after "LINE:COLUMN: ", "" for none; @ is this operation, # the next
  };
  const off_case cases[] = {
      {"1 5  7\n", ""},
      {"1\t5\v7\r\n", ""},
      {"2 5\r\n", ""},
      {"\n\n 2 5\n", ""},
      {"01 5 7\n", ""},
      {"+1 5 7\n", ""},
      {"12 5\n", ""},
      {"-1 5\n", ""},
      {"1 +5 7\n", ""},
      {"1 05 7\n", ""},
      {"1 00005 7\n", ""},
      {"1 10000 7\n", ""},
      {"2 10000\n", ""},
      {"1 5 +7\n", ""},
      {"1 5 007\n", ""},
      {"1 5 -0\n", ""},
      {"1 5 2147483647\n", ""},
      {"1 5 -2147483648\n", ""},
      {"1 5 00000000001\n", ""},
      {"1 5 7", ""},
      {"1 5 x\n", "expected the value of operation @, found 'x'"},
      {"1 5 - 7\n", "expected the value of operation @, found a sign without digits"},
      {"1 0 7\n", "the position of operation @ is 0, outside 1 to 10000"},
      {"2 10001\n", "the position of operation @ is 10001, outside 1 to 10000"},
      {"1 5 2147483648\n", "the value of operation @ is out of range (-2147483648 to 2147483647)"},
      {"2 5x\n", "expected the type of operation #, found 'x'"},
      {"2 5", "unexpected end of file, expected the type of operation #"},
  };
  std::mt19937_64 rng(11);
  const auto common = [&] {
    const std::string p = std::to_string(rng() % 10000 + 1);
    return (rng() & 1) != 0 ? "1 " + p + " " + std::to_string(static_cast<std::int32_t>(rng())) + "\n"
                            : "2 " + p + "\n";
  };
  for (const off_case& c : cases) {
    for (int before = 40; before < 44; ++before) {
      std::string ops;
      for (int i = 0; i < before; ++i) ops += common();
      ops += c.text;
      const bool at_end = ops.back() != '\n';
      for (int i = 0; i < 40 && !at_end; ++i) ops += common();
      const int m = before + (at_end ? 2 : 41);
      const std::string input = "3 " + std::to_string(m) + "\n4 5 6\n" + ops;
      std::string error = c.error;
      for (std::size_t at = 0; (at = error.find_first_of("@#", at)) != std::string::npos;) {
        error.replace(at, 1, std::to_string(before + (error[at] == '@' ? 1 : 2)));
      }
      for (const std::size_t size : {std::size_t{64}, std::size_t{100}, std::size_t{333}, input_block}) {
        SCOPED_TRACE(std::string(c.text) + " after " + std::to_string(before) + " with a buffer of " +
                     std::to_string(size));
        const checked got = run_in_memory(input, {size, output_block});
        expect_as_model(input, got);
        const std::string& msg = got.result.message;
        if (!error.empty()) {
          // The text after "tamblorin.in:LINE:COLUMN: ".
          const std::size_t place_end = msg.find(": ", std::string_view(input_name).size());
          EXPECT_EQ(msg.substr(place_end + 2), error);
        }
      }
    }
  }
}

// Inputs at the bounds the hot loop counts on, each with operations after
// the m-th that must not run, their lines ended in turn by the line ends in
// eols: every answer the longest one; every operation the longest one,
// assignments of 11-byte values to four-digit positions, and then the same
// with one value digit too many.
class line_ends {
 public:
  explicit line_ends(std::vector<std::string> eols) : eols_(std::move(eols)) {}
  const std::string& next() { return eols_[at_++ % eols_.size()]; }

 private:
  std::vector<std::string> eols_;
  std::size_t at_ = 0;
};
std::string longest_answers(line_ends eol, int queries) {
  std::string s = "1 " + std::to_string(queries) + eol.next() + "-2147483648" + eol.next();
  for (int i = 0; i < queries + 20; ++i) s += "2 1" + eol.next();
  return s;
}
std::string longest_operations(line_ends eol, int assignments, bool one_digit_too_many) {
  std::string s = "0 " + std::to_string(assignments + 1000) + eol.next();
  for (int i = 0; i < assignments; ++i) {
    // Values differ, so that an operation read twice or from stale bytes shows.
    s += "1 " + std::to_string(9000 + i % 1000) + " " + std::to_string(INT32_MIN + i % 1000000);
    if (one_digit_too_many && i == assignments - 1) s += "0";
    s += eol.next();
  }
  for (int p = 9000; p < 10000; ++p) s += "2 " + std::to_string(p) + eol.next();
  return s + "2 9000" + eol.next();
}

TEST(run, holds_at_the_bounds_of_the_hot_loop) {
  // LF, CR LF, a run of blanks before every operation, which the loop
  // takes one operation at a time with its own tests of room and count, and
  // LF and CR LF in turn, which a loop of their own takes.
  struct ends_case {
    const char* name;
    std::vector<std::string> eols;
  };
  const ends_case cases[] = {
      {"LF", {"\n"}}, {"CR LF", {"\r\n"}}, {"a run of blanks", {"\n\t \n"}}, {"LF and CR LF in turn", {"\n", "\r\n"}}};
  for (const ends_case& c : cases) {
    SCOPED_TRACE(c.name);
    const line_ends eol(c.eols);
    const std::string answers = longest_answers(eol, 20000);
    for (const bool crlf : {false, true}) {
      SCOPED_TRACE(crlf ? "answers in CR LF lines" : "answers in LF lines");
      for (const std::size_t out : {std::size_t{1}, std::size_t{11}, std::size_t{12}, std::size_t{13}, std::size_t{14},
                                    std::size_t{64}, output_block}) {
        SCOPED_TRACE("output buffer " + std::to_string(out));
        expect_as_model(answers, run_in_memory(answers, {input_block, out, {crlf, false}}), crlf);
      }
    }
    // Small inputs at every small buffer size, where each operation meets
    // the end of a block; long ones at sizes that hold many operations, so
    // that a batch counts many of them.
    for (const bool too_long : {false, true}) {
      SCOPED_TRACE(too_long ? "one value digit too many" : "longest operations");
      const std::string small = longest_operations(eol, 300, too_long);
      for (std::size_t in = 1; in <= 64; ++in) {
        SCOPED_TRACE("input buffer " + std::to_string(in));
        expect_as_model(small, run_in_memory(small, {in, 64}));
      }
      const std::string large = longest_operations(eol, 20000, too_long);
      for (const std::size_t in : {std::size_t{100}, std::size_t{333}, std::size_t{4096}, input_block}) {
        SCOPED_TRACE("input buffer " + std::to_string(in));
        expect_as_model(large, run_in_memory(large, {in, output_block}));
      }
    }
  }
}

// CR LF files run in batches of their own: whatever ends a token there
// other than CR LF (a stray byte, another blank, a lone LF) must read as
// it does anywhere else.
TEST(run, crlf_batches_leave_other_line_ends_as_they_read) {
  const char* const ends[] = {"x\n", "\t\n", "\n", "\r\r\n", " \r\n", "\r", "\n\r\n", "-\n"};
  for (const char* end : ends) {
    std::string ops;
    for (int i = 0; i < 60; ++i) {
      ops += i % 2 == 0 ? "1 " + std::to_string(i + 1) + " -" + std::to_string(i) + "\r\n"
                        : "2 " + std::to_string(i) + "\r\n";
    }
    ops += std::string("2 7") + end;
    for (int i = 0; i < 60; ++i) ops += "2 " + std::to_string(i + 1) + "\r\n";
    const std::string input = "0 121\r\n" + ops;
    for (const std::size_t size : {std::size_t{64}, std::size_t{333}, input_block}) {
      SCOPED_TRACE(testing::PrintToString(std::string(end)) + " with a buffer of " + std::to_string(size));
      expect_as_model(input, run_in_memory(input, {size, output_block}));
    }
  }
}

// The Windows text mode, done by the run: the input ends before its first
// 0x1a, and answer lines end in CR LF. Held against a plain run on the
// input cut there, in every buffer size and in reads of one byte, which
// also reach the read for a byte order mark's name.
TEST(run, the_windows_text_mode_ends_the_input_at_0x1a_and_ends_lines_in_crlf) {
  const std::string z = "\x1a";
  std::string cases[] = {
      "3 4\r\n5 6 7\r\n2 2\r\n1 2 9\r\n2 2\r\n2 10\r\n",
      z + "0 1 2 1",
      "0 3\r\n2 1\r\n1 1 -12" + z + "34\r\n2 1\r\n",
      "0 1\n2 " + z + "1\n",
      "0 1\n2 1" + z + " garbage \x01",
      "0 2\r\n2 1\r" + z + "\n2 1\r\n",
      "\xef\xbb\xbf" + std::string("0 0"),
      "\xef\xbb" + z + "\xbf" + "0 0",
      "1 2 -2147483648 2 1" + z + z,
      "",
  };
  // Long enough for the hot loop, which keeps the text of an assignment.
  std::string many = "0 400\r\n";
  for (int i = 0; i < 100; ++i) many += "1 7 " + std::to_string(i * 1237 - 5000) + "\r\n2 7\r\n2 8\n2 7 ";
  many += "\x1a";
  cases[std::size(cases) - 1] = many;
  for (const std::string& input : cases) {
    SCOPED_TRACE(input);
    const std::string cut = input.substr(0, input.find('\x1a'));
    const checked plain = run_in_memory(cut, {});
    const std::string lines = model::crlf_lines(plain.output);
    for (const std::size_t chunk : {std::size_t{1}, ~std::size_t{0}}) {
      for (run_options options : buffer_sizes) {
        options.text = {true, true};
        const checked c = run_in_memory(input, options, chunk);
        EXPECT_EQ(c.result.status, plain.result.status);
        EXPECT_EQ(c.result.message, plain.result.message);
        EXPECT_EQ(c.output, lines);
      }
    }
  }
}

TEST(run, stops_with_an_output_error_when_the_sink_fills_and_keeps_whole_answers) {
  memory_source in("1 5\n-1234567\n2 1\n2 1\n2 1\n2 1\n2 1\n");
  memory_sink out(25);
  const run_result r = run(in, out, {64, 2});
  EXPECT_EQ(r.status, outcome::output_failed);
  EXPECT_EQ(r.message, "tamblorin.out: write error: no space left on device");
  EXPECT_EQ(out.data, "-1234567\n-1234567\n");
}

// Every earlier block taken, the last one (handed over at the end of the
// run) refused part-way: reported and cut as a failure in the middle is;
// where the sink cannot be cut, the message says that its last line is cut.
TEST(run, reports_a_refused_last_block_and_keeps_whole_answers) {
  std::string input = "2 6\n-1234567 89\n";
  std::string answers;
  for (int i = 0; i < 6; ++i) {
    input += "2 " + std::to_string(1 + i % 2) + "\n";
    answers += i % 2 == 0 ? "-1234567\n" : "89\n";
  }
  // Blocks of at least 30 bytes: the last one holds what is left of 36.
  const std::size_t last_block = answers.size() - (answers.size() - 1) / 30 * 30;
  for (const auto& [cuttable, piped] :
       {std::pair{true, false}, std::pair{false, false}, std::pair{true, true}, std::pair{false, true}}) {
    for (std::size_t room = answers.size() - last_block; room < answers.size(); ++room) {
      SCOPED_TRACE("room " + std::to_string(room) + (cuttable ? "" : ", cannot cut") + (piped ? ", in pieces" : ""));
      memory_source in(input);
      memory_sink out(room);
      out.cuttable = cuttable;
      if (piped) out.whole = 12;
      const run_result r = run(in, out, {64, 30});
      EXPECT_EQ(r.status, outcome::output_failed);
      const bool cut = answers[room - 1] != '\n';
      const std::size_t whole = answers.rfind('\n', room - 1) + 1;
      EXPECT_EQ(r.message, std::string("tamblorin.out: write error: no space left on device") +
                               (cut && !cuttable ? "; its last line is cut" : ""));
      EXPECT_EQ(out.data, answers.substr(0, cuttable ? whole : room));
    }
  }
}

TEST(run, reports_a_buffer_it_cannot_allocate_as_out_of_memory) {
  for (const run_options& options : {run_options{~std::size_t{0} / 2, 64}, run_options{64, ~std::size_t{0} / 2}}) {
    memory_source in("0 1 2 1");
    memory_sink out;
    const run_result r = run(in, out, options);
    EXPECT_EQ(r.status, outcome::out_of_memory);
    EXPECT_EQ(r.message, "out of memory");
    EXPECT_FALSE(out.opened);
  }
}

TEST(run, does_not_open_the_output_when_the_first_read_fails) {
  memory_source in("0 1 2 1", ~std::size_t{0}, 0);
  memory_sink out;
  const run_result r = run(in, out);
  EXPECT_EQ(r.status, outcome::input_failed);
  EXPECT_EQ(r.message.rfind("tamblorin.in: read error: ", 0), 0u) << r.message;
  EXPECT_FALSE(out.opened);
}

using model::whole_prefix;

// A stop requested at the first, second, a middle and the last read, as a
// signal arriving while that read waits would: the run ends at the next
// block with whole answers that begin the right ones; with a sink that
// fills, the failed write is what it reports. The reads are counted on a
// run without a stop, so each row reaches its read on every host.
TEST(run, a_stop_ends_the_run_at_the_next_block_with_whole_answers) {
  for (const std::string eol : {"\n", "\r\n"}) {
    const bool crlf = eol.size() == 2;
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    std::string input = "0 600" + eol;
    for (int i = 0; i < 300; ++i) {
      input += "1 " + std::to_string(i % 50 + 1) + " " + std::to_string(i * 7919 - 1000000) + eol;
      input += "2 " + std::to_string((i * 13) % 50 + 1) + eol;
    }
    const run_options options{256, 64, {crlf, false}};
    memory_source counted(input);
    memory_sink everything;
    ASSERT_EQ(run(counted, everything, options).status, outcome::ok);
    const std::string all = everything.data;
    const int reads = counted.reads;
    ASSERT_GT(reads, 8);
    // Into a file (blocks in one write) as into a pipe (in pieces).
    for (const auto& [k, piped] : {std::pair{1, false}, std::pair{2, true}, std::pair{reads / 2, false},
                                   std::pair{reads / 2, true}, std::pair{reads, true}}) {
      SCOPED_TRACE("stop at read " + std::to_string(k) + " of " + std::to_string(reads) + (piped ? ", in pieces" : ""));
      memory_source in(input);
      in.stop_at_read = k;
      memory_sink out;
      if (piped) out.whole = 24;
      const run_result r = run(in, out, options);
      clear_stop();
      EXPECT_EQ(r.status, outcome::interrupted);
      EXPECT_EQ(r.message, "interrupted");
      EXPECT_TRUE(whole_prefix(out.data, all)) << out.data.size() << " bytes";
      // Before the last read, operations were left undone.
      if (k < reads) {
        EXPECT_LT(out.data.size(), all.size());
      }
      ASSERT_FALSE(out.data.empty()) << "no answer before the stop: the sink below could not fill";
      memory_source again(input);
      again.stop_at_read = k;
      memory_sink fills(out.data.size() / 2);
      if (piped) fills.whole = 24;
      const run_result f = run(again, fills, options);
      clear_stop();
      EXPECT_EQ(f.status, outcome::output_failed);
      EXPECT_EQ(f.message, "tamblorin.out: write error: no space left on device");
      EXPECT_TRUE(whole_prefix(fills.data, all));
    }
  }
}

// The loops that read block after block without returning to the driver
// hear a stop at their next block: a run of blanks, a number's leading
// zeros, and the second pass that places an error. Each input is read 4 KiB
// a read; the stop comes a quarter into the loop's reads, and no read
// follows it.
TEST(run, a_stop_is_heard_in_every_loop_that_reads_on) {
  const std::string blanks(std::size_t{1} << 20, ' ');
  const std::string zeros(std::size_t{1} << 20, '0');
  struct loop_case {
    const char* name;
    std::string input;
    bool second_pass;  // the quarter taken of the reads after the first pass
  };
  const loop_case cases[] = {
      {"a run of blanks", "0 2\n2 1\n" + blanks + "2 1\n", false},
      {"leading zeros", "0 2\n2 1\n2 " + zeros + "1\n", false},
      {"the second pass", "0 1\n" + blanks + "x", true},
  };
  for (const loop_case& c : cases) {
    SCOPED_TRACE(c.name);
    const run_options options{4096, 64};
    memory_source plain(c.input, 4096);
    memory_sink all;
    const outcome expected = run(plain, all, options).status;
    ASSERT_EQ(expected, c.second_pass ? outcome::bad_input : outcome::ok);
    const int reads = plain.reads;
    ASSERT_GT(reads, 200);
    memory_source in(c.input, 4096);
    in.stop_at_read = c.second_pass ? reads / 2 + reads / 8 : reads / 4;
    memory_sink out;
    const run_result r = run(in, out, options);
    clear_stop();
    EXPECT_EQ(r.status, outcome::interrupted);
    EXPECT_EQ(in.reads, in.stop_at_read) << "reads after the stop";
  }
}

#ifdef _WIN32
// A source around another that counts the reads it has begun.
class watched_source final : public byte_source {
 public:
  explicit watched_source(byte_source& in) : in_(in) {}
  std::ptrdiff_t read(char* dst, std::size_t n) override {
    ++begun;
    return in_.read(dst, n);
  }
  bool rewind() override { return in_.rewind(); }
  bool can_rewind() const override { return in_.can_rewind(); }
  int error() const override { return in_.error(); }
  std::atomic<int> begun{0};

 private:
  byte_source& in_;
};

// Ctrl+C while the run waits on an input pipe: the console handler runs on
// a thread of its own, and its cancel ends the wait, as the handler does
// it (stop.hpp). The stop comes once the run has begun the read after the
// first bytes, so that only the cancel can end it; should it fail, closing
// the pipe ends the run, too late.
TEST(run, a_stop_cancels_a_read_that_waits_on_a_pipe) {
  const std::string name = "\\\\.\\pipe\\tamblorin-test-" + std::to_string(GetCurrentProcessId());
  HANDLE server =
      CreateNamedPipeA(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  file_source file(name.c_str());
  ASSERT_TRUE(file.open()) << file.error();
  (void)ConnectNamedPipe(server, nullptr);  // the client is there already
  const std::string head = "1 3\n7\n2 1\n";
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(server, head.data(), static_cast<DWORD>(head.size()), &put, nullptr));
  watched_source in(file);
  memory_sink out;
  run_result r;
  std::atomic<bool> done{false};
  std::thread runner([&] {
    set_run_thread();
    r = run(in, out);
    done = true;
  });
  for (int i = 0; i < 20000 && in.begun < 2; ++i) Sleep(1);
  EXPECT_GE(in.begun, 2) << "the run never read past the first bytes";
  request_stop(SIGINT);
  for (int i = 0; i < 2000 && !done; ++i) {
    cancel_wait();
    Sleep(10);
  }
  const bool cancelled = done;
  CloseHandle(server);
  runner.join();
  clear_stop();
  EXPECT_TRUE(cancelled) << "the read went on waiting";
  EXPECT_EQ(r.status, outcome::interrupted);
  EXPECT_EQ(out.data, "7\n");
}
#endif

TEST(run, keeps_the_answers_before_a_later_read_error) {
  memory_source in("0 3\n2 1\n1 1 5\n2 1\n", 4, 10);
  memory_sink out;
  const run_result r = run(in, out, {4, 64});
  EXPECT_EQ(r.status, outcome::input_failed);
  EXPECT_EQ(out.data, "0\n");
}

}  // namespace
}  // namespace tamblorin
