// The driver: counts, initial values and operations in, answers out.
#pragma once

#include <cstddef>
#include <string>

#include "io.hpp"
#include "sizes.hpp"
#include "text.hpp"

namespace tamblorin {

inline constexpr const char* input_name = "tamblorin.in";
inline constexpr const char* output_name = "tamblorin.out";

// Also the process exit status, but for interrupted.
enum class outcome : int {
  ok = 0,
  bad_input = 1,      // a token is malformed, out of range or missing
  input_failed = 2,   // the input cannot be opened or read
  output_failed = 3,  // the output cannot be created or written, or is the input
  out_of_memory = 4,  // also main's status for an internal error
  interrupted = 5,    // a stop was requested (stop.hpp): main ends as the signal would
};

struct run_result {
  outcome status = outcome::ok;
  // Empty on success, else "FILE:LINE:COLUMN: text" or "FILE: text".
  std::string message;
};

struct run_options {
  std::size_t input_buffer = input_block;
  std::size_t output_buffer = output_block;
  text_mode text{};
};

// Reads everything from in and writes the answers to out. out is opened only
// once the first block of in has been read, and is closed on every path, so
// after a failure it holds exactly the answers before the failing operation.
// A stop request (stop.hpp) ends it where the next block would be read, or
// cuts short a read or an open that waits: out then holds whole answers, a
// prefix of the right ones.
run_result run(byte_source& in, byte_sink& out, const run_options& options = {});

// The program: "tamblorin.in" to "tamblorin.out" in the current directory,
// in the host's text mode.
run_result run_files();

}  // namespace tamblorin
