// Any bytes through the whole run in memory, held against the model.
//
// The first three bytes choose the input buffer, the size of the source's
// reads and the output buffer, and the first one the kernel of the hot loop
// too: up to 85 the fastest here, above that each kernel in turn by the
// byte's remainder (the fastest where the chosen one is not available).
// The fourth plants trouble: bit 0 makes the input a pipe, which cannot be
// read again, and bit 1 a read error at (byte >> 2) / 63 of the way
// through the input; without one, bit 2 runs in the Windows text mode (the
// input ends at its first 0x1a, answer lines end in CR LF). The rest is the input
// file; an input shorter than the header is the whole input, run with the
// default sizes. Built with libFuzzer (TAMBLORIN_FUZZ=ON) it fuzzes; built
// without, it replays the files or folders named on its command line.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "kernel.hpp"
#include "memory_io.hpp"
#include "model.hpp"
#include "run.hpp"
#include "writer.hpp"

namespace {

constexpr std::size_t sizes[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 31, 32, 33, 63, 64, 65, 100, 4096, 65536};

std::size_t size_from(std::uint8_t b) { return sizes[b % std::size(sizes)]; }

[[noreturn]] void mismatch(const char* what, std::string_view input, const std::string& detail) {
  (void)std::fprintf(stderr, "mismatch: %s\n%s\ninput (%zu bytes): %.*s\n", what, detail.c_str(), input.size(),
                     static_cast<int>(input.size() < 500 ? input.size() : 500), input.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t header = 4;
  const bool sized = size >= header;
  const std::string_view input = sized ? std::string_view(reinterpret_cast<const char*>(data) + header, size - header)
                                       : std::string_view(reinterpret_cast<const char*>(data), size);
  const std::uint8_t mode = sized ? data[3] : 0;
  const bool pipe = (mode & 1) != 0;
  const std::uint64_t fail_at =
      (mode & 2) != 0 ? input.size() * static_cast<std::uint64_t>(mode >> 2) / 63 : tamblorin::memory_source::never;
  const bool windows = (mode & 2) == 0 && (mode & 4) != 0;
  tamblorin::memory_source in(input, sized ? size_from(data[1]) : ~std::size_t{0}, fail_at);
  in.rewindable = !pipe;
  tamblorin::memory_sink out;
  // A sink that takes only small writes whole (a pipe's PIPE_BUF, scaled
  // down), by the top bit of the output size's byte.
  if (sized && (data[2] & 0x80) != 0) out.whole = 1 + (data[2] & 0x3F);
  // Up to 85 the fastest kernel, so that the old seeds keep it; above, the
  // kernels of the list in turn, where available.
  const std::size_t choice = sized && data[0] > 85 ? data[0] % std::size(tamblorin::all_kernels) : ~std::size_t{0};
  if (choice >= std::size(tamblorin::all_kernels) || !tamblorin::use_kernel(tamblorin::all_kernels[choice]))
    (void)tamblorin::use_kernel(tamblorin::fastest_kernel());
  tamblorin::run_options options =
      sized ? tamblorin::run_options{size_from(data[0]), size_from(data[2])} : tamblorin::run_options{};
  options.text = {windows, windows};
  const tamblorin::run_result got = tamblorin::run(in, out, options);
  // Every write ends at a line end, and goes whole into the sink.
  std::size_t written = 0;
  for (const std::size_t n : out.sizes) {
    written += n;
    if (n == 0 || written > out.data.size() || out.data[written - 1] != '\n' ||
        n > std::max(out.whole, tamblorin::writer::max_line))
      mismatch("a write", input, "of " + std::to_string(n) + " bytes, " + std::to_string(written) + " in all");
  }
  model::result want = model::run(windows ? input.substr(0, input.find('\x1a')) : input);
  if (windows) want.output = model::crlf_lines(want.output);
  // A read error may come before the end of what the model reads, or, as
  // the scanner reads ahead in blocks, after it: either it is reported, and
  // only whole answers of the model's come before, or it changes nothing.
  if (got.status == tamblorin::outcome::input_failed && fail_at != tamblorin::memory_source::never) {
    if (got.message != "tamblorin.in: read error: input/output error") mismatch("read error", input, got.message);
    if (!model::whole_prefix(out.data, want.output))
      mismatch("answers before a read error", input, "got:\n" + out.data + "\nwant a prefix of:\n" + want.output);
    return 0;
  }
  // A bad token is found only by reading up to it: an error planted there
  // or before cannot pass unseen.
  if (fail_at != tamblorin::memory_source::never && !want.ok && fail_at <= want.offset)
    mismatch("read error not reported", input, got.message);
  if (out.data != want.output) mismatch("answers", input, "got:\n" + out.data + "\nwant:\n" + want.output);
  if (want.ok) {
    if (got.status != tamblorin::outcome::ok) mismatch("status", input, got.message);
    return 0;
  }
  // A pipe is placed by line and column as a file is.
  const std::string place = "tamblorin.in:" + std::to_string(want.line) + ":" + std::to_string(want.column) + ": ";
  if (got.status != tamblorin::outcome::bad_input || got.message.compare(0, place.size(), place) != 0)
    mismatch("error", input, got.message + "\nwant at " + place);
  return 0;
}

#ifndef TAMBLORIN_LIBFUZZER
namespace {
// Replays one file; false, with a message, where it cannot be read (a
// mismatch aborts instead).
bool replay(const std::filesystem::path& file) {
  std::ifstream f(file, std::ios::binary);
  if (!f) {
    (void)std::fprintf(stderr, "tamblorin_fuzz_replay: %s: cannot open\n", file.string().c_str());
    return false;
  }
  const std::string bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  if (f.bad()) {
    (void)std::fprintf(stderr, "tamblorin_fuzz_replay: %s: read error\n", file.string().c_str());
    return false;
  }
  (void)LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return true;
}
}  // namespace

// Replays each file named, and each file of each folder named; a name that
// cannot be read is an error, and so is nothing to replay.
int main(int argc, char** argv) {
  int files = 0;
  bool failed = argc < 2;
  if (failed) (void)std::fputs("usage: tamblorin_fuzz_replay FILE|FOLDER...\n", stderr);
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path p(argv[i]);
    std::error_code ec;
    if (std::filesystem::is_directory(p, ec)) {
      for (const auto& e : std::filesystem::directory_iterator(p, ec)) {
        const bool ok = replay(e.path());
        files += ok ? 1 : 0;
        failed = failed || !ok;
      }
      if (ec) {
        (void)std::fprintf(stderr, "tamblorin_fuzz_replay: %s: %s\n", argv[i], ec.message().c_str());
        failed = true;
      }
    } else {
      const bool ok = replay(p);
      files += ok ? 1 : 0;
      failed = failed || !ok;
    }
  }
  std::printf("replayed %d inputs\n", files);
  return failed || files == 0 ? 1 : 0;
}
#endif
