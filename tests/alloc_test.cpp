// Allocations that fail on purpose: this binary replaces the nothrow
// operator new[], so it is a test program of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "lines.hpp"
#include "memory_io.hpp"
#include "run.hpp"

namespace {

// Requests of exactly this many bytes fail while it is not 0.
std::size_t refused_size = 0;

void* allocate(std::size_t n, std::size_t alignment) noexcept {
  if (n == refused_size && n != 0) return nullptr;
  void* p = nullptr;
  return posix_memalign(&p, std::max(alignment, sizeof(void*)), std::max<std::size_t>(n, 1)) == 0 ? p : nullptr;
}

}  // namespace

void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, alignof(std::max_align_t)); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
// The default operator new[] takes its memory from malloc too.
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace tamblorin {
namespace {

TEST(run, reports_a_line_table_it_cannot_allocate_as_out_of_memory) {
  refused_size = sizeof(char[line_table::stored]) * cells;
  memory_source in("0 1 2 1");
  memory_sink out;
  const run_result r = run(in, out);
  refused_size = 0;
  EXPECT_EQ(r.status, outcome::out_of_memory);
  EXPECT_EQ(r.message, "out of memory");
  EXPECT_FALSE(out.opened);
}

}  // namespace
}  // namespace tamblorin
