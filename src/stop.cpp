// The stop request, one flag a handler may write; on Windows also the run
// thread, whose waiting read a stop cancels.
#include "stop.hpp"

#include <csignal>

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

void request_stop(int signal) noexcept { requested = signal; }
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

}  // namespace tamblorin
