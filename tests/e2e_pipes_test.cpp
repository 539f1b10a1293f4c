// The built program, run in a fresh folder on small fixtures: pipes and standard
// error shared by runs, and a reader that goes away.
#include "e2e.hpp"

namespace fs = std::filesystem;

namespace e2e {
namespace {

#ifndef _WIN32
// Runs that share standard error (xargs -P, every run of a process group
// at Ctrl+C) write a message each: every line must be one run's whole
// message, never parts of two. The runs are held at a gate and let go at
// once, so that their messages meet.
TEST_F(program_run, runs_that_share_standard_error_give_whole_messages) {
  constexpr int runs = 16;
  const std::string message = "tamblorin: tamblorin.in:1:3: expected the number of operations, found 'x'\n";
  std::vector<fs::path> folders;
  for (int k = 0; k < runs; ++k) {
    folders.push_back(dir_ / ("run" + std::to_string(k)));
    fs::create_directories(folders.back());
    write_file(folders.back() / "tamblorin.in", "0 x\n");
  }
  int errs[2];
  ASSERT_EQ(pipe(errs), 0);
  std::string got;
  std::thread drain([&] {
    char block[4096];
    for (ssize_t n = 0; (n = read(errs[0], block, sizeof block)) > 0;) got.append(block, static_cast<std::size_t>(n));
  });
  int expected_lines = 0;
  for (int round = 0; round < 20; ++round) {
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int k = 0; k < runs; ++k) {
      const pid_t pid = fork();
      if (pid == 0) {
        char go = 0;
        close(gate[1]);
        if (dup2(errs[1], 2) < 0 || chdir(folders[static_cast<std::size_t>(k)].c_str()) != 0 ||
            read(gate[0], &go, 1) != 0)
          _exit(127);
        exec_program();
      }
      ASSERT_GT(pid, 0);
      pids.push_back(pid);
    }
    close(gate[0]);
    close(gate[1]);
    for (const pid_t pid : pids) {
      const int status = wait_for(pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
      ++expected_lines;
    }
  }
  close(errs[1]);
  drain.join();
  close(errs[0]);
  int whole = 0;
  for (const std::string& line : lines_of(got)) {
    EXPECT_EQ(line, message);
    whole += line == message ? 1 : 0;
  }
  EXPECT_EQ(whole, expected_lines);
}

// The reader of an output pipe goes away early: a write error to report.
TEST_F(program_run, an_output_pipe_whose_reader_has_gone_is_a_write_error) {
  ASSERT_EQ(mkfifo(out().c_str(), 0600), 0) << std::strerror(errno);
  std::string input = "1 200000\n-1234567\n";
  for (int i = 0; i < 200000; ++i) input += "2 1\n";
  write_file(in(), input);
  e2e::exit_info r;
  std::thread program_thread([&] { r = run(); });
  // Take one byte once the program writes, then go.
  const int fd = open_fifo(out(), O_RDONLY);
  char first = 0;
  EXPECT_EQ(read(fd, &first, 1), 1);
  if (fd >= 0) close(fd);
  program_thread.join();
  EXPECT_EQ(first, '-');
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "tamblorin: tamblorin.out: write error: broken pipe\n");
}
#endif  // _WIN32

#ifndef _WIN32
// Runs that share one pipe (xargs -P, each tamblorin.out a link to the
// same FIFO or /dev/stdout) interleave whole answers only: a write of more
// than PIPE_BUF bytes may be split between other writers' bytes, and a
// line spliced of two runs' pieces reads as an answer no run gave. Each
// run's answers begin with a digit of their own, so that every line read
// names its run, and each run's lines must come whole and in order.
TEST_F(program_run, runs_that_share_one_pipe_interleave_whole_lines) {
  const fs::path fifo = dir_ / "shared";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  constexpr int runs = 4;
  constexpr int answers = 100000;
  std::vector<std::string> wanted(runs);
  std::vector<fs::path> folders;
  for (int k = 0; k < runs; ++k) {
    const fs::path folder = dir_ / ("run" + std::to_string(k));
    fs::create_directories(folder);
    std::string input = "0 " + std::to_string(2 * answers) + "\n";
    for (int i = 0; i < answers; ++i) {
      // Lengths vary, so that a piece of one line and a piece of another
      // can make a line of any length.
      const std::string v = std::to_string(k + 1) + std::to_string(i % 7 == 0 ? i : i * 1009 % 100000000);
      input += "1 9 " + v + "\n2 9\n";
      wanted[static_cast<std::size_t>(k)] += v + "\n";
    }
    write_file(folder / "tamblorin.in", input);
    fs::create_symlink(fifo, folder / "tamblorin.out");
    folders.push_back(folder);
  }
  // The reader first, then a writer of this test's own that holds the pipe
  // open until every run has ended, so that none of them sees it close.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0) << std::strerror(errno);
  const int holder = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0) << std::strerror(errno);
  ASSERT_EQ(fcntl(reader, F_SETFL, 0), 0);  // NOLINT(cppcoreguidelines-pro-type-vararg)
  std::string got;
  std::thread drain([&] {
    std::vector<char> block(1 << 16);
    for (ssize_t n = 0; (n = read(reader, block.data(), block.size())) > 0;)
      got.append(block.data(), static_cast<std::size_t>(n));
  });
  std::vector<e2e::exit_info> results(runs);
  std::vector<std::thread> threads;
  threads.reserve(runs);
  for (int k = 0; k < runs; ++k) {
    threads.emplace_back(
        [&, k] { results[static_cast<std::size_t>(k)] = run_program_in(folders[static_cast<std::size_t>(k)]); });
  }
  for (std::thread& t : threads) t.join();
  close(holder);
  drain.join();
  close(reader);
  std::vector<std::string> seen(runs);
  std::size_t strays = 0;
  for (const std::string& line : lines_of(got)) {
    const int k = line[0] - '1';
    if (k < 0 || k >= runs) {
      ++strays;
    } else {
      seen[static_cast<std::size_t>(k)] += line;
    }
  }
  EXPECT_EQ(strays, 0U) << "lines that no run wrote";
  for (int k = 0; k < runs; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(results[static_cast<std::size_t>(k)].status, 0) << results[static_cast<std::size_t>(k)].err;
    EXPECT_TRUE(seen[static_cast<std::size_t>(k)] == wanted[static_cast<std::size_t>(k)])
        << "the run's lines are not its answers, whole and in order";
  }
}
#endif

}  // namespace
}  // namespace e2e
