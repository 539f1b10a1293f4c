// Words in the byte order of the text: the first byte lowest. The SWAR
// parsers and the digit stores count bytes from a word's low end, so a
// big-endian host (s390x, and POWER in that order) swaps each word after
// its load and before its store; a little-endian one copies, and its code
// is the plain load or store it was. A leaf: it includes nothing of ours.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tamblorin::detail {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "bytes are in one order or the other within a word");

template <class T>
constexpr T byte_swap(T w) {
  static_assert(std::is_unsigned_v<T> && (sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8));
  if constexpr (sizeof(T) == 2) {
    return __builtin_bswap16(w);
  } else if constexpr (sizeof(T) == 4) {
    return __builtin_bswap32(w);
  } else {
    return __builtin_bswap64(w);
  }
}

// The word of the sizeof(T) bytes at p, the byte at p lowest.
template <class T>
inline T load_le(const void* p) {
  T w = 0;
  std::memcpy(&w, p, sizeof w);
  if constexpr (std::endian::native == std::endian::big) w = byte_swap(w);
  return w;
}

// Stores w at p, its lowest byte at p.
template <class T>
inline void store_le(void* p, T w) {
  if constexpr (std::endian::native == std::endian::big) w = byte_swap(w);
  std::memcpy(p, &w, sizeof w);
}

}  // namespace tamblorin::detail
