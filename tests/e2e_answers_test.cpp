// The built program, run in a fresh folder on small fixtures: the answers, the
// messages of bad inputs and the text mode.
#include "e2e.hpp"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// A row gives the whole input and the whole answer file it must produce. The answers are spelled
// with bare LF; host_lines gives them the host's line ends only when they are compared.
struct good_case {
  const char* name;
  std::string input;
  std::string answers;
};

// Each row must end with status 0, leave both standard streams empty and put its answers in the
// output file alone. All rows share the test's one folder, so the output of one row is still there
// when the next one starts. The row without operations therefore also shows that the two answers
// of the row before it are gone.
TEST_F(program_run, legal_inputs_give_exactly_their_answers) {
  // In the example, position 2 first holds 6, becomes 9 by "1 2 9", and position 10, which has no
  // initial value, answers 0. In the row of signs and leading zeros, the third operation is "-00
  // +1": its type is 0, so it is a question about position 1 and answers 7. The octal-looking 010
  // must answer 10, not 8.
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

// The message starts with a line and column counted from 1. They point at the start of the token
// that is refused, or just past the last byte where the input ends too early.
struct bad_case {
  const char* name;
  std::string input;
  std::string kept;     // answers before the failing operation
  std::string message;  // on standard error, after "tamblorin: "
};

// A failure must not discard what was already answered: the status is 1, yet the output file still
// holds the answers of the operations before the failing one.
TEST_F(program_run, bad_inputs_fail_at_the_token_and_keep_earlier_answers) {
  // Two places worked out: "1 2 2147483648" is refused at column 5, since four bytes precede the
  // value. In "2.5" the 2 is taken as initial value 1, so the '.' at column 2 stands where the
  // type of operation 1 is due.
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
    // Standard error follows the host's text mode as the output file does, so the message also
    // goes through host_lines.
    EXPECT_EQ(r.err, host_lines("tamblorin: " + c.message + "\n"));
    EXPECT_EQ(read_file(out()), host_lines(c.kept));
  }
}

// Text mode: on Windows CR LF reads as LF and the byte 0x1a ends the input;
// elsewhere 0x1a is a byte like any other.
TEST_F(program_run, control_z_follows_the_hosts_text_mode) {
  // The literal is split after \x1a because a hex escape takes in every hex digit that follows it,
  // and the 2 would become part of it.
  const e2e::exit_info r =
      run("0 2\r\n2 1\x1a"
          "2 1\r\n");
  // Two operations are announced and only one comes before the 0x1a, so the run fails at 2:4 on
  // both kinds of host; just the reason in the message differs.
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
    // The count of operations is far above what any row supplies, so a padded input cannot finish
    // normally. It ends in an error whose line and column are compared with the peer's too.
    std::string s = "0 2147483647" + line_end;
    while (s.size() + 4 + line_end.size() <= at) s += "2 1" + line_end;
    // The subtraction is unsigned, so `at` must not be smaller than the first line.
    s.append(at - s.size(), ' ');
    return s;
  };
  // No expected answers here: the peer's run on the same input supplies them.
  struct peer_case {
    const char* name;
    std::string input;
  };
  // Offsets count from 0, so block - 1 is the last byte of the first block. A CR LF placed there
  // has its CR in the first block and its LF in the second, while one placed at block lies wholly
  // in the second.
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
  // The peer gets a folder of its own because both programs use the same file names. It lies
  // beside dir_, not inside it, so TearDown does not remove it and the test does so at its end.
  const fs::path peer_dir = dir_.string() + ".peer";
  fs::create_directories(peer_dir);
  for (const peer_case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a peer that wrote no output would be compared by the answers of the row
    // before.
    fs::remove(peer_dir / "tamblorin.out");
    write_file(peer_dir / "tamblorin.in", c.input);
    const e2e::exit_info want = e2e::run_program(peer, peer_dir);
    // A status of 100 or more counts as a breakdown of the peer itself, not as a result to compare
    // with.
    ASSERT_LT(want.status, 100) << "the peer failed";
    const e2e::exit_info r = run(c.input);
    EXPECT_EQ(r.status, want.status);
    EXPECT_EQ(r.err, want.err);
    // A plain comparison keeps a mismatch from printing both files, which can be long in the
    // padded rows.
    EXPECT_TRUE(read_file(out()) == read_file(peer_dir / "tamblorin.out")) << "the answers differ";
  }
  fs::remove_all(peer_dir);
}
#endif

TEST_F(program_run, arguments_are_ignored_and_an_old_output_is_replaced) {
  write_file(in(), "1 1\n42\n2 1\n");
  // The old content is longer than the new answer, so a file overwritten without being cut would
  // show its leftover tail.
  write_file(out(), "an older, longer answer file\n");
  // The input is already written, so run_with is used; other.in does not exist, and the answer 42
  // can come only from tamblorin.in.
  const e2e::exit_info r = run_with({"--help", "other.in"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(out()), host_lines("42\n"));
}

TEST_F(program_run, long_zero_runs_and_blank_runs_cross_every_refill) {
  const std::string zeros(100000, '0');
  // This is 5 MiB of blanks after each of the seven tokens, about 35 MiB in all.
  const std::string blanks = std::string(3 << 20, ' ') + std::string(1 << 20, '\n') + std::string(1 << 20, '\t');
  // n = 1, m = 2, the value 7, then two questions of position 1.
  std::string input;
  // The sixth token is -1 after its zeros, a type that still asks a question. The lone "2" is
  // spelled as a std::string because all elements of the list must have one type.
  for (const std::string& token : {zeros + "1", "+" + zeros + "2", zeros + "7", std::string("2"), zeros + "1",
                                   "-" + zeros + "1", "+" + zeros + "1"})
    input += token + blanks;
  const e2e::exit_info r = run(input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(out()), host_lines("7\n7\n"));
}

#ifndef _WIN32
// A pipe cannot be read twice to find a place: lines are counted as it
// passes, so the message is the same as for a file.
TEST_F(program_run, an_input_pipe_gets_line_and_column_too) {
  ASSERT_EQ(mkfifo(in().c_str(), 0600), 0) << std::strerror(errno);
  std::string input = "0 3\n2 1\n";
  input += std::string(200000, ' ') + "\n2 1 2 x";
  // Should the program stop reading early, the writer gets EPIPE, not a signal.
  const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
  // Writing needs a thread of its own: opening the FIFO waits for the program to open its end, and
  // a full pipe blocks the writer until the program reads.
  std::thread writer([&] {
    const int fd = open_fifo(in(), O_WRONLY);
    // A write may take only part of the bytes, so the loop goes on from where it stopped. It is
    // skipped when open_fifo gave up with -1.
    for (std::size_t at = 0; fd >= 0 && at < input.size();) {
      const ssize_t n = write(fd, input.data() + at, input.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    // Closing the only writing end is what lets the program see the end of the input.
    if (fd >= 0) close(fd);
  });
  // Calling run(input) would make write_file open the FIFO in this thread, before any reader
  // exists.
  const e2e::exit_info r = run_with({});
  // The join comes before the old SIGPIPE handler is restored, since the writer may still be
  // writing until then.
  writer.join();
  (void)std::signal(SIGPIPE, old_handler);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "tamblorin: tamblorin.in:4:7: expected the position of operation 3, found 'x'\n");
  EXPECT_EQ(read_file(out()), "0\n0\n");
}
#endif  // _WIN32

TEST_F(program_run, agrees_with_the_model_on_odd_spellings) {
  // The fixed seed gives the same 25 inputs on each run, so the index in the trace is enough to
  // find a failing one again.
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
}  // namespace e2e
