#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "platform/controls/selection_change.h"
#include "platform/data/bookmark.h"
#include "platform/data/bookmark_stamp.h"
#include "platform/data/data_set.h"
#include "platform/data/data_source.h"
#include "platform/runtime/exception.h"

// A grid's list of selected rows: distinct records of the grid's data set, in its record order
// (ascending CompareBookmarks). The list keeps records by their BookmarkOrders, not bookmarks, in
// whichever of three forms takes the least room: runs of consecutive records (32 bytes a run, so
// that a selection of every record is one run whatever the size of the data set), a bit for each
// order between its first record and its last (a fragmented selection), or the orders
// themselves (8 bytes a record, a sparse one); it weighs them anew as it grows and after each
// operation of many records. Count takes constant time; Items, Find and CurrentRowSelected
// logarithmic time (and, for a run whose records do not follow one another by BookmarkOrder, in
// the number of records). Rows may be marked one at a time in any order: k marks cost
// O(k log k) in all, and a run of marks in record order O(k), since marks out of place wait
// beside the others and join them in order when the list is next read in order. SelectAll,
// Invert, SelectRange and Clear cost in proportion to the runs of the list, not to the records,
// when it is kept as runs.
//
// Each operation is one change of the selection, which the grid reports to its OnSelectionChange
// handler (see TDBGrid); an operation that raises leaves the list as it was, but for a failure
// the handler raises, which travels to the caller once the change has taken effect.

namespace platform {

class TDBGrid;
namespace selection {
struct Run;
}

class TBookmarkList {
 public:
  TBookmarkList(const TBookmarkList&) = delete;
  TBookmarkList& operator=(const TBookmarkList&) = delete;
  ~TBookmarkList();

  // Whether the data set's current record is in the list; false while the link is inactive.
  bool CurrentRowSelected() const;
  // true puts the current record in the list (no change when it is already there, or when there
  // is no current record); false takes it out. Selecting raises EDatabaseError while the grid's
  // link is inactive.
  void SetCurrentRowSelected(bool selected);

  int Count() const noexcept { return count_; }
  // The bookmark of the record at `index`, counted from 0, in record order. Raises EListError
  // when out of range. A walk in order reads the orders ahead, a few hundred at a time, and makes
  // each bookmark inline.
  TBookmark operator[](int index) const {
    // One load and one comparison: an index before the window wraps round to a large offset.
    const std::uint64_t place = window_.place;
    if (const std::uint32_t offset = static_cast<std::uint32_t>(index) - Window::Begin(place);
        offset < Window::Size(place)) {
      return window_.stamp->Make(window_.orders[offset]);
    }
    return ItemOutsideWindow(index);
  }
  TBookmark Items(int index) const { return (*this)[index]; }

  // A walk of the list in record order, for range-for and the ranges library: Items(0),
  // Items(1), ... up to Count(), each made in place in the iterator, which reads the orders
  // about a thousand at a time; so a walk costs O(1) an item, and a copy of the bookmark only if
  // the caller makes one. Raises std::bad_alloc as Items does. Any change of the list or of its
  // data set's records invalidates its iterators: one kept across a change stays safe to use,
  // but what it shows from then on is unspecified.
  class Iterator;
  Iterator begin() const;
  // NOLINTNEXTLINE(readability-convert-member-functions-to-static): a range's end, by its rules
  std::default_sentinel_t end() const noexcept { return {}; }

  // Whether `bookmark` is in the list; `index` is set to its position, or to where it would go.
  // Raises EDatabaseError for a bookmark the data set does not accept (with no data set, none
  // is in the list), whether or not the list is empty.
  bool Find(const TBookmark& bookmark, int& index) const;

