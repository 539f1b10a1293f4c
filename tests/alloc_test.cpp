// Allocations that fail on purpose: this binary replaces the global
// operators new and delete, so it is a test program of its own. A request
// fails by its size, or by its place in the count since the count was armed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "lines.hpp"
#include "memory_io.hpp"
#include "run.hpp"

namespace {

std::size_t refused_size = 0;  // requests of exactly this many bytes fail while it is not 0
bool counting = false;
long counted = 0;     // requests since counting was armed
long refused_at = 0;  // the one of them that fails; 0: none

void* allocate(std::size_t n, std::size_t alignment) noexcept {
  if (counting && ++counted == refused_at) return nullptr;
  if (n == refused_size && n != 0) return nullptr;
  void* p = nullptr;
  return posix_memalign(&p, std::max(alignment, sizeof(void*)), std::max<std::size_t>(n, 1)) == 0 ? p : nullptr;
}

void* allocate_or_throw(std::size_t n, std::size_t alignment) {
  void* p = allocate(n, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

constexpr std::size_t plain = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t n) { return allocate_or_throw(n, plain); }
void* operator new[](std::size_t n) { return allocate_or_throw(n, plain); }
void* operator new(std::size_t n, std::align_val_t a) { return allocate_or_throw(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocate_or_throw(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, plain); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n, plain); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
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

// Each allocation of a run refused in turn, on an input with initial
// values whose last token is wrong, so that the run builds its message and
// reads the input again to place it. Refused before the output opens, the output is not touched;
// after, the run still drains every answer before the failure and closes
// the output: status 4 either way, never an emptied output.
TEST(run, out_of_memory_at_any_allocation_keeps_the_output_whole) {
  // Initial values, whose room is reserved before the open.
  std::string input = "3 1000\n5 6 7\n";
  std::string answers;
  for (int i = 0; i < 999; ++i) {
    input += "2 1\n";
    answers += "5\n";
  }
  input += "2 x";
  const auto run_refusing = [&](long k, memory_sink& out) {
    memory_source in(input);
    out.data.reserve(answers.size());  // the sink's own string and list must not allocate meanwhile
    out.sizes.reserve(16);
    out.starts.reserve(16);
    counted = 0;
    refused_at = k;
    counting = true;
    run_result r = run(in, out);
    counting = false;
    return r;
  };
  // Counted on a second run: the first one also makes what a process
  // allocates once.
  memory_sink first;
  ASSERT_EQ(run_refusing(0, first).status, outcome::bad_input);
  memory_sink all;
  ASSERT_EQ(run_refusing(0, all).status, outcome::bad_input);
  ASSERT_EQ(all.data, answers);
  const long allocations = counted;
  int after_open = 0;
  for (long k = 1; k <= allocations; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(allocations) + " refused");
    memory_sink out;
    const run_result r = run_refusing(k, out);
    EXPECT_EQ(r.status, outcome::out_of_memory) << r.message;
    EXPECT_EQ(r.message, "out of memory");
    EXPECT_EQ(out.data, out.opened ? answers : "");
    after_open += out.opened ? 1 : 0;
  }
  EXPECT_GT(after_open, 0) << "no allocation came after the output opened";
}

}  // namespace
}  // namespace tamblorin
