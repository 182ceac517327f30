#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/controls/selection_change.h"
#include "platform/data/bookmark.h"
#include "platform/data/bookmark_stamp.h"
#include "platform/data/data_set.h"
#include "platform/data/data_source.h"
#include "platform/runtime/exception.h"

// A grid's list of selected rows: a set of distinct records of the grid's data set. The list
// keeps the records' BookmarkOrders, not their bookmarks,
// in a compressed set of chunks of 2^16 orders, each an array of 16-bit offsets, a bitmap or a
// list of runs, whichever is smallest (see docs/design.md): about 2 bytes a record when records
// are scattered, a bit a record of the chunk when dense, 4 bytes a run of consecutive records,
// and 56 bytes a chunk besides. A selection of every record is a run for each 2^16 records and
// one more for each stretch of deleted records inside a chunk; a record deleted from it splits a
// run in two (4 bytes).
//
// Count takes constant time; CurrentRowSelected, Find and Items logarithmic time, and Items read
// in order, or a walk by range-for, constant time an item. k marks cost O(k log k) in any order.
// SelectAll, Invert, SelectRange, SelectWhere and Clear cost what they change: the chunks they
// touch and a pass over the list of chunks, besides, for SelectAll, Invert and SelectRange, a
// logarithmic search of the data set for each stretch of records between deleted ones.
//
// Under the data set's view (a sort, a filter; see TDataSet):
// - The set is what is kept: a sort or a filter never adds or removes a record from it; only
//   the operations below and the delete of a record do.
// - Count() is the number of selected records the view shows, HiddenCount() the number it
//   hides; both constant time.
// - Items, the walk, Find and CurrentRowSelected list the selected records the view shows, in
//   the view's order, so that every bookmark listed can be gone to. Under a sort or a filter
//   the list reads them from a listing in view order, made on the first read after a change of
//   the selection or the view: O(k log k) for k selected, 4 bytes each.
// - SelectAll, Invert, SelectRange (by the view's order), SelectWhere, Clear and Delete act on
//   the records the view shows and leave the hidden selected records as they are, inert; those
//   come back, still selected, when the view shows them again. ClearAll empties the whole set.
//   Under a sort or a filter each costs O(n log n) in the records it reaches.
//
// Each operation is one change of the selection, which the list reports to its owner (see
// TDBGrid's OnSelectionChange): which listed records entered or left the listing. A change of
// the view that alters what is listed is one change too (scViewChanged); a sort alone lists the
// same records and is none. An operation that raises leaves the list as it was, but for a
// failure the handler raises, which travels to the caller once the change has taken effect.

namespace platform {

class TBookmarkList {
 public:
  // What a gesture does to the selection of the records the view shows (see TDBGrid), by their
  // places in it: only those from `first` to `last` (both included, either first) stay selected,
  // those the view hides kept (kOnly); those all take `selected` (kRange); the gesture's target,
  // the record at `last` of BookmarkOrder `record`, changes (kToggle); or every record is
  // selected (kAll).
  struct Gesture {
    enum Kind { kOnly, kRange, kToggle, kAll };
    Kind kind = kOnly;
    std::int64_t first = 0;
    std::int64_t last = 0;
    bool selected = true;
    std::int64_t record = 0;
  };

  // What a list asks of whoever holds it (a grid): the data link it follows, and whether and how
  // its changes are heard. The holder, and it alone, tells the list what its link hears, through
  // the protected functions (the list has no other way in).
  class Owner {
   public:
    virtual const TDataLink& Link() const noexcept = 0;
    // Whether anyone hears the list's changes: when not, the list builds none, and a mark costs
    // the mark alone.
    virtual bool HearsSelection() const noexcept = 0;
    // Called with each change, once it has taken effect; what it raises travels on.
    virtual void SelectionChanged(const TSelectionChange& change) = 0;