  // Each of these raises EDatabaseError while the grid's link is inactive.
  // Selects every record of the data set.
  void SelectAll();
  // Selects every record that is not selected and unselects every one that is.
  void Invert();
  // Selects (or, `selected` false, unselects) every record from `from`'s to `to`'s, both
  // included, in record order whichever comes first. Raises EDatabaseError for a bookmark the
  // data set does not accept.
  void SelectRange(const TBookmark& from, const TBookmark& to, bool selected);
  // Selects every record that the data set's Locate with the same arguments could find (all
  // matches, not the first; see TDataSet::LocateAll, which this posts an edit as), and returns
  // how many became selected. Raises as Locate does.
  int SelectWhere(std::string_view key_fields, std::span<const Variant> key_values,
                  TLocateOptions options);
  int SelectWhere(std::string_view key_field, const Variant& key_value, TLocateOptions options) {
    return SelectWhere(key_field, std::span<const Variant>(&key_value, 1), options);
  }
  // Deletes every selected record from the data set in one change of its records (see
  // TDataSet::DeleteRecords); the list is then empty.
  void Delete();
  // Empties the list; while the link is inactive it is empty already.
  void Clear();

 private:
  // Made by its grid alone, which passes its data link (the link outlives the list) and tells
  // the list when the link becomes inactive, records are deleted, or controls are re-enabled.
  friend class TDBGrid;
  TBookmarkList(const TDataLink& link, TDBGrid& grid);

  struct State;

  // The BookmarkOrders of items [begin, begin + size), read ahead by the last read outside them
  // (or, for a list kept as orders, where they lie) when the data set has a stamp to make their
  // bookmarks with; emptied by every change of the list (see Changed). `orders` points into the
  // list's state. The place holds begin and size in one word, and the stamp is a copy, so that
  // an item inside costs five loads: the place, `orders`, the order and the stamp's pattern, in
  // two. A cache line of its own: where a list lay in its line, a walk of Items ran either fast
  // or a third slower.
  struct alignas(64) Window {
    static std::uint64_t Place(int begin, std::size_t size) noexcept {
      const std::uint64_t high = std::uint64_t{static_cast<std::uint32_t>(size)} << 32;
      return high | static_cast<std::uint32_t>(begin);
    }
    static std::uint32_t Begin(std::uint64_t place) noexcept {
      return static_cast<std::uint32_t>(place);
    }
    static std::uint32_t Size(std::uint64_t place) noexcept {
      return static_cast<std::uint32_t>(place >> 32);
    }

    std::uint64_t place = 0;  // Place(begin, size)
    const std::int64_t* orders = nullptr;
    std::optional<TBookmarkStamp> stamp;  // a copy of the data set's, there while size > 0
  };

  TBookmark ItemOutsideWindow(int index) const;
  // Fills `out` with the orders of the records in the list after order `after`, as far as there
  // are any; returns how many it wrote.
  std::size_t ReadAfter(std::int64_t after, std::span<std::int64_t> out) const;
  // After every change of the runs: brings what the header reads inline up to date.
  void Changed() noexcept;

  TDataSet& ActiveDataSet() const;
  // The order of the current record; nullopt when there is none. REQUIRES: the link is active.
  std::optional<std::int64_t> Current() const;
  // Selects or unselects record `order`, telling no one.
  void Mark(std::int64_t order, bool selected, const TDataSet& data_set);
  // The same, telling the grid of the change, if any. (Apart from Mark, so that a mark with no
  // handler to tell runs in a small frame, without the change's.)
  void MarkAndTell(std::int64_t order, bool selected, const TDataSet& data_set);
  // Makes the list hold `next` (each run's count right), telling the grid of the change.
  void Commit(std::vector<selection::Run> next);
  // Starts a merged change, keeping the list as it stands, unless one has started.
  void OpenBracket();
  // Tells the grid of `change`, unless it is empty.
  void Tell(const TSelectionChange& change) const;

