// Turns the run's result into a message on standard error and an exit status.
#include <cstdio>
#include <exception>
#include <new>

#include "run.hpp"

int main() {
  try {
    const tamblorin::run_result r = tamblorin::run_files();
    if (r.status != tamblorin::outcome::ok) (void)std::fprintf(stderr, "tamblorin: %s\n", r.message.c_str());
    return static_cast<int>(r.status);
  } catch (const std::bad_alloc&) {
    (void)std::fputs("tamblorin: out of memory\n", stderr);
  } catch (const std::exception& e) {
    (void)std::fprintf(stderr, "tamblorin: internal error: %s\n", e.what());
  }
  return 4;
}
