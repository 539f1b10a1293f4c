// The built program, run in a fresh folder on small fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "io.hpp"
#include "model.hpp"
#include "process.hpp"
#include "sizes.hpp"
#include "spelling.hpp"

#ifdef _WIN32
#include <windows.h>
#endif
#ifdef __linux__
#include <linux/fiemap.h>
#include <linux/fs.h>
#endif
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#endif

namespace fs = std::filesystem;

namespace {

fs::path program;  // from the command line
// Words that run the program where this host cannot (an emulator: the
// arm64 build under qemu-aarch64-static), from TAMBLORIN_E2E_LAUNCHER;
// empty where it runs as it is.
std::vector<std::string> launcher;

// The program's command line: the launcher's words, then the program.
std::vector<std::string> program_line() {
  std::vector<std::string> line = launcher;
  line.push_back(fs::absolute(program).string());
  return line;
}

#ifndef _WIN32
// Another program's arguments, then the program's command line: for a
// tool that runs the program (unshare, setpriv).
std::vector<std::string> with_program(std::vector<std::string> before) {
  for (std::string& word : program_line()) before.push_back(std::move(word));
  return before;
}

// The program's command line for a shell, each word after a space.
std::string program_words() {
  std::string words;
  for (const std::string& word : program_line()) words += " " + word;
  return words;
}
#endif

// The program with args, run in dir.
e2e::exit_info run_program_in(const fs::path& dir, const std::vector<std::string>& args = {}) {
  std::vector<std::string> line = program_line();
  line.insert(line.end(), args.begin(), args.end());
  return e2e::run_program(line.front(), dir, std::vector<std::string>(line.begin() + 1, line.end()));
}
fs::path peer;  // on Windows: the C runtime's text mode, tests/text_peer.cpp

// The host's text mode: answer lines end in CR LF on Windows.
std::string host_lines(const std::string& text) {
#ifdef _WIN32
  return model::crlf_lines(text);
#else
  return text;
#endif
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

using model::whole_prefix;

std::string repeated(const std::string& line, std::size_t n) {
  std::string s;
  s.reserve(line.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += line;
  return s;
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

class program_run : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(program.empty()) << "usage: tamblorin_e2e [gtest options] PROGRAM";
    static int serial = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("tamblorin-e2e-" + std::string(info->name()) + "-" +
                                        std::to_string(std::random_device{}()) + "-" + std::to_string(serial++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_, ec);
  }

  fs::path in() const { return dir_ / "tamblorin.in"; }
  fs::path out() const { return dir_ / "tamblorin.out"; }
  e2e::exit_info run_with(const std::vector<std::string>& args) { return run_program_in(dir_, args); }
  e2e::exit_info run() { return run_with({}); }
  e2e::exit_info run(const std::string& input) {
    write_file(in(), input);
    return run_with({});
  }

  fs::path dir_;
};

struct good_case {
  const char* name;
  std::string input;
  std::string answers;
};

TEST_F(program_run, legal_inputs_give_exactly_their_answers) {
  const good_case cases[] = {
      {"example", "3 4\n5 6 7\n2 2\n1 2 9\n2 2\n2 10\n", "6\n9\n0\n"},
      {"no initial values", "0 3\n2 1\n1 1 -4\n2 1\n", "0\n-4\n"},
      {"no operations", "2 0\n8 9\n", ""},
      {"negative count of operations", "0 -5\n2 1\n", ""},
      {"every type but 1 is a question", "2 5\n10 20\n0 1\n2 2\n3 1\n-1 2\n2147483647 1\n", "10\n20\n10\n20\n10\n"},
      {"a question before and after an assignment", "1 3\n7\n2 1\n1 1 8\n2 1\n", "7\n8\n"},
      {"limits", "2 2\n-2147483648 2147483647\n2 1\n2 2\n", "-2147483648\n2147483647\n"},
      {"signs and leading zeros", "+2 3 +7 007 2 1 2 +0002 -00 +1", "7\n7\n7\n"},
      {"signs and leading zeros read as decimal", "2 2 +7 010 2 1 2 +0002", "7\n10\n"},
      {"no line end at the end", "0 1\n2 9999", "0\n"},
      {"CR LF line ends", "1 2\r\n5\r\n2 1\r\n2 10000\r\n", "5\n0\n"},
      {"any separators, numbers glued to signs", "\v1\f2\t\t\r-3\n2 1+2+1", "-3\n-3\n"},
      {"text after the last operation", "0 1\n2 1.5 and then nonsense \x01\xff", "0\n"},
      {"the last position of the table", "0 2\n1 10000 77\n2 10000\n", "77\n"},
  };
  for (const good_case& c : cases) {
    SCOPED_TRACE(c.name);
    const e2e::exit_info r = run(c.input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(out()), host_lines(c.answers));
  }
}

struct bad_case {
  const char* name;
  std::string input;
  std::string kept;     // answers before the failing operation
  std::string message;  // on standard error, after "tamblorin: "
};

TEST_F(program_run, bad_inputs_fail_at_the_token_and_keep_earlier_answers) {
  const bad_case cases[] = {
      {"not a number", "abc", "", "tamblorin.in:1:1: expected the number of initial values, found 'a'"},
      {"too many initial values", "10001 0", "",
       "tamblorin.in:1:1: the number of initial values is 10001, outside 0 to 10000"},
      {"negative count of initial values", "  -1 0", "",
       "tamblorin.in:1:3: the number of initial values is -1, outside 0 to 10000"},
      {"end inside the initial values", "2 0\n5", "",
       "tamblorin.in:2:2: unexpected end of file, expected initial value 2"},
      {"end before the count of operations", "0", "",
       "tamblorin.in:1:2: unexpected end of file, expected the number of operations"},
      {"end before the last operation", "0 2147483647\n2 1\n2 2\n", "0\n0\n",
       "tamblorin.in:4:1: unexpected end of file, expected the type of operation 3"},
      {"end before a position", "0 2\n2 1\n2", "0\n",
       "tamblorin.in:3:2: unexpected end of file, expected the position of operation 2"},
      {"end before a value", "0 2\n2 1\n1 1 ", "0\n",
       "tamblorin.in:3:5: unexpected end of file, expected the value of operation 2"},
      {"position past the table", "0 3\n2 1\n2 10001\n2 1\n", "0\n",
       "tamblorin.in:3:3: the position of operation 2 is 10001, outside 1 to 10000"},
      {"position zero", "0 1\n1 0 5\n", "", "tamblorin.in:2:3: the position of operation 1 is 0, outside 1 to 10000"},
      {"negative position", "0 1\n2 -3\n", "",
       "tamblorin.in:2:3: the position of operation 1 is -3, outside 1 to 10000"},
      {"smallest position", "0 1\n2 -2147483648\n", "",
       "tamblorin.in:2:3: the position of operation 1 is -2147483648, outside 1 to 10000"},
      {"announces 2^31-1 operations and ends after three", "0 2147483647\n2 1\n1 1 5\n2 1\n", "0\n5\n",
       "tamblorin.in:5:1: unexpected end of file, expected the type of operation 4"},
      {"value too large", "0 3\n1 1 5\n2 1\n1 2 2147483648\n", "5\n",
       "tamblorin.in:4:5: the value of operation 3 is out of range (-2147483648 to 2147483647)"},
      {"type too small", "0 1\n-2147483649 1\n", "",
       "tamblorin.in:2:1: the type of operation 1 is out of range (-2147483648 to 2147483647)"},
      {"initial value with thousands of zeros then too many digits", "1 0 " + std::string(5000, '0') + "12345678901",
       "", "tamblorin.in:1:5: initial value 1 is out of range (-2147483648 to 2147483647)"},
      {"sign without digits", "1 1 - 2\n", "",
       "tamblorin.in:1:5: expected initial value 1, found a sign without digits"},
      {"control byte", "0 2\n2 1\n\x01", "0\n", "tamblorin.in:3:1: expected the type of operation 2, found byte 0x01"},
      {"decimal point", "1 1\n2.5\n", "", "tamblorin.in:2:2: expected the type of operation 1, found '.'"},
  };
  for (const bad_case& c : cases) {
    SCOPED_TRACE(c.name);
    const e2e::exit_info r = run(c.input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, host_lines("tamblorin: " + c.message + "\n"));
    EXPECT_EQ(read_file(out()), host_lines(c.kept));
  }
}

// Text mode: on Windows CR LF reads as LF and the byte 0x1a ends the input;
// elsewhere 0x1a is a byte like any other.
TEST_F(program_run, control_z_follows_the_hosts_text_mode) {
  const e2e::exit_info r =
      run("0 2\r\n2 1\x1a"
          "2 1\r\n");
  EXPECT_EQ(r.status, 1);
#ifdef _WIN32
  EXPECT_EQ(r.err, "tamblorin: tamblorin.in:2:4: unexpected end of file, expected the type of operation 2\r\n");
  EXPECT_EQ(read_file(out()), "0\r\n");
#else
  EXPECT_EQ(r.err, "tamblorin: tamblorin.in:2:4: expected the type of operation 2, found byte 0x1a\n");
  EXPECT_EQ(read_file(out()), "0\n");
#endif
}

#ifdef _WIN32
// The program reads and writes binary files and does the text mode itself;
// the peer leaves it to the C runtime, as the program once did. Both must
// give the same files, messages and statuses. Some cases put their line
// end or 0x1a across or right after the first 64 KiB, where the program
// once read its blocks, and the first block it reads now.
TEST_F(program_run, agrees_with_the_c_runtimes_text_mode) {
  ASSERT_FALSE(peer.empty()) << "usage: tamblorin_e2e [gtest options] PROGRAM TEXT_PEER";
  constexpr std::size_t block = 65536;
  // n = 0 and m operations "2 1", padded so that the next byte is at `at`.
  const auto questions_to = [](std::size_t at, const std::string& line_end) {
    std::string s = "0 2147483647" + line_end;
    while (s.size() + 4 + line_end.size() <= at) s += "2 1" + line_end;
    s.append(at - s.size(), ' ');
    return s;
  };
  struct peer_case {
    const char* name;
    std::string input;
  };
  const peer_case cases[] = {
      {"LF", "3 4\n5 6 7\n2 2\n1 2 9\n2 2\n2 10\n"},
      {"CR LF", "3 4\r\n5 6 7\r\n2 2\r\n1 2 9\r\n2 2\r\n2 10\r\n"},
      {"lone CR", "0 3\r2 1\r1 1 -5\r2 1\r"},
      {"CR CR LF", "0 3\r\r\n2 1\r\r\n1 1 -5\r\r\n2 1\r\r\n"},
      {"LF CR", "0 2\n\r2 1\n\r2 1\n\r"},
      {"an error after CR LF", "0 2\r\n2 1\r\n2 x\r\n"},
      {"an error after CR CR LF", "0 2\r\r\n2 1\r\r\n\r\r\n2 10001\r\n"},
      {"an end after a CR", "0 3\r\n2 1\r\n2\r"},
      {"an end after CR CR", "0 3\r\n2 1\r\n2 \r\r"},
      {"0x1a at the start",
       "\x1a"
       "0 1\n2 1\n"},
      {"0x1a inside a token",
       "0 3\r\n2 1\r\n1 1 12\x1a"
       "34\r\n2 1\r\n"},
      {"0x1a inside the count",
       "1\x1a"
       "0 1\n5\n2 1\n"},
      {"0x1a before the last token",
       "0 1\r\n2 \x1a"
       "1\r\n"},
      {"0x1a right after the last token", "0 1\r\n2 1\x1a garbage"},
      {"0x1a after a CR", "0 2\r\n2 1\r\x1a\n2 1\r\n"},
      {"0x1a after CR LF", "0 1\r\n2 1\r\n\x1a\x1a"},
      {"0x1a ending a byte order mark",
       "\xef\xbb\x1a\xbf"
       "0 0"},
      {"CR LF across the first block", questions_to(block - 1, "\r\n") + "\r\n2 1\r\n2 x"},
      {"CR LF right after the first block", questions_to(block, "\r\n") + "\r\n2 1\r\n2 x"},
      {"CR CR LF across the first block", questions_to(block - 2, "\r\n") + "\r\r\n2 1\r\n2 x"},
      {"0x1a as the first byte of the second block", questions_to(block, "\r\n") + "\x1a\r\n2 1\r\n"},
      {"0x1a as the last byte of the first block", questions_to(block - 1, "\r\n") + "\x1a\r\n2 1\r\n"},
      {"0x1a far on", questions_to(5 * block + 7, "\r\n") + "2 1\x1a"
                                                            "2 1\r\n"},
      {"0x1a far on, LF", questions_to(3 * block + 1, "\n") + "2\x1a 1\n"},
      {"CR LF across the program's block", questions_to(tamblorin::input_block - 1, "\r\n") + "\r\n2 1\r\n2 x"},
      {"0x1a as the first byte of the program's second block",
       questions_to(tamblorin::input_block, "\r\n") + "\x1a\r\n2 1\r\n"},
      {"0x1a as the last byte of the program's first block",
       questions_to(tamblorin::input_block - 1, "\r\n") + "\x1a\r\n2 1\r\n"},
  };
  const fs::path peer_dir = dir_.string() + ".peer";
  fs::create_directories(peer_dir);
  for (const peer_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(peer_dir / "tamblorin.out");
    write_file(peer_dir / "tamblorin.in", c.input);
    const e2e::exit_info want = e2e::run_program(peer, peer_dir);
    ASSERT_LT(want.status, 100) << "the peer failed";
    const e2e::exit_info r = run(c.input);
    EXPECT_EQ(r.status, want.status);
    EXPECT_EQ(r.err, want.err);
    EXPECT_TRUE(read_file(out()) == read_file(peer_dir / "tamblorin.out")) << "the answers differ";
  }
  fs::remove_all(peer_dir);
}
#endif

TEST_F(program_run, arguments_are_ignored_and_an_old_output_is_replaced) {
  write_file(in(), "1 1\n42\n2 1\n");
  write_file(out(), "an older, longer answer file\n");
  const e2e::exit_info r = run_with({"--help", "other.in"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(out()), host_lines("42\n"));
}

TEST_F(program_run, a_missing_input_leaves_the_old_output_untouched) {
  write_file(out(), "last good answers\n");
  const e2e::exit_info r = run();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, host_lines("tamblorin: tamblorin.in: cannot open: no such file or directory\n"));
  EXPECT_EQ(read_file(out()), "last good answers\n");
}

TEST_F(program_run, an_input_that_is_a_folder_is_an_error_and_creates_no_output) {
  fs::create_directory(in());
  const e2e::exit_info r = run();
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, host_lines("tamblorin: tamblorin.in: cannot open: is a directory\n"));
  EXPECT_FALSE(fs::exists(out()));
}

// Opening the output truncates it: through a link to the input that would
// destroy the input before it is read.
TEST_F(program_run, an_output_that_is_the_input_is_refused_and_both_stay_untouched) {
  const std::string input = "1 1\n42\n2 1\n";
  struct link_case {
    const char* name;
    bool output_first;  // the file is made as tamblorin.out, the link as tamblorin.in
    bool hard;
  };
  const link_case cases[] = {
      {"tamblorin.out links to tamblorin.in", false, false},
      {"tamblorin.in links to tamblorin.out", true, false},
      {"a hard link made from tamblorin.in", false, true},
      {"a hard link made from tamblorin.out", true, true},
  };
  int made = 0;
  for (const link_case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(in());
    fs::remove(out());
    const fs::path file = c.output_first ? out() : in();
    const fs::path link = c.output_first ? in() : out();
    write_file(file, input);
    std::error_code ec;
    if (c.hard) {
      fs::create_hard_link(file, link, ec);
    } else {
      fs::create_symlink(file.filename(), link, ec);
    }
    if (ec) {
      std::cout << "[ SKIPPED  ] " << c.name << ": this host cannot make the link: " << ec.message() << "\n";
      continue;
    }
    ++made;
    const e2e::exit_info r = run();
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, host_lines("tamblorin: tamblorin.out: is the same file as tamblorin.in\n"));
    EXPECT_EQ(read_file(file), input);
  }
  if (made == 0) GTEST_SKIP() << "this host can make neither kind of link";
}

TEST_F(program_run, an_output_that_is_a_folder_is_an_error) {
  fs::create_directory(out());
  const e2e::exit_info r = run("0 1\n2 1\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, host_lines("tamblorin: tamblorin.out: cannot open for writing: is a directory\n"));
}

TEST_F(program_run, long_zero_runs_and_blank_runs_cross_every_refill) {
  const std::string zeros(100000, '0');
  const std::string blanks = std::string(3 << 20, ' ') + std::string(1 << 20, '\n') + std::string(1 << 20, '\t');
  // n = 1, m = 2, the value 7, then two questions of position 1.
  std::string input;
  for (const std::string& token : {zeros + "1", "+" + zeros + "2", zeros + "7", std::string("2"), zeros + "1",
                                   "-" + zeros + "1", "+" + zeros + "1"})
    input += token + blanks;
  const e2e::exit_info r = run(input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(out()), host_lines("7\n7\n"));
}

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
// Whether the file system still holds the first bytes of p unallocated, in
// the page cache only (FIEMAP's delalloc flag); nullopt where it cannot tell.
std::optional<bool> first_extent_delayed(const fs::path& p) {
  const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The header, then room for one extent after it, as the call wants them;
  // filled field by field, the header's extents being a zero-length array.
  std::vector<std::uint64_t> room((sizeof(fiemap) + sizeof(fiemap_extent)) / sizeof(std::uint64_t) + 1);
  char* const bytes = reinterpret_cast<char*>(room.data());
  const std::uint64_t length = FIEMAP_MAX_OFFSET;
  const std::uint32_t count = 1;
  std::memcpy(bytes + offsetof(fiemap, fm_length), &length, sizeof length);
  std::memcpy(bytes + offsetof(fiemap, fm_extent_count), &count, sizeof count);
  const bool called = ioctl(fd, FS_IOC_FIEMAP, bytes) == 0;  // NOLINT(cppcoreguidelines-pro-type-vararg)
  close(fd);
  if (!called) return std::nullopt;
  std::uint32_t mapped = 0;
  std::memcpy(&mapped, bytes + offsetof(fiemap, fm_mapped_extents), sizeof mapped);
  if (mapped != 1) return std::nullopt;
  fiemap_extent extent{};
  std::memcpy(&extent, bytes + sizeof(fiemap), sizeof extent);
  return (extent.fe_flags & FIEMAP_EXTENT_DELALLOC) != 0;
}

// Truncate-and-rewrite is the pattern that ext4 (auto_da_alloc), XFS and
// btrfs guard: a descriptor closed after its file was truncated to 0 has
// the file written out, so that a crash soon after leaves the new answers
// rather than an empty file, which would read as the right output of an
// input with no queries. The run must not spend that guard on a close of
// its own before the answers are written. Where the file system keeps no
// such guard (this process's own truncate-and-rewrite stays unallocated),
// or cannot tell, there is nothing to see. Allocation is never undone, so
// one rerun that leaves its answers unallocated fails.
TEST_F(program_run, a_rerun_has_its_answers_allocated_when_it_ends) {
  const fs::path probe = dir_ / "probe";
  write_file(probe, std::string(1 << 16, 'x'));
  if (first_extent_delayed(probe) != true)
    GTEST_SKIP() << "the file system of " << dir_ << " allocates a new file at once, or cannot tell";
  {
    const int fd = open(probe.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_EQ(ftruncate(fd, 0), 0) << std::strerror(errno);
    const std::string bytes(1 << 16, 'y');
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ASSERT_EQ(close(fd), 0);
  }
  if (first_extent_delayed(probe) != false)
    GTEST_SKIP() << "the file system of " << dir_ << " does not write a truncated file out at its close";
  std::string input = "0 40000\n";
  std::string answers;
  for (int i = 0; i < 20000; ++i) {
    input += "1 7 -" + std::to_string(1000000 + i) + "\n2 7\n";
    answers += "-" + std::to_string(1000000 + i) + "\n";
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    write_file(out(), "the last run's answers\n");
    const e2e::exit_info r = run(input);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(read_file(out()) == answers) << "the answers differ";
    EXPECT_EQ(first_extent_delayed(out()), false) << "the rerun's answers are left unallocated";
  }
}
#endif

#ifdef _WIN32
// Windows' own error code for a read-only file reads as on Linux.
TEST_F(program_run, a_read_only_output_file_is_an_output_error) {
  write_file(out(), "kept\n");
  fs::permissions(out(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  HANDLE probe = CreateFileW(out().wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    CloseHandle(probe);
    fs::permissions(out(), fs::perms::owner_all);
    GTEST_SKIP() << "this host lets a read-only file be written (Wine run as root)";
  }
  const e2e::exit_info r = run("0 1\n2 1\n");
  fs::permissions(out(), fs::perms::owner_all);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "tamblorin: tamblorin.out: cannot open for writing: permission denied\r\n");
  EXPECT_EQ(read_file(out()), "kept\n");
}
#endif

#ifdef _WIN32
// Written in binary, the file holds exactly the bytes handed over: a disk
// that fills is cut back to the last whole line, as on Linux. The build
// mounts the small disk where it can (TAMBLORIN_SMALL_DISK, with a marker
// file in it once mounted).
TEST_F(program_run, a_disk_that_fills_keeps_only_whole_answers) {
  const char* const disk_name = std::getenv("TAMBLORIN_SMALL_DISK");
  if (disk_name == nullptr || !fs::exists(fs::path(disk_name) / "mounted"))
    GTEST_SKIP() << "no small disk was mounted for this test (that needs root)";
  // The program's folder is the disk itself: the captures of its output
  // and messages go beside that folder, off the disk.
  const fs::path disk = disk_name;
  fs::remove(disk / "tamblorin.out");
  std::string input = "1 20000\n-1234567\n";
  for (int i = 0; i < 20000; ++i) input += "2 1\n";
  write_file(disk / "tamblorin.in", input);
  const e2e::exit_info r = run_program_in(disk);
  const std::string kept = read_file(disk / "tamblorin.out");
  fs::remove(disk / "tamblorin.out");
  fs::remove(disk / "tamblorin.in");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "tamblorin: tamblorin.out: write error: no space left on device\r\n");
  ASSERT_GT(kept.size(), 0u) << "part of the answers fits";
  EXPECT_LT(kept.size(), 20000u * 10);
  EXPECT_TRUE(whole_prefix(kept, repeated("-1234567\r\n", 20000))) << "not whole answers: " << kept.size() << " bytes";
}
#endif

#ifndef _WIN32
// Root may write where the permissions say no: as root, the program is run
// as nobody (setpriv, from util-linux), and the test skips only where that
// cannot be done.
TEST_F(program_run, a_read_only_folder_or_file_is_an_output_error) {
  const bool root = geteuid() == 0;
  if (root && !fs::exists("/usr/bin/setpriv"))
    GTEST_SKIP() << "running as root without /usr/bin/setpriv to run the program as nobody";
  const auto run_unprivileged = [&] {
    if (!root) return run();
    return e2e::run_program("/usr/bin/setpriv", dir_,
                            with_program({"--reuid=nobody", "--regid=nogroup", "--clear-groups"}));
  };
  // The folder becomes nobody's, so that only the permissions under test
  // refuse it; where nobody cannot run the program here (setpriv refused,
  // a folder it cannot reach), there is nothing to see.
  write_file(in(), "0 1\n2 1\n");
  if (root) {
    const passwd* const nobody = getpwnam("nobody");
    if (nobody == nullptr || chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
      GTEST_SKIP() << "no user nobody to give the test folder to";
  }
  if (const e2e::exit_info probe = run_unprivileged(); root && probe.status != 0)
    GTEST_SKIP() << "cannot run the program as nobody here (status " << probe.status << "): " << probe.err;
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "a read-only folder" : "a read-only tamblorin.out");
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::remove(out());
    write_file(in(), "0 1\n2 1\n");
    if (folder) {
      fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    } else {
      write_file(out(), "old\n");
      fs::permissions(out(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    const e2e::exit_info r = run_unprivileged();
    EXPECT_EQ(r.status, 3);
    // A file that is there was not to be created: the message says what failed.
    EXPECT_EQ(r.err, folder ? "tamblorin: tamblorin.out: cannot create: permission denied\n"
                            : "tamblorin: tamblorin.out: cannot open for writing: permission denied\n");
    if (!folder) {
      EXPECT_EQ(read_file(out()), "old\n");
    }
  }
}

TEST_F(program_run, a_full_device_is_an_output_error) {
  fs::create_symlink("/dev/full", out());
  const e2e::exit_info r = run("0 1\n2 1\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "tamblorin: tamblorin.out: write error: no space left on device\n");
}

// Writes are 64 KiB blocks; a disk that fills takes part of one. The file
// must then end at a line end: "-123456" of "-1234567" would read as an
// answer.
TEST_F(program_run, a_disk_that_fills_keeps_only_whole_answers) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const fs::path disk = dir_ / "disk";
  fs::create_directory(disk);
  if (mount("tamblorin-test", disk.c_str(), "tmpfs", 0, "size=100k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  struct unmount {
    const fs::path& at;
    ~unmount() { (void)umount2(at.c_str(), MNT_DETACH); }
  } guard{disk};
  std::string input = "1 20000\n-1234567\n";
  for (int i = 0; i < 20000; ++i) input += "2 1\n";
  write_file(dir_ / "input", input);  // off the small disk, which only the answers fill
  fs::create_symlink(dir_ / "input", disk / "tamblorin.in");
  const e2e::exit_info r = run_program_in(disk);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "tamblorin: tamblorin.out: write error: no space left on device\n");
  const std::string kept = read_file(disk / "tamblorin.out");
  ASSERT_GT(kept.size(), 65536u) << "the first block fits";
  EXPECT_LT(kept.size(), 20000u * 9);
  EXPECT_TRUE(whole_prefix(kept, repeated("-1234567\n", 20000))) << "not whole answers: " << kept.size() << " bytes";
}

// A file-size limit takes the road of a full disk: whole answers, status 3.
TEST_F(program_run, a_file_size_limit_keeps_only_whole_answers) {
  std::string input = "1 20000\n-1234567\n";
  for (int i = 0; i < 20000; ++i) input += "2 1\n";
  write_file(in(), input);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Inherited by the program; this process writes no file meanwhile.
  rlimit small = old;
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0) << std::strerror(errno);
  const e2e::exit_info r = run();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "tamblorin: tamblorin.out: write error: file too large\n");
  const std::string kept = read_file(out());
  ASSERT_GT(kept.size(), 65536u) << "the first block fits";
  EXPECT_LE(kept.size(), 100000u);
  EXPECT_TRUE(whole_prefix(kept, repeated("-1234567\n", 20000))) << "not whole answers: " << kept.size() << " bytes";
}

// Under a memory limit that leaves too little for a run, the old output
// stays as it was: everything is allocated before it is opened. The limit
// that lets a run through is found first; out of memory lies just below.
TEST_F(program_run, out_of_memory_leaves_the_old_output) {
  std::mt19937 rng(5);
  std::string input = "10000 10\n";
  for (int i = 0; i < 10000; ++i) input += std::to_string(static_cast<std::int32_t>(rng())) + " ";
  for (int i = 1; i <= 10; ++i) input += "\n2 " + std::to_string(i);
  write_file(in(), input);
  const auto run_within = [&](int kib) {
    write_file(out(), "old\n");
    return e2e::run_program("/bin/sh", dir_, {"-c", "ulimit -v " + std::to_string(kib) + " && exec" + program_words()});
  };
  int enough = 0;
  for (int kib = 2048; kib <= 262144 && enough == 0; kib += 256) {
    if (run_within(kib).status == 0) enough = kib;
  }
  if (enough == 0) GTEST_SKIP() << "no memory limit lets this build run (a sanitizer's or an emulator's reservations)";
  int refused = 0;
  for (int kib = enough - 1024; kib < enough; kib += 8) {
    const e2e::exit_info r = run_within(kib);
    if (r.status != 4) continue;
    ++refused;
    EXPECT_EQ(r.err, "tamblorin: out of memory\n") << kib << " KiB";
    EXPECT_EQ(read_file(out()), "old\n") << kib << " KiB";
  }
  if (refused == 0) GTEST_SKIP() << "no limit below " << enough << " KiB gave out of memory";
}

// One end of a FIFO, opened once the other end is there (for a reader, once
// the first bytes are), or -1 after 20 s: a program that never opens its
// end fails the test instead of hanging it.
int open_fifo(const fs::path& p, int mode) {
  int fd = -1;
  for (int tries = 0; tries < 2000; ++tries, std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    // Not inherited: a program started meanwhile must not hold this end too.
    if (fd < 0) fd = open(p.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENXIO) return -1;  // a writer finds no reader yet: ENXIO
      continue;
    }
    // A reader opens at once, and sees no writer yet as a hang-up.
    pollfd ready{fd, POLLIN, 0};
    if (mode == O_RDONLY && (poll(&ready, 1, 0) != 1 || (ready.revents & POLLIN) == 0)) continue;
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  if (fd >= 0) close(fd);
  return -1;
}

// A pipe cannot be read twice to find a place: lines are counted as it
// passes, so the message is the same as for a file.
TEST_F(program_run, an_input_pipe_gets_line_and_column_too) {
  ASSERT_EQ(mkfifo(in().c_str(), 0600), 0) << std::strerror(errno);
  std::string input = "0 3\n2 1\n";
  input += std::string(200000, ' ') + "\n2 1 2 x";
  // Should the program stop reading early, the writer gets EPIPE, not a signal.
  const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    const int fd = open_fifo(in(), O_WRONLY);
    for (std::size_t at = 0; fd >= 0 && at < input.size();) {
      const ssize_t n = write(fd, input.data() + at, input.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    if (fd >= 0) close(fd);
  });
  const e2e::exit_info r = run_with({});
  writer.join();
  (void)std::signal(SIGPIPE, old_handler);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tamblorin: tamblorin.in:4:7: expected the position of operation 3, found 'x'\n");
  EXPECT_EQ(read_file(out()), "0\n0\n");
}

// In a child: the program in place of it, through the launcher if any.
[[noreturn]] void exec_program() {
  std::vector<std::string> line = program_line();
  std::vector<char*> argv;
  argv.reserve(line.size() + 1);
  for (std::string& word : line) argv.push_back(word.data());
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

// The program started in dir, its standard error to err, SIGHUP ignored if
// asked (as nohup leaves it), in a process group of its own if asked (to
// be signalled as timeout(1) signals its group), its standard output to
// stdout_fd if one is given; -1 if it cannot be.
pid_t start_program(const fs::path& dir, const fs::path& err, bool ignore_hangup = false, bool own_group = false,
                    int stdout_fd = -1) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (e < 0 || dup2(e, 2) < 0 || chdir(dir.c_str()) != 0) _exit(127);
    if (stdout_fd >= 0 && dup2(stdout_fd, 1) < 0) _exit(127);
    if (ignore_hangup) (void)std::signal(SIGHUP, SIG_IGN);
    if (own_group && setpgid(0, 0) != 0) _exit(127);
    exec_program();
  }
  return pid;
}

// waitpid's status within 20 s; else the program is killed and -1 returned.
int wait_for(pid_t pid) {
  int status = 0;
  for (int tries = 0; tries < 2000; ++tries, std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// Whether p holds bytes; a file that is not there yet holds none.
bool has_bytes(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return !ec && size > 0;
}

// The call the program waits in, whatever it waits for (a pipe's reader
// or writer, a FIFO's other end): poll(2), which hears a stop beside it;
// glibc's poll() is ppoll where the kernel has no poll.
#ifdef SYS_poll
constexpr long wait_call = SYS_poll;
#else
constexpr long wait_call = SYS_ppoll;
#endif

// Waits until pid sleeps in its wait (state S in /proc, and the call /proc
// names, where it names one), up to 20 s. Through a launcher, /proc names
// the host's calls, not the program's: the state alone.
bool waits_in_its_wait(pid_t pid) {
  const long call = launcher.empty() ? wait_call : -1;
  const std::string proc = "/proc/" + std::to_string(pid);
  for (int tries = 0; tries < 20000; ++tries, std::this_thread::sleep_for(std::chrono::milliseconds(1))) {
    const std::string stat = read_file(proc + "/stat");
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'S') continue;
    const std::string in_call = read_file(proc + "/syscall");
    if (call == -1 || in_call.empty() || in_call.rfind(std::to_string(call) + " ", 0) == 0) return true;
  }
  return false;
}

// The input through a FIFO, written until answers are on disk and closed
// only after the signal: the run can end neither before its handlers are
// set nor before the signal, however fast the host. SIGTERM, SIGINT and
// SIGHUP end it as the signal would, with its word, whole answers that
// begin the right ones and none of those after the input it had; a SIGHUP
// that the parent ignored stays ignored, and the run gives every answer.
TEST_F(program_run, a_stop_signal_leaves_whole_answers_and_ends_as_the_signal_would) {
  std::mt19937_64 rng(17);
  const int ops = 400000;
  std::string input = "0 " + std::to_string(ops) + "\n";
  for (int i = 0; i < ops; ++i) {
    const std::string p = std::to_string(rng() % 10000 + 1);
    input += i % 2 == 0 ? "1 " + p + " " + std::to_string(static_cast<std::int32_t>(rng())) + "\n" : "2 " + p + "\n";
  }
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

// A run that waits on an input pipe ends on the signal, not when the pipe
// next gives bytes; what was answered before is kept.
TEST_F(program_run, a_stop_signal_ends_a_run_that_waits_on_its_input) {
  ASSERT_EQ(mkfifo(in().c_str(), 0600), 0) << std::strerror(errno);
  const fs::path err = dir_.string() + ".signal-stderr";
  const pid_t pid = start_program(dir_, err);
  ASSERT_GT(pid, 0);
  const int fd = open_fifo(in(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string head = "1 3\n7\n2 1\n";
  ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  EXPECT_TRUE(waits_in_its_wait(pid)) << "the program never waited on its input";
  kill(pid, SIGTERM);
  const int status = wait_for(pid);
  close(fd);
  ASSERT_NE(status, -1) << "the program went on waiting";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  EXPECT_EQ(read_file(err), "tamblorin: interrupted\n");
  EXPECT_EQ(read_file(out()), "7\n");
  fs::remove(err);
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

// Answers of a run that nothing stops: half assignments of full-range
// values, half queries, enough for many output blocks.
std::string many_answers_input(int ops) {
  std::mt19937_64 rng(34);
  std::string input = "0 " + std::to_string(ops) + "\n";
  for (int i = 0; i < ops; ++i) {
    const std::string p = std::to_string(rng() % 10000 + 1);
    input += i % 2 == 0 ? "1 " + p + " " + std::to_string(static_cast<std::int32_t>(rng())) + "\n" : "2 " + p + "\n";
  }
  return input;
}

// Output sizes at which to act on a run whose answers are `total` bytes:
// from its first byte to half of them.
std::vector<std::uintmax_t> moments_of(std::size_t total) {
  std::vector<std::uintmax_t> sizes;
  for (std::uintmax_t round = 0; round < 16; ++round) sizes.push_back(1 + round * total / 32);
  return sizes;
}

// Waits until p holds at least `size` bytes or the program has ended;
// true for the first.
bool grows_to(const fs::path& p, std::uintmax_t size, pid_t pid) {
  for (;;) {
    std::error_code ec;
    const auto now = fs::file_size(p, ec);
    if (!ec && now >= size) return true;
    // An end the run reached first is seen, and left for wait_for to reap.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid)
      return false;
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
    int caught = 0;
    for (const std::uintmax_t size : moments_of(all.size())) {
      SCOPED_TRACE("way " + std::to_string(static_cast<int>(way)) + ", signalled at " + std::to_string(size) +
                   " bytes of answers");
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
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && said.empty() && kept == all) continue;
      ++caught;
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
      EXPECT_EQ(said, "tamblorin: interrupted\n");
      EXPECT_TRUE(whole_prefix(kept, all)) << "not whole right answers: " << kept.size() << " bytes";
    }
    EXPECT_GT(caught, 0) << "every run ended before its signals";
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
    int caught = 0;
    for (const std::uintmax_t size : moments_of(all.size())) {
      SCOPED_TRACE(std::string(fifo ? "a FIFO" : "a pipe") + ", signalled at " + std::to_string(size) +
                   " bytes of answers");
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
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && said.empty() && got == all) continue;
      ++caught;
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
      EXPECT_EQ(said, "tamblorin: interrupted\n");
      EXPECT_TRUE(whole_prefix(got, all)) << "not whole right answers: " << got.size() << " bytes";
    }
    EXPECT_GT(caught, 0) << "every run ended before its signal";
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
  int caught = 0;
  for (const std::uintmax_t size : moments_of(all.size())) {
    SCOPED_TRACE("stopped at " + std::to_string(size) + " bytes of answers");
    fs::remove(out());
    const pid_t pid = start_program(dir_, err);
    ASSERT_GT(pid, 0);
    const bool running = grows_to(out(), size, pid);
    kill(pid, SIGSTOP);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    if (!running || !WIFSTOPPED(status)) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      continue;
    }
    ++caught;
    const std::string stopped = read_file(out());
    EXPECT_TRUE(whole_prefix(stopped, all)) << "stopped with " << stopped.size() << " bytes, not whole answers";
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    EXPECT_EQ(read_file(out()), stopped);
  }
  EXPECT_GT(caught, 0) << "every run ended before its stop";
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

// Answers read from a file that is rewritten during the run (cat B > A, a
// copy in place) are A's up to a point and B's after it: neither file's.
// The run waits on its output, a FIFO, past its first input block while
// the input is rewritten; once the FIFO is read it ends, and must not
// call that a success, nor a bad input (status 1, whose answers before the
// error are right) where B is shorter and the run meets its end: both are
// status 2. In place with the modification time put back (touch -r), only
// the change time tells. A name that comes to name another file (mv B A;
// a symbolic link moved) leaves the run reading A whole, but what it
// answered is no longer the input's: status 2 too, saying so.
TEST_F(program_run, an_input_rewritten_or_replaced_during_a_run_is_status_2) {
  // Answers of two output blocks, so that the run waits on the FIFO while
  // it still has input to read.
  const std::size_t queries = 2 * tamblorin::output_block / std::string("-1234567\n").size();
  const std::string before = "2 " + std::to_string(queries) + "\n-1234567 89\n" + repeated("2 1\n", queries);
  const std::string after = "2 " + std::to_string(queries) + "\n-1234567 89\n" + repeated("2 2\n", queries);
  ASSERT_GT(before.size(), tamblorin::input_block);
  ASSERT_GT(before.size(), tamblorin::output_block / 2);
  const std::string changed = "the file changed while it was read\n";
  const std::string replaced =
      "tamblorin: tamblorin.in: the file was replaced while it was read; the answers are of "
      "the old one\n";
  enum class how { in_place, longer, shorter, renamed_over, link_moved };
  const std::pair<how, const char*> cases[] = {
      {how::in_place, "rewritten in place, its modification time put back"},
      {how::longer, "truncated and written anew, longer"},
      {how::shorter, "truncated and written anew, shorter"},
      {how::renamed_over, "another file renamed over it"},
      {how::link_moved, "a symbolic link moved to another file"},
  };
  const fs::path real = dir_.string() + ".input";
  const fs::path other = dir_.string() + ".other";
  for (const auto& [way, name] : cases) {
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
    }
    std::string got;
    char block[4096];
    for (ssize_t n = 0; (n = read(fd, block, sizeof block)) > 0;) got.append(block, static_cast<std::size_t>(n));
    close(fd);
    const int status = wait_for(pid);
    ASSERT_NE(status, -1) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "status " << status;
    const std::string said = read_file(err);
    if (way == how::renamed_over || way == how::link_moved) {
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

// A run whose standard input and standard error are closed (tamblorin
// <&- 2>&-) opens its input as descriptor 0 and its output as 2: both
// work, and a message, which goes to descriptor 2, is written only once
// the output is closed, so that it never lands among the answers.
TEST_F(program_run, a_run_with_its_standard_streams_closed_keeps_messages_out_of_the_answers) {
  for (const bool bad : {false, true}) {
    SCOPED_TRACE(bad ? "a bad token" : "a good input");
    write_file(in(), bad ? "1 3\n7\n2 1\n2 x\n" : "1 2\n7\n2 1\n2 2\n");
    fs::remove(out());
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      close(0);
      close(2);
      exec_program();
    }
    ASSERT_GT(pid, 0);
    const int status = wait_for(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (bad ? 1 : 0)) << "status " << status;
    EXPECT_EQ(read_file(out()), bad ? "7\n" : "7\n0\n");
  }
}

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
  for (std::size_t at = 0; at < got.size();) {
    const std::size_t end = got.find('\n', at);
    const std::string line = got.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    at = end == std::string::npos ? got.size() : end + 1;
    EXPECT_EQ(line, message);
    whole += line == message ? 1 : 0;
  }
  EXPECT_EQ(whole, expected_lines);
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
#endif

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
  for (std::size_t at = 0; at < got.size();) {
    const std::size_t end = got.find('\n', at);
    const std::string line = got.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    at = end == std::string::npos ? got.size() : end + 1;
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

TEST_F(program_run, agrees_with_the_model_on_odd_spellings) {
  std::mt19937_64 rng(99);
  for (int i = 0; i < 25; ++i) {
    SCOPED_TRACE(i);
    const std::string input = model::odd_input(rng);
    const model::result want = model::run(input);
    const e2e::exit_info r = run(input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out()), host_lines(want.output));
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc >= 2) program = fs::absolute(argv[1]);
  if (const char* words = std::getenv("TAMBLORIN_E2E_LAUNCHER"); words != nullptr) {
    std::istringstream split(words);
    for (std::string word; split >> word;) launcher.push_back(word);
  }
  if (argc >= 3) peer = fs::absolute(argv[2]);
  return RUN_ALL_TESTS();
}
