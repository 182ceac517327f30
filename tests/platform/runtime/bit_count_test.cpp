// Counting the bits of a word inline, against the standard library's count.

#include "platform/runtime/internal/bit_count.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

namespace {

using platform::bits::CountBits;

static_assert(CountBits(0) == 0);
static_assert(CountBits(~std::uint64_t{0}) == 64);
static_assert(CountBits(std::uint64_t{1} << 63) == 1);

TEST(CountBits, AgreesWithStdPopcountOnAnyWord) {
  std::mt19937_64 random(20261217);
  for (int i = 0; i < 10000; ++i) {
    // Sparse, even and dense words alike.
    std::uint64_t word = random();
    if (i % 3 == 0) word &= random() & random();
    if (i % 3 == 1) word |= random() | random();
    ASSERT_EQ(CountBits(word), std::popcount(word)) << std::hex << word;
  }
}

}  // namespace
