// Turns the run's result into a message on standard error and an exit
// status; a run that a stop ended ends the program as that signal would.
#include <array>
#include <cerrno>
#include <exception>
#include <initializer_list>
#include <new>
#include <string_view>

#include "diagnostics.hpp"
#include "run.hpp"
#include "stop.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

// A message as one write (message_line); on POSIX hosts again after a
// signal that interrupted it, and for what a short write left, each write
// once there is room, so that a stop ends the wait and a stopped run's
// message waits a moment at most.
void say(std::initializer_list<std::string_view> parts) {
  std::array<char, tamblorin::message_room> line{};
  std::size_t size = tamblorin::message_line(line, parts);
#ifdef _WIN32
  DWORD put = 0;
  // The console or the file as it is: the line end is already the host's.
  (void)WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(size), &put, nullptr);
#else
  for (const char* p = line.data(); size != 0;) {
    if (!tamblorin::wait_to_say(STDERR_FILENO)) return;
    const ssize_t n = ::write(STDERR_FILENO, p, size);
    if (n > 0) {
      p += n;
      size -= static_cast<std::size_t>(n);
    } else if (n >= 0 || errno != EINTR) {
      return;  // nowhere left to say it: the status still tells
    }
  }
#endif
}

}  // namespace

int main() {
  int status = static_cast<int>(tamblorin::outcome::out_of_memory);
  try {
    // A run whose stop could be lost is not started.
    if (!tamblorin::catch_stops()) {
      say({tamblorin::internal_error_text, tamblorin::stop_watch_text, tamblorin::system_text(errno)});
      return status;
    }
    const tamblorin::run_result r = tamblorin::run_files();
    if (r.status != tamblorin::outcome::ok) say({r.message});
    // A stop that comes once the run has ended is not heard: the answers
    // and the status stand as they are (complete, or the run's own failure).
    if (r.status == tamblorin::outcome::interrupted) tamblorin::end_as_signalled(tamblorin::stop_signal());
    status = static_cast<int>(r.status);
  } catch (const std::bad_alloc&) {
    say({tamblorin::out_of_memory_text});
  } catch (const std::exception& e) {
    say({tamblorin::internal_error_text, e.what()});
  }
  return status;
}
