#include "location.hpp"

#include <algorithm>
#include <vector>

namespace tamblorin {

void line_counter::feed(const char* p, std::size_t n) {
  // A whole block at a time: a count the compiler vectorizes, then the last
  // line end from the back. A memchr per line end made a call per byte of
  // a file of blank lines.
  const auto ends = static_cast<std::uint64_t>(std::count(p, p + n, '\n'));
  if (ends != 0) {
    const char* last = p + n;
    while (last[-1] != '\n') --last;
    line_ += ends;
    line_start_ = fed_ + static_cast<std::uint64_t>(last - p);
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
