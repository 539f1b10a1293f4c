// Turns the run's result into a message on standard error and an exit
// status, and a signal or console event that asks to stop into a request.
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "run.hpp"
#include "stop.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace {

#ifdef _WIN32
// What Windows gives a console program that Ctrl+C ends.
constexpr unsigned long control_c_exit = 0xC000013AUL;
volatile LONG run_over = 0;

// Runs on a thread of its own. Ctrl+C and Ctrl+Break are handled by the
// main thread at its next block, and a read it waits in is cancelled, again
// for a while, since a read may start just after a cancel; on a closing
// console, logoff or shutdown the process ends as this returns, so it
// waits (a while) for the run to end.
BOOL WINAPI on_console(DWORD event) {
  tamblorin::request_stop(event == CTRL_C_EVENT ? SIGINT : event == CTRL_BREAK_EVENT ? SIGBREAK : SIGTERM);
  for (int i = 0; i < 500 && run_over == 0; ++i) {
    tamblorin::cancel_wait();
    Sleep(10);
  }
  return TRUE;
}

void catch_stops() {
  tamblorin::set_run_thread();
  (void)SetConsoleCtrlHandler(on_console, TRUE);
}

[[noreturn]] void end_as_signalled(int) {
  InterlockedExchange(&run_over, 1);
  ExitProcess(control_c_exit);
}
#else
constexpr int stop_signals[] = {SIGTERM, SIGINT, SIGHUP};

// A first signal asks the run to stop after the block it writes, so that
// the output ends at a line end; a second one ends the program at once.
extern "C" void on_stop(int signal) {
  if (tamblorin::stop_signal() != 0) {
    (void)std::signal(signal, SIG_DFL);
    (void)std::raise(signal);
    return;
  }
  tamblorin::request_stop(signal);
}

void catch_stops() {
  struct sigaction action {};
  action.sa_handler = on_stop;
  (void)sigemptyset(&action.sa_mask);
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
[[noreturn]] void end_as_signalled(int signal) {
  (void)std::signal(signal, SIG_DFL);
  (void)std::raise(signal);
  // Reached only where the signal is blocked: the status a shell would give.
  // cppcheck-suppress unreachableCode
  std::_Exit(128 + signal);
}
#endif

// "tamblorin: TEXT" and a line end on standard error. On POSIX hosts one
// write(2), again after a signal that interrupted it and for what it left
// (stdio gives up at EINTR, and the message would be lost); on Windows
// through stdio, whose text mode gives the console its CR LF.
void say(const std::string& text) {
  const std::string line = "tamblorin: " + text + "\n";
#ifdef _WIN32
  (void)std::fputs(line.c_str(), stderr);
#else
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t put = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (put > 0) {
      done += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // nowhere left to say it: the status still tells
    }
  }
#endif
}

}  // namespace

int main() {
#ifdef SIGPIPE
  // An output pipe whose reader has gone is a write error (EPIPE) to report,
  // not a reason to die without a word.
  (void)std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
  // So is a file-size limit (EFBIG): killed by the signal, the run would
  // leave a cut answer, which reads as another, valid one.
  (void)std::signal(SIGXFSZ, SIG_IGN);
#endif
  catch_stops();
  int status = static_cast<int>(tamblorin::outcome::out_of_memory);
  try {
    const tamblorin::run_result r = tamblorin::run_files();
    if (r.status != tamblorin::outcome::ok) say(r.message);
    status = static_cast<int>(r.status);
  } catch (const std::bad_alloc&) {
    (void)std::fputs("tamblorin: out of memory\n", stderr);
  } catch (const std::exception& e) {
    (void)std::fprintf(stderr, "tamblorin: internal error: %s\n", e.what());
  }
  if (tamblorin::stop_signal() != 0) end_as_signalled(tamblorin::stop_signal());
  return status;
}
