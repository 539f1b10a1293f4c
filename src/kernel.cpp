/*
 * Probes the processor for the kernels it can run and keeps the chosen one in a single
 * process-wide atomic.
 */
#include "kernel.hpp"

#include <atomic>

#include "simd.hpp"

namespace tamblorin {

namespace {

// Set on the first call, so even a use_kernel that comes first runs fastest_kernel() before its
// store.
std::atomic<kernel>& chosen() {
  static std::atomic<kernel> k{fastest_kernel()};
  return k;
}

}  // namespace

kernel fastest_kernel() {
  kernel best = kernel::portable;
  for (const kernel k : all_kernels) {
    // The last hit wins: with sse2 but no avx2, best goes from portable to sse2 and stays.
    if (kernel_available(k)) best = k;
  }
  return best;
}

const char* kernel_name(kernel k) {
  switch (k) {
    case kernel::portable:
      return "portable";
    case kernel::sse2:
      return "sse2";
    case kernel::avx2:
      return "avx2";
  }
  return "?";
}

bool kernel_available(kernel k) {
  switch (k) {
    case kernel::portable:
      return true;
    case kernel::sse2: {
      static const bool has = detail::processor_has_sse2();
      return has;
    }
    case kernel::avx2: {
      static const bool has = detail::processor_has_avx2();
      return has;
    }
  }
  return false;
}

kernel active_kernel() { return chosen().load(std::memory_order_relaxed); }

bool use_kernel(kernel k) {
  if (!kernel_available(k)) return false;
  // Relaxed is enough: the value stands alone and publishes no other data.
  chosen().store(k, std::memory_order_relaxed);
  return true;
}

}  // namespace tamblorin
