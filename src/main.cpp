// Turns the run's result into a message on standard error and an exit
// status; a run that a stop ended ends the program as that signal would.
#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <new>
#include <string_view>

#include "diagnostics.hpp"
#include "run.hpp"
#include "stop.hpp"
#include "text.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace {

// "tamblorin: ", the parts and the host's line end, as one write: runs that
// share standard error (xargs -P, a process group's Ctrl+C) interleave
// whole messages, never parts of them. Put together in a fixed buffer,
// allocating nothing (out of memory is one of the messages); the longest
// message is a few hundred bytes, and one longer still would be cut and
// keep its line end. On POSIX hosts again after a signal that interrupted
// it, and for what a short write left.
void say(std::initializer_list<std::string_view> parts) {
  constexpr tamblorin::detail::line_end eol = tamblorin::detail::line_end_of(tamblorin::host_text);
  std::array<char, 1024> line{};
  std::size_t size = 0;
  const auto add = [&](std::string_view text) {
    const std::size_t k = std::min(text.size(), line.size() - eol.size - size);
    std::memcpy(line.data() + size, text.data(), k);
    size += k;
  };
  add(tamblorin::program_prefix);
  for (const std::string_view part : parts) add(part);
  add({eol.bytes, eol.size});
#ifdef _WIN32
  DWORD put = 0;
  // The console or the file as it is: the line end is already the host's.
  (void)WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(size), &put, nullptr);
#else
  for (const char* p = line.data(); size != 0;) {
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
  tamblorin::catch_stops();
  int status = static_cast<int>(tamblorin::outcome::out_of_memory);
  try {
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
