// Every text the program reports, with the place of an error in the input.
// Free functions of plain values: none needs the driver, so each text can be
// tested alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "location.hpp"
#include "scan_error.hpp"
#include "text.hpp"

namespace tamblorin {

// What the driver was reading when a token failed; an index says which one.
enum class field : std::uint8_t { initial_count, operation_count, initial_value, type, position, value };

// The closed range a field's number must lie in.
struct field_range {
  std::int64_t low;
  std::int64_t high;
};
field_range range_of(field f);

// "the position of operation 7", "initial value 3", ...
std::string describe(field f, std::int64_t index);

// A byte where a number should start: 'x' for a printable byte that reads
// plainly between apostrophes, else "byte 0x27".
std::string quote_byte(unsigned char c);

// What stood where a number should start, at input offset `offset`. head is
// the first bytes of the input (up to three): at offset 0 a byte order mark
// is named as such, since editors add it unseen.
std::string found_text(std::string_view head, std::uint64_t offset, unsigned char byte);

// The text of a scan failure (not read_failed) of field f.
std::string token_text(scan_error e, field f, std::int64_t index, const std::string& found);

// A number that was read but lies outside its field's range.
std::string outside_text(field f, std::int64_t index, std::int64_t x);

// The text of errno value error, starting lower case as GNU messages do:
// in Linux's words for the failures of the files on every host, else
// strerror's.
std::string system_text(int error);

// What failed on a file, for file_error (whose table holds the words).
enum class file_failure : std::uint8_t {
  open,  // the input
  read,
  change_check,  // the input, at the end of a run
  create,        // the output, where it was not there
  open_output,   // the output, where it was
  write,
  lock,  // neither taken nor refused
};

// "FILE: what: system text", as in "tamblorin.out: write error: broken pipe".
std::string file_error(const char* file, file_failure what, int error);

// "OUT: is the same file as IN".
std::string same_file_text(const char* out, const char* in);
// "OUT: cannot check whether it is IN: system text".
std::string unchecked_text(const char* out, const char* in, int error);

// "OUT: in use by another run".
std::string in_use_text(const char* out);
// "OUT: locked by another process": a lock that is not a run's.
std::string locked_text(const char* out);

// What begins every message, as GNU tools begin theirs.
inline constexpr const char* program_prefix = "tamblorin: ";

// Room for a message line: the longest message is a few hundred bytes.
inline constexpr std::size_t message_room = 1024;

// One message line in `line`, as the one write that says it: runs that
// share standard error (xargs -P, a process group's Ctrl+C) interleave
// whole messages, never parts of them. program_prefix, the parts, then
// `eol`; parts that would not fit are cut, and the line end stays. Its
// size; allocates nothing (out of memory is one of the messages).
std::size_t message_line(std::span<char, message_room> line, std::initializer_list<std::string_view> parts,
                         detail::line_end eol = detail::line_end_of(host_text));
inline constexpr const char* out_of_memory_text = "out of memory";
// Goes before what a failure the program did not foresee says of itself.
inline constexpr const char* internal_error_text = "internal error: ";
inline constexpr const char* interrupted_text = "interrupted";

// Follows a write error whose cut-back to whole lines failed.
inline constexpr const char* cut_line_text = "; its last line is cut";
// What a look at the input found since it was opened, after an error
// found in it (placed by byte where the change kept it from being placed
// by line), or after a stop.
inline constexpr const char* changed_text = "; the file changed while it was read";
inline constexpr const char* replaced_text = "; the file was replaced while it was read";
inline constexpr const char* removed_text = "; the file was removed while it was read";

// "IN: " and one of the texts above, for a run that found nothing else
// wrong: its answers may be of two files, or of one the name no longer
// names.
std::string input_text(const char* in, const char* looked);
inline std::string changed_input_text(const char* in) { return input_text(in, changed_text); }
inline std::string replaced_input_text(const char* in) { return input_text(in, replaced_text); }
inline std::string removed_input_text(const char* in) { return input_text(in, removed_text); }

// Goes before why the program could not make sure to hear a stop.
inline constexpr const char* stop_watch_text = "cannot watch for a stop: ";

// "FILE:LINE:COLUMN".
std::string place(const char* file, const location& where);

// "FILE: at byte N", N counted from 1 like columns: for an input that can
// be neither read again nor was counted in lines.
std::string place_by_byte(const char* file, std::uint64_t offset);

}  // namespace tamblorin
