#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/runtime/exception.h"

// A bookmark: an opaque sequence of bytes that names one record of one data set. The data set
// makes it, reads it and compares it; holders only keep it and hand it back. Empty names no
// record. Held inline, up to kCapacity bytes and their count, with no allocation. Intentionally
// copyable.

namespace platform {

class TBookmark {
 public:
  static constexpr std::size_t kCapacity = 16;

  TBookmark() = default;
  // Raises EDatabaseError when bytes.size() > kCapacity.
  explicit TBookmark(std::span<const std::byte> bytes) : size_(Checked(bytes.size())) {
    std::copy(bytes.begin(), bytes.end(), bytes_.begin());
  }

  bool Empty() const noexcept { return size_ == 0; }
  std::span<const std::byte> Bytes() const noexcept { return {bytes_.data(), size_}; }

  friend bool operator==(const TBookmark& a, const TBookmark& b) noexcept {
    return a.size_ == b.size_ && a.bytes_ == b.bytes_;
  }

 private:
  static std::uint8_t Checked(std::size_t size) {
    if (size > kCapacity) RaiseTooLong(size);
    return static_cast<std::uint8_t>(size);
  }
  [[noreturn]] static void RaiseTooLong(std::size_t size);

  friend class TBookmarkStamp;  // makes bookmarks of a pattern, in place

  std::array<std::byte, kCapacity> bytes_{};  // unused bytes stay zero, so == can compare all
  std::uint8_t size_ = 0;
};

}  // namespace platform
