// What kernels this build and processor should offer, by the rule the
// program follows, asked here apart from kernel.cpp and simd.hpp's checks:
// a second reading of the processor, so that a wrong check in the program
// shows. The one place the tests spell the rule.
#pragma once

#include <iterator>

#include "kernel.hpp"
#include "simd.hpp"

namespace testing_support {

// Whether the build compiled k in and the processor reports what it needs:
// SSE2 for sse2; AVX2, BMI and BMI2 for avx2.
inline bool expected_available(tamblorin::kernel k) {
  switch (k) {
    case tamblorin::kernel::portable:
      return true;
#ifdef TAMBLORIN_SSE2
    case tamblorin::kernel::sse2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("sse2");
    case tamblorin::kernel::avx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#endif
    default:
      return false;
  }
}

// The last available kernel of the list, slowest first: the one a run takes.
inline tamblorin::kernel expected_fastest() {
  tamblorin::kernel fastest = tamblorin::kernel::portable;
  for (const tamblorin::kernel k : tamblorin::all_kernels) {
    if (expected_available(k)) fastest = k;
  }
  return fastest;
}

}  // namespace testing_support
