// The whole run in memory, held against the model.
#include "run.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "memory_io.hpp"
#include "model.hpp"
#include "spelling.hpp"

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

// Compares status, answers and, for bad input, the line and column.
void expect_as_model(const std::string& input, const checked& c) {
  const model::result want = model::run(input);
  EXPECT_EQ(c.output, want.output);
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
          EXPECT_EQ(msg.substr(msg.find(": ", 13) + 2), error);
        }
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

TEST(run, keeps_the_answers_before_a_later_read_error) {
  memory_source in("0 3\n2 1\n1 1 5\n2 1\n", 4, 10);
  memory_sink out;
  const run_result r = run(in, out, {4, 64});
  EXPECT_EQ(r.status, outcome::input_failed);
  EXPECT_EQ(out.data, "0\n");
}

}  // namespace
}  // namespace tamblorin
