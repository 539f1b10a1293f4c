// The kernels of the hot loop, and which one the runs use.
#pragma once

namespace tamblorin {

// portable: byte by byte with SWAR digits, in every build. sse2: the
// default on x86. avx2: one 32-byte mask per operation, for processors
// that have AVX2 and BMI2.
enum class kernel { portable, sse2, avx2 };

// "portable", "sse2" or "avx2".
const char* kernel_name(kernel k);

// Whether this build has k and this processor can run it.
bool kernel_available(kernel k);

// The kernel every run uses: the fastest available, unless use_kernel chose
// another.
kernel active_kernel();

// Makes later runs use k. false, and nothing changed, when k is not
// available. For tests and benchmarks: the program itself never chooses.
bool use_kernel(kernel k);

}  // namespace tamblorin
