// The stop as the waits hear it: the handler's byte, which a wait that
// starts after the stop sees at once, however long it was to wait.
#include "stop.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#endif

namespace tamblorin {
namespace {

#ifndef _WIN32
extern "C" void on_alarm(int) {}

// A stop raised, then a wait with no time limit on a pipe that nobody
// writes. The wait polls first and reads the flag only once the poll
// returns, so the byte alone ends it at once: a stop that lands just
// before a wait is heard as one before it. A wait the byte does not end is
// cut short after 10 s by an alarm, and then took that long. In this
// process (each test runs in one of its own), with neither a child nor a
// thread: under user-mode emulation of i386 both can hang once a handler
// has run.
TEST(stop, a_wait_that_starts_after_a_stop_ends_at_once) {
  int never[2] = {-1, -1};
  ASSERT_TRUE(catch_stops());
  ASSERT_EQ(pipe(never), 0);
  struct sigaction alarm_action {};
  alarm_action.sa_handler = on_alarm;
  struct sigaction old {};
  ASSERT_EQ(sigaction(SIGALRM, &alarm_action, &old), 0);
  ASSERT_EQ(std::raise(SIGTERM), 0);
  (void)alarm(10);
  const auto start = std::chrono::steady_clock::now();
  const int r = wait_ready(never[0], POLLIN, -1);
  const int error = errno;
  const auto took = std::chrono::steady_clock::now() - start;
  (void)alarm(0);
  (void)sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(error, EINTR);
  EXPECT_LT(took, std::chrono::seconds(5)) << "the wait did not hear the stop's byte";
  EXPECT_EQ(stop_signal(), SIGTERM);
  clear_stop();
  close(never[0]);
  close(never[1]);
}
#endif

}  // namespace
}  // namespace tamblorin
