#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/data/bookmark.h"
#include "platform/runtime/exception.h"

// How a data set makes its records' bookmarks when each is the record's BookmarkOrder as a
// 32-bit number in the machine's byte order followed by the same bytes (the suffix). A list that
// keeps orders, not bookmarks, makes them with it inline, with no call to the data set per
// bookmark (see TDataSet::BookmarkStamp). The order comes first so that its place is fixed: a
// bookmark is then the pattern with one store of the order, at no offset to look up. Intentionally
// copyable.

namespace platform {

class TBookmarkStamp {
 public:
  // Raises EDatabaseError when the order and the suffix do not fit in a bookmark.
  explicit TBookmarkStamp(std::span<const std::byte> suffix) : pattern_(Pattern(suffix)) {}

  // The bookmark of the record of BookmarkOrder `order`. REQUIRES: 0 <= order < 2^31.
  TBookmark Make(std::int64_t order) const noexcept {
    TBookmark bookmark = pattern_;
    Restamp(OrderBytes(bookmark), order);
    return bookmark;
  }
  // Where `bookmark`, which Make made, holds its order: Restamp writes there, so that one made
  // once can become the bookmark of each record in turn with a store of the order alone.
  static std::byte* OrderBytes(TBookmark& bookmark) noexcept { return bookmark.bytes_.data(); }
  // Makes the bookmark whose OrderBytes are `order_bytes` that of `order`. REQUIRES:
  // 0 <= order < 2^31.
  static void Restamp(std::byte* order_bytes, std::int64_t order) noexcept {
    const auto value = static_cast<std::int32_t>(order);
    std::memcpy(order_bytes, &value, sizeof value);
  }

 private:
  // Room for the order followed by the suffix.
  static TBookmark Pattern(std::span<const std::byte> suffix) {
    TBookmark pattern;
    pattern.size_ = TBookmark::Checked(sizeof(std::int32_t) + suffix.size());
    std::memcpy(pattern.bytes_.data() + sizeof(std::int32_t), suffix.data(), suffix.size());
    return pattern;
  }

  TBookmark pattern_;
};

}  // namespace platform
