/*
 * Holds the kernels offered, and the one chosen by default, against the answers testing_support
 * gives, and checks that refusing a kernel changes nothing.
 */
#include "kernel.hpp"

#include <gtest/gtest.h>

#include "processor.hpp"

namespace tamblorin {
namespace {

using testing_support::expected_available;
using testing_support::expected_fastest;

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
  // Read rather than assumed, since a run may have started on another kernel than the default.
  const kernel before = active_kernel();
  for (const kernel k : all_kernels) {
    // Taking an available kernel would change the one that later tests run on.
    if (kernel_available(k)) continue;
    EXPECT_FALSE(use_kernel(k));
    EXPECT_EQ(active_kernel(), before);
  }
}

}  // namespace
}  // namespace tamblorin