   protected:
    ~Owner() = default;
    // The link has become inactive; the list empties, for `reason`.
    static void TellLinkInactive(TBookmarkList& list, TSelectionChangeReason reason) {
      list.Empty(reason);
    }
    // The records of `orders` (ascending) are about to be deleted: the list makes ready to
    // forget them without failing. Raises std::bad_alloc, which refuses the delete.
    static void TellRecordsDeleting(TBookmarkList& list, std::span<const std::int64_t> orders) {
      list.PrepareForget(orders);
    }
    // The records of `orders` have been deleted: those selected leave the list, which cannot
    // fail when the list has not changed since TellRecordsDeleting with the same orders. (Changed
    // since, it makes ready again, and empties if it has no memory to.) REQUIRES: that call.
    static void TellRecordsDeleted(TBookmarkList& list, std::span<const std::int64_t> orders) {
      list.Forget(orders);
    }
    // The data set's controls have been re-enabled: the list reports what changed meanwhile.
    static void TellControlsEnabled(TBookmarkList& list) { list.Flush(); }
    // The view is about to show what `change` says: the list makes ready for it. Raises
    // std::bad_alloc, which refuses the change.
    static void TellViewChanging(TBookmarkList& list, const TViewChange& change) {
      list.PrepareViewChange(change);
    }
    // The view has changed (what it shows, as last made ready for, when `shown_changed`): the
    // list counts, lists and reports anew.
    static void TellViewChanged(TBookmarkList& list, bool shown_changed) {
      list.ViewChanged(shown_changed);
    }
    // A gesture of the owner's, which moves the current record and changes the selection as one
    // operation: MakeGestureReady makes `gesture`'s change ready as the view stands, raising
    // EDatabaseError while the link is inactive or for a place out of range, and std::bad_alloc,
    // changing nothing; then, once the owner has moved (which must not change the view),
    // ApplyGesture makes it, one change told to the owner, failing only as the owner's handler
    // does; or DropGesture forgets it.
    static void MakeGestureReady(TBookmarkList& list, const Gesture& gesture) {
      list.MakeGestureReady(gesture);
    }
    static void ApplyGesture(TBookmarkList& list) { list.ApplyReady(); }
    static void DropGesture(TBookmarkList& list) noexcept { list.DropReady(); }
  };

  // A list that follows owner.Link(), which it reads once, here; the owner must outlive it.
  explicit TBookmarkList(Owner& owner);
  TBookmarkList(const TBookmarkList&) = delete;
  TBookmarkList& operator=(const TBookmarkList&) = delete;
  ~TBookmarkList();

  // Whether the data set's current record is in the list; false while the link is inactive.
  bool CurrentRowSelected() const;
  // Whether the record of BookmarkOrder `order` is in the set, shown by the view or not; false
  // while the link is inactive (any number).
  bool Selected(std::int64_t order) const noexcept;
  // true puts the current record in the list (no change when it is already there, or when there
  // is no current record); false takes it out. Selecting raises EDatabaseError while the link is
  // inactive.
  void SetCurrentRowSelected(bool selected);

  // The selected records the view shows, and those it hides.
  int Count() const noexcept { return count_; }
  int HiddenCount() const noexcept;
  // The bookmark of the record at `index`, counted from 0, in the view's order. Raises
  // EListError when out of range. Reads in order take the orders read ahead, a few hundred at a
  // time.
  TBookmark operator[](int index) const {
    const std::uint32_t offset = static_cast<std::uint32_t>(index) - window_.begin;
    if (offset < window_.ahead.size && window_.stamp) {
      return window_.stamp->Make(window_.ahead.orders[offset]);
    }
    return ItemOutsideWindow(index);
  }
  TBookmark Items(int index) const { return (*this)[index]; }

  // A walk of the list in the view's order, for range-for and the ranges library: Items(0),
  // Items(1), ... up to Count(), each made in place in the iterator from the orders it reads
  // ahead, so a walk costs O(1) an item and a copy of the bookmark only if the caller makes one.
  // Any change of the list or of its data set's records invalidates its iterators: one kept
  // across a change stays safe to use, but what it shows from then on is unspecified.
  class Iterator;
  Iterator begin() const;
  // NOLINTNEXTLINE(readability-convert-member-functions-to-static): a range's end, by its rules
  std::default_sentinel_t end() const noexcept { return {}; }

  // Whether `bookmark` is listed (selected, and shown by the view); `index` is set to its
  // position, or to where it would go among the records listed. Raises EDatabaseError for a
  // bookmark the data set does not accept (with no data set, none is in the list), whether or
  // not the list is empty.
  bool Find(const TBookmark& bookmark, int& index) const;

