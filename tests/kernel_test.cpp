#include "kernel.hpp"

#include <gtest/gtest.h>

#include "simd.hpp"

namespace tamblorin {
namespace {

// What this processor and build should get, found here without kernel.cpp.
kernel expected_fastest() {
#ifdef TAMBLORIN_AVX2
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"))
    return kernel::avx2;
#endif
#ifdef TAMBLORIN_SSE2
  return kernel::sse2;
#else
  return kernel::portable;
#endif
}

TEST(kernel, the_default_is_the_fastest_this_processor_runs) {
  EXPECT_STREQ(kernel_name(fastest_kernel()), kernel_name(expected_fastest()));
  // Every kernel up to it in the list runs here, and none after it.
  bool after = false;
  for (const kernel k : all_kernels) {
    EXPECT_EQ(kernel_available(k), !after) << kernel_name(k);
    after = after || k == fastest_kernel();
  }
}

TEST(kernel, names_are_distinct_and_a_kernel_not_available_is_not_taken) {
  for (const kernel a : all_kernels) {
    for (const kernel b : all_kernels) {
      if (a != b) {
        EXPECT_STRNE(kernel_name(a), kernel_name(b));
      }
    }
  }
  const kernel before = active_kernel();
  for (const kernel k : all_kernels) {
    if (kernel_available(k)) continue;
    EXPECT_FALSE(use_kernel(k));
    EXPECT_EQ(active_kernel(), before);
  }
}

}  // namespace
}  // namespace tamblorin
