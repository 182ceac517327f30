#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/data/field.h"
#include "platform/runtime/exception.h"

// A data set's view: the order its records are gone through in, and which of them it shows (a
// sort and a filter; see TDataSet). The data set owns it and changes it; controls read it
// through the const functions of TDataView, the one interface by which they follow a data set's
// view, so that what a control keeps (a selection, the rows of a window, an anchor) it keeps by
// record, never by position.
//
// A record is named by its BookmarkOrder (TRecordOrder). A place is a position among the records
// the view shows, counted from 0 in the view's order: the current record's is RecNo() - 1. With
// no sort and no filter (IsRecordOrder) the view is every record in record order, a place is a
// position in record order and each query is logarithmic in the records; under a sort or a
// filter, Shows and PlaceOf take constant time but for a pass over the view's blocks after a
// change (see docs/design.md), and OrderAt is logarithmic. While the data set is closed the view
// is empty: Count() is 0 and every query of a record or a place refuses. Single-threaded.

namespace platform {

class ProgressMeter;
class TDataSet;
namespace view {
class ViewOrder;
struct SortField;
}  // namespace view

// A record's BookmarkOrder, the one type orders have across the layers (see
// TDataSet::BookmarkOrder): from 0 to 2^31 - 1.
using TRecordOrder = std::int64_t;

// Where a record stands in its data set's view.
struct TViewPlace {
  std::int64_t rank = 0;          // among every record, shown or not, in the view's order
  std::int64_t shown_before = 0;  // the records the view shows before it: its place, if shown
  bool shown = false;             // whether the view shows it
};

// Records of consecutive orders, `first` to `last` (both included), each of which exists.
struct TOrderRun {
  TRecordOrder first = 0;
  TRecordOrder last = 0;
  friend bool operator==(const TOrderRun&, const TOrderRun&) = default;
};

// A change of what a data set's view shows, as links see it before it takes effect (see
// TDataLink::ViewChanging).
class TViewChange {
 public:
  // Where the record of order `order`, which exists, will stand in the view. A change of one
  // record (a post) says where each other record stands now, and for that record only whether
  // it will be shown.
  virtual TViewPlace Place(TRecordOrder order) const noexcept = 0;

 protected:
  ~TViewChange() = default;
};

class TDataView {
 public:
  TDataView(const TDataView&) = delete;
  TDataView& operator=(const TDataView&) = delete;
  ~TDataView();

  // Whether the view is every record in record order: no sort and no filter.
  bool IsRecordOrder() const noexcept { return order_ == nullptr; }
  // Whether the view's order is a sort's (else record order, filtered or not).
  bool Sorted() const noexcept;
  // The number of records the view shows.
  std::int64_t Count() const noexcept;
  // Whether the record of order `order` exists and the view shows it (any number).
  bool Shows(TRecordOrder order) const noexcept;
  // Where the record of order `order` stands. Raises EDatabaseError when no record has it.
  TViewPlace PlaceOf(TRecordOrder order) const;
  // The order of the record at place `place`. Raises EDatabaseError out of range.
  TRecordOrder OrderAt(std::int64_t place) const;
  // The orders of the records at places `first` on, in the view's order, into `out`, as many as
  // it holds and there are; returns how many. Raises EDatabaseError when `first` is out of range.
  std::size_t OrdersAt(std::int64_t first, std::span<TRecordOrder> out) const;
  // The records at places `first` to `last` (both included), ascending by order, as runs of
  // consecutive orders: in record order, a search for the end of each run, so the cost follows
  // the runs, not the records. Raises EDatabaseError out of range; std::bad_alloc.
  std::vector<TOrderRun> RunsAt(std::int64_t first, std::int64_t last) const;
  // The records, shown or not, whose orders lie from `from` to `to` (both included; either need
  // name no record), as runs of consecutive orders, found as RunsAt finds them. Raises
  // std::bad_alloc.
  std::vector<TOrderRun> RunsBetween(TRecordOrder from, TRecordOrder to) const;
  // The record the view shows after the one of order `record`, or before it; -1 past either
  // end. Constant time under a sort or a filter, logarithmic at worst in record order.
  // REQUIRES: the view shows `record`.
  TRecordOrder Next(TRecordOrder record) const noexcept;
  TRecordOrder Prior(TRecordOrder record) const noexcept;
  // The number of records, shown or not, whose order is below `order` (any number): how a list
  // kept by orders counts the records between two of them. Logarithmic.
  std::int64_t RecordsBefore(TRecordOrder order) const noexcept;
  // Puts `orders` (of records, each once) in the view's order, shown and hidden records alike.
  // Raises EDatabaseError, leaving them in some order, for an order of no record;
  // std::bad_alloc.
  void Sort(std::span<std::uint32_t> orders) const;
  // A number that changes whenever the view's order or what it shows may have changed (a change
  // of the view, and every append, post and delete under a sort or a filter), so that a control
  // can tell when what it computed from the view is out of date.
  std::uint64_t Changes() const noexcept { return changes_; }

