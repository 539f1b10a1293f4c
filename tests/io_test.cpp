// What the file code tells of an input it looks at again, and of a lock it
// could not take: the rules that both hosts' sources share.
#include "io.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tamblorin {
namespace {

// A file rewritten with its time put back moves only the change time; a
// rename over the name moves the old file's change time too (its unlink),
// so only its size and modification time can tell it was read unchanged.
TEST(since_open, tells_a_change_a_replacement_and_a_removal_apart) {
  using identity = file_source::identity;
  const identity opened{1, 2, 100, 10, 20};
  identity longer = opened;
  longer.size = 101;
  identity touched = opened;
  touched.modified = 11;
  identity rewritten = opened;  // touch -r: the modification time put back
  rewritten.changed = 21;
  const identity other{1, 3, 7, 7, 7};
  const identity elsewhere{9, 2, 7, 7, 7};  // the same number on another device
  struct look_case {
    const char* name = nullptr;
    identity now;
    const identity* named = nullptr;
    since_open want = since_open::unknown;
  };
  const look_case cases[] = {
      {"untouched", opened, &opened, since_open::same},
      {"made longer", longer, &longer, since_open::changed},
      {"its modification time moved", touched, &touched, since_open::changed},
      {"rewritten, its time put back", rewritten, &rewritten, since_open::changed},
      {"another file renamed over it", rewritten, &other, since_open::replaced},
      {"the name on another device", rewritten, &elsewhere, since_open::replaced},
      {"rewritten, then another renamed over it", longer, &other, since_open::changed},
      {"removed", rewritten, nullptr, since_open::removed},
  };
  for (const look_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_source::compared(opened, c.now, c.named), c.want);
  }
}

#ifdef _WIN32
// A lock another holds is a refusal; a file system that keeps no locks
// lets the run write unlocked; anything else refuses with its cause.
TEST(windows_lock, maps_each_error_to_what_it_says) {
  struct lock_case {
    unsigned long code = 0;
    refusal want = refusal::none;
    int error = 0;  // left as it was (0) unless the lock is unlocked
  };
  const lock_case cases[] = {
      {ERROR_LOCK_VIOLATION, refusal::in_use, 0},           {ERROR_NOT_SUPPORTED, refusal::none, 0},
      {ERROR_INVALID_FUNCTION, refusal::none, 0},           {ERROR_ACCESS_DENIED, refusal::unlocked, EACCES},
      {ERROR_NOT_ENOUGH_MEMORY, refusal::unlocked, ENOMEM},
  };
  for (const lock_case& c : cases) {
    SCOPED_TRACE(c.code);
    int error = 0;
    EXPECT_EQ(lock_refusal(c.code, error), c.want);
    EXPECT_EQ(error, c.error);
  }
}
#endif

}  // namespace
}  // namespace tamblorin
