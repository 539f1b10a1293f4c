// What the end-to-end tests share: the built program, run in a fresh
// folder (program_run), its command line, files read and written whole,
// and on POSIX hosts the program started as a process of its own and
// watched (its waits, its output's growth). e2e_support.cpp defines them;
// each e2e_*_test.cpp holds the tests of one concern.
#pragma once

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
#include <system_error>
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
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#endif

#include "model.hpp"
#include "process.hpp"

namespace e2e {

extern std::filesystem::path program;  // from the command line
// Words that run the program where this host cannot (an emulator: the
// arm64 build under qemu-aarch64-static), from TAMBLORIN_E2E_LAUNCHER;
// empty where it runs as it is.
extern std::vector<std::string> launcher;
extern std::filesystem::path peer;  // on Windows: the C runtime's text mode, tests/text_peer.cpp

// The program's command line: the launcher's words, then the program.
std::vector<std::string> program_line();
// The program with args, run in dir.
exit_info run_program_in(const std::filesystem::path& dir, const std::vector<std::string>& args = {});

// The host's text mode: answer lines end in CR LF on Windows.
std::string host_lines(const std::string& text);
std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);
std::string repeated(const std::string& line, std::size_t n);
// The lines of text, each with its line end; a last one without it too.
std::vector<std::string> lines_of(const std::string& text);
using model::whole_prefix;

// A fresh folder for each test, removed after it.
class program_run : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(program.empty()) << "usage: tamblorin_e2e [gtest options] PROGRAM";
    static int serial = 0;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("tamblorin-e2e-" + std::string(info->name()) + "-" + std::to_string(std::random_device{}()) + "-" +
            std::to_string(serial++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
  }

  std::filesystem::path in() const { return dir_ / "tamblorin.in"; }
  std::filesystem::path out() const { return dir_ / "tamblorin.out"; }
  exit_info run_with(const std::vector<std::string>& args) { return run_program_in(dir_, args); }
  exit_info run() { return run_with({}); }
  exit_info run(const std::string& input) {
    write_file(in(), input);
    return run_with({});
  }

  std::filesystem::path dir_;
};

#ifndef _WIN32
// Another program's arguments, then the program's command line: for a
// tool that runs the program (unshare, setpriv).
std::vector<std::string> with_program(std::vector<std::string> before);
// The program's command line for a shell, each word after a space.
std::string program_words();

// One end of a FIFO, opened once the other end is there (for a reader, once
// the first bytes are), or -1 after 20 s: a program that never opens its
// end fails the test instead of hanging it.
int open_fifo(const std::filesystem::path& p, int mode);
// In a child: the program in place of it, through the launcher if any.
[[noreturn]] void exec_program();
// The program started in dir, its standard error to err, SIGHUP ignored if
// asked (as nohup leaves it), in a process group of its own if asked (to
// be signalled as timeout(1) signals its group), its standard output to
// stdout_fd if one is given; -1 if it cannot be.
pid_t start_program(const std::filesystem::path& dir, const std::filesystem::path& err, bool ignore_hangup = false,
                    bool own_group = false, int stdout_fd = -1);
// waitpid's status within 20 s; else the program is killed and -1 returned.
int wait_for(pid_t pid);
// Whether p holds bytes; a file that is not there yet holds none.
bool has_bytes(const std::filesystem::path& p);
// Waits until pid sleeps in its wait (poll(2), whatever it waits for), up
// to 20 s.
bool waits_in_its_wait(pid_t pid);
// Answers of a run that nothing stops: half assignments of full-range
// values, half queries, enough for many output blocks.
std::string many_answers_input(int ops);
// Output sizes at which to act on a run whose answers are `total` bytes:
// from its first byte to half of them.
std::vector<std::uintmax_t> moments_of(std::size_t total);
// act(size, caught) at each moment of moments_of(total), in a trace that
// names `what` and the moment; act adds 1 to caught for a run it caught
// (one the run did not outrun). Ends at a fatal failure; fails when no
// moment caught a run.
void at_each_moment(std::size_t total, const std::string& what,
                    const std::function<void(std::uintmax_t size, int& caught)>& act);
// Waits until p holds at least `size` bytes or the program has ended;
// true for the first.
bool grows_to(const std::filesystem::path& p, std::uintmax_t size, pid_t pid);
#endif

}  // namespace e2e
