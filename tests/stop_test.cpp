// The stop as the waits hear it: the handler's byte, which a wait that
// starts after the stop sees at once, however long it was to wait.
#include "stop.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#endif

namespace tamblorin {
namespace {

#ifndef _WIN32
// In a child, since the handlers stay: a stop raised, then a wait with no
// time limit on a pipe that nobody writes. The wait polls first and reads
// the flag only once the poll returns, so the byte alone ends it: a stop
// that lands just before a wait is heard as one before it. The child's
// status tells; one that waits is killed after 10 s.
TEST(stop, a_wait_that_starts_after_a_stop_ends_at_once) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int never[2] = {-1, -1};
    if (!catch_stops() || pipe(never) != 0 || std::raise(SIGTERM) != 0) _exit(3);
    const int r = wait_ready(never[0], POLLIN, -1);
    _exit(r == -1 && errno == EINTR && stop_signal() == SIGTERM ? 0 : 1);
  }
  int status = 0;
  bool ended = false;
  for (int tries = 0; tries < 1000 && !ended; ++tries) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the wait did not hear the stop's byte";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
#endif

}  // namespace
}  // namespace tamblorin