 private:
  friend class TDataSet;
  using SortFields = std::vector<view::SortField>;
  using ReadField = std::function<FieldData(std::uint32_t order, std::size_t field)>;

  explicit TDataView(const TDataSet& data_set);

  // The one place a record's order narrows to the view's 32 bits: every order of a record is
  // below 2^31 (see TDataSet::BookmarkOrder).
  static std::uint32_t Narrow(TRecordOrder order) noexcept {
    return static_cast<std::uint32_t>(order);
  }

  // The first and last record the view shows, or -1 (kNoRecord).
  TRecordOrder First() const noexcept;
  TRecordOrder Last() const noexcept;
  // Whether record `a` comes before `b` in the view (-1, which comes first, for none).
  int Compare(TRecordOrder a, TRecordOrder b) const noexcept;
  // Every record's order, in record order.
  std::vector<std::uint32_t> RecordOrders() const;
  // Where the record of `order` (which exists) stands.
  TViewPlace Place(TRecordOrder order) const noexcept;
  // The records at positions `first` to `last` of record order (both included), as runs.
  std::vector<TOrderRun> RecordRuns(std::int64_t first, std::int64_t last) const;

  // By order, 1 for each record the view shows, 0 for the others. Raises std::bad_alloc.
  std::vector<std::uint8_t> ShownNow() const;
  // The view built aside, for every record in `sort`'s order, shown where `shows[order]` is not 0
  // (all when empty); a view of the same order is reshown without sorting unless `resort`. Null
  // for every record in record order. A sort tells `meter` as view::SortedView does. Raises
  // std::bad_alloc, and what the meter's handler raises.
  std::unique_ptr<view::ViewOrder> Build(const SortFields& sort, bool filtered,
                                         std::span<const std::uint8_t> shows, bool same_order,
                                         const ReadField& read, ProgressMeter& meter) const;
  // The view of `orders` (each a record's, once) sorted by `sort`, shown as for Build, telling
  // `meter` as Build does. Raises as Build does.
  std::unique_ptr<view::ViewOrder> BuildOf(std::span<const std::uint32_t> orders,
                                           const SortFields& sort,
                                           std::span<const std::uint8_t> shows,
                                           const ReadField& read, ProgressMeter& meter) const;
  // Makes `built` the view: of the same sort and filter, or of `sort` and `filtered`.
  void Adopt(std::unique_ptr<view::ViewOrder> built) noexcept;
  void Adopt(std::unique_ptr<view::ViewOrder> built, SortFields&& sort, bool filtered) noexcept;
  // Makes room for `inserts` inserts under a sort or a filter. Raises std::bad_alloc.
  void Reserve(std::size_t inserts);
  // Puts record `record` in its place (by `less` of the sort, reading through `read`), shown or
  // not; takes it out; shows or hides it. REQUIRES: room reserved for an insert.
  void Insert(TRecordOrder record, bool shown, const ReadField& read) noexcept;
  void Erase(TRecordOrder record) noexcept;
  void SetShown(TRecordOrder record, bool shown) noexcept;
  // Shows every record, the order kept.
  void ShowAll() noexcept;
  // After the data set opens, empty, or closes.
  void Opened(SortFields sort);
  void Closed() noexcept;

  const TDataSet& data_set_;
  std::string sort_names_;
  SortFields sort_;
  bool filtered_ = false;
  std::unique_ptr<view::ViewOrder> order_;  // null: every record, in record order
  std::uint64_t changes_ = 0;
};

}  // namespace platform
