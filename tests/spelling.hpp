// Generated legal inputs in unusual spellings: odd separators, signs, runs of
// leading zeros, numbers glued to a following sign, text after the end.
#pragma once

#include <random>
#include <string>

namespace model {

struct spelling {
  int max_ops = 300;
  int zero_run = 200;    // longest run of leading zeros, now and then
  int blank_run = 3000;  // longest run of separators, now and then
};

std::string odd_input(std::mt19937_64& rng, const spelling& s = {});

}  // namespace model
