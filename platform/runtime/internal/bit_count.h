#pragma once

#include <cstdint>

// Internal to the runtime layer (used by it and the layers above it; never installed).
//
// The bits set in a word, counted inline. The baseline x86-64 has no popcount instruction, so
// there std::popcount is a call into the compiler's runtime library, once a word; the ranks and
// selects over bit words in the layers above count many words at a time.

namespace platform::bits {

constexpr int CountBits(std::uint64_t word) noexcept {
  word -= (word >> 1) & 0x5555555555555555U;
  word = (word & 0x3333333333333333U) + ((word >> 2) & 0x3333333333333333U);
  word = (word + (word >> 4)) & 0x0f0f0f0f0f0f0f0fU;
  return static_cast<int>((word * 0x0101010101010101U) >> 56);
}

}  // namespace platform::bits
