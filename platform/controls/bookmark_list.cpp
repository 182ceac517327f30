// The selection list's operations: marks and the operations of many records, each one change.

#include "platform/controls/bookmark_list.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/controls/internal/grid_errors.h"
#include "platform/controls/internal/list_state.h"
#include "platform/controls/internal/order_set.h"
#include "platform/controls/internal/selection_report.h"
#include "platform/data/data_set.h"

namespace platform {

using selection::AllRecords;
using selection::AppendNamed;
using selection::ForEachOrder;
using selection::Order;
using selection::OrderSet;
using selection::Placed;
using selection::RecordsIn;
using selection::Shown;
using selection::Stretch;
using selection::Stretches;
using selection::StretchesOf;

TBookmarkList::TBookmarkList(Owner& owner)
    : owner_(owner), link_(owner.Link()), state_(std::make_unique<State>()) {}

TBookmarkList::~TBookmarkList() = default;

void TBookmarkList::Changed() noexcept {
  ++state_->changes;
  Recount();
}

void TBookmarkList::Recount() noexcept {
  count_ = static_cast<int>(state_->set.Count() - state_->hidden.Count());
  window_.ahead.size = 0;
}

int TBookmarkList::HiddenCount() const noexcept { return static_cast<int>(state_->hidden.Count()); }

std::size_t TBookmarkList::HeapBytes() const noexcept { return state_->set.HeapBytes(); }

// --- Reading -------------------------------------------------------------------------------

TDataSet& TBookmarkList::ActiveDataSet() const {
  if (!Link().Active()) throw grid_errors::GridNotActive();
  return *Link().DataSet();
}

bool TBookmarkList::CurrentRowSelected() const {
  if (!Link().Active()) return false;
  // The current record is one the view shows.
  const std::optional<Order> current = Link().DataSet()->CurrentOrder();
  return current && state_->set.Contains(*current);
}

void TBookmarkList::Commit() {
  try {
    MakeReady(false);
  } catch (...) {
    DropReady();  // nothing of it left for the next operation
    throw;
  }
  ApplyReady();
}

bool TBookmarkList::StartReport(const TDataSet* data_set) {
  State& state = *state_;
  State::Ready& ready = state.ready;
  ready.change.reset();
  ready.opens_bracket = false;
  ready.bracket.reset();
  ready.name_later = false;
  if (data_set == nullptr || !owner_.HearsSelection()) return false;
  if (data_set->ControlsDisabled()) {
    // The merged change starts with this one, unless one has: what is listed as it stands.
    ready.opens_bracket = true;
    if (!state.bracket) ready.bracket = state.ListedSet();
    return false;
  }
  ready.change.emplace();
  ready.change->reasons = {scSelection};
  return true;
}

void TBookmarkList::MakeReady(bool name_later) {
  State& state = *state_;
  State::Ready& ready = state.ready;
  if (!StartReport(ready.patch.Empty() ? nullptr : &ActiveDataSet())) return;
  const TDataSet& data_set = ActiveDataSet();
  // Only records listed are told of: of those the change brings in (SelectOrders may bring in
  // records the view hides) as of those it takes out.
  const OrderSet& hidden = ready.next_hidden ? *ready.next_hidden : state.hidden;
  Stretches added;
  Stretches removed;
  state.set.Changes(ready.patch, added, removed);
  ready.added = Shown(added, hidden);
  ready.removed = Shown(removed, hidden);
  ready.name_later = name_later && !data_set.View().IsRecordOrder();
  if (!ready.name_later) {
    NameReady(data_set);
    return;
  }
  // Room for every run and for sorting them, so that naming them later cannot fail.
  const std::size_t in_added = RecordsIn(ready.added);
  const std::size_t in_removed = RecordsIn(ready.removed);
  ready.change->added.reserve(in_added);
  ready.change->removed.reserve(in_removed);
  ready.placed.reserve(std::max(in_added, in_removed));
}

void TBookmarkList::NameReady(const TDataSet& data_set) {
  State::Ready& ready = state_->ready;
  AppendNamed(ready.added, data_set, ready.change->added, ready.placed);
  AppendNamed(ready.removed, data_set, ready.change->removed, ready.placed);
}

void TBookmarkList::ApplyReady() {
  State& state = *state_;
  State::Ready& ready = state.ready;
  if (ready.patch.Empty() && ready.mark_count == 0) return;
  if (ready.change && ready.name_later) NameReady(ActiveDataSet());
  // Named, the stretches are done with: a list between operations holds its set alone.
  ready.added = Stretches();
  ready.removed = Stretches();
  ready.placed = std::vector<Placed>();
  if (ready.opens_bracket) {
    if (!state.bracket) state.bracket = std::move(ready.bracket);
    state.bracket_reasons = state.bracket_reasons + TSelectionChangeReasons{scSelection};
  }
  if (std::exchange(ready.moves_only, false)) {
    state.set.MoveOnly(ready.marks[0].order);
    ready.mark_count = 0;
  } else if (std::exchange(ready.mark_count, 0) == 1) {
    // Room reserved: it cannot fail.
    if (ready.marks[0].selects) {
      state.set.Add(ready.marks[0].order);
    } else {
      state.set.Remove(ready.marks[0].order);
    }
  } else {
    state.set.Apply(std::move(ready.patch));
  }
  ready.patch = {};
  if (std::exchange(ready.clears_hidden, false)) state.hidden.Clear();
  if (ready.next_hidden) state.hidden = std::move(*ready.next_hidden);
  ready.next_hidden.reset();
  Changed();
  const std::optional<TSelectionChange> change = std::exchange(ready.change, std::nullopt);
  // Records the view hides going unheard, the change may list none.
  if (change && (!change->added.empty() || !change->removed.empty())) {
    owner_.SelectionChanged(*change);
  }
}

void TBookmarkList::DropReady() noexcept {
  State& state = *state_;
  state.ready.patch = {};
  state.ready.mark_count = 0;
  state.ready.moves_only = false;
  state.ready.added = Stretches();
  state.ready.removed = Stretches();
  state.ready.placed = std::vector<Placed>();
  state.ready.clears_hidden = false;
  state.ready.next_hidden.reset();
  state.ready.change.reset();
  state.ready.bracket.reset();
}

void TBookmarkList::SetCurrentRowSelected(bool selected) {
  if (!Link().Active()) {
    if (selected) throw grid_errors::GridNotActive();
    return;  // nothing is selected while inactive
  }
  const TDataSet& data_set = *Link().DataSet();
  if (const std::optional<Order> current = data_set.CurrentOrder()) {
    Mark(*current, selected, data_set);
  }
}

void TBookmarkList::Mark(Order order, bool selected, const TDataSet& data_set) {
  State& state = *state_;
  if (!owner_.HearsSelection()) {
    if (selected ? state.set.Add(order) : state.set.Remove(order)) Changed();
    return;
  }
  if (state.set.Contains(order) == selected) return;
  try {
    MakeMarkReady(order, selected, data_set);
  } catch (...) {
    DropReady();
    throw;
  }
  ApplyReady();
}

void TBookmarkList::MakeMarkReady(Order order, std::optional<bool> selected,
                                  const TDataSet& data_set) {
  State& state = *state_;
  State::Ready& ready = state.ready;
  const Stretch one{order, order};
  const std::optional<bool> held = state.set.ReserveOne(order);
  if (!held) {
    // A record of a chunk the set holds nothing of: a new chunk, which a patch makes.
    ready.patch = state.set.United({&one, 1});
    MakeReady(false);
    return;
  }
  ready.marks[0] = {order, selected.value_or(!*held)};
  ready.mark_count = 1;
  MakeMarksTold(data_set);
}

void TBookmarkList::MakeMarksTold(const TDataSet& data_set) {
  State::Ready& ready = state_->ready;
  if (!StartReport(&data_set)) return;
  std::vector<Placed> placed;
  for (std::size_t i = 0; i < ready.mark_count; ++i) {
    const Stretch one{ready.marks[i].order, ready.marks[i].order};
    AppendNamed({&one, 1}, data_set,
                ready.marks[i].selects ? ready.change->added : ready.change->removed, placed);
  }
}

bool TBookmarkList::MakeMoveReady(Order to, const TDataSet& data_set) {
  State& state = *state_;
  // The one record selected, shown, moves to `to` in its chunk, in place: nothing to reserve.
  if (state.set.Count() != 1 || !state.hidden.Empty()) return false;
  const Order from = state.set.First();
  if (from == to) {
    state.ready.mark_count = 0;
    state.ready.patch = {};
    return true;
  }
  if (!state.set.CanMoveOnlyTo(to)) return false;
  state.ready.marks = {State::Ready::Mark{to, true}, State::Ready::Mark{from, false}};
  state.ready.mark_count = 2;
  MakeMarksTold(data_set);
  state.ready.moves_only = true;  // once told, which may fail
  return true;
}

bool TBookmarkList::Selected(Order order) const noexcept {
  return Link().Active() && state_->set.Contains(order);
}

void TBookmarkList::MakeGestureReady(const Gesture& gesture) {
  const TDataSet& data_set = ActiveDataSet();
  const TDataView& view = data_set.View();
  State& state = *state_;
  const auto [first, last] = std::minmax(gesture.first, gesture.last);
  switch (gesture.kind) {
    case Gesture::kToggle:
      MakeMarkReady(gesture.record, std::nullopt, data_set);
      return;
    case Gesture::kAll:
      state.ready.patch = state.set.United(AllRecords(data_set));
      break;
    case Gesture::kOnly:
      // The commonest, an arrow key's, moves the one record selected.
      if (first == last && MakeMoveReady(gesture.record, data_set)) return;
      // The records the view hides stay as they are, selected or not.
      state.ready.patch = state.set.Became(view.RunsAt(first, last), state.hidden);
      break;
    case Gesture::kRange: {
      const Stretches reached = view.RunsAt(first, last);
      state.ready.patch = gesture.selected ? state.set.United(reached) : state.set.Without(reached);
      break;
    }
  }
  MakeReady(false);
}

void TBookmarkList::SelectAll() {
  const TDataSet& data_set = ActiveDataSet();
  state_->ready.patch = state_->set.United(AllRecords(data_set));
  Commit();
}

void TBookmarkList::Invert() {
  const TDataSet& data_set = ActiveDataSet();
  state_->ready.patch = state_->set.Complement(AllRecords(data_set));
  Commit();
}

void TBookmarkList::SelectRange(const TBookmark& from, const TBookmark& to, bool selected) {
  const TDataSet& data_set = ActiveDataSet();
  const TDataView& view = data_set.View();
  const Order a = data_set.BookmarkOrder(from);
  const Order b = data_set.BookmarkOrder(to);
  Stretches reached;
  if (view.IsRecordOrder()) {
    // Unselecting needs no search: orders of no record are in no set.
    const Stretch range{std::min(a, b), std::max(a, b)};
    reached = selected ? view.RunsBetween(range.first, range.last) : Stretches{range};
  } else {
    const TViewPlace place_a = view.PlaceOf(a);
    const TViewPlace place_b = view.PlaceOf(b);
    if (!place_a.shown || !place_b.shown) throw grid_errors::RecordHidden();
    const auto [first, last] = std::minmax(place_a.shown_before, place_b.shown_before);
    reached = view.RunsAt(first, last);
  }
  state_->ready.patch = selected ? state_->set.United(reached) : state_->set.Without(reached);
  Commit();
}

int TBookmarkList::SelectWhere(std::string_view key_fields, std::span<const Variant> key_values,
                               TLocateOptions options) {
  TDataSet& data_set = ActiveDataSet();
  // The change is made ready before the data set posts an edit in progress, the search's last
  // step, and takes effect after it: a refusal anywhere changes nothing. Its runs are named
  // after the post, in the room made ready, as the view then stands.
  struct Progress {
    bool posts;
    bool made_ready;
  } progress{data_set.State() == dsEdit, false};
  try {
    // Two captures, which std::function holds without allocating.
    data_set.LocateAll(key_fields, key_values, options,
                       [this, &progress](std::span<const Order> found) {
                         state_->ready.patch = state_->set.United(StretchesOf(found));
                         MakeReady(progress.posts);
                         progress.made_ready = true;
                       });
  } catch (...) {
    // Posted, with a link's failure on its way: the search is done, and so is its change.
    if (progress.made_ready && progress.posts && data_set.State() != dsEdit) {
      ApplyReady();
    } else {
      DropReady();
    }
    throw;
  }
  // Counted once the post is done: a post that hides a selected record takes it out of Count,
  // and is no record the search unselected.
  const int before = Count();
  ApplyReady();
  return Count() - before;
}

const TDataSet* TBookmarkList::DataSet() const noexcept { return Link().DataSet(); }

std::vector<std::int64_t> TBookmarkList::Orders() const {
  std::vector<std::int64_t> orders;
  if (!Link().Active()) return orders;
  orders.reserve(static_cast<std::size_t>(state_->set.Count()));
  ForEachOrder(state_->set, [&](Order order) { orders.push_back(order); });
  return orders;
}

void TBookmarkList::CheckOrdersToSelect(std::span<const std::int64_t> orders,
                                        const TDataSet& data_set) {
  for (std::size_t i = 0; i < orders.size(); ++i) {
    if (i > 0 && orders[i] <= orders[i - 1]) throw grid_errors::OrdersToSelectNotAscending();
    if (!data_set.RecordExists(orders[i])) throw grid_errors::NoRecordAtOrder(orders[i]);
  }
}

void TBookmarkList::SelectOrders(std::span<const std::int64_t> orders) {
  const TDataSet& data_set = ActiveDataSet();
  CheckOrdersToSelect(orders, data_set);
  std::vector<Order> hidden;
  if (!data_set.View().IsRecordOrder()) {
    for (const Order order : orders) {
      if (!data_set.View().Shows(order)) hidden.push_back(order);
    }
  }
  State& state = *state_;
  // Made aside, so that a failure leaves nothing in what the next operation commits.
  std::optional<OrderSet> next_hidden;
  if (!hidden.empty()) {
    // The records the view hides join the hidden ones too, unlisted until it shows them.
    next_hidden = state.hidden;
    next_hidden->Apply(next_hidden->United(StretchesOf(hidden)));
  }
  OrderSet::Patch patch = state.set.United(StretchesOf(orders));
  state.ready.patch = std::move(patch);
  state.ready.next_hidden = std::move(next_hidden);
  Commit();
}

void TBookmarkList::Clear() {
  if (!Link().Active() || state_->hidden.Empty()) {
    ClearAll();
    return;
  }
  state_->ready.patch = state_->set.Without(OrderSet::Minus(state_->set, state_->hidden));
  Commit();
}

void TBookmarkList::ClearAll() {
  State& state = *state_;
  if (!Link().Active() || state.set.Empty()) return;
  const Stretch all{state.set.First(), state.set.Last()};
  state.ready.patch = state.set.Without({&all, 1});
  state.ready.clears_hidden = true;
  Commit();
}

void TBookmarkList::Delete() {
  TDataSet& data_set = ActiveDataSet();
  std::vector<Order> orders;
  if (Listed()) {
    const std::vector<std::uint32_t>& listing = Listing();
    orders.assign(listing.begin(), listing.end());
    std::ranges::sort(orders);
  } else {
    orders = Orders();  // with no view, every record of the set is listed
  }
  // The data set tells the owner of the records deleted, which takes them out of the list.
  data_set.DeleteRecords(orders);
}

}  // namespace platform
