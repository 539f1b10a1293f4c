// Runs a program in a folder with no arguments beyond those given, its
// standard error captured. POSIX and Windows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

struct exit_info {
  int status = -1;  // the exit status; -1 if it did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

exit_info run_program(const std::filesystem::path& program, const std::filesystem::path& dir,
                      const std::vector<std::string>& args = {});

}  // namespace e2e
