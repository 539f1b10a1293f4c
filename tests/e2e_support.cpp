// What the end-to-end tests share: the program's command line, files,
// the fixture's folder, and on POSIX hosts the program started and
// watched as a process of its own.
#include "e2e.hpp"

namespace fs = std::filesystem;

namespace e2e {

fs::path program;  // from the command line
// Words that run the program where this host cannot (an emulator: the
// arm64 build under qemu-aarch64-static), from TAMBLORIN_E2E_LAUNCHER;
// empty where it runs as it is.
std::vector<std::string> launcher;

std::vector<std::string> program_line() {
  std::vector<std::string> line = launcher;
  line.push_back(fs::absolute(program).string());
  return line;
}

#ifndef _WIN32
std::vector<std::string> with_program(std::vector<std::string> before) {
  for (std::string& word : program_line()) before.push_back(std::move(word));
  return before;
}

std::string program_words() {
  std::string words;
  for (const std::string& word : program_line()) words += " " + word;
  return words;
}
#endif

e2e::exit_info run_program_in(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> line = program_line();
  line.insert(line.end(), args.begin(), args.end());
  return e2e::run_program(line.front(), dir, std::vector<std::string>(line.begin() + 1, line.end()));
}
fs::path peer;  // on Windows: the C runtime's text mode, tests/text_peer.cpp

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

std::string repeated(const std::string& line, std::size_t n) {
  std::string s;
  s.reserve(line.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += line;
  return s;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, next - at));
    at = next;
  }
  return lines;
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

#ifndef _WIN32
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

pid_t start_program(const fs::path& dir, const fs::path& err, bool ignore_hangup, bool own_group, int stdout_fd) {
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

int wait_for(pid_t pid) {
  int status = 0;
  for (int tries = 0; tries < 2000; ++tries, std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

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

std::string many_answers_input(int ops) {
  std::mt19937_64 rng(34);
  std::string input = "0 " + std::to_string(ops) + "\n";
  for (int i = 0; i < ops; ++i) {
    const std::string p = std::to_string(rng() % 10000 + 1);
    input += i % 2 == 0 ? "1 " + p + " " + std::to_string(static_cast<std::int32_t>(rng())) + "\n" : "2 " + p + "\n";
  }
  return input;
}

std::vector<std::uintmax_t> moments_of(std::size_t total) {
  std::vector<std::uintmax_t> sizes;
  for (std::uintmax_t round = 0; round < 16; ++round) sizes.push_back(1 + round * total / 32);
  return sizes;
}

void at_each_moment(std::size_t total, const std::string& what,
                    const std::function<void(std::uintmax_t size, int& caught)>& act) {
  int caught = 0;
  for (const std::uintmax_t size : moments_of(total)) {
    SCOPED_TRACE(what + ", at " + std::to_string(size) + " bytes of answers");
    act(size, caught);
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_GT(caught, 0) << "every run ended before it was caught: " << what;
}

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
#endif  // _WIN32

}  // namespace e2e

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc >= 2) e2e::program = fs::absolute(argv[1]);
  if (const char* words = std::getenv("TAMBLORIN_E2E_LAUNCHER"); words != nullptr) {
    std::istringstream split(words);
    for (std::string word; split >> word;) e2e::launcher.push_back(word);
  }
  if (argc >= 3) e2e::peer = fs::absolute(argv[2]);
  return RUN_ALL_TESTS();
}
