// The built program, run in a fresh folder on small fixtures: the output held by
// another run or locked by another process.
#include "e2e.hpp"

namespace fs = std::filesystem;

namespace e2e {
namespace {

#ifndef _WIN32
// A write lock on the whole file, of the kind `command` takes (F_OFD_SETLK:
// a run's; F_SETLK: a process's record lock); fcntl's result.
int lock_whole(int fd, int command) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return fcntl(fd, command, &whole);
}
#endif

// Another run that holds tamblorin.out (here this process, with the hold
// a run takes: an open-file-description lock, or on Windows a byte lock
// far past the data) leaves it to that run: nothing is touched. On Windows
// a handle that shares no writing refuses it too.
TEST_F(program_run, an_output_in_use_by_another_run_is_left_alone) {
#ifdef _WIN32
  for (const bool byte_lock : {true, false}) {
    SCOPED_TRACE(byte_lock ? "a run's byte lock" : "a handle that shares no writing");
    write_file(out(), "the other run's answers\n");
    HANDLE other = CreateFileW(out().wstring().c_str(), GENERIC_WRITE,
                               byte_lock ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED far_byte{};
    far_byte.Offset = static_cast<DWORD>(tamblorin::run_lock_byte);
    far_byte.OffsetHigh = static_cast<DWORD>(tamblorin::run_lock_byte >> 32);
    if (byte_lock) {
      ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &far_byte));
    }
    const auto release = [&] { CloseHandle(other); };
#else
  {
    write_file(out(), "the other run's answers\n");
    const int other = open(out().c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(other, 0) << std::strerror(errno);
    ASSERT_EQ(lock_whole(other, F_OFD_SETLK), 0) << std::strerror(errno);
    const auto release = [&] { close(other); };
#endif
    const e2e::exit_info r = run("0 1\n2 1\n");
    release();
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, host_lines("tamblorin: tamblorin.out: in use by another run\n"));
    EXPECT_EQ(read_file(out()), "the other run's answers\n");
    // Once it is free, the next run takes it.
    EXPECT_EQ(run().status, 0);
    EXPECT_EQ(read_file(out()), host_lines("0\n"));
  }
}

// Other holders of the output. Linux: flock(2) holders (a job under
// flock(1), a reader with a shared flock) do not meet a run's lock; a
// process's record lock does, and is named as what it is. A device is not
// locked at all: runs that all write to /dev/null never refuse each other,
// whatever holds it. Windows: byte locks are mandatory, so a lock another
// process holds over the answers would fail every write once the file is
// truncated; it refuses the run first, the old answers kept.
TEST_F(program_run, only_a_runs_lock_or_a_record_lock_refuses_the_output) {
#ifdef _WIN32
  using holder = HANDLE;
  const auto lock_at = [](DWORD high, DWORD low, DWORD length) {
    return [=](HANDLE h) {
      OVERLAPPED at{};
      at.Offset = low;
      at.OffsetHigh = high;
      return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, length, 0, &at) != 0 ? 0 : -1;
    };
  };
  struct holder_case {
    const char* name;
    bool device;
    std::function<int(holder)> hold;
    const char* refusal;
  };
  const holder_case cases[] = {
      {"a lock over the old answers", false, lock_at(0, 0, 2), "locked by another process"},
      {"a lock past the old answers", false, lock_at(0, 100000, 1), "locked by another process"},
      {"another run's lock", false,
       lock_at(static_cast<DWORD>(tamblorin::run_lock_byte >> 32), static_cast<DWORD>(tamblorin::run_lock_byte), 1),
       "in use by another run"},
  };
#else
  using holder = int;
  struct holder_case {
    const char* name;
    bool device;  // tamblorin.out a link to /dev/null
    std::function<int(holder)> hold;
    const char* refusal;  // the message after "tamblorin.out: ", "" for a run that goes through
  };
  const holder_case cases[] = {
      {"an exclusive flock", false, [](int fd) { return flock(fd, LOCK_EX | LOCK_NB); }, ""},
      {"a shared flock", false, [](int fd) { return flock(fd, LOCK_SH | LOCK_NB); }, ""},
      {"a record lock", false, [](int fd) { return lock_whole(fd, F_SETLK); }, "locked by another process"},
      {"another run's lock", false, [](int fd) { return lock_whole(fd, F_OFD_SETLK); }, "in use by another run"},
      {"/dev/null under a flock", true, [](int fd) { return flock(fd, LOCK_EX | LOCK_NB); }, ""},
      {"/dev/null under a run's lock", true, [](int fd) { return lock_whole(fd, F_OFD_SETLK); }, ""},
  };
#endif
  write_file(in(), "0 1\n2 1\n");
  for (const holder_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(out());
#ifdef _WIN32
    write_file(out(), "old\n");
    HANDLE h = CreateFileW(out().wstring().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(c.hold(h), 0) << GetLastError();
    const e2e::exit_info r = run();
    CloseHandle(h);
#else
    if (c.device) {
      fs::create_symlink("/dev/null", out());
    } else {
      write_file(out(), "old\n");
    }
    const int fd = open(out().c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(c.hold(fd), 0) << std::strerror(errno);
    const e2e::exit_info r = run();
    close(fd);
#endif
    if (*c.refusal == '\0') {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(read_file(out()), c.device ? "" : host_lines("0\n"));
    } else {
      EXPECT_EQ(r.status, 3);
      EXPECT_EQ(r.err, host_lines(std::string("tamblorin: tamblorin.out: ") + c.refusal + "\n"));
      EXPECT_EQ(read_file(out()), "old\n");
    }
  }
#ifndef _WIN32
  // A record lock whose holder lies outside the run's PID namespace (the
  // run in a container, the lock taken on its host) names no process the
  // run can see (l_pid 0): still a lock, not a run's. A new namespace needs
  // root and unshare(1).
  if (geteuid() != 0 || !fs::exists("/usr/bin/unshare") ||
      e2e::run_program("/usr/bin/unshare", dir_, {"--pid", "--fork", "/bin/true"}).status != 0) {
    std::cout << "[ SKIPPED  ] the row from another PID namespace: needs root and a PID namespace (unshare)\n";
    return;
  }
  fs::remove(out());
  write_file(out(), "old\n");
  const int fd = open(out().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ASSERT_EQ(lock_whole(fd, F_SETLK), 0) << std::strerror(errno);
  const e2e::exit_info r = e2e::run_program("/usr/bin/unshare", dir_, with_program({"--pid", "--fork"}));
  close(fd);
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_EQ(r.err, "tamblorin: tamblorin.out: locked by another process\n");
  EXPECT_EQ(read_file(out()), "old\n");
#endif
}

// Two runs at once, on one output through a hard link: the one that comes
// second, while the first is still writing, touches nothing; the first
// writes all its answers. A second run that starts only once the first has
// ended runs normally; then the pair is tried again on a longer input.
TEST_F(program_run, a_second_run_at_once_leaves_the_output_to_the_first) {
  const fs::path second = dir_.string() + ".second";
  fs::create_directories(second);
  write_file(second / "tamblorin.in", "0 1\n2 1\n");
  const std::string answer = host_lines("-1234567\n");
  bool seen = false;
  // Up to 32 million operations: under Wine a program takes some 50 ms to
  // start, long after a short first run has ended. Written and checked a
  // block at a time, so that a 32-bit test holds no file whole.
  for (int ops = 1000000; ops <= 32000000 && !seen; ops *= 2) {
    {
      std::ofstream f(in(), std::ios::binary);
      f << "1 " << ops << "\n-1234567\n";
      const std::string block = [] {
        std::string b;
        for (int i = 0; i < 1000; ++i) b += "2 1\n";
        return b;
      }();
      for (int i = 0; i < ops / 1000; ++i) f << block;
    }
    write_file(out(), "");
    fs::remove(second / "tamblorin.out");
    fs::create_hard_link(out(), second / "tamblorin.out");
    e2e::exit_info first;
    std::thread first_run([&] { first = run_with({}); });
    // Once the first run writes, it holds the output.
    while (fs::file_size(out()) == 0 && fs::exists(out())) std::this_thread::yield();
    const e2e::exit_info r = run_program_in(second);
    first_run.join();
    ASSERT_EQ(first.status, 0) << first.err;
    // The first run had ended, and the second replaced its answers: try a longer one.
    if (r.status == 0) continue;
    seen = true;
    EXPECT_EQ(fs::file_size(out()), answer.size() * static_cast<std::size_t>(ops));
    std::ifstream f(out(), std::ios::binary);
    std::string lines(answer.size() * 4096, '\0');
    const std::string want = repeated(answer, 4096);
    bool whole = true;
    while (whole && f.read(lines.data(), static_cast<std::streamsize>(lines.size()))) whole = lines == want;
    lines.resize(static_cast<std::size_t>(f.gcount()));
    whole = whole && whole_prefix(lines, want);
    EXPECT_TRUE(whole) << "the first run's answers are not whole";
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, host_lines("tamblorin: tamblorin.out: in use by another run\n"));
  }
  fs::remove_all(second);
  EXPECT_TRUE(seen) << "the first run always ended before the second began";
}

#ifdef __linux__
// A file under another process's lease (a file server's delegation, an
// indexer's) fails a non-blocking open until the lease is let go; the
// failed open has started its break. The run waits for that, on the input
// and on the output, as for a FIFO's reader: here the holder lets go once
// the run has waited a while, and the run then gives every answer.
TEST_F(program_run, a_file_under_a_lease_is_waited_for) {
  const std::string input = "1 1\n7\n2 1\n";
  // SIGIO tells a holder that its lease is being broken; this one looks.
  const auto old_handler = std::signal(SIGIO, SIG_IGN);
  for (const bool input_side : {true, false}) {
    SCOPED_TRACE(input_side ? "tamblorin.in" : "tamblorin.out");
    write_file(in(), input);
    write_file(out(), "old\n");
    const fs::path leased = input_side ? in() : out();
    const int fd = open(leased.c_str(), input_side ? O_RDWR : O_RDONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // A reader's open breaks a write lease, a writer's any lease.
    const int lease =
        fcntl(fd, F_SETLEASE, input_side ? F_WRLCK : F_RDLCK);  // NOLINT(cppcoreguidelines-pro-type-vararg)
    if (lease != 0) {
      close(fd);
      GTEST_SKIP() << "no lease here: " << std::strerror(errno);
    }
    const fs::path err = dir_.string() + ".lease-stderr";
    const pid_t pid = start_program(dir_, err);
    ASSERT_GT(pid, 0);
    // The break pending: the lease reads as what it is being broken to.
    bool breaking = false;
    for (int tries = 0; tries < 2000 && !breaking; ++tries) {
      breaking =
          fcntl(fd, F_GETLEASE) != (input_side ? F_WRLCK : F_RDLCK);  // NOLINT(cppcoreguidelines-pro-type-vararg)
      if (!breaking) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(breaking) << "the program's open never broke the lease";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the run ended while the lease was held: status " << status;
    ASSERT_EQ(fcntl(fd, F_SETLEASE, F_UNLCK), 0) << std::strerror(errno);  // NOLINT(cppcoreguidelines-pro-type-vararg)
    status = wait_for(pid);
    close(fd);
    ASSERT_NE(status, -1) << "the program went on waiting";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << read_file(err);
    EXPECT_EQ(read_file(out()), "7\n");
    fs::remove(err);
  }
  (void)std::signal(SIGIO, old_handler);
}
#endif

}  // namespace
}  // namespace e2e
