// The program as it was on Windows before it did its own text mode: the
// input read through a text-mode FILE*, the run on what that gave, and the
// answers and the message written through text-mode streams. Whatever the
// C runtime does with CR LF, a lone CR and 0x1A is thus in what this
// writes; the end-to-end tests hold the program against it, byte for byte.
// Run in a folder, as the program is.
#include <cstdio>
#include <string>

#include "memory_io.hpp"
#include "run.hpp"

int main() {
  std::FILE* in = std::fopen(tamblorin::input_name, "r");
  if (in == nullptr) return 100;
  std::string text;
  char block[4096];
  for (std::size_t got = 0; (got = std::fread(block, 1, sizeof block, in)) != 0;) text.append(block, got);
  (void)std::fclose(in);
  tamblorin::memory_source source(text);
  tamblorin::memory_sink sink;
  const tamblorin::run_result r = tamblorin::run(source, sink);
  std::FILE* out = std::fopen(tamblorin::output_name, "w");
  if (out == nullptr) return 101;
  if (std::fwrite(sink.data.data(), 1, sink.data.size(), out) != sink.data.size() || std::fclose(out) != 0) return 102;
  if (!r.message.empty()) (void)std::fprintf(stderr, "tamblorin: %s\n", r.message.c_str());
  return static_cast<int>(r.status);
}
