#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/data/bookmark.h"
#include "platform/runtime/exception.h"

// How a data set makes its records' bookmarks when each is the same bytes (the prefix) followed
// by the record's BookmarkOrder as a 32-bit number in the machine's byte order. A list that
// keeps orders, not bookmarks, makes them with it inline, with no call to the data set per
// bookmark (see TDataSet::BookmarkStamp). Intentionally copyable.

namespace platform {

class TBookmarkStamp {
 public:
  // Raises EDatabaseError when the prefix and the order do not fit in a bookmark.
  explicit TBookmarkStamp(std::span<const std::byte> prefix)
      : pattern_(Pattern(prefix)), offset_(static_cast<std::uint8_t>(prefix.size())) {}

  // The bookmark of the record of BookmarkOrder `order`. REQUIRES: 0 <= order < 2^31.
  TBookmark Make(std::int64_t order) const noexcept {
    TBookmark bookmark = pattern_;
    const auto value = static_cast<std::int32_t>(order);
    std::memcpy(bookmark.bytes_.data() + offset_, &value, sizeof value);
    return bookmark;
  }
  // Where `bookmark`, which Make made, holds its order: Restamp writes there, so that one made
  // once can become the bookmark of each record in turn with a store of the order alone.
  std::byte* OrderBytes(TBookmark& bookmark) const noexcept {
    return bookmark.bytes_.data() + offset_;
  }
  // Makes the bookmark whose OrderBytes are `order_bytes` that of `order`. REQUIRES:
  // 0 <= order < 2^31.
  static void Restamp(std::byte* order_bytes, std::int64_t order) noexcept {
    const auto value = static_cast<std::int32_t>(order);
    std::memcpy(order_bytes, &value, sizeof value);
  }

 private:
  // The prefix followed by room for the order.
  static TBookmark Pattern(std::span<const std::byte> prefix) {
    TBookmark pattern;
    pattern.size_ = TBookmark::Checked(prefix.size() + sizeof(std::int32_t));
    std::memcpy(pattern.bytes_.data(), prefix.data(), prefix.size());
    return pattern;
  }

  TBookmark pattern_;
  std::uint8_t offset_;
};

}  // namespace platform
