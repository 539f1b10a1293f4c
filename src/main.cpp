// Turns the run's result into a message on standard error and an exit status.
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>

#include "run.hpp"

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
  try {
    const tamblorin::run_result r = tamblorin::run_files();
    if (r.status != tamblorin::outcome::ok) (void)std::fprintf(stderr, "tamblorin: %s\n", r.message.c_str());
    return static_cast<int>(r.status);
  } catch (const std::bad_alloc&) {
    (void)std::fputs("tamblorin: out of memory\n", stderr);
  } catch (const std::exception& e) {
    (void)std::fprintf(stderr, "tamblorin: internal error: %s\n", e.what());
  }
  return static_cast<int>(tamblorin::outcome::out_of_memory);
}
