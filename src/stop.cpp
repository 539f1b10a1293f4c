// The stop request, one flag a handler may write, and the handlers that
// write it; on Windows also the run thread, whose waiting read a stop
// cancels.
#include "stop.hpp"

#include <csignal>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tamblorin {

namespace {
// The only object a signal handler may write.
volatile std::sig_atomic_t requested = 0;
#ifdef _WIN32
HANDLE run_thread = nullptr;
#endif
}  // namespace

void request_stop(int signal) noexcept {
  if (requested == 0) requested = signal;
}
int stop_signal() noexcept { return requested; }
void clear_stop() noexcept { requested = 0; }

#ifdef _WIN32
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

void catch_stops() noexcept {
  set_run_thread();
  (void)SetConsoleCtrlHandler(on_console, TRUE);
}

void end_as_signalled(int) noexcept {
  InterlockedExchange(&run_over, 1);
  ExitProcess(control_c_exit);
}
#else
namespace {
constexpr int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};

// A signal asks the run to stop at its next block or wait, so that the
// output ends at a line end. A second one while that stop is carried out
// (timeout(1) sends SIGTERM to the run and again to its process group; a
// user presses Ctrl+C twice) is the same request (request_stop): ending at
// once instead would gain a block at most, since every wait hears the
// first, and could leave a cut answer and no word. SIGKILL remains for an
// end at once.
extern "C" void on_stop(int signal) { request_stop(signal); }
}  // namespace

void catch_stops() noexcept {
  // An output pipe whose reader has gone is a write error (EPIPE) to report,
  // not a reason to die without a word.
  (void)std::signal(SIGPIPE, SIG_IGN);
  // So is a file-size limit (EFBIG): killed by the signal, the run would
  // leave a cut answer, which reads as another, valid one.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = on_stop;
  // One handler at a time, so that the first signal's number is the one kept.
  (void)sigemptyset(&action.sa_mask);
  for (const int s : stop_signals) (void)sigaddset(&action.sa_mask, s);
  // No SA_RESTART: a read that waits on a pipe returns, and the run ends.
  action.sa_flags = 0;
  for (const int s : stop_signals) {
    // A signal that the shell ignored (a background job's SIGINT) stays so.
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    (void)sigaction(s, &action, nullptr);
  }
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
