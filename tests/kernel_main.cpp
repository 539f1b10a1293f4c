// The unit tests' main. --kernel=NAME runs every test with that kernel of
// the hot loop. Where this build or this processor lacks it, nothing runs
// and the line printed marks the test skipped for CTest; but a kernel that
// this build has and this processor can run, asked by its own test here,
// must be offered: a failure, not a skip.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "kernel.hpp"
#include "processor.hpp"

namespace {

// The kernel named name; false when none has that name.
bool kernel_named(const char* name, tamblorin::kernel& k) {
  for (const tamblorin::kernel each : tamblorin::all_kernels) {
    if (std::strcmp(name, tamblorin::kernel_name(each)) == 0) {
      k = each;
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--kernel=", 9) != 0) continue;
    const char* name = argv[i] + 9;
    tamblorin::kernel k{};
    if (!kernel_named(name, k)) {
      (void)std::fprintf(stderr, "no kernel is named %s\n", name);
      return 2;
    }
    if (tamblorin::use_kernel(k)) continue;
    if (testing_support::expected_available(k)) {
      (void)std::fprintf(stderr, "the %s kernel is not offered, but this build has it and the processor can run it\n",
                         name);
      return 1;
    }
    (void)std::printf("[  SKIPPED ] the %s kernel is not available here\n", name);
    return 0;
  }
  return RUN_ALL_TESTS();
}
