// A stop: a flag for the hot loop, a byte for the waits. The handlers set
// the flag, which the loop reads at each block, and leave a byte in a pipe
// that every wait watches beside its descriptor; on Windows, the run
// thread, whose waiting read a stop cancels.
#include "stop.hpp"

#include <csignal>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tamblorin {

namespace {
// The flag: the first stop signal, the only object a handler writes but
// the pipe's byte.
volatile std::sig_atomic_t requested = 0;
#ifdef _WIN32
HANDLE run_thread = nullptr;
#endif
}  // namespace

void request_stop(int signal) noexcept {
  if (requested == 0) requested = signal;
}
int stop_signal() noexcept { return requested; }

#ifdef _WIN32
void clear_stop() noexcept { requested = 0; }

void set_run_thread() noexcept {
  if (run_thread != nullptr) (void)CloseHandle(run_thread);
  // GetCurrentThread() names whichever thread calls: a real handle instead.
  if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &run_thread, 0, FALSE,
                      DUPLICATE_SAME_ACCESS) == 0)
    run_thread = nullptr;
}

void cancel_wait() noexcept {
  if (run_thread != nullptr) (void)CancelSynchronousIo(run_thread);
}
#else
void set_run_thread() noexcept {}
void cancel_wait() noexcept {}
#endif

#ifdef _WIN32
namespace {
// What Windows gives a console program that Ctrl+C ends.
constexpr unsigned long control_c_exit = 0xC000013AUL;
volatile LONG run_over = 0;

// Runs on a thread of its own. Ctrl+C and Ctrl+Break are handled by the
// main thread at its next block, and a read it waits in is cancelled, again
// for a while, since a read may start just after a cancel; on a closing
// console, logoff or shutdown the process ends as this returns, so it
// waits (a while) for the run to end.
BOOL WINAPI on_console(DWORD event) {
  request_stop(event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM);
  for (int i = 0; i < 500 && run_over == 0; ++i) {
    cancel_wait();
    Sleep(10);
  }
  return TRUE;
}
}  // namespace

bool catch_stops() noexcept {
  set_run_thread();
  (void)SetConsoleCtrlHandler(on_console, TRUE);
  return true;
}

void end_as_signalled(int) noexcept {
  InterlockedExchange(&run_over, 1);
  ExitProcess(control_c_exit);
}
#else
namespace {
constexpr int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};

// The self-pipe: a stop leaves a byte in it, and every wait watches its
// read end. A handler that only set the flag would lose a stop that lands
// after a wait's last look at the flag and before the call that waits
// (a write into a pipe whose reader then stops reading would wait for
// ever); a byte in the pipe ends that wait at once, and every later one.
// Chosen over blocking the signals and waiting in ppoll(2), which would
// cost a system call at every block the hot loop reads to hear a stop.
volatile std::sig_atomic_t wake_read = -1;
volatile std::sig_atomic_t wake_write = -1;

// A signal asks the run to stop at its next block or wait, so that the
// output ends at a line end. A second one while that stop is carried out
// (timeout(1) sends SIGTERM to the run and again to its process group; a
// user presses Ctrl+C twice) is the same request (request_stop): ending at
// once instead would gain a block at most, since every wait hears the
// first, and could leave a cut answer and no word. SIGKILL remains for an
// end at once.
extern "C" void on_stop(int signal) {
  request_stop(signal);
  const int saved = errno;  // write(2) may set it under the interrupted code
  if (wake_write >= 0) (void)!::write(wake_write, "", 1);
  errno = saved;
}

// fd moved to 3 or above, so that the pipe never takes the place of a
// closed standard stream: a message written there would be a byte in the
// pipe, which every wait would hear as a stop's and find no stop behind
// it. -1 on failure.
int above_standard(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  const int error = errno;
  (void)::close(fd);
  errno = error;
  return moved;
}
}  // namespace

void clear_stop() noexcept {
  char bytes[64];
  while (wake_read >= 0 && ::read(wake_read, bytes, sizeof bytes) > 0) {
  }
  requested = 0;
}

int wait_ready(int fd, short events, int timeout_ms) noexcept {
  // Without the pipe (catch_stops not called) only the flag can tell.
  if (wake_read < 0 && stop_signal() != 0) {
    errno = EINTR;
    return -1;
  }
  pollfd watched[2] = {{fd, events, 0}, {wake_read, POLLIN, 0}};
  for (;;) {
    const int n = poll(watched, 2, timeout_ms);
    if (n < 0 && errno != EINTR) return -1;
    if (n == 0) return 0;
    if (n > 0 && (watched[1].revents & POLLIN) == 0) return 1;
    // The byte, or a signal cutting the wait short: the flag tells which.
    if (stop_signal() != 0) {
      errno = EINTR;
      return -1;
    }
  }
}

bool wait_to_say(int fd) noexcept {
  // A wait that fails leaves the write to tell; after a stop, it ends the
  // message, since that write could wait for ever.
  if (stop_signal() == 0 && (wait_ready(fd, POLLOUT, -1) >= 0 || stop_signal() == 0)) return true;
  pollfd watched{fd, POLLOUT, 0};
  return poll(&watched, 1, say_after_stop_ms) > 0;
}

bool catch_stops() noexcept {
  // An output pipe whose reader has gone is a write error (EPIPE) to report,
  // not a reason to die without a word.
  // So is a file-size limit (EFBIG): killed by the signal, the run would
  // leave a cut answer, which reads as another, valid one.
  if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR || std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) return false;
  // The pipe before the handlers, so that no stop comes before it; never
  // full (a byte a stop, and the first is enough), and never a wait for
  // the handler.
  int ends[2] = {-1, -1};
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  ends[0] = above_standard(ends[0]);
  ends[1] = above_standard(ends[1]);
  if (ends[0] < 0 || ends[1] < 0) return false;
  wake_read = ends[0];
  wake_write = ends[1];
  struct sigaction action {};
  action.sa_handler = on_stop;
  // One handler at a time, so that the first signal's number is the one kept.
  (void)sigemptyset(&action.sa_mask);
  for (const int s : stop_signals) (void)sigaddset(&action.sa_mask, s);
  // No SA_RESTART: a wait returns, and the run ends.
  action.sa_flags = 0;
  for (const int s : stop_signals) {
    // A signal that the shell ignored (a background job's SIGINT) stays so.
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) != 0) return false;
    if (old.sa_handler == SIG_IGN) continue;
    if (sigaction(s, &action, nullptr) != 0) return false;
  }
  return true;
}

// With the default action again, so that the parent sees 128 + N.
void end_as_signalled(int signal) noexcept {
  (void)std::signal(signal, SIG_DFL);
  (void)std::raise(signal);
  // Reached only where the signal is blocked: the status a shell would give.
  // cppcheck-suppress unreachableCode
  std::_Exit(128 + signal);
}
#endif

}  // namespace tamblorin
