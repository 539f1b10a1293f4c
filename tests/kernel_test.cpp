#include "kernel.hpp"

#include <gtest/gtest.h>

#include "simd.hpp"

namespace tamblorin {
namespace {

// What this processor and build should get, found here without kernel.cpp:
// the widest kernel the processor runs.
kernel expected_fastest() {
#ifdef TAMBLORIN_SSE2
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2"))
    return kernel::avx2;
  if (__builtin_cpu_supports("sse2")) return kernel::sse2;
#endif
  return kernel::portable;
}

bool expected_available(kernel k) {
  switch (k) {
    case kernel::portable:
      return true;
#ifdef TAMBLORIN_SSE2
    case kernel::sse2:
      return __builtin_cpu_supports("sse2");
    case kernel::avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#endif
    default:
      return false;
  }
}

TEST(kernel, the_default_is_the_fastest_this_processor_runs) {
  EXPECT_STREQ(kernel_name(fastest_kernel()), kernel_name(expected_fastest()));
  for (const kernel k : all_kernels) EXPECT_EQ(kernel_available(k), expected_available(k)) << kernel_name(k);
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
