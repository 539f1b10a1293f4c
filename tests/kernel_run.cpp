// The program with a chosen kernel of the hot loop: tamblorin_kernel_run
// NAME runs tamblorin.in to tamblorin.out in the current folder as the
// program does, on that kernel. For counting each kernel's instructions; it
// exits 77 when the build or the processor lacks the kernel. --list prints
// the names of all kernels, slowest first; --fastest the one the program
// takes here; --buffers where the input's and the answers' buffers sit in
// their pages, for a benchmark to name.
#include <cstdio>
#include <cstring>

#include "kernel.hpp"
#include "run.hpp"
#include "scanner.hpp"
#include "writer.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    (void)std::fputs("usage: tamblorin_kernel_run KERNEL\n", stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "--list") == 0) {
    for (const tamblorin::kernel k : tamblorin::all_kernels) (void)std::printf("%s\n", tamblorin::kernel_name(k));
    return 0;
  }
  if (std::strcmp(argv[1], "--buffers") == 0) {
    (void)std::printf(
        "read buffer at page offset %zu; answer blocks %zu bytes past their file position's page offset\n",
        tamblorin::scanner::data_offset % tamblorin::page, tamblorin::writer::skew);
    return 0;
  }
  if (std::strcmp(argv[1], "--fastest") == 0) {
    (void)std::printf("%s\n", tamblorin::kernel_name(tamblorin::fastest_kernel()));
    return 0;
  }
  for (const tamblorin::kernel k : tamblorin::all_kernels) {
    if (std::strcmp(argv[1], tamblorin::kernel_name(k)) != 0) continue;
    if (!tamblorin::use_kernel(k)) return 77;
    const tamblorin::run_result r = tamblorin::run_files();
    if (r.status != tamblorin::outcome::ok) (void)std::fprintf(stderr, "tamblorin: %s\n", r.message.c_str());
    return static_cast<int>(r.status);
  }
  (void)std::fprintf(stderr, "no kernel is named %s\n", argv[1]);
  return 2;
}