  // Each of these raises EDatabaseError while the link is inactive, and acts on the records
  // the view shows.
  // Selects every record the view shows.
  void SelectAll();
  // Selects every record shown that is not selected and unselects every one that is.
  void Invert();
  // Selects (or, `selected` false, unselects) every record from `from`'s to `to`'s, both
  // included, in the view's order whichever comes first. Raises EDatabaseError for a bookmark
  // the data set does not accept, or of a record the view hides.
  void SelectRange(const TBookmark& from, const TBookmark& to, bool selected);
  // Selects every record that the data set's Locate with the same arguments could find (all
  // matches the view shows, not the first; see TDataSet::LocateAll, which this posts an edit
  // as), and returns how many became selected. Raises as Locate does.
  int SelectWhere(std::string_view key_fields, std::span<const Variant> key_values,
                  TLocateOptions options);
  int SelectWhere(std::string_view key_field, const Variant& key_value, TLocateOptions options) {
    return SelectWhere(key_field, std::span<const Variant>(&key_value, 1), options);
  }
  // Deletes every listed record from the data set in one change of its records (see
  // TDataSet::DeleteRecords); the list then lists none, and the records the view hides are
  // neither deleted nor unselected.
  void Delete();
  // Unselects every listed record; while the link is inactive the list is empty already.
  void Clear();
  // Empties the set: the records the view hides too.
  void ClearAll();

  // The data set the list's link follows (its data source's), open or not; nullptr when none.
  const TDataSet* DataSet() const noexcept;
  // The BookmarkOrders of every record in the set, those the view hides too, ascending; none
  // while the link is inactive. Raises std::bad_alloc.
  std::vector<std::int64_t> Orders() const;
  // Selects the records of `orders` (BookmarkOrders, ascending, each naming a record), as one
  // change, for restoring a selection kept aside: those the view hides too, which are kept
  // unlisted, as hidden selected records are, and reported when the view shows them. Raises
  // EDatabaseError, changing nothing, while the link is inactive, or for orders that do not
  // ascend or name no record.
  void SelectOrders(std::span<const std::int64_t> orders);
  // SelectOrders as part of a change that replaces every record of the data set (a load): called
  // from that change's ready hook (TDataSet::TReplaceReady) with orders of the new records
  // (ascending, each once) and the hook's `view`, it makes the selection ready, and as the old
  // records go the list becomes those records, in the same change of the list: one report, with
  // the reasons scRecordsDeleted and scSelection. Raises as SelectOrders does, and
  // std::bad_alloc, changing nothing, so refusing the replace. REQUIRES: called from the hook.
  void SelectWithReplace(std::span<const std::int64_t> orders, const TViewChange& view);

  // The heap bytes the list's set of records holds.
  std::size_t HeapBytes() const noexcept;

 private:
  struct State;

  // The BookmarkOrders of consecutive items of the list, read from its set in order: what a walk
  // reads ahead, the list's own for Items and each iterator's for its walk.
  struct ReadAhead {
    static constexpr std::size_t kOrders = 256;
    std::array<std::uint32_t, kOrders> orders{};
    std::uint32_t size = 0;  // how many of `orders` hold items
  };
  // The items Items read ahead: `ahead` from item `begin` on, emptied by every change of the list
  // (see Changed), with a copy of the data set's stamp to make their bookmarks where it has one.
  struct Window {
    ReadAhead ahead;
    std::uint32_t begin = 0;
    std::optional<TBookmarkStamp> stamp;
  };

  // Items(index) read from the window, or read into it first.
  TBookmark ItemOutsideWindow(int index) const;
  // Reads into `ahead` the orders of items `first` on, at most `most` of them; in record order,
  // from order `from`, the order of item `first` or any order between it and the item before's.
  void ReadItems(std::uint32_t first, std::int64_t from, ReadAhead& ahead, std::size_t most) const;
  // Whether the list reads its items from the listing (under a sort or a filter) rather than
  // straight from the set.
  bool Listed() const noexcept;
  // The orders of the records listed, in the view's order, made anew if out of date. Raises
  // std::bad_alloc.
  const std::vector<std::uint32_t>& Listing() const;
  // After every change of the set: brings Count and the window up to date. Recount, after a
  // change of the view alone.
  void Changed() noexcept;
  void Recount() noexcept;

