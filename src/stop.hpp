// A request to stop the run in progress, from a signal or console handler.
#pragma once

namespace tamblorin {

// Records that `signal` asked the run to stop. Async-signal-safe: a store
// to a volatile sig_atomic_t and nothing else.
void request_stop(int signal) noexcept;

// The signal that asked to stop, or 0 while none has.
int stop_signal() noexcept;

// Forgets a request, so that one process can run again (tests).
void clear_stop() noexcept;

}  // namespace tamblorin
