#pragma once

#include <cstdint>
#include <span>

// The fuzzer's input, read a byte at a time; past its end every read gives 0, so that every
// input, however short, means one run of operations.

namespace fuzz {

class Input {
 public:
  explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Done() const { return next_ >= bytes_.size(); }
  std::uint8_t Byte() { return next_ < bytes_.size() ? bytes_[next_++] : 0; }
  int Below(int n) { return Byte() % n; }
  bool Bool() { return (Byte() & 1) != 0; }
  std::uint32_t Word() {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word = (word << 8) | Byte();
    return word;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
};

}  // namespace fuzz
