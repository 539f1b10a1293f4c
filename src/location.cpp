#include "location.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tamblorin {

void line_counter::feed(const char* p, std::size_t n) {
  const char* const end = p + n;
  const std::uint64_t base = fed_;
  for (const char* q = p;
       (q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(end - q)))) != nullptr;) {
    ++q;
    ++line_;
    line_start_ = base + static_cast<std::uint64_t>(q - p);
  }
  fed_ += n;
}

bool locate(byte_source& src, std::uint64_t offset, location& where) {
  if (!src.rewind()) return false;
  std::vector<char> chunk(std::size_t{1} << 16);
  line_counter lines;
  for (std::uint64_t at = 0; at < offset;) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), offset - at));
    const std::ptrdiff_t got = src.read(chunk.data(), want);
    if (got <= 0) return false;
    lines.feed(chunk.data(), static_cast<std::size_t>(got));
    at += static_cast<std::uint64_t>(got);
  }
  where = lines.at(offset);
  return true;
}

}  // namespace tamblorin
