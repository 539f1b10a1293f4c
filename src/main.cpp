// Turns the run's result into a message on standard error and an exit
// status; a stop it hears of ends the program as that signal would.
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <new>
#include <string_view>

#include "diagnostics.hpp"
#include "run.hpp"
#include "stop.hpp"

#ifndef _WIN32
#include <unistd.h>

#include <cerrno>
#endif

namespace {

// "tamblorin: " and the parts, then a line end, on standard error,
// allocating nothing (out of memory is one of the messages). On POSIX
// hosts by write(2), again after a signal that interrupted it and for what
// it left (stdio gives up at EINTR, and the message would be lost); on
// Windows through stdio, whose text mode gives the console its CR LF.
void say(std::initializer_list<std::string_view> parts) {
  const auto put = [](std::string_view text) {
#ifdef _WIN32
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
#else
    while (!text.empty()) {
      const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
      if (n > 0) {
        text.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return;  // nowhere left to say it: the status still tells
      }
    }
#endif
  };
  put("tamblorin: ");
  for (const std::string_view part : parts) put(part);
  put("\n");
}

}  // namespace

int main() {
  tamblorin::catch_stops();
  int status = static_cast<int>(tamblorin::outcome::out_of_memory);
  try {
    const tamblorin::run_result r = tamblorin::run_files();
    if (r.status != tamblorin::outcome::ok) say({r.message});
    status = static_cast<int>(r.status);
  } catch (const std::bad_alloc&) {
    say({tamblorin::out_of_memory_text});
  } catch (const std::exception& e) {
    say({"internal error: ", e.what()});
  }
  if (tamblorin::stop_signal() != 0) tamblorin::end_as_signalled(tamblorin::stop_signal());
  return status;
}
