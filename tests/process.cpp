#include "process.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

#ifdef _WIN32
#include <windows.h>

#include <mutex>
#else
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

namespace e2e {

namespace {
std::string slurp(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
}  // namespace

exit_info run_program(const std::filesystem::path& program, const std::filesystem::path& dir,
                      const std::vector<std::string>& args) {
  // The captures live beside the folder, so that the program sees only its own files.
  const std::filesystem::path out_file = dir.string() + ".stdout";
  const std::filesystem::path err_file = dir.string() + ".stderr";
  exit_info r;
#ifdef _WIN32
  std::string command = "\"" + program.string() + "\"";
  for (const std::string& a : args) command += " \"" + a + "\"";
  // A child inherits every inheritable handle of this process: those of a
  // run started at once from another thread too, which then holds that
  // run's captures open. So the handles are made, inherited and closed
  // under one lock.
  static std::mutex creating;
  std::unique_lock<std::mutex> hold(creating);
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  auto open = [&](const std::filesystem::path& p, DWORD access, DWORD disposition) {
    return CreateFileW(p.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE nul = open("NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = open(out_file, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = open(err_file, GENERIC_WRITE, CREATE_ALWAYS);
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  const std::string cwd = dir.string();
  const bool created =
      CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(), &si, &pi) != 0;
  CloseHandle(nul);
  CloseHandle(out);
  CloseHandle(err);
  hold.unlock();
  if (created) {
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    r.status = static_cast<int>(code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
#else
  const pid_t pid = fork();
  if (pid == 0) {
    // The program must meet SIGPIPE as a user's shell would give it.
    (void)signal(SIGPIPE, SIG_DFL);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
        chdir(dir.c_str()) != 0)
      _exit(127);
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(name.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
#endif
  r.out = slurp(out_file);
  r.err = slurp(err_file);
  std::filesystem::remove(out_file);
  std::filesystem::remove(err_file);
  return r;
}

}  // namespace e2e
