/*
 * Answers where a data set's records stand and which are shown, from one of two sources: the data
 * set's own record order while order_ is null, or a ViewOrder once a sort or filter needs one.
 * Public queries check the data set and the record or place first, then use private helpers that
 * trust their arguments. A new order is made aside by Build or BuildOf, which may raise, and put
 * in place by Adopt, which can't. A single insert needs Reserve beforehand for the same reason.
 * Every change of the view also moves changes_ on, which tells readers that results they kept are
 * stale.
 */
#include "platform/data/data_view.h"

#include <algorithm>
#include <optional>

#include "platform/data/data_set.h"
#include "platform/data/internal/db_errors.h"
#include "platform/data/internal/view_order.h"
#include "platform/data/internal/view_sort.h"

namespace platform {
namespace {

constexpr TRecordOrder kNone = -1;

TRecordOrder OrOf(std::optional<view::Order> order) noexcept {
  return order ? TRecordOrder{*order} : kNone;
}

// Appends `order` to `runs`, joining the last run when it follows it.
void AppendOrder(std::vector<TOrderRun>& runs, TRecordOrder order) {
  // Runs 4..5 followed by order 6 become 4..6, while order 8 would start a new run 8..8. Callers
  // pass orders ascending, otherwise neighbours would not meet.
  if (!runs.empty() && runs.back().last + 1 == order) {
    runs.back().last = order;
  } else {
    runs.push_back({order, order});
  }
}

}  // namespace

TDataView::TDataView(const TDataSet& data_set) : data_set_(data_set) {}

// Defined here because the header only forward-declares ViewOrder, and destroying the unique_ptr
// needs the complete type.
TDataView::~TDataView() = default;

bool TDataView::Sorted() const noexcept { return !sort_.empty(); }

std::int64_t TDataView::Count() const noexcept {
  if (order_) return static_cast<std::int64_t>(order_->ShownCount());
  return data_set_.Active() ? data_set_.InternalRecordCount() : 0;
}

bool TDataView::Shows(TRecordOrder order) const noexcept {
  // Negative orders are turned away before Narrow, which would make 4294967295 of -1.
  if (!data_set_.Active() || order < 0 || !data_set_.InternalExists(order)) return false;
  if (!order_) return true;
  return order_->Contains(Narrow(order)) && order_->Shown(Narrow(order));
}

TViewPlace TDataView::Place(TRecordOrder order) const noexcept {
  if (!order_) {
    // InternalRecNo counts from 1 and places from 0. With no ViewOrder nothing is hidden, so rank
    // and shown_before are the same number.
    const std::int64_t before = data_set_.InternalRecNo(order) - 1;
    return {.rank = before, .shown_before = before, .shown = true};
  }
  const view::ViewOrder::Place place = order_->PlaceOf(Narrow(order));
  return {.rank = static_cast<std::int64_t>(place.rank),
          .shown_before = static_cast<std::int64_t>(place.shown_before),
          .shown = place.shown};
}

TViewPlace TDataView::PlaceOf(TRecordOrder order) const {
  data_set_.RequireActive();
  if (order < 0 || !data_set_.InternalExists(order)) throw db_errors::NoRecordAtOrder(order);
  return Place(order);
}

TRecordOrder TDataView::OrderAt(std::int64_t place) const {
  data_set_.RequireActive();
  const std::int64_t count = Count();
  if (place < 0 || place >= count) throw db_errors::NoRecordAtIndex(place, count);
  if (order_) return order_->ShownAt(static_cast<std::size_t>(place));
  return data_set_.InternalAt(static_cast<int>(place));
}

std::size_t TDataView::OrdersAt(std::int64_t first, std::span<TRecordOrder> out) const {
  // OrderAt does the checking, so a closed data set or a `first` out of range raises even when
  // `out` is empty.
  TRecordOrder record = OrderAt(first);
  std::size_t read = 0;
  for (; read < out.size() && record != kNone; ++read, record = Next(record)) out[read] = record;
  return read;
}

std::vector<TOrderRun> TDataView::RunsAt(std::int64_t first, std::int64_t last) const {
  data_set_.RequireActive();
  const std::int64_t count = Count();
  if (first < 0 || first >= count) throw db_errors::NoRecordAtIndex(first, count);
  // Together with the check above, this refuses every range of an empty view, so the size computed
  // below is at least 1.
  if (last < first || last >= count) throw db_errors::NoRecordAtIndex(last, count);
  if (!order_) return RecordRuns(first, last);
  // The records at those places, put in record order: their orders in the 32 bits the view
  // keeps them in, half the memory to touch and to sort.
  std::vector<std::uint32_t> orders(static_cast<std::size_t>(last - first) + 1);
  TRecordOrder record = OrderAt(first);
  for (std::uint32_t& order : orders) {
    order = Narrow(record);
    // After the last record of the view this yields kNone, but the loop ends then, so kNone is
    // never narrowed into the list.
    record = Next(record);
  }
  std::ranges::sort(orders);
  // At most a run a record: room for them all at once, so that no growth copies them (a
  // reserve touches no memory it does not fill).
  std::vector<TOrderRun> runs;
  runs.reserve(orders.size());
  for (const std::uint32_t order : orders) AppendOrder(runs, order);
  return runs;
}

std::vector<TOrderRun> TDataView::RunsBetween(TRecordOrder from, TRecordOrder to) const {
  if (!data_set_.Active() || to < from) return {};
  // Turns bounds on orders into positions, hidden records included. With orders 2, 3, 7 and bounds
  // 3 to 6, first is 1 and last is 2 - 1 = 1, giving the run 3..3; with bounds 4 to 6, first is 2
  // and last 1, so nothing lies between.
  const std::int64_t first = RecordsBefore(from);
  const std::int64_t last = RecordsBefore(to + 1) - 1;
  if (last < first) return {};
  return RecordRuns(first, last);
}

std::vector<TOrderRun> TDataView::RecordRuns(std::int64_t first, std::int64_t last) const {
  // The end of each run is where the order at position i, less i, stops being the same: found
  // by galloping from its start, then halving.
  const auto order_at = [&](std::int64_t i) { return data_set_.InternalAt(static_cast<int>(i)); };
  std::vector<TOrderRun> runs;
  for (std::int64_t i = first; i <= last;) {
    const TRecordOrder start = order_at(i);
    // Orders rise by at least 1 per position, so order less position never falls; once it differs
    // from the start's it stays different, which is what lets the search skip and halve. Orders 0,
    // 1, 2, 3, 7, 8 give 0, 0, 0, 0, 3, 3. From position 0 the gallop reaches 1, then 3; halving
    // between 3 and 6 tries 4, which fails, so the run is 0..3 and the next starts at position 4.
    const auto follows = [&](std::int64_t j) { return order_at(j) - j == start - i; };
    std::int64_t known = i;  // the last position known to follow `start`
    std::int64_t step = 1;
    // Comparing step with what is left keeps the probe from reading past `last`.
    while (step <= last - known && follows(known + step)) {
      known += step;
      step *= 2;
    }
    std::int64_t beyond = std::min(last + 1, known + step);  // known not to follow, or last + 1
    while (beyond - known > 1) {
      const std::int64_t middle = known + (beyond - known) / 2;
      (follows(middle) ? known : beyond) = middle;
    }
    runs.push_back({start, start + (known - i)});
    i = known + 1;
  }
  return runs;
}

std::int64_t TDataView::RecordsBefore(TRecordOrder order) const noexcept {
  return data_set_.Active() ? data_set_.InternalRecordsBefore(order) : 0;
}

void TDataView::Sort(std::span<std::uint32_t> orders) const {
  data_set_.RequireActive();
  // Every order is checked before anything is written, so a refusal here leaves `orders`
  // untouched.
  for (const std::uint32_t order : orders) {
    if (!data_set_.InternalExists(order)) throw db_errors::NoRecordAtOrder(order);
  }
  if (!order_) {
    std::ranges::sort(orders);
    return;
  }
  // Each order under its rank, in one word: a sort of words.
  std::vector<std::uint64_t> ranked(orders.size());
  order_->RankedOrders(orders, ranked);
  std::ranges::sort(ranked);
  // The cast keeps the low 32 bits, the order, and drops the rank above them: rank 2 with order 5
  // is 8589934597, which gives back 5.
  for (std::size_t i = 0; i < orders.size(); ++i) orders[i] = static_cast<std::uint32_t>(ranked[i]);
}

// --- What the data set does with it ----------------------------------------------------------

TRecordOrder TDataView::First() const noexcept {
  return order_ ? OrOf(order_->FirstShown()) : data_set_.InternalFirst();
}

TRecordOrder TDataView::Last() const noexcept {
  return order_ ? OrOf(order_->LastShown()) : data_set_.InternalLast();
}

TRecordOrder TDataView::Next(TRecordOrder record) const noexcept {
  return order_ ? OrOf(order_->NextShown(Narrow(record))) : data_set_.InternalNext(record);
}

TRecordOrder TDataView::Prior(TRecordOrder record) const noexcept {
  return order_ ? OrOf(order_->PriorShown(Narrow(record))) : data_set_.InternalPrior(record);
}

int TDataView::Compare(TRecordOrder a, TRecordOrder b) const noexcept {
  if (a == b) return 0;
  // kNone has no rank, so it must be settled before RankOf. Both being kNone was already caught as
  // equal.
  if (a == kNone || b == kNone) return a == kNone ? -1 : 1;
  if (!order_) return a < b ? -1 : 1;
  return order_->RankOf(Narrow(a)) < order_->RankOf(Narrow(b)) ? -1 : 1;
}

std::vector<std::uint32_t> TDataView::RecordOrders() const {
  std::vector<std::uint32_t> orders;
  orders.reserve(static_cast<std::size_t>(data_set_.InternalRecordCount()));
  const TRecordOrder limit = data_set_.InternalOrderLimit();
  for (TRecordOrder order = 0; order < limit; ++order) {
    if (data_set_.InternalExists(order)) orders.push_back(Narrow(order));
  }
  return orders;
}

std::vector<std::uint8_t> TDataView::ShownNow() const {
  // Indexed by order, not by place. Entries start at 1, so with no ViewOrder every record reads as
  // shown.
  std::vector<std::uint8_t> shows(static_cast<std::size_t>(data_set_.InternalOrderLimit()), 1);
  if (order_) order_->ForEach([&](view::Order order, bool shown) { shows[order] = shown ? 1 : 0; });
  return shows;
}

// Leaves the current view untouched, so a failure part way costs nothing. `same_order` may be set
// only when `sort` gives the order order_ already has, since that path never looks at `sort`.
std::unique_ptr<view::ViewOrder> TDataView::Build(const SortFields& sort, bool filtered,
                                                  std::span<const std::uint8_t> shows,
                                                  bool same_order, const ReadField& read,
                                                  ProgressMeter& meter) const {
  if (sort.empty() && !filtered) return nullptr;  // every record in record order: no view
  const view::Order limit = Narrow(data_set_.InternalOrderLimit());
  if (order_ && same_order) {
    // The same order: the view built again from itself, without sorting.
    return std::make_unique<view::ViewOrder>(order_->Reshown(shows, limit));
  }
  // With a filter alone, the ascending list is already the view's order, and BuildOf takes it
  // unsorted.
  if (sort.empty()) return BuildOf(RecordOrders(), sort, shows, read, meter);
  // Each record in record order, read as the sort goes rather than listed first.
  TRecordOrder order = 0;
  // Steps over orders that no record has. The loop has no limit of its own: it relies on being
  // called at most `count` times, the number of existing records.
  const view::NextOrder next = [&] {
    while (!data_set_.InternalExists(order)) ++order;
    return Narrow(order++);
  };
  const auto count = static_cast<std::size_t>(data_set_.InternalRecordCount());
  return std::make_unique<view::ViewOrder>(
      view::SortedView(count, next, sort, read, shows, limit, meter));
}

std::unique_ptr<view::ViewOrder> TDataView::BuildOf(std::span<const std::uint32_t> orders,
                                                    const SortFields& sort,
                                                    std::span<const std::uint8_t> shows,
                                                    const ReadField& read,
                                                    ProgressMeter& meter) const {
  const view::Order limit = Narrow(data_set_.InternalOrderLimit());
  // Without a sort, `orders` is taken in the sequence given, so the caller must pass it in record
  // order.
  if (sort.empty()) {
    return std::make_unique<view::ViewOrder>(view::ViewOrder::Build(orders, shows, limit));
  }
  std::size_t i = 0;
  const view::NextOrder next = [&] { return orders[i++]; };
  return std::make_unique<view::ViewOrder>(
      view::SortedView(orders.size(), next, sort, read, shows, limit, meter));
}

// A null `built` returns the view to plain record order.
void TDataView::Adopt(std::unique_ptr<view::ViewOrder> built) noexcept {
  order_ = std::move(built);
  ++changes_;
}

void TDataView::Adopt(std::unique_ptr<view::ViewOrder> built, SortFields&& sort,
                      bool filtered) noexcept {
  sort_ = std::move(sort);
  filtered_ = filtered;
  Adopt(std::move(built));
}

void TDataView::Reserve(std::size_t inserts) {
  // Insert is noexcept, so running out of memory there would end the program; the allocation has
  // to happen here, where it can still be raised.
  if (order_) order_->Reserve(inserts, Narrow(data_set_.InternalOrderLimit()));
}

void TDataView::Insert(TRecordOrder record, bool shown, const ReadField& read) noexcept {
  // Like Erase, SetShown and ShowAll, this uses order_ unchecked and may be called only while
  // IsRecordOrder() is false.
  order_->Insert(Narrow(record), shown, view::RecordLess(sort_, read));
  ++changes_;
}

void TDataView::Erase(TRecordOrder record) noexcept {
  order_->Erase(Narrow(record));
  ++changes_;
}

void TDataView::SetShown(TRecordOrder record, bool shown) noexcept {
  order_->SetShown(Narrow(record), shown);
  ++changes_;
}

void TDataView::ShowAll() noexcept {
  order_->ShowAll();
  // The ViewOrder is kept even when no sort remains, so IsRecordOrder() still answers false until
  // a null view is adopted or the data set closes.
  filtered_ = false;
  ++changes_;
}

void TDataView::Opened(SortFields sort) {
  std::unique_ptr<view::ViewOrder> empty;
  // Allocated before any member changes, so std::bad_alloc leaves the view as it was. filtered_ is
  // read here because it outlasts Closed, and a filter needs a ViewOrder even without a sort.
  if (!sort.empty() || filtered_) empty = std::make_unique<view::ViewOrder>();
  order_ = std::move(empty);
  sort_ = std::move(sort);
  ++changes_;
}

void TDataView::Closed() noexcept {
  // Only the order goes; sort_ and filtered_ stay, so Sorted() can be true while the data set is
  // closed.
  order_.reset();
  ++changes_;
}

}  // namespace platform
