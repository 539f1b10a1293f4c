// Micro-benchmarks of the scanner, the writer and the whole run on each
// kernel, in memory.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "io.hpp"
#include "kernel.hpp"
#include "location.hpp"
#include "memory_io.hpp"
#include "operation.hpp"
#include "run.hpp"
#include "scanner.hpp"
#include "writer.hpp"

namespace {

using namespace tamblorin;

// Numbers drawn as in the benchmark inputs: types, positions, full-range values.
std::string tokens(std::size_t count, std::int64_t lo, std::int64_t hi) {
  std::mt19937_64 rng(1);
  std::uniform_int_distribution<std::int64_t> d(lo, hi);
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s += std::to_string(d(rng)) + (i % 3 == 2 ? "\n" : " ");
  return s;
}

void scan(benchmark::State& state, std::int64_t lo, std::int64_t hi) {
  const std::string text = tokens(1 << 18, lo, hi);
  for (auto _ : state) {
    memory_source src(text);
    scanner s(src);
    s.prime();
    std::int32_t v = 0;
    std::int64_t sum = 0;
    while (s.next(v) == scan_error::none) sum += v;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 18));
}
void BM_scan_full_range(benchmark::State& state) { scan(state, INT32_MIN, INT32_MAX); }
void BM_scan_positions(benchmark::State& state) { scan(state, 1, 10000); }
BENCHMARK(BM_scan_full_range);
BENCHMARK(BM_scan_positions);

// The in-place value parser of kernel K on full-range values; skipped
// where the build or the processor lacks K.
template <kernel K>
void BM_parse_value(benchmark::State& state) {
  constexpr auto parse = detail::forms_of(K).value;
  if constexpr (parse == nullptr) {
    state.SkipWithError("kernel not in this build");
  } else {
    if (!kernel_available(K)) {
      state.SkipWithError("kernel not available here");
      return;
    }
    // Laid out as in the scanner's buffer, padding and all.
    const std::string text = std::string(scanner::front_padding, ' ') + tokens(1 << 16, INT32_MIN, INT32_MAX) +
                             std::string(scanner::back_padding, ' ');
    for (auto _ : state) {
      const char* p = text.data() + scanner::front_padding;
      const char* const end = text.data() + text.size() - scanner::back_padding;
      std::int64_t sum = 0;
      while (p < end) {
        std::int32_t v = 0;
        p = parse(p, v) + 1;  // every token is followed by one blank
        sum += v;
      }
      benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (1 << 16));
  }
}

// Finding the line of an error after 64 MiB of line ends: the input read
// again, a block at a time.
void BM_locate_after_line_ends(benchmark::State& state) {
  const std::string text(std::size_t{64} << 20, '\n');
  for (auto _ : state) {
    memory_source src(text);
    location where{};
    benchmark::DoNotOptimize(locate(src, text.size(), where));
    benchmark::DoNotOptimize(where.line);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_locate_after_line_ends);

class null_sink final : public byte_sink {
 public:
  bool open() override { return true; }
  std::size_t write(const char*, std::size_t n) override {
    bytes += n;
    return n;
  }
  bool truncate(std::uint64_t) override { return false; }
  bool close() override { return true; }
  int error() const override { return 0; }
  std::size_t bytes = 0;
};

void BM_write_full_range(benchmark::State& state) {
  std::mt19937 rng(1);
  std::vector<std::int32_t> values(1 << 16);
  for (auto& v : values) v = static_cast<std::int32_t>(rng());
  null_sink sink;
  writer w(sink);
  for (auto _ : state) {
    for (const std::int32_t v : values) w.put(v);
  }
  w.drain();
  state.SetBytesProcessed(static_cast<std::int64_t>(sink.bytes));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}
BENCHMARK(BM_write_full_range);

// The whole run on each kernel of the hot loop, skipped where it is not
// available.
void BM_run(benchmark::State& state, kernel k) {
  if (!use_kernel(k)) {
    state.SkipWithError("kernel not available here");
    return;
  }
  std::mt19937_64 rng(1);
  std::string input = "0 100000\n";
  for (int i = 0; i < 100000; ++i) {
    const auto p = std::to_string(rng() % 10000 + 1);
    input +=
        (rng() & 1) != 0 ? "1 " + p + " " + std::to_string(static_cast<std::int32_t>(rng())) + "\n" : "2 " + p + "\n";
  }
  for (auto _ : state) {
    memory_source in(input);
    null_sink out;
    benchmark::DoNotOptimize(run(in, out).status);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
// Both per kernel, for every kernel of the list.
template <std::size_t... I>
bool register_kernels(std::index_sequence<I...>) {
  (benchmark::RegisterBenchmark((std::string("BM_parse_value/") + kernel_name(all_kernels[I])).c_str(),
                                &BM_parse_value<all_kernels[I]>),
   ...);
  for (const kernel k : all_kernels) {
    benchmark::RegisterBenchmark((std::string("BM_run/") + kernel_name(k)).c_str(), &BM_run, k);
  }
  return true;
}
const bool registered = register_kernels(std::make_index_sequence<std::size(all_kernels)>{});

}  // namespace

BENCHMARK_MAIN();
