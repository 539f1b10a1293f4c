// The block sizes of the input and output buffers: the one place to change them.
#pragma once

#include <cstddef>

namespace tamblorin {

inline constexpr std::size_t input_block = std::size_t{1} << 16;
inline constexpr std::size_t output_block = std::size_t{1} << 16;

}  // namespace tamblorin
