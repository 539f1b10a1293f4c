// The switches for the SIMD code.
#pragma once

// The SSE2 and AVX2 kernels are compiled into every x86 build with GCC or
// clang: on x86-64 SSE2 is the baseline and AVX2 code is compiled function
// by function with the target attribute; a 32-bit build compiles the SSE2
// code so too. Each runs only where the processor has it (kernel.hpp), and
// the rest of the program stays baseline, x86-64 or i686. The portable code
// is used elsewhere, and everywhere with TAMBLORIN_NO_SIMD.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__)) && \
    !defined(TAMBLORIN_NO_SIMD)
#define TAMBLORIN_SSE2 1
#define TAMBLORIN_AVX2 1
#define TAMBLORIN_AVX2_TARGET [[gnu::target("avx2,bmi,bmi2")]]
#include <immintrin.h>
#ifdef __SSE2__
// Code outside the kernels may use SSE2 too.
#define TAMBLORIN_SSE2_BASELINE 1
#define TAMBLORIN_SSE2_TARGET
#else
#define TAMBLORIN_SSE2_TARGET [[gnu::target("sse2")]]
#endif
#endif

namespace tamblorin::detail {

// Whether this processor has SSE2: always where it is the baseline; a
// 32-bit build runs on processors without it too.
inline bool processor_has_sse2() {
#if defined(TAMBLORIN_SSE2_BASELINE)
  return true;
#elif defined(TAMBLORIN_SSE2)
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
#else
  return false;
#endif
}

// Whether this processor has what the AVX2 kernel is compiled for: AVX2,
// and BMI and BMI2, which its target attribute lets the compiler use too.
inline bool processor_has_avx2() {
#ifdef TAMBLORIN_AVX2
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#else
  return false;
#endif
}

}  // namespace tamblorin::detail
