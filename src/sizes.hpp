// The block sizes of the input and output buffers: the one place to change them.
#pragma once

#include <cstddef>

namespace tamblorin {

// On Windows a read or a write costs more than on Linux (under Wine, a
// round trip to its server as well): there 1 MiB blocks took 8% less wall
// time than 64 KiB ones on 10^7 operations. On Linux 64 KiB is as fast,
// and keeps a run's memory at 3 MiB (docs/measurements.md).
#ifdef _WIN32
inline constexpr std::size_t input_block = std::size_t{1} << 20;
inline constexpr std::size_t output_block = std::size_t{1} << 20;
#else
inline constexpr std::size_t input_block = std::size_t{1} << 16;
inline constexpr std::size_t output_block = std::size_t{1} << 16;
#endif

}  // namespace tamblorin
