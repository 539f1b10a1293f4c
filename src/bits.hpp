// Small branch-free helpers, and the switch for the SSE2 code.
#pragma once

#include <cstdint>

// SSE2 is part of every x86-64 and of 32-bit builds with -msse2; the
// portable code is used elsewhere, and everywhere with TAMBLORIN_NO_SIMD.
#if defined(__SSE2__) && !defined(TAMBLORIN_NO_SIMD)
#define TAMBLORIN_SSE2 1
#include <emmintrin.h>
#endif

namespace tamblorin::detail {

// 0u - u when neg is 1, u when it is 0, without a branch: also |v| of the
// smallest int, read as unsigned.
constexpr std::uint32_t negate_if(std::uint32_t u, std::uint32_t neg) { return (u ^ (0u - neg)) + neg; }

}  // namespace tamblorin::detail
