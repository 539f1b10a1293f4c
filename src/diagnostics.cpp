/*
 * Turns error codes, fields, offsets and places into the words of the program's messages. A failed
 * token is worded by token_text or outside_text, both of which take the field's name from describe
 * and its limits from range_of, so the two cannot disagree. A failure on a file joins a phrase for
 * what was being done to the system's reason from system_text. These functions return strings and
 * print nothing; message_line then lays the finished parts out in a buffer of the caller's, ready
 * for a single write.
 */
#include "diagnostics.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "store.hpp"

namespace tamblorin {

// Only the two fields bounded by cells are narrower than an int32; the others leave the switch for
// the full range. With no default label, a compiler that checks switches over enums can point out
// a new field not handled here.
field_range range_of(field f) {
  switch (f) {
    case field::initial_count:
      return {0, cells};
    case field::position:
      return {1, cells};
    case field::operation_count:
    case field::initial_value:
    case field::type:
    case field::value:
      break;
  }
  return {INT32_MIN, INT32_MAX};
}

// The index is ignored for the two counts, which occur once. The value case is returned after the
// switch, so that every path returns a string.
std::string describe(field f, std::int64_t index) {
  switch (f) {
    case field::initial_count:
      return "the number of initial values";
    case field::operation_count:
      return "the number of operations";
    case field::initial_value:
      return "initial value " + std::to_string(index);
    case field::type:
      return "the type of operation " + std::to_string(index);
    case field::position:
      return "the position of operation " + std::to_string(index);
    case field::value:
      break;
  }
  return "the value of operation " + std::to_string(index);
}

// The printable test starts at 0x21, so a space is shown in hex too. For 0x1a the high half gives
// hex[1] and the low half hex[10], hence "byte 0x1a".
std::string quote_byte(unsigned char c) {
  // Between apostrophes an apostrophe reads as a typo: show it as a byte.
  if (c >= 0x21 && c <= 0x7E && c != '\'') return std::string("'") + static_cast<char>(c) + "'";
  static constexpr char hex[] = "0123456789abcdef";
  return std::string("byte 0x") + hex[c >> 4] + hex[c & 15];
}

// A head shorter than a mark needs no length check: substr then yields fewer bytes, which compare
// unequal. Past offset 0 the same bytes are quoted like any other.
std::string found_text(std::string_view head, std::uint64_t offset, unsigned char byte) {
  if (offset == 0) {
    if (head.substr(0, 3) == "\xEF\xBB\xBF") return "a UTF-8 byte order mark; save the file without it";
    if (head.substr(0, 2) == "\xFF\xFE" || head.substr(0, 2) == "\xFE\xFF")
      return "a UTF-16 byte order mark; save the file as UTF-8 without it";
  }
  return quote_byte(byte);
}

// The argument found is used for not_a_number alone. read_failed and none would come out as a
// range error, so a caller must deal with them before.
std::string token_text(scan_error e, field f, std::int64_t index, const std::string& found) {
  const std::string what = describe(f, index);
  switch (e) {
    case scan_error::end_of_input:
      return "unexpected end of file, expected " + what;
    case scan_error::not_a_number:
      return "expected " + what + ", found " + found;
    case scan_error::no_digits:
      return "expected " + what + ", found a sign without digits";
    case scan_error::out_of_range:
    case scan_error::read_failed:
    case scan_error::none:
      break;
  }
  // Too long for 32 bits: the number is not repeated (it may run for
  // gigabytes of digits), where outside_text can show a value it read.
  const field_range r = range_of(f);
  return what + " is out of range (" + std::to_string(r.low) + " to " + std::to_string(r.high) + ")";
}

std::string outside_text(field f, std::int64_t index, std::int64_t x) {
  const field_range r = range_of(f);
  return describe(f, index) + " is " + std::to_string(x) + ", outside " + std::to_string(r.low) + " to " +
         std::to_string(r.high);
}

std::string system_text(int error) {
  // The failures the file code reports on every host, in the words of
  // Linux's C library: other C runtimes word some of them otherwise (one
  // on Windows says "not enough space" for ENOMEM).
  switch (error) {
    case ENOENT:
      return "no such file or directory";
    case EACCES:
      return "permission denied";
    case EISDIR:
      return "is a directory";
    case ENOTDIR:
      return "not a directory";
    case EROFS:
      return "read-only file system";
    case ENOSPC:
      return "no space left on device";
    case EFBIG:
      return "file too large";
    case ENOMEM:
      return "cannot allocate memory";
    case EMFILE:
      return "too many open files";
    case EPIPE:
      return "broken pipe";
    case ENAMETOOLONG:
      return "file name too long";
    case EBADF:
      return "bad file descriptor";
    case EIO:
      return "input/output error";
    default:
      break;
  }
  std::string s = std::strerror(error);
  // Without the cast to unsigned char, a byte above 0x7F could reach tolower as a negative number,
  // for which its behaviour is undefined.
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

std::string file_error(const char* file, file_failure what, int error) {
  const char* text = "";
  switch (what) {
    case file_failure::open:
      text = "cannot open";
      break;
    case file_failure::read:
      text = "read error";
      break;
    case file_failure::change_check:
      text = "cannot check whether it changed";
      break;
    case file_failure::create:
      text = "cannot create";
      break;
    case file_failure::open_output:
      text = "cannot open for writing";
      break;
    case file_failure::write:
      text = "write error";
      break;
    case file_failure::lock:
      text = "cannot lock";
      break;
  }
  return std::string(file) + ": " + text + ": " + system_text(error);
}

std::string same_file_text(const char* out, const char* in) { return std::string(out) + ": is the same file as " + in; }

std::string unchecked_text(const char* out, const char* in, int error) {
  return std::string(out) + ": cannot check whether it is " + in + ": " + system_text(error);
}

std::string in_use_text(const char* out) { return std::string(out) + ": in use by another run"; }

std::string locked_text(const char* out) { return std::string(out) + ": locked by another process"; }

// looked must have at least two characters, since substr throws std::out_of_range beyond the end.
std::string input_text(const char* in, const char* looked) {
  // The texts begin with "; ", which a message of its own does not take.
  return std::string(in) + ": " + std::string(std::string_view(looked).substr(2));
}

std::size_t message_line(std::span<char, message_room> line, std::initializer_list<std::string_view> parts,
                         detail::line_end eol) {
  // The line end's room is set aside first, so text can never crowd it out: with a two-byte end,
  // 1022 of the 1024 bytes are left for text.
  const std::size_t text_room = line.size() - eol.size;
  std::size_t size = 0;
  const auto add = [&](std::string_view text) {
    // size never passes text_room, so the subtraction cannot wrap. Once the room is used up k is
    // 0, and later parts add nothing.
    const std::size_t k = std::min(text.size(), text_room - size);
    std::memcpy(line.data() + size, text.data(), k);
    size += k;
  };
  add(program_prefix);
  for (const std::string_view part : parts) add(part);
  std::memcpy(line.data() + size, eol.bytes, eol.size);
  // No terminating null is written, so this size is the only record of where the line stops.
  return size + eol.size;
}

std::string place(const char* file, const location& where) {
  return std::string(file) + ":" + std::to_string(where.line) + ":" + std::to_string(where.column);
}

std::string place_by_byte(const char* file, std::uint64_t offset) {
  return std::string(file) + ": at byte " + std::to_string(offset + 1);
}

}  // namespace tamblorin
