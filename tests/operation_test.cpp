// The grammar of an operation in place: parse_op and each kernel's forms.
#include "operation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "padded.hpp"

namespace tamblorin {
namespace {

using testing_support::kernel_parsers;
using testing_support::padded;
using testing_support::runnable_kernels;

// Where parse_op stops, and what it takes; "" for "cannot decide". Each
// operation is followed by a blank and digits that an overreading parser
// would take in.
TEST(parse_op, takes_the_common_spelling_and_stops_after_it) {
  struct op_case {
    std::string text;
    std::size_t length;  // of the operation; 0: cannot decide
    bool assign;
    std::uint32_t position;
    std::int32_t value;
  };
  const op_case cases[] = {
      {" 2 5", 4, false, 5, 0},
      {"\n0 1", 4, false, 1, 0},
      {" 9 9999", 7, false, 9999, 0},
      {" 1 5 -7", 7, true, 5, -7},
      {"\t1\v9999\r2147483647", 18, true, 9999, INT32_MAX},
      {" 1 1 -2147483648", 16, true, 1, INT32_MIN},
      {" 1 9999 -2147483648", 19, true, 9999, INT32_MIN},
      {" 1 12 -2147483648", 17, true, 12, INT32_MIN},
      {" 1 123 2147483647", 17, true, 123, INT32_MAX},
      {" 1 42 -0000000009", 17, true, 42, -9},
      {" 1 1 0000000001", 15, true, 1, 1},
      {" 2\f5", 4, false, 5, 0},
      {" 2 05", 5, false, 5, 0},
      {" 2 0005", 7, false, 5, 0},
      {"      2 17", 10, false, 17, 0},
      {" 2 0", 0, false, 0, 0},
      {" 2 10000", 0, false, 0, 0},
      {" 2 00005", 0, false, 0, 0},
      {" 12 5", 0, false, 0, 0},
      {" -1 5", 0, false, 0, 0},
      {" / 5", 0, false, 0, 0},
      {" : 5", 0, false, 0, 0},
      {" 2! 5", 0, false, 0, 0},
      {" 1\0375 7", 0, false, 0, 0},  // octal 37 is 0x1F, below the blanks
      {" +2 5", 0, false, 0, 0},
      {" 2  5", 0, false, 0, 0},
      {" 2 +5", 0, false, 0, 0},
      {" 2 x", 0, false, 0, 0},
      {"2 5", 0, false, 0, 0},
      {" 1 5 +7", 0, false, 0, 0},
      {" 1 5  7", 0, false, 0, 0},
      {" 1 5x", 0, false, 0, 0},
      {" 1 5 00000000001", 0, false, 0, 0},
      {" 1 5 2147483648", 0, false, 0, 0},
      {" 1 12 -", 0, false, 0, 0},
      {" 1 123 -12345678901", 0, false, 0, 0},
      {" 1 9999 00000000001", 0, false, 0, 0},
      {" 1 9999 1234567890123", 0, false, 0, 0},
  };
  const auto check = [](const op_case& c, const char* start, const char* end, const detail::op& op) {
    ASSERT_EQ(end == nullptr ? 0 : static_cast<std::size_t>(end - start), c.length);
    if (end == nullptr) return;
    EXPECT_EQ(op.assign, c.assign);
    EXPECT_EQ(op.position, c.position);
    if (c.assign) {
      EXPECT_EQ(op.value, c.value);
      EXPECT_EQ(std::string(op.text, end), c.text.substr(c.text.find_last_of(" \t\v\r") + 1));
    }
  };
  for (op_case c : cases) {
    SCOPED_TRACE(c.text);
    const padded buf(c.text + " 9999999999999999999999999999999999999999");
    detail::op op{};
    // The blank run is the same in every kernel's parse_op.
    check(c, buf.data(),
          detail::parse_op<detail::parse_op_portable<detail::op_start::blank>>(buf.data(), buf.data() + 8, op), op);
    // The batches of the hot loop count on this bound, and leave blank runs
    // to parse_op.
    if (c.length != 0 && detail::is_blank(c.text[1])) c.length = 0;
    ASSERT_LE(c.length, static_cast<std::size_t>(detail::max_op_size));
    // The CR LF form: the same after CR LF in place of the first blank,
    // one byte longer, and nothing after any other pair of bytes.
    op_case crlf = c;
    crlf.text = "\r\n" + c.text.substr(1);
    crlf.length = c.length == 0 || !detail::is_blank(c.text[0]) ? 0 : c.length + 1;
    ASSERT_LE(crlf.length, static_cast<std::size_t>(detail::max_crlf_op_size));
    const padded crlf_buf(crlf.text + " 9999999999999999999999999999999999999999");
    for (const kernel_parsers& k : runnable_kernels()) {
      SCOPED_TRACE(k.name);
      op = {};
      check(c, buf.data(), k.forms.op(detail::op_start::blank)(buf.data(), op), op);
      op = {};
      check(crlf, crlf_buf.data(), k.forms.op(detail::op_start::crlf)(crlf_buf.data(), op), op);
      for (const char* other : {"\r\r", " \n", "\r ", "\n\n", "x\n"}) {
        const padded not_crlf(other + c.text.substr(1) + " 99999999999999999999999999999999999999");
        EXPECT_EQ(k.forms.op(detail::op_start::crlf)(not_crlf.data(), op), nullptr) << other;
        EXPECT_EQ(k.forms.op(detail::op_start::either)(not_crlf.data(), op), nullptr) << other;
      }
      // Either start: the common spelling as the common form takes it, and
      // after CR LF as the CR LF form does.
      op = {};
      check(c, buf.data(), k.forms.op(detail::op_start::either)(buf.data(), op), op);
      op = {};
      check(crlf, crlf_buf.data(), k.forms.op(detail::op_start::either)(crlf_buf.data(), op), op);
    }
  }
}

// A blank run may carry the operation's start past the limit, where the
// window no longer covers it.
TEST(parse_op, leaves_an_operation_past_the_limit_after_a_blank_run) {
  const padded buf("     2 17 9999999999999999999999999999999999");
  detail::op op{};
  constexpr auto parse = detail::parse_op<detail::parse_op_portable<detail::op_start::blank>>;
  EXPECT_EQ(parse(buf.data(), buf.data() + 3, op), nullptr);
  EXPECT_EQ(parse(buf.data(), buf.data() + 4, op), buf.data() + 9);
}

}  // namespace
}  // namespace tamblorin
