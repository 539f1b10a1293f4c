// Small branch-free helpers shared by the scanner and the writer.
#pragma once

#include <cstdint>

namespace tamblorin::detail {

// 0u - u when neg is 1, u when it is 0, without a branch: also |v| of the
// smallest int, read as unsigned.
constexpr std::uint32_t negate_if(std::uint32_t u, std::uint32_t neg) { return (u ^ (0u - neg)) + neg; }

}  // namespace tamblorin::detail
