// The built program, run in a fresh folder on small fixtures: an input that
// changes, or is replaced, while it is read.
#include "e2e.hpp"

namespace fs = std::filesystem;

namespace e2e {
namespace {

#ifndef _WIN32
// Answers read from a file that is rewritten during the run (cat B > A, a
// copy in place) are A's up to a point and B's after it: neither file's.
// The run waits on its output, a FIFO, past its first input block while
// the input is rewritten; once the FIFO is read it ends, and must not
// call that a success, nor a bad input (status 1, whose answers before the
// error are right) where B is shorter and the run meets its end: both are
// status 2. In place with the modification time put back (touch -r), only
// the change time tells. A name that comes to name another file (mv B A;
// a symbolic link moved) leaves the run reading A whole, but what it
// answered is no longer the input's: status 2 too, saying so; and so does
// a name that names nothing any more. A stop keeps the signal's status,
// but says what it found.
TEST_F(program_run, an_input_rewritten_or_replaced_during_a_run_is_status_2) {
  // Answers of two output blocks, so that the run waits on the FIFO while
  // it still has input to read.
  const std::size_t queries = 2 * tamblorin::output_block / std::string("-1234567\n").size();
  const std::string before = "2 " + std::to_string(queries) + "\n-1234567 89\n" + repeated("2 1\n", queries);
  const std::string after = "2 " + std::to_string(queries) + "\n-1234567 89\n" + repeated("2 2\n", queries);
  ASSERT_GT(before.size(), tamblorin::input_block);
  ASSERT_GT(before.size(), tamblorin::output_block / 2);
  const std::string changed = "the file changed while it was read\n";
  const std::string replaced = "tamblorin: tamblorin.in: the file was replaced while it was read\n";
  enum class how { in_place, longer, shorter, renamed_over, link_moved, removed };
  struct change_case {
    const char* name;
    how way;
    bool stopped;  // a SIGTERM once the change is made
  };
  const change_case cases[] = {
      {"rewritten in place, its modification time put back", how::in_place, false},
      {"truncated and written anew, longer", how::longer, false},
      {"truncated and written anew, shorter", how::shorter, false},
      {"another file renamed over it", how::renamed_over, false},
      {"a symbolic link moved to another file", how::link_moved, false},
      {"removed", how::removed, false},
      {"rewritten in place, its time put back, then a stop", how::in_place, true},
      {"another file renamed over it, then a stop", how::renamed_over, true},
  };
  const fs::path real = dir_.string() + ".input";
  const fs::path other = dir_.string() + ".other";
  for (const auto& [name, way, stopped] : cases) {
    SCOPED_TRACE(name);
    fs::remove(out());
    fs::remove(in());
    if (way == how::link_moved) {
      write_file(real, before);
      fs::create_symlink(real, in());
    } else {
      write_file(in(), before);
    }
    ASSERT_EQ(mkfifo(out().c_str(), 0600), 0) << std::strerror(errno);
    struct stat old {};
    ASSERT_EQ(stat(in().c_str(), &old), 0);
    const fs::path err = dir_.string() + ".change-stderr";
    const pid_t pid = start_program(dir_, err);
    ASSERT_GT(pid, 0);
    const int fd = open_fifo(out(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(waits_in_its_wait(pid)) << "the program never waited on its output";
    switch (way) {
      case how::in_place:
      case how::longer:
      case how::shorter: {
        const int w = open(in().c_str(), O_WRONLY | (way == how::in_place ? 0 : O_TRUNC));
        ASSERT_GE(w, 0);
        const std::string bytes = way == how::in_place ? after
                                  : way == how::longer ? after + "\n\n"
                                                       : after.substr(0, after.size() / 4);
        ASSERT_EQ(write(w, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(w);
        if (way == how::in_place) {
          const timespec times[2] = {old.st_atim, old.st_mtim};
          ASSERT_EQ(utimensat(AT_FDCWD, in().c_str(), times, 0), 0);
        }
        break;
      }
      case how::renamed_over:
        write_file(other, after);
        fs::rename(other, in());
        break;
      case how::link_moved:
        write_file(other, after);
        fs::remove(in());
        fs::create_symlink(other, in());
        break;
      case how::removed:
        fs::remove(in());
        break;
    }
    if (stopped) kill(pid, SIGTERM);
    std::string got;
    char block[4096];
    for (ssize_t n = 0; (n = read(fd, block, sizeof block)) > 0;) got.append(block, static_cast<std::size_t>(n));
    close(fd);
    const int status = wait_for(pid);
    ASSERT_NE(status, -1) << "the program did not end";
    const std::string said = read_file(err);
    if (stopped) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
      EXPECT_EQ(said, std::string("tamblorin: interrupted; tamblorin.in: ") +
                          (way == how::in_place ? changed : "the file was replaced while it was read\n"));
      fs::remove(err);
      fs::remove(out());
      continue;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "status " << status;
    if (way == how::removed) {
      EXPECT_EQ(said, "tamblorin: tamblorin.in: the file was removed while it was read\n");
      EXPECT_EQ(got, repeated("-1234567\n", queries)) << "the file opened, read whole";
    } else if (way == how::renamed_over || way == how::link_moved) {
      EXPECT_EQ(said, replaced);
      EXPECT_EQ(got, repeated("-1234567\n", queries)) << "the old file, read whole";
    } else if (way == how::shorter) {
      EXPECT_EQ(said.rfind("tamblorin: tamblorin.in: at byte ", 0), 0U) << said;
      EXPECT_NE(said.find(": unexpected end of file, expected "), std::string::npos) << said;
      EXPECT_TRUE(said.size() > changed.size() && said.substr(said.size() - changed.size() - 2) == "; " + changed)
          << said;
    } else {
      EXPECT_EQ(said, "tamblorin: tamblorin.in: " + changed);
    }
    fs::remove(err);
    fs::remove(out());
  }
  fs::remove(in());
  fs::remove(real);
  fs::remove(other);
}

// An error past the first block is placed by reading the input again. An
// input changed in place meanwhile would give that reading other lines: a
// wrong place that looks right. The output, a FIFO, holds the run in its
// open after the first block, while the lines of that block are changed
// (same size, another modification time); the error is then placed by its
// byte, with a word on why, and is status 2: the answers before it may be
// of neither version.
TEST_F(program_run, an_input_changed_before_its_error_is_placed_is_placed_by_byte) {
  constexpr int queries = 19999;
  std::string input = "0 " + std::to_string(queries + 1) + "\n" + repeated("2 1\n", queries);
  const std::size_t offset = input.size() + 2;
  input += "2 x\n";
  ASSERT_GT(offset, tamblorin::input_block);
  write_file(in(), input);
  ASSERT_EQ(mkfifo(out().c_str(), 0600), 0) << std::strerror(errno);
  const fs::path err = dir_.string() + ".changed-stderr";
  const pid_t pid = start_program(dir_, err);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(waits_in_its_wait(pid)) << "the program never waited to open the output";
  {
    std::fstream f(in(), std::ios::in | std::ios::out | std::ios::binary);
    for (int line = 0; line < 100; ++line) {
      f.seekp(static_cast<std::streamoff>(std::string("0 20000\n").size()) + std::streamoff{4} * line + 1);
      f.put('\n');
    }
  }
  fs::last_write_time(in(), fs::last_write_time(in()) - std::chrono::hours(1));
  const int reader = open_fifo(out(), O_RDONLY);
  ASSERT_GE(reader, 0);
  std::string answers;
  std::vector<char> block(1 << 16);
  for (ssize_t n = 0; (n = read(reader, block.data(), block.size())) > 0;)
    answers.append(block.data(), static_cast<std::size_t>(n));
  close(reader);
  const int status = wait_for(pid);
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "status " << status;
  EXPECT_EQ(read_file(err), "tamblorin: tamblorin.in: at byte " + std::to_string(offset + 1) +
                                ": expected the position of operation " + std::to_string(queries + 1) +
                                ", found 'x'; the file changed while it was read\n");
  EXPECT_TRUE(answers == repeated("0\n", queries)) << "the answers before the error";
  fs::remove(err);
}
#endif  // _WIN32

}  // namespace
}  // namespace e2e
