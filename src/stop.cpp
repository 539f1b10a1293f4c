#include "stop.hpp"

#include <csignal>

namespace tamblorin {

namespace {
// The only object a signal handler may write.
volatile std::sig_atomic_t requested = 0;
}  // namespace

void request_stop(int signal) noexcept { requested = signal; }
int stop_signal() noexcept { return requested; }
void clear_stop() noexcept { requested = 0; }

}  // namespace tamblorin
