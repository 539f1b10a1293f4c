// The kernels of the hot loop, and which one the runs use.
#pragma once

namespace tamblorin {

// The one list of kernels, slowest first, on x86-64 and in the 32-bit
// build alike (there AVX2 and SSE2 came out within 2% of each other under
// Wine, AVX2 ahead: docs/measurements.md); tests, the fuzz harness, the benchmarks and the
// build's per-kernel test runs all iterate it.
// portable: the SWAR value parser, 64-bit words and plain loads, in every
// build. sse2: the value's digit run from one 16-byte compare, its digits
// combined by multiply-adds; every x86-64 has it, and nearly every
// processor that runs the 32-bit build. avx2: the sse2 digit run, the
// digit pairs from one pmaddubsw, and the whole hot loop compiled for AVX2
// and BMI2, for processors that have them.
enum class kernel { portable, sse2, avx2 };
inline constexpr kernel all_kernels[] = {kernel::portable, kernel::sse2, kernel::avx2};

// "portable", "sse2" or "avx2".
const char* kernel_name(kernel k);

// Whether this build has k and this processor can run it.
bool kernel_available(kernel k);

// The kernel every run uses: the fastest available, unless use_kernel chose
// another.
kernel active_kernel();

// The last available kernel of all_kernels.
kernel fastest_kernel();

// Makes later runs use k. false, and nothing changed, when k is not
// available. For tests and benchmarks: the program itself never chooses.
bool use_kernel(kernel k);

}  // namespace tamblorin
