/*
 * Turns a check that does not hold into a thrown ModelViolation carrying its message.
 */
#pragma once

#include <string>

#include "tests/fuzz/layer_model.h"

namespace fuzz {

[[noreturn]] inline void Violation(const std::string& what) { throw ModelViolation(what); }

inline void Expect(bool holds, const std::string& what) {
  if (!holds) Violation(what);
}

}  // namespace fuzz
