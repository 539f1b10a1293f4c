/*
 * Works out the expected answers the plain way: run() pulls numbers from a reader one at a time,
 * first the two counts, then the cells, then the operations, and appends a line per answer. The
 * first bad number ends the run with its place, and the output up to there is kept.
 */
#include "model.hpp"

#include <map>
#include <string>

namespace model {

namespace {

bool separator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

struct reader {
  std::string_view in;
  std::size_t at = 0;
  std::size_t failed_at = 0;

  // Reads one integer; false (with failed_at set) if there is none or it
  // does not fit in 32 bits.
  bool next(long long& value) {
    while (at < in.size() && separator(in[at])) ++at;
    // Set before parsing, so a number that is read but out of range, such as n = 10001, is also
    // reported at its first byte.
    failed_at = at;
    std::size_t i = at;
    bool negative = false;
    if (i < in.size() && (in[i] == '+' || in[i] == '-')) negative = in[i++] == '-';
    std::string digits;
    while (i < in.size() && digit(in[i])) digits += in[i++];
    if (digits.empty()) return false;
    // For all zeros the search gives npos and erase empties the string, hence the 0 put back.
    digits.erase(0, digits.find_first_not_of('0'));
    if (digits.empty()) digits = "0";
    const std::string limit = negative ? "2147483648" : "2147483647";
    // Without leading zeros, texts of equal length compare as numbers do: 2147483648 is refused
    // without a minus and accepted with one.
    if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) return false;
    value = std::stoll(digits) * (negative ? -1 : 1);
    at = i;
    return true;
  }
};

}  // namespace

result run(std::string_view input) {
  result r;
  reader rd{input};
  auto fail = [&](std::size_t offset) {
    r.ok = false;
    r.line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
      if (input[i] == '\n') {
        ++r.line;
        line_start = i + 1;
      }
    }
    r.column = offset - line_start + 1;
    r.offset = offset;
    return r;
  };
  long long n = 0;
  long long m = 0;
  if (!rd.next(n)) return fail(rd.failed_at);
  if (n < 0 || n > 10000) return fail(rd.failed_at);
  if (!rd.next(m)) return fail(rd.failed_at);
  // Only the cells read or written: a cell never assigned reads 0.
  std::map<long long, long long> table;
  for (long long i = 0; i < n; ++i) {
    if (!rd.next(table[i])) return fail(rd.failed_at);
  }
  for (long long i = 0; i < m; ++i) {
    long long type = 0;
    long long position = 0;
    if (!rd.next(type) || !rd.next(position)) return fail(rd.failed_at);
    if (position < 1 || position > 10000) return fail(rd.failed_at);
    // operator[] adds a missing cell as 0, and the reference lets type 1 write in place; any other
    // type is a query.
    long long& cell = table[position - 1];
    if (type == 1) {
      if (!rd.next(cell)) return fail(rd.failed_at);
    } else {
      r.output += std::to_string(cell) + "\n";
    }
  }
  return r;
}

std::string crlf_lines(std::string_view lf) {
  std::string s;
  for (const char c : lf) {
    if (c == '\n') s += '\r';
    s += c;
  }
  return s;
}

bool whole_prefix(std::string_view kept, std::string_view all) {
  // substr stops at the end of all, so a longer kept compares unequal.
  return all.substr(0, kept.size()) == kept && (kept.empty() || kept.back() == '\n');
}

}  // namespace model
