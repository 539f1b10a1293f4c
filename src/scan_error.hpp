// How reading a number can fail; shared by the scanner and the messages.
#pragma once

#include <cstdint>

namespace tamblorin {

enum class scan_error : std::uint8_t {
  none,
  end_of_input,  // only separators were left
  not_a_number,  // the token starts with a byte that is neither sign nor digit
  no_digits,     // a sign not followed by a digit
  out_of_range,  // outside -2147483648..2147483647
  read_failed,   // the source reported an error
};

}  // namespace tamblorin
