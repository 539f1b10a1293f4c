// The built program, run in a fresh folder on small fixtures: stop signals, and
// what a stop leaves.
#include "e2e.hpp"

namespace fs = std::filesystem;

namespace e2e {
namespace {

#ifndef _WIN32
// The input through a FIFO, written until answers are on disk and closed
// only after the signal: the run can end neither before its handlers are
// set nor before the signal, however fast the host. SIGTERM, SIGINT and
// SIGHUP end it as the signal would, with its word, whole answers that
// begin the right ones and none of those after the input it had; a SIGHUP
// that the parent ignored stays ignored, and the run gives every answer.
TEST_F(program_run, a_stop_signal_leaves_whole_answers_and_ends_as_the_signal_would) {
  const std::string input = many_answers_input(400000);
  write_file(in(), input);
  ASSERT_EQ(run().status, 0);
  const std::string all = read_file(out());
  fs::remove(in());
  ASSERT_EQ(mkfifo(in().c_str(), 0600), 0) << std::strerror(errno);
  const fs::path err = dir_.string() + ".signal-stderr";
  const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
  struct stop_case {
    int signal;
    bool ignored;
  };
  for (const stop_case c :
       {stop_case{SIGTERM, false}, stop_case{SIGINT, false}, stop_case{SIGHUP, false}, stop_case{SIGHUP, true}}) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.ignored ? ", ignored by the parent" : ""));
    fs::remove(out());
    const pid_t pid = start_program(dir_, err, c.ignored);
    ASSERT_GT(pid, 0);
    const int fd = open_fifo(in(), O_WRONLY);
    ASSERT_GE(fd, 0);
    std::size_t fed = 0;
    const auto feed = [&](std::size_t until) {
      while (fed < until) {
        const ssize_t n = write(fd, input.data() + fed, std::min<std::size_t>(until - fed, 4096));
        if (n <= 0) return;
        fed += static_cast<std::size_t>(n);
      }
    };
    while (fed < input.size() && !has_bytes(out())) feed(fed + 4096);
    ASSERT_LT(fed, input.size()) << "no answer on disk before the whole input was fed";
    kill(pid, c.signal);
    if (c.ignored) feed(input.size());
    close(fd);
    const int status = wait_for(pid);
    ASSERT_NE(status, -1) << "the program did not end";
    const std::string kept = read_file(out());
    const std::string said = read_file(err);
    if (c.ignored) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << said;
      EXPECT_EQ(said, "");
      EXPECT_TRUE(kept == all) << kept.size() << " of " << all.size() << " bytes";
      continue;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << "status " << status;
    EXPECT_EQ(said, "tamblorin: interrupted\n");
    EXPECT_TRUE(whole_prefix(kept, all)) << "not whole right answers: " << kept.size() << " bytes";
    EXPECT_GT(kept.size(), 0u);
    // At most the answers of what it was fed.
    EXPECT_LE(std::count(kept.begin(), kept.end(), '\n'),
              std::count(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(fed), '\n') / 2);
  }
  (void)std::signal(SIGPIPE, old_handler);
  fs::remove(err);
}

// Feeds the input FIFO `in` an operation that answers "7" and one more
// that never comes, then, once the run waits for it, sends SIGTERM: the
// run's status (wait_for's).
int stopped_while_it_waits_on(const fs::path& in, pid_t pid) {
  const int fd = open_fifo(in, O_WRONLY);
  const std::string head = "1 3\n7\n2 1\n";
  if (fd < 0 || write(fd, head.data(), head.size()) != static_cast<ssize_t>(head.size())) {
    ADD_FAILURE() << "the input FIFO could not be fed";
  } else {
    EXPECT_TRUE(waits_in_its_wait(pid)) << "the program never waited on its input";
  }
  kill(pid, SIGTERM);
  const int status = wait_for(pid);
  if (fd >= 0) close(fd);
  return status;
}

