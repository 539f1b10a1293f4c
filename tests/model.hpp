// A plain, slow statement of what the program must do, to hold it against.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace model {

struct result {
  bool ok = true;
  std::string output;  // the answers, each ending in "\n"
  // Where the input is wrong, when !ok (1-based, in bytes).
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  // The offset of that place: a reader must have seen every byte before it
  // and the byte there (or the end of the input) to know.
  std::uint64_t offset = 0;
};

result run(std::string_view input);

// The answers as a run in the Windows text mode writes them: each "\n" as
// CR LF.
std::string crlf_lines(std::string_view lf);

// Whether kept is whole lines that begin all: what a run that stopped or
// failed may leave of the answers all.
bool whole_prefix(std::string_view kept, std::string_view all);

}  // namespace model
