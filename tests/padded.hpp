// What the tests of the in-place parsers share: a buffer laid out as the
// scanner's, and the kernels that this build and processor can run.
#pragma once

#include <string>
#include <vector>

#include "kernel.hpp"
#include "operation.hpp"
#include "scanner.hpp"

namespace tamblorin::testing_support {

// The bytes of text with the scanner's padding around them, as its buffer
// holds them.
struct padded {
  explicit padded(const std::string& text)
      : bytes(std::string(scanner::front_padding, '7') + text + std::string(scanner::back_padding, '7')) {}
  const char* data() const { return bytes.data() + scanner::front_padding; }
  std::string bytes;
};

// The kernels this build has and this processor can run, with their forms.
struct kernel_parsers {
  const char* name;
  detail::kernel_forms forms;
};
inline std::vector<kernel_parsers> runnable_kernels() {
  std::vector<kernel_parsers> all;
  for (const kernel k : all_kernels) {
    const detail::kernel_forms f = detail::forms_of(k);
    if (f.value != nullptr && kernel_available(k)) all.push_back({kernel_name(k), f});
  }
  return all;
}

}  // namespace tamblorin::testing_support
