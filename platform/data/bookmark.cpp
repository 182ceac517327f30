/*
 * Keeps the throw for oversized bookmarks out of the inline Checked.
 */
#include "platform/data/bookmark.h"

#include "platform/data/internal/db_errors.h"

namespace platform {

void TBookmark::RaiseTooLong(std::size_t size) {
  throw db_errors::BookmarkTooLong(size, kCapacity);
}

}  // namespace platform
