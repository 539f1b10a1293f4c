// Any bytes through the whole run in memory, held against the model.
//
// The first three bytes choose the input buffer, the size of the source's
// reads and the output buffer; the rest is the input file. Built with
// libFuzzer (TAMBLORIN_FUZZ=ON) it fuzzes; built without, it replays the
// files or folders named on its command line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "model.hpp"
#include "run.hpp"
#include "memory_io.hpp"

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
  if (size < 3) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 3, size - 3);
  tamblorin::memory_source in(input, size_from(data[1]));
  tamblorin::memory_sink out;
  const tamblorin::run_result got = tamblorin::run(in, out, {size_from(data[0]), size_from(data[2])});
  const model::result want = model::run(input);
  if (out.data != want.output) mismatch("answers", input, "got:\n" + out.data + "\nwant:\n" + want.output);
  if (want.ok) {
    if (got.status != tamblorin::outcome::ok) mismatch("status", input, got.message);
    return 0;
  }
  const std::string place = "tamblorin.in:" + std::to_string(want.line) + ":" + std::to_string(want.column) + ": ";
  if (got.status != tamblorin::outcome::bad_input || got.message.compare(0, place.size(), place) != 0)
    mismatch("error", input, got.message + "\nwant at " + place);
  return 0;
}

#ifndef TAMBLORIN_LIBFUZZER
namespace {
int replay(const std::filesystem::path& file) {
  std::ifstream f(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  return LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}
}  // namespace

int main(int argc, char** argv) {
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path p(argv[i]);
    if (std::filesystem::is_directory(p)) {
      for (const auto& e : std::filesystem::directory_iterator(p)) files += replay(e.path()) == 0;
    } else {
      files += replay(p) == 0;
    }
  }
  std::printf("replayed %d inputs\n", files);
  return files > 0 ? 0 : 1;
}
#endif