  // Records `orders` (ascending) are about to be deleted: makes Forget(orders) unable to fail
  // but for the handler. Raises std::bad_alloc, changing nothing the list shows.
  void PrepareForget(std::span<const std::int64_t> orders);
  // Records `orders` (ascending) have been deleted. REQUIRES: PrepareForget(orders) since the
  // list last changed.
  void Forget(std::span<const std::int64_t> orders);
  // The link has become inactive; `reason` says how.
  void Empty(TSelectionChangeReason reason);
  // Controls have been re-enabled: tells the grid of the merged change, if any.
  void Flush();

  const TDataLink& link_;
  TDBGrid& grid_;
  std::unique_ptr<State> state_;  // the runs and the change in the making
  int count_ = 0;                 // the runs' Count()
  mutable Window window_;
};

// An input iterator over a TBookmarkList, which it refers to (the list must outlive it). Move
// only: it owns the orders it has read ahead and the bookmark it shows, on the heap, so that
// its own place in them can stay in registers while the caller uses the bookmark.
class TBookmarkList::Iterator {
 public:
  using value_type = TBookmark;
  using difference_type = std::ptrdiff_t;

  // At the end of any list.
  Iterator() = default;

  const TBookmark& operator*() const noexcept { return ahead_->bookmark; }
  const TBookmark* operator->() const noexcept { return &ahead_->bookmark; }
  Iterator& operator++() {
    if (++next_ < size_) {
      Ahead::Show(ahead_.get(), order_bytes_, ahead_->orders[next_]);
    } else {
      next_ = 0;
      size_ = Ahead::ReadOn(ahead_.get());
    }
    return *this;
  }
  void operator++(int) { ++*this; }
  friend bool operator==(const Iterator& it, std::default_sentinel_t) noexcept {
    return it.next_ >= it.size_;
  }

 private:
  friend class TBookmarkList;

  struct Ahead {
    static constexpr std::size_t kOrders = 1024;

    // Makes ahead->bookmark the bookmark of record `order`; `order_bytes` is ahead->order_bytes,
    // passed apart so that a caller can keep it in a register.
    static void Show(Ahead* ahead, std::byte* order_bytes, std::int64_t order) {
      if (order_bytes != nullptr) {
        TBookmarkStamp::Restamp(order_bytes, order);
      } else {
        ahead->ShowUnstamped(order);
      }
    }
    void ShowUnstamped(std::int64_t order);
    // A new one for walking `list`; none when the list is empty. The caller owns it. (Made and
    // read on by functions of pointers, so that the iterator's own address is never taken.)
    static Ahead* Start(const TBookmarkList& list);
    // Reads the orders after the last one read into `orders` and shows the first; returns how
    // many it read: none at the end of the list, or for no `ahead`.
    static std::size_t ReadOn(Ahead* ahead);

    // First, at the block's start (16-byte aligned, as new gives it), and the bookmark after
    // them: a walk ran up to 1.7 times as long with the orders 8 bytes past a 16-byte boundary
    // (a read ahead writes them 16 bytes a store), or with the bookmark just before them.
    std::array<std::int64_t, kOrders> orders;
    TBookmark bookmark;
    const TBookmarkList* list = nullptr;  // none once at the end
    // Where `bookmark` holds its order, when the data set makes bookmarks with a stamp.
    std::byte* order_bytes = nullptr;
    std::size_t size = 0;  // how many `orders` holds
  };

  explicit Iterator(const TBookmarkList& list)
      : ahead_(Ahead::Start(list)),
        order_bytes_(ahead_ ? ahead_->order_bytes : nullptr),
        size_(Ahead::ReadOn(ahead_.get())) {}

  // ahead_'s place and its fields a step reads, kept here, so that they stay in registers
  std::unique_ptr<Ahead> ahead_;
  std::byte* order_bytes_ = nullptr;  // ahead_->order_bytes
  std::size_t next_ = 0;              // the order of ahead_->orders shown
  std::size_t size_ = 0;              // ahead_->size
};

inline TBookmarkList::Iterator TBookmarkList::begin() const { return Iterator(*this); }

}  // namespace platform