// A run that waits on an input pipe ends on the signal, not when the pipe
// next gives bytes; what was answered before is kept.
TEST_F(program_run, a_stop_signal_ends_a_run_that_waits_on_its_input) {
  ASSERT_EQ(mkfifo(in().c_str(), 0600), 0) << std::strerror(errno);
  const fs::path err = dir_.string() + ".signal-stderr";
  const pid_t pid = start_program(dir_, err);
  ASSERT_GT(pid, 0);
  const int status = stopped_while_it_waits_on(in(), pid);
  ASSERT_NE(status, -1) << "the program went on waiting";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(read_file(err), "tamblorin: interrupted\n");
  EXPECT_EQ(read_file(out()), "7\n");
  fs::remove(err);
}

// A stopped run's message waits a moment for room, then the run ends as
// the signal would: standard error a full pipe that nobody reads (a pager
// that took Ctrl+C too, a terminal paused by Ctrl+S) does not hold it.
TEST_F(program_run, a_stop_is_not_held_by_a_standard_error_that_nobody_reads) {
  ASSERT_EQ(mkfifo(in().c_str(), 0600), 0) << std::strerror(errno);
  int err_pipe[2] = {-1, -1};
  ASSERT_EQ(pipe2(err_pipe, O_CLOEXEC | O_NONBLOCK), 0) << std::strerror(errno);
  const std::string page(4096, 'x');
  while (write(err_pipe[1], page.data(), page.size()) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  // The program's end of it blocks, as a terminal's or a pager's does.
  ASSERT_EQ(fcntl(err_pipe[1], F_SETFL, 0), 0);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  const pid_t pid = fork();
  if (pid == 0) {
    if (dup2(err_pipe[1], 2) < 0 || chdir(dir_.c_str()) != 0) _exit(127);
    exec_program();
  }
  ASSERT_GT(pid, 0);
  close(err_pipe[1]);
  const int status = stopped_while_it_waits_on(in(), pid);
  close(err_pipe[0]);
  ASSERT_NE(status, -1) << "the program went on waiting to say it was stopped";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(read_file(out()), "7\n");
}

// A stop while an open waits, on an input FIFO with no writer or an output
// FIFO with no reader, is a stop like any other: its word and its status,
// not a failed open.
TEST_F(program_run, a_stop_signal_ends_a_run_that_waits_to_open_a_fifo) {
  for (const bool input_side : {true, false}) {
    SCOPED_TRACE(input_side ? "tamblorin.in" : "tamblorin.out");
    fs::remove(in());
    fs::remove(out());
    if (input_side) {
      ASSERT_EQ(mkfifo(in().c_str(), 0600), 0) << std::strerror(errno);
    } else {
      write_file(in(), "0 1\n2 1\n");
      ASSERT_EQ(mkfifo(out().c_str(), 0600), 0) << std::strerror(errno);
    }
    const fs::path err = dir_.string() + ".signal-stderr";
    const pid_t pid = start_program(dir_, err);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(waits_in_its_wait(pid)) << "the program never waited to open the FIFO";
    kill(pid, SIGTERM);
    const int status = wait_for(pid);
    ASSERT_NE(status, -1) << "the program went on waiting";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(read_file(err), "tamblorin: interrupted\n");
    EXPECT_EQ(fs::exists(out()), !input_side) << "an output made for a run that never read";
    fs::remove(err);
  }
}

// Whether `signal`, sent to pid, has been delivered (is no longer pending,
// in /proc), or the program has ended; waits up to 20 s.
bool delivered(pid_t pid, int signal) {
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  for (int tries = 0; tries < 20000; ++tries, std::this_thread::sleep_for(std::chrono::microseconds(100))) {
    std::istringstream lines(read_file(status));
    bool pending = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
        pending = pending || ((std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1) != 0;
    }
    if (!pending) return true;
  }
  return false;
}

// Whether a run ended by a SIGTERM it heard, which must then have said so
// and kept whole right answers; false for one the signal came too late
// for (status 0, every answer, no word).
bool stopped_by_sigterm(int status, const std::string& said, const std::string& kept, const std::string& all) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && said.empty() && kept == all) return false;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(said, "tamblorin: interrupted\n");
  EXPECT_TRUE(whole_prefix(kept, all)) << "not whole right answers: " << kept.size() << " bytes";
  return true;
}

