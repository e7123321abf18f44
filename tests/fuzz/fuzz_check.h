// A property a fuzz target asserts: its failure is a crash the fuzzer keeps as a finding.
#pragma once

#include <cstdlib>

namespace zv::fuzz {

inline void check(bool property) {
  if (!property) std::abort();
}

}  // namespace zv::fuzz
