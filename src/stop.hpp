// A request to stop the run in progress, from a signal or console handler:
// a flag for the hot loop, a byte for the waits.
#pragma once

namespace tamblorin {

// Makes SIGTERM, SIGINT and SIGHUP (on Windows: Ctrl+C, Ctrl+Break, a
// closing console) requests to stop, but a signal the parent ignored (nohup);
// a second one is the same request as the first. Also makes a reader that has gone
// (SIGPIPE) and a file-size limit (SIGXFSZ) write errors to report rather
// than deaths without a word. The program's first call; false (errno
// telling why) when no stop could be heard for sure, which refuses the run.
bool catch_stops() noexcept;

// Ends the program as `signal` would have, so that the parent sees it
// (128 + N from a shell; on Windows 0xC000013A, a console's Ctrl+C).
[[noreturn]] void end_as_signalled(int signal) noexcept;

// Records that `signal` asked the run to stop; a later request while one
// stands is the same, and the first signal is kept. Async-signal-safe: a
// load and a store of a volatile sig_atomic_t and nothing else.
void request_stop(int signal) noexcept;

// The signal that asked to stop, or 0 while none has.
int stop_signal() noexcept;

// Forgets a request, so that one process can run again (tests).
void clear_stop() noexcept;

// Names the calling thread as the one that runs the run, whose waiting
// read cancel_wait() cuts short. Windows; a no-op elsewhere.
void set_run_thread() noexcept;

#ifndef _WIN32
// Waits up to timeout_ms (-1: for ever) until fd (none if negative) is
// ready for `events` (poll(2)'s), or a stop is requested. 1 when ready, 0
// at the timeout, -1 at a stop (errno EINTR) or a failure (errno). It
// hears the stop's byte, which the handler leaves in a pipe that each
// wait watches beside fd: a stop requested at any moment before the call
// ends this wait and every later one.
int wait_ready(int fd, short events, int timeout_ms) noexcept;

// How long a stopped run's message may wait for room: a reader that stopped
// reading (a pager, a terminal paused by Ctrl+S) does not hold the run.
inline constexpr int say_after_stop_ms = 100;

// Waits until fd has room to write a message: as wait_ready until a stop
// is requested, then say_after_stop_ms at most. false when the message is
// to be dropped: a stopped run's fd had no room, or could not be waited on.
bool wait_to_say(int fd) noexcept;
#endif

// Cancels a read that the run's thread waits in (a pipe, a console). On
// Windows a console handler runs on a thread of its own and interrupts
// nothing: it calls this, again until the run ends, since a read that
// starts just after a cancel waits anew. Elsewhere the signal itself cuts
// the read short, and this does nothing.
void cancel_wait() noexcept;

}  // namespace tamblorin
