// How the files spell text: the host's text mode, which the program does
// itself on binary files. Its facts, each in one place: the answers' line
// ends, the byte that ends a Windows text file, and the CR LF that the
// input's hot loop takes as one word. A leaf: it includes nothing of ours.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamblorin {

// The setting: the program takes the host's (host_text); a run defaults to
// the plain bytes of Linux, so that tests of the run read the same on every
// host.
struct text_mode {
  bool crlf_lines = false;      // answer lines end in CR LF
  bool ends_at_ctrl_z = false;  // a byte 0x1A ends the input
};
// Windows: the C runtime's text mode, as the program's own translation of
// binary files. Elsewhere: bytes as they are.
#ifdef _WIN32
inline constexpr text_mode host_text{true, true};
#else
inline constexpr text_mode host_text{};
#endif

namespace detail {

// How answer lines end. Both bytes are stored, `size` of them kept, so
// that either costs one store. A structural type: the hot loops take it as
// a template argument, a constant there.
struct line_end {
  char bytes[2];
  std::uint8_t size;
};
inline constexpr line_end lf_end{{'\n', '\0'}, 1};
inline constexpr line_end crlf_end{{'\r', '\n'}, 2};
inline constexpr line_end all_line_ends[] = {lf_end, crlf_end};
inline constexpr std::size_t line_end_store = sizeof line_end::bytes;

constexpr bool same_end(const line_end& a, const line_end& b) {
  return a.size == b.size && a.bytes[0] == b.bytes[0] && a.bytes[1] == b.bytes[1];
}
constexpr char last_byte(const line_end& e) { return e.bytes[e.size - 1]; }

// The one conversion of the setting to the answers' line end: the driver
// makes it once and hands it on.
constexpr line_end line_end_of(const text_mode& text) { return text.crlf_lines ? crlf_end : lf_end; }

// The byte that ends a text file in the Windows C runtime's text mode,
// wherever it stands, even inside a token.
inline constexpr char ctrl_z = '\x1a';

// CR LF before an operation, as the two bytes read as one little-endian word.
inline constexpr std::uint16_t crlf_word = '\r' | '\n' << 8;

}  // namespace detail

}  // namespace tamblorin
