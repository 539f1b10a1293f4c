// The switches for the SIMD code.
#pragma once

// SSE2 is part of every x86-64 and of 32-bit builds with -msse2; the
// portable code is used elsewhere, and everywhere with TAMBLORIN_NO_SIMD.
#if defined(__SSE2__) && !defined(TAMBLORIN_NO_SIMD)
#define TAMBLORIN_SSE2 1
#include <emmintrin.h>
#endif

// AVX2 code is compiled into x86-64 builds function by function, with the
// target attribute, and runs only where the processor has it (kernel.hpp):
// the rest of the program stays baseline x86-64.
#if defined(TAMBLORIN_SSE2) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TAMBLORIN_AVX2 1
#define TAMBLORIN_AVX2_TARGET [[gnu::target("avx2,bmi,bmi2")]]
#include <immintrin.h>
#endif
