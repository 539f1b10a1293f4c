// The unit tests' main. --kernel=NAME runs every test with that kernel of
// the hot loop. Where this build or this processor lacks it, nothing runs
// and the line printed marks the test skipped for CTest; but a kernel that
// this build has and this processor can run, asked by its own test here,
// must be offered: a failure, not a skip.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "kernel.hpp"
#include "simd.hpp"

namespace {

// Whether the build compiled k in and the processor reports what it needs,
// asked here apart from the kernel's own check.
bool expected_here(const char* name) {
#ifdef TAMBLORIN_SSE2
  __builtin_cpu_init();
  if (std::strcmp(name, "sse2") == 0) return __builtin_cpu_supports("sse2");
  if (std::strcmp(name, "avx2") == 0)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#endif
  return std::strcmp(name, "portable") == 0;
}

// 0 when name is a kernel and is now in use, 1 when it is not available
// here, 2 when no kernel has that name.
int choose(const char* name) {
  for (const tamblorin::kernel k : tamblorin::all_kernels) {
    if (std::strcmp(name, tamblorin::kernel_name(k)) == 0) return tamblorin::use_kernel(k) ? 0 : 1;
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--kernel=", 9) != 0) continue;
    const char* name = argv[i] + 9;
    switch (choose(name)) {
      case 1:
        if (expected_here(name)) {
          (void)std::fprintf(
              stderr, "the %s kernel is not offered, but this build has it and the processor can run it\n", name);
          return 1;
        }
        (void)std::printf("[  SKIPPED ] the %s kernel is not available here\n", name);
        return 0;
      case 2:
        (void)std::fprintf(stderr, "no kernel is named %s\n", name);
        return 2;
      default:
        break;
    }
  }
  return RUN_ALL_TESTS();
}