  TDataSet& ActiveDataSet() const;
  const TDataLink& Link() const noexcept { return link_; }
  // Makes the set what the operation under way made ready (State::Ready's patch), telling the
  // owner of the change. Raises std::bad_alloc, changing nothing.
  void Commit();
  // Commit in two steps, for an operation with a step of its own between them (SelectWhere, a
  // post). MakeReady makes ready all that can fail; with `name_later`, the change's runs are
  // named by ApplyReady, as the view stands then, in room reserved. Raises std::bad_alloc,
  // changing nothing. ApplyReady makes the change and tells the owner; it fails only as the
  // owner's handler does. DropReady forgets what was made ready.
  void MakeReady(bool name_later);
  // Forgets the report made ready before and starts this change's: none while unheard or with
  // no data set (nullptr), the merged change while controls are disabled (both false), else an
  // empty change of reason scSelection for the caller to name its runs in (true). Raises
  // std::bad_alloc.
  bool StartReport(const TDataSet* data_set);
  void NameReady(const TDataSet& data_set);
  void ApplyReady();
  void DropReady() noexcept;
  // Raises what SelectOrders raises for `orders`: orders out of order, or of no record.
  static void CheckOrdersToSelect(std::span<const std::int64_t> orders, const TDataSet& data_set);
  // Selects or unselects record `order`, telling the owner of the change, if any.
  void Mark(std::int64_t order, bool selected, const TDataSet& data_set);
  // Makes ready Mark's change to `selected`, or (nullopt) to the reverse of what the record is,
  // in place where the set has room for it (State::Ready's marks), else as a patch. Raises
  // std::bad_alloc, changing nothing. REQUIRES: it changes the set.
  void MakeMarkReady(std::int64_t order, std::optional<bool> selected, const TDataSet& data_set);
  // Makes ready the report of the marks made ready (State::Ready's marks). Raises std::bad_alloc.
  void MakeMarksTold(const TDataSet& data_set);
  // Makes ready "only `to` selected" as a move in place where the set holds one record, shown,
  // and `to` lies in its chunk (see OrderSet::MoveOnly), and returns true; else returns false,
  // changing nothing. Raises std::bad_alloc.
  bool MakeMoveReady(std::int64_t to, const TDataSet& data_set);
  // See Owner::MakeGestureReady.
  void MakeGestureReady(const Gesture& gesture);

  // What the owner tells the list (see Owner).
  void Empty(TSelectionChangeReason reason);
  void PrepareForget(std::span<const std::int64_t> orders);
  void Forget(std::span<const std::int64_t> orders);
  // Forget, for a replace made ready by SelectWithReplace.
  void ApplyReplace(std::span<const std::int64_t> orders);
  void Flush();
  void PrepareViewChange(const TViewChange& change);
  void ViewChanged(bool shown_changed);

  Owner& owner_;
  const TDataLink& link_;         // owner_.Link()
  std::unique_ptr<State> state_;  // the set and the change in the making
  int count_ = 0;                 // the set's Count()
  mutable Window window_;
};

// An input iterator over a TBookmarkList, which it refers to (the list must outlive it). It
// owns, on the heap, the orders it has read ahead and the bookmark it shows, and keeps its place
// in them itself; only functions of the heap part ever see that part's address, never the
// iterator's. So a caller that hands the bookmark to code the compiler cannot see (any call) has
// not given it the place, which stays where the compiler keeps it, and a step is a load of the
// next order and a store of it into the bookmark. Move only.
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
      if (stamped_) {
        TBookmarkStamp::Restamp(TBookmarkStamp::OrderBytes(ahead_->bookmark),
                                ahead_->read.orders[next_]);
      } else {
        ahead_->Show(next_);
      }
    } else {
      next_ = 0;
      size_ = ahead_ ? ahead_->ReadOn() : 0;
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
    // A new one for walking `list`, having read its first orders and shown the first; none when
    // the list is empty. The caller owns it.
    static Ahead* Start(const TBookmarkList& list);
    // Makes `bookmark` that of the record of read.orders[at].
    void Show(std::uint32_t at);
    // Reads the orders after the last one read and shows the first; returns how many it read
    // (none at the end of the list, or once its link is inactive).
    std::uint32_t ReadOn();

    ReadAhead read;
    std::uint32_t first = 0;  // the item of read.orders[0]
    TBookmark bookmark;
    const TBookmarkList* list = nullptr;
    bool stamped = false;  // whether the data set makes bookmarks with a stamp
  };

  explicit Iterator(const TBookmarkList& list)
      : ahead_(Ahead::Start(list)),
        size_(ahead_ ? ahead_->read.size : 0),
        stamped_(ahead_ && ahead_->stamped) {}

  std::unique_ptr<Ahead> ahead_;
  std::uint32_t next_ = 0;  // the order of ahead_->read shown
  std::uint32_t size_ = 0;  // ahead_->read.size
  bool stamped_ = false;    // ahead_->stamped
};

inline TBookmarkList::Iterator TBookmarkList::begin() const { return Iterator(*this); }

}  // namespace platform
