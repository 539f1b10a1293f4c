// The switch for the SSE2 code.
#pragma once

// SSE2 is part of every x86-64 and of 32-bit builds with -msse2; the
// portable code is used elsewhere, and everywhere with TAMBLORIN_NO_SIMD.
#if defined(__SSE2__) && !defined(TAMBLORIN_NO_SIMD)
#define TAMBLORIN_SSE2 1
#include <emmintrin.h>
#endif