// A second stop signal is the same stop as the first, wherever it lands:
// the output ends at a line end, the run says so and ends by the first
// signal delivered. Three ways: SIGTERM to the run and then to its process
// group at once, as timeout(1) sends them (a pending signal is not queued
// twice, so these may merge); SIGTERM, then SIGINT once the first was
// delivered (the number kept is the first's); SIGTERM again once the first
// was delivered (no end at once, without a word). The rounds signal at many
// moments of a run read from a file, each once the output has grown to its
// size; a round the run outran is a success.
TEST_F(program_run, a_second_stop_signal_is_the_same_stop) {
  write_file(in(), many_answers_input(400000));
  ASSERT_EQ(run().status, 0);
  const std::string all = read_file(out());
  const fs::path err = dir_.string() + ".signal-stderr";
  enum class second { group, other_signal, again };
  for (const second way : {second::group, second::other_signal, second::again}) {
    at_each_moment(all.size(), "way " + std::to_string(static_cast<int>(way)), [&](std::uintmax_t size, int& caught) {
      fs::remove(out());
      const pid_t pid = start_program(dir_, err, false, true);
      ASSERT_GT(pid, 0);
      (void)grows_to(out(), size, pid);
      kill(pid, SIGTERM);
      if (way == second::group) {
        kill(-pid, SIGTERM);
      } else {
        EXPECT_TRUE(delivered(pid, SIGTERM));
        kill(pid, way == second::again ? SIGTERM : SIGINT);
      }
      const int status = wait_for(pid);
      ASSERT_NE(status, -1) << "the program did not end";
      const std::string kept = read_file(out());
      const std::string said = read_file(err);
      if (stopped_by_sigterm(status, said, kept, all)) ++caught;
    });
  }
  fs::remove(err);
}

// Reads fd until `size` bytes have come, or its end; what came. A FIFO's or
// a pipe's buffer is first made one page, the least it can be, so that
// the answers still to come cannot wait in it.
std::string read_until(int fd, std::uintmax_t size) {
  std::string got;
  char block[4096];
  bool small = false;
  while (got.size() < size) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n <= 0) break;
    got.append(block, static_cast<std::size_t>(n));
    // Refused while the pipe holds more than a page: tried again.
    if (!small) small = fcntl(fd, F_SETPIPE_SZ, 4096) >= 0;  // NOLINT(cppcoreguidelines-pro-type-vararg)
  }
  return got;
}

