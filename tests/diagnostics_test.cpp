// Every message the program reports, in one table: a change to a quoted
// byte, a range or a place shows up here.
#include "diagnostics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#endif

#include "io.hpp"
#include "memory_io.hpp"
#include "model.hpp"
#include "run.hpp"

namespace tamblorin {
namespace {

// Pins down the exact wording of the program's reports by comparing whole strings. Each row of the
// token table runs through the real reader from an in-memory source, in several states and buffer
// sizes, and the reference model supplies the byte offset for the cases where no line can be
// given. File failures are checked partly by calling the text builders directly and partly through
// whole runs, and on Windows the system's codes must end in the same texts. The last test fixes
// how a place itself is written.
struct message_case {
  // A std::string rather than a C string, because the UTF-16 rows hold a zero byte: they are built
  // with an explicit length of 4, and a plain literal would be cut at that byte.
  std::string input;
  std::string message;  // the whole of it, as the program prints it after "tamblorin: "
};

// Each way a token can fail, for each field, and the texts around them.
const message_case token_cases[] = {
    {"", "tamblorin.in:1:1: unexpected end of file, expected the number of initial values"},
    {"x", "tamblorin.in:1:1: expected the number of initial values, found 'x'"},
    {"-", "tamblorin.in:1:1: expected the number of initial values, found a sign without digits"},
    {"99999999999", "tamblorin.in:1:1: the number of initial values is out of range (0 to 10000)"},
    {"10001 0", "tamblorin.in:1:1: the number of initial values is 10001, outside 0 to 10000"},
    {"-1 0", "tamblorin.in:1:1: the number of initial values is -1, outside 0 to 10000"},
    {"0", "tamblorin.in:1:2: unexpected end of file, expected the number of operations"},
    {"0 '", "tamblorin.in:1:3: expected the number of operations, found byte 0x27"},
    {"0 +", "tamblorin.in:1:3: expected the number of operations, found a sign without digits"},
    {"0 2147483648", "tamblorin.in:1:3: the number of operations is out of range (-2147483648 to 2147483647)"},
    {"2 0 5", "tamblorin.in:1:6: unexpected end of file, expected initial value 2"},
    {"1 0\n\x80", "tamblorin.in:2:1: expected initial value 1, found byte 0x80"},
    {"1 0 -x", "tamblorin.in:1:5: expected initial value 1, found a sign without digits"},
    {"1 0 -2147483649", "tamblorin.in:1:5: initial value 1 is out of range (-2147483648 to 2147483647)"},
    {"1 0 " + std::string(5000, '0') + "12345678901",
     "tamblorin.in:1:5: initial value 1 is out of range (-2147483648 to 2147483647)"},
    {"0 1\n", "tamblorin.in:2:1: unexpected end of file, expected the type of operation 1"},
    {"0 1\n\x7f", "tamblorin.in:2:1: expected the type of operation 1, found byte 0x7f"},
    {"0 1\n\"", "tamblorin.in:2:1: expected the type of operation 1, found '\"'"},
    {"0 1\n+ 2", "tamblorin.in:2:1: expected the type of operation 1, found a sign without digits"},
    {"0 1\n4294967296 1", "tamblorin.in:2:1: the type of operation 1 is out of range (-2147483648 to 2147483647)"},
    {"0 1\n2", "tamblorin.in:2:2: unexpected end of file, expected the position of operation 1"},
    {"0 1\n2 ~", "tamblorin.in:2:3: expected the position of operation 1, found '~'"},
    // The bytes either side of the digits and of the printable range.
    {"0 1\n2 :", "tamblorin.in:2:3: expected the position of operation 1, found ':'"},
    {"0 1\n2 /", "tamblorin.in:2:3: expected the position of operation 1, found '/'"},
    {"0 2\n2 1\n!", "tamblorin.in:3:1: expected the type of operation 2, found '!'"},
    {"0 2\n2 1\n1 1 :", "tamblorin.in:3:5: expected the value of operation 2, found ':'"},
    {"0 1\n2 --1", "tamblorin.in:2:3: expected the position of operation 1, found a sign without digits"},
    {"0 1\n2 99999999999", "tamblorin.in:2:3: the position of operation 1 is out of range (1 to 10000)"},
    {"0 1\n2 10001", "tamblorin.in:2:3: the position of operation 1 is 10001, outside 1 to 10000"},
    {"0 1\n2 -2147483648", "tamblorin.in:2:3: the position of operation 1 is -2147483648, outside 1 to 10000"},
    {"0 1\n1 1", "tamblorin.in:2:4: unexpected end of file, expected the value of operation 1"},
    {"0 1\n1 1 .", "tamblorin.in:2:5: expected the value of operation 1, found '.'"},
    {"0 1\n1 1 +", "tamblorin.in:2:5: expected the value of operation 1, found a sign without digits"},
    {"0 1\n1 1 2147483648", "tamblorin.in:2:5: the value of operation 1 is out of range (-2147483648 to 2147483647)"},
    {"0 3\r\n2 1\r\n\r\n  2 0", "tamblorin.in:4:5: the position of operation 2 is 0, outside 1 to 10000"},
    // Byte order marks, named only where they are one: at the very start.
    {"\xEF\xBB\xBF"
     "1 0",
     "tamblorin.in:1:1: expected the number of initial values, found a UTF-8 byte order mark; save the file without "
     "it"},
    {std::string("\xFF\xFE\x31\x00", 4),
     "tamblorin.in:1:1: expected the number of initial values, found a UTF-16 byte order mark; save the file as "
     "UTF-8 without it"},
    {std::string("\xFE\xFF\x00\x31", 4),
     "tamblorin.in:1:1: expected the number of initial values, found a UTF-16 byte order mark; save the file as "
     "UTF-8 without it"},
    {"\xEF\xBB", "tamblorin.in:1:1: expected the number of initial values, found byte 0xef"},
    {" \xEF\xBB\xBF", "tamblorin.in:1:2: expected the number of initial values, found byte 0xef"},
};

// A file can be read again to find the place, a pipe cannot: both give the
// same place, at every buffer size. A file that fails when it is read again,
// or that cannot be told unchanged after it, is placed by its byte, counted
// from 1; one that changed, or whose name came to name another file, says
// so, and is status 2: the answers before the error are not to be trusted.
TEST(messages, name_each_failing_token_exactly_for_files_and_pipes) {
  enum class source { file, pipe, failing_again, changed, replaced, unknown };
  const std::pair<source, const char*> kinds[] = {
      {source::file, "file"},
      {source::pipe, "pipe"},
      {source::failing_again, "file failing when read again"},
      {source::changed, "file changed before it is read again"},
      {source::replaced, "file replaced before it is read again"},
      {source::unknown, "file that cannot be told unchanged"},
  };
  for (const message_case& c : token_cases) {
    const std::uint64_t offset = model::run(c.input).offset;
    const std::size_t text = c.message.find(": ", c.message.find(':') + 1);
    const std::string by_byte = "tamblorin.in: at byte " + std::to_string(offset + 1) + c.message.substr(text);
    for (const auto& [kind, name] : kinds) {
      for (const std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        SCOPED_TRACE(c.message + " from a " + name + ", buffer " + std::to_string(size));
        memory_source in(c.input, 3);
        in.rewindable = kind != source::pipe;
        if (kind == source::failing_again) in.fail_again_at = 0;
        if (kind == source::changed) in.now = since_open::changed;
        if (kind == source::replaced) in.now = since_open::replaced;
        if (kind == source::unknown) in.now = since_open::unknown;
        memory_sink out;
        const run_result r = run(in, out, {size, 64});
        const bool changed = kind == source::changed || kind == source::replaced;
        EXPECT_EQ(r.status, changed ? outcome::input_failed : outcome::bad_input);
        switch (kind) {
          case source::file:
          case source::pipe:
            EXPECT_EQ(r.message, c.message);
            break;
          case source::failing_again:
            // Nothing to read again before the first byte: placed as in a file.
            EXPECT_EQ(r.message, offset == 0 ? c.message : by_byte);
            break;
          case source::changed:
            EXPECT_EQ(r.message, by_byte + "; the file changed while it was read");
            break;
          case source::replaced:
            EXPECT_EQ(r.message, by_byte + "; the file was replaced while it was read");
            break;
          case source::unknown:
            EXPECT_EQ(r.message, by_byte);
            break;
        }
      }
    }
  }
}

TEST(messages, name_file_failures_with_the_systems_text) {
  memory_source failing("0 1 2 1", ~std::size_t{0}, 2);
  memory_sink full(3);
  memory_source fine("0 2 2 1 2 1");
  memory_source replaced("0 1 2 1");
  replaced.now = since_open::replaced;
  memory_sink out;
  const std::pair<std::string, const char*> cases[] = {
      {file_error(input_name, file_failure::open, ENOENT), "tamblorin.in: cannot open: no such file or directory"},
      {file_error(input_name, file_failure::read, EIO), "tamblorin.in: read error: input/output error"},
      {file_error(input_name, file_failure::change_check, EIO),
       "tamblorin.in: cannot check whether it changed: input/output error"},
      {file_error(output_name, file_failure::create, EACCES), "tamblorin.out: cannot create: permission denied"},
      {file_error(output_name, file_failure::open_output, EACCES),
       "tamblorin.out: cannot open for writing: permission denied"},
      {file_error(output_name, file_failure::write, EPIPE), "tamblorin.out: write error: broken pipe"},
      {file_error(output_name, file_failure::lock, EIO), "tamblorin.out: cannot lock: input/output error"},
      {unchecked_text(output_name, input_name, EIO),
       "tamblorin.out: cannot check whether it is tamblorin.in: input/output error"},
      {same_file_text(output_name, input_name), "tamblorin.out: is the same file as tamblorin.in"},
      {in_use_text(output_name), "tamblorin.out: in use by another run"},
      {locked_text(output_name), "tamblorin.out: locked by another process"},
      {changed_input_text(input_name), "tamblorin.in: the file changed while it was read"},
      {run(replaced, out).message, "tamblorin.in: the file was replaced while it was read"},
      {removed_input_text(input_name), "tamblorin.in: the file was removed while it was read"},
      {run(failing, out).message, "tamblorin.in: read error: input/output error"},
      {run(fine, full, {64, 1}).message, "tamblorin.out: write error: no space left on device"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

#ifdef __GLIBC__
// The table of the failures the files report holds Linux's own words, which
// the Windows program gives too (below): each as the C library says it,
// its first letter lower case.
TEST(messages, give_the_c_librarys_words_for_the_files_failures) {
  for (const int error :
       {ENOENT, EACCES, EISDIR, ENOTDIR, EROFS, ENOSPC, EFBIG, ENOMEM, EMFILE, EPIPE, ENAMETOOLONG, EBADF, EIO}) {
    std::string want = std::strerror(error);
    want[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(want[0])));
    EXPECT_EQ(system_text(error), want) << error;
  }
}
#endif

#ifdef _WIN32
// The error codes of the Windows calls the files use read as the texts
// Linux gives for the same failure, whatever the C runtime calls them.
TEST(messages, read_windows_error_codes_as_linux_texts) {
  const std::pair<unsigned long, const char*> cases[] = {
      {ERROR_FILE_NOT_FOUND, "no such file or directory"},
      {ERROR_PATH_NOT_FOUND, "no such file or directory"},
      {ERROR_ACCESS_DENIED, "permission denied"},
      {ERROR_WRITE_PROTECT, "read-only file system"},
      {ERROR_DISK_FULL, "no space left on device"},
      {ERROR_HANDLE_DISK_FULL, "no space left on device"},
      {ERROR_FILE_TOO_LARGE, "file too large"},
      {ERROR_NOT_ENOUGH_MEMORY, "cannot allocate memory"},
      {ERROR_TOO_MANY_OPEN_FILES, "too many open files"},
      {ERROR_BROKEN_PIPE, "broken pipe"},
      {ERROR_FILENAME_EXCED_RANGE, "file name too long"},
      {ERROR_CRC, "input/output error"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(system_text(errno_of_windows_error(code)), text) << code;
}
#endif

// A message line is the prefix, the parts and the line end, and keeps its
// line end however long the parts: a message that ran into the next one on
// a shared standard error would read as neither.
TEST(messages, make_one_line_with_its_line_end_however_long) {
  std::array<char, message_room> line{};
  const auto text = [&](std::size_t size) { return std::string(line.data(), size); };
  EXPECT_EQ(text(message_line(line, {"a", "b"}, detail::lf_end)), "tamblorin: ab\n");
  EXPECT_EQ(text(message_line(line, {"a"}, detail::crlf_end)), "tamblorin: a\r\n");
  EXPECT_EQ(text(message_line(line, {"a"})),
            detail::same_end(detail::line_end_of(host_text), detail::crlf_end) ? "tamblorin: a\r\n" : "tamblorin: a\n");
  // The longest message the program makes fits whole.
  const std::string longest =
      place_by_byte(input_name, ~std::uint64_t{0}) + ": " +
      token_text(scan_error::not_a_number, field::position, INT64_MAX, found_text("", 0, 0xEF)) + changed_text;
  EXPECT_EQ(text(message_line(line, {longest}, detail::lf_end)), "tamblorin: " + longest + "\n");
  for (const detail::line_end eol : detail::all_line_ends) {
    for (const std::size_t size : {message_room - 12, message_room - 11, message_room, 4 * message_room}) {
      const std::string part(size, 'x');
      const std::size_t n = message_line(line, {part, "y"}, eol);
      EXPECT_EQ(n, std::min(message_room, 11 + size + 1 + eol.size)) << size;
      EXPECT_EQ(text(n).substr(n - eol.size), std::string(eol.bytes, eol.size)) << size;
    }
  }
}

TEST(messages, count_bytes_from_one_where_no_line_can_be_found) {
  // The argument is an offset from 0, so the first byte of the file is reported as byte 1.
  EXPECT_EQ(place_by_byte(input_name, 0), "tamblorin.in: at byte 1");
  // Line and column arrive already counted from 1 and are printed as given, with nothing added.
  EXPECT_EQ(place(input_name, {3, 7}), "tamblorin.in:3:7");
}

}  // namespace
}  // namespace tamblorin
