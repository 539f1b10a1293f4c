// Turns the run's result into a message on standard error and an exit
// status; a stop it hears of ends the program as that signal would.
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "run.hpp"
#include "stop.hpp"

#ifndef _WIN32
#include <unistd.h>

#include <cerrno>
#endif

namespace {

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
  tamblorin::catch_stops();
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
  if (tamblorin::stop_signal() != 0) tamblorin::end_as_signalled(tamblorin::stop_signal());
  return status;
}