// A stop that lands while the run computes, or writes into a pipe that has
// room, is heard at the next write that could wait, not only by a wait it
// cuts short. The reader of the answers (a FIFO; a pipe behind
// /dev/stdout, signalled as timeout(1) signals) reads up to a moment,
// signals, and then stops reading with its end held open, as a pager does
// after Ctrl+C: the run must end by the signal all the same, with whole
// answers and its word, instead of waiting for ever on that reader.
TEST_F(program_run, a_stop_is_never_lost_when_the_reader_then_stops_reading) {
  write_file(in(), many_answers_input(400000));
  ASSERT_EQ(run().status, 0);
  const std::string all = read_file(out());
  const fs::path err = dir_.string() + ".signal-stderr";
  const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
  for (const bool fifo : {true, false}) {
    at_each_moment(all.size(), fifo ? "a FIFO" : "a pipe", [&](std::uintmax_t size, int& caught) {
      fs::remove(out());
      int reader = -1;
      pid_t pid = -1;
      if (fifo) {
        ASSERT_EQ(mkfifo(out().c_str(), 0600), 0) << std::strerror(errno);
        pid = start_program(dir_, err, false, true);
        reader = open_fifo(out(), O_RDONLY);
      } else {
        fs::create_symlink("/dev/stdout", out());
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        pid = start_program(dir_, err, false, true, ends[1]);
        close(ends[1]);
        reader = ends[0];
      }
      ASSERT_GT(pid, 0);
      ASSERT_GE(reader, 0);
      std::string got = read_until(reader, size);
      kill(pid, SIGTERM);
      if (!fifo) kill(-pid, SIGTERM);
      const int status = wait_for(pid);
      (void)fcntl(reader, F_SETFL, O_NONBLOCK);  // NOLINT(cppcoreguidelines-pro-type-vararg)
      got += read_until(reader, all.size());
      close(reader);
      ASSERT_NE(status, -1) << "after a stop, the run waited on a reader that had stopped reading";
      const std::string said = read_file(err);
      if (stopped_by_sigterm(status, said, got, all)) ++caught;
    });
  }
  (void)std::signal(SIGPIPE, old_handler);
  fs::remove(out());
  fs::remove(err);
}

// Between two writes the output ends at a line end, so that SIGKILL (a
// grader's hard limit, the out-of-memory killer) leaves whole answers
// unless it lands inside a write, where the kernel may have taken part of
// one. SIGSTOP never stops a process inside a write to a file: stopped at
// many moments, the output is whole answers, and a SIGKILL then changes
// nothing.
TEST_F(program_run, a_run_killed_between_two_writes_leaves_whole_answers) {
  write_file(in(), many_answers_input(400000));
  ASSERT_EQ(run().status, 0);
  const std::string all = read_file(out());
  const fs::path err = dir_.string() + ".signal-stderr";
  at_each_moment(all.size(), "SIGSTOP", [&](std::uintmax_t size, int& caught) {
    fs::remove(out());
    const pid_t pid = start_program(dir_, err);
    ASSERT_GT(pid, 0);
    const bool running = grows_to(out(), size, pid);
    kill(pid, SIGSTOP);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    if (!running || !WIFSTOPPED(status)) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      return;
    }
    ++caught;
    const std::string stopped = read_file(out());
    EXPECT_TRUE(whole_prefix(stopped, all)) << "stopped with " << stopped.size() << " bytes, not whole answers";
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    EXPECT_EQ(read_file(out()), stopped);
  });
  fs::remove(err);
}

// An output FIFO whose reader holds it open and never reads: the run waits
// in a write, and a stop ends it there, with whole answers in the pipe,
// its word and the signal's status.
TEST_F(program_run, a_stop_signal_ends_a_run_that_waits_on_its_output) {
  ASSERT_EQ(mkfifo(out().c_str(), 0600), 0) << std::strerror(errno);
  const int answers = 100000;
  write_file(in(), "1 " + std::to_string(answers) + "\n-1234567\n" + repeated("2 1\n", answers));
  const fs::path err = dir_.string() + ".signal-stderr";
  const pid_t pid = start_program(dir_, err);
  ASSERT_GT(pid, 0);
  const int fd = open_fifo(out(), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(waits_in_its_wait(pid)) << "the program never waited on its output";
  kill(pid, SIGTERM);
  const int status = wait_for(pid);
  ASSERT_NE(status, -1) << "the program went on waiting";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(read_file(err), "tamblorin: interrupted\n");
  (void)fcntl(fd, F_SETFL, O_NONBLOCK);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  std::string got;
  char block[4096];
  for (ssize_t n = 0; (n = read(fd, block, sizeof block)) > 0;) got.append(block, static_cast<std::size_t>(n));
  close(fd);
  EXPECT_TRUE(whole_prefix(got, repeated("-1234567\n", answers))) << got.size() << " bytes";
  EXPECT_GT(got.size(), 0U);
  fs::remove(err);
}
#endif  // _WIN32

}  // namespace
}  // namespace e2e
