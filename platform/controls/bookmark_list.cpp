#include "platform/controls/bookmark_list.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/controls/db_grid.h"
#include "platform/controls/internal/grid_errors.h"
#include "platform/controls/internal/run_set.h"
#include "platform/data/data_set.h"

namespace platform {
namespace {

using selection::Order;
using selection::Run;
using Runs = std::vector<Run>;

// Positions in a data set's record order, as the runs ask for them.
class Counter final : public selection::RecordCounter {
 public:
  explicit Counter(const TDataSet& data_set) : data_set_(data_set) {}
  std::int64_t Before(Order order) const override { return data_set_.RecordsBefore(order); }
  Order At(std::int64_t index) const override { return data_set_.OrderAt(static_cast<int>(index)); }

 private:
  const TDataSet& data_set_;
};

// A run of records that exist, with their bookmarks.
TSelectionRun Named(const Run& run, const TDataSet& data_set) {
  const Counter records(data_set);
  TSelectionRun named;
  named.length = run.count;
  named.first_order = run.Packed() ? run.first : records.At(records.Before(run.first));
  named.last_order = run.Packed() ? run.last : records.At(records.Before(run.last + 1) - 1);
  named.first = data_set.BookmarkAt(named.first_order);
  named.last = data_set.BookmarkAt(named.last_order);
  return named;
}

// A run of records that have no bookmark now (deleted, or of a data set left).
TSelectionRun Unnamed(Order first, Order last, std::int64_t length) {
  TSelectionRun unnamed;
  unnamed.length = length;
  unnamed.first_order = first;
  unnamed.last_order = last;
  return unnamed;
}

// Deleted records, ascending, as runs of orders that follow one another.
void AppendDeleted(std::span<const Order> orders, std::vector<TSelectionRun>& runs) {
  for (std::size_t i = 0; i < orders.size();) {
    std::size_t end = i + 1;
    while (end < orders.size() && orders[end] == orders[end - 1] + 1) ++end;
    runs.push_back(Unnamed(orders[i], orders[end - 1], static_cast<std::int64_t>(end - i)));
    i = end;
  }
}

// One run from the first order of `runs` (ascending) to the last, holding all their records.
Run Spanning(const Runs& runs) noexcept {
  if (runs.empty()) return {0, 0, 0};
  std::int64_t count = 0;
  for (const Run& run : runs) count += run.count;
  return {runs.front().first, runs.back().last, count};
}

// The runs of `all` that still hold records, each counted afresh.
Runs Recounted(const Runs& all, const selection::RecordCounter& records) {
  Runs recounted;
  for (const Run& run : all) {
    const std::int64_t count = selection::CountBetween(run.first, run.last, records);
    if (count > 0) recounted.push_back({run.first, run.last, count});
  }
  return recounted;
}

}  // namespace

struct TBookmarkList::State {
  selection::RunSet set;
  // While controls are disabled and a change has been made: the list as it stood before it, the
  // records of it deleted since, and the reasons of the changes merged.
  std::optional<Runs> bracket;
  std::vector<Order> bracket_deleted;
  TSelectionChangeReasons bracket_reasons;
  // Made ready by PrepareForget for the records about to be deleted: those of them the list
  // holds, and the change that reports them.
  std::vector<Order> removed;
  TSelectionChange deleted_change;
  // Room for the one run that tells of the list emptied when there is no memory to list its
  // runs (see Empty).
  TSelectionChange whole = Whole();
  // The orders of the items the window reads ahead (see Window).
  static constexpr std::size_t kFewestAhead = 8;
  static constexpr std::size_t kMostAhead = 512;
  std::vector<Order> ahead = std::vector<Order>(kMostAhead);

  static TSelectionChange Whole() {
    TSelectionChange whole;
    whole.removed.reserve(1);
    return whole;
  }
  void EndBracket() noexcept {
    bracket.reset();
    bracket_deleted.clear();
    bracket_reasons = {};
  }
};

TBookmarkList::TBookmarkList(const TDataLink& link, TDBGrid& grid)
    : link_(link), grid_(grid), state_(std::make_unique<State>()) {}

TBookmarkList::~TBookmarkList() = default;

void TBookmarkList::Changed() noexcept {
  count_ = static_cast<int>(state_->set.Count());
  window_.place = Window::Place(0, 0);  // empty: what else it holds is read only inside
}

// --- Telling the grid ----------------------------------------------------------------------

namespace {

// What the grid is told of a change from `before` to `after` (both sorted).
TSelectionChange ChangeOf(const Runs& before, const Runs& after, const TDataSet& data_set,
                          TSelectionChangeReasons reasons) {
  const Counter records(data_set);
  TSelectionChange change;
  change.reasons = reasons;
  for (const Run& run : selection::Subtract(after, before, records))
    change.added.push_back(Named(run, data_set));
  for (const Run& run : selection::Subtract(before, after, records))
    change.removed.push_back(Named(run, data_set));
  return change;
}

}  // namespace

void TBookmarkList::Commit(std::vector<selection::Run> next) {
  State& state = *state_;
  const TDataSet& data_set = ActiveDataSet();
  std::optional<TSelectionChange> change;
  if (grid_.HearsSelection()) {
    if (data_set.ControlsDisabled()) {
      OpenBracket();
    } else {
      change = ChangeOf(state.set.Runs(), next, data_set, {scSelection});
    }
  }
  state.set.Assign(std::move(next), Counter(data_set));
  Changed();
  if (change) Tell(*change);
}

void TBookmarkList::OpenBracket() {
  State& state = *state_;
  if (!state.bracket) state.bracket = state.set.Runs();
  state.bracket_reasons = state.bracket_reasons + TSelectionChangeReasons{scSelection};
}

void TBookmarkList::Tell(const TSelectionChange& change) const {
  if (change.added.empty() && change.removed.empty()) return;
  grid_.SelectionChanged(change);
}

void TBookmarkList::Flush() {
  State& state = *state_;
  if (!state.bracket) return;
  const TDataSet& data_set = ActiveDataSet();
  const Counter records(data_set);
  const Runs before = Recounted(*state.bracket, records);
  TSelectionChange change = ChangeOf(before, state.set.Runs(), data_set, state.bracket_reasons);
  std::ranges::sort(state.bracket_deleted);
  AppendDeleted(state.bracket_deleted, change.removed);
  std::ranges::sort(change.removed, {}, &TSelectionRun::first_order);
  state.EndBracket();
  Tell(change);
}

void TBookmarkList::PrepareForget(std::span<const std::int64_t> orders) {
  State& state = *state_;
  if (!grid_.HearsSelection()) return;  // the runs forget without allocating
  const TDataSet& data_set = ActiveDataSet();
  const bool any =
      std::ranges::any_of(orders, [&](Order order) { return state.set.Contains(order); });
  if (data_set.ControlsDisabled()) {
    // The change starts here, if it has not: the list as it stands holds the records too.
    if (any && !state.bracket) state.bracket = state.set.Runs();
    if (state.bracket) state.bracket_deleted.reserve(state.bracket_deleted.size() + orders.size());
  }
  state.removed.clear();
  state.removed.reserve(orders.size());
  state.deleted_change = {};
  state.deleted_change.removed.reserve(orders.size());
}

void TBookmarkList::Forget(std::span<const std::int64_t> orders) {
  State& state = *state_;
  if (!grid_.HearsSelection()) {
    state.set.Forget(orders, nullptr);
    Changed();
    return;
  }
  // Within the room PrepareForget made: nothing here allocates.
  state.set.Forget(orders, &state.removed);
  Changed();
  if (ActiveDataSet().ControlsDisabled()) {
    if (!state.bracket) return;
    // Whether or not the list holds them now, the records deleted that it held when the change
    // started have left it: they exist no more to be counted when it ends.
    const std::size_t held = state.bracket_deleted.size();
    for (const Order order : orders) {
      if (selection::Contains(*state.bracket, order)) state.bracket_deleted.push_back(order);
    }
    if (state.bracket_deleted.size() > held) {
      state.bracket_reasons = state.bracket_reasons + TSelectionChangeReasons{scRecordsDeleted};
    }
    return;
  }
  if (state.removed.empty()) return;
  TSelectionChange& change = state.deleted_change;
  change.reasons = {scRecordsDeleted};
  AppendDeleted(state.removed, change.removed);
  Tell(change);
}

void TBookmarkList::Empty(TSelectionChangeReason reason) {
  State& state = *state_;
  TSelectionChange change;
  const TSelectionChange* told = &change;
  if (grid_.HearsSelection()) {
    const TSelectionChangeReasons reasons = state.bracket_reasons + TSelectionChangeReasons{reason};
    // The data set has gone or closed: the runs are named by their orders alone.
    const auto name = [&](const Runs& before) {
      for (const Run& run : before) {
        change.removed.push_back(Unnamed(run.first, run.last, run.count));
      }
    };
    try {
      if (state.bracket) {
        name(*state.bracket);
      } else {
        name(state.set.Runs());
      }
      change.reasons = reasons;
    } catch (const std::bad_alloc&) {
      // The list empties all the same: without the memory to list its runs, it says so in one
      // run, over every order it held, made ready with the list.
      const Run held = state.bracket ? Spanning(*state.bracket) : state.set.Span();
      state.whole.removed.clear();
      if (held.count > 0) state.whole.removed.push_back(Unnamed(held.first, held.last, held.count));
      state.whole.reasons = reasons;
      told = &state.whole;
    }
  }
  state.set.Clear();
  Changed();
  state.EndBracket();
  Tell(*told);
}

// --- Reading -------------------------------------------------------------------------------

TDataSet& TBookmarkList::ActiveDataSet() const {
  if (!link_.Active()) throw grid_errors::GridNotActive();
  return *link_.DataSet();
}

std::optional<std::int64_t> TBookmarkList::Current() const {
  return link_.DataSet()->CurrentOrder();
}

bool TBookmarkList::CurrentRowSelected() const {
  if (!link_.Active()) return false;
  const std::optional<Order> current = Current();
  return current && state_->set.Contains(*current);
}

TBookmark TBookmarkList::ItemOutsideWindow(int index) const {
  if (index < 0 || index >= Count()) throw EListError::IndexOutOfBounds(index, Count());
  // The list holds entries only while its link is active, so there is a data set to ask.
  const TDataSet& data_set = *link_.DataSet();
  const Counter records(data_set);
  const TBookmarkStamp* stamp = data_set.BookmarkStamp();
  if (stamp == nullptr) return data_set.BookmarkAt(state_->set.At(index, records));
  // Every order the list holds is a record's: the bookmarks of those read ahead need no check.
  // Kept as orders, the list is read where they lie.
  if (const std::span<const Order> held = state_->set.HeldOrders(index, records); !held.empty()) {
    window_ = {Window::Place(index, held.size()), held.data(), *stamp};
    return stamp->Make(held.front());
  }
  // Else a read just past the window reads twice as far ahead as the one before it; any other,
  // a few.
  std::vector<Order>& ahead = state_->ahead;
  const std::uint32_t window_size = Window::Size(window_.place);
  const bool just_past = window_size > 0 && static_cast<std::uint32_t>(index) ==
                                                Window::Begin(window_.place) + window_size;
  const std::size_t wanted =
      just_past ? std::min(2 * ahead.size(), State::kMostAhead) : State::kFewestAhead;
  const std::size_t reads = std::min(wanted, static_cast<std::size_t>(Count() - index));
  const Order after = just_past ? window_.orders[window_size - 1] : -1;  // before `ahead` changes
  ahead.resize(reads);  // within the room State reserves: this cannot fail
  if (just_past) {
    state_->set.ReadAfter(after, ahead, records);  // on from there, with no search by index
  } else {
    state_->set.ReadOrders(index, ahead, records);
  }
  window_ = {Window::Place(index, reads), ahead.data(), *stamp};
  return stamp->Make(ahead.front());
}

std::size_t TBookmarkList::ReadAfter(Order after, std::span<Order> out) const {
  if (!link_.Active()) return 0;
  return state_->set.ReadAfter(after, out, Counter(*link_.DataSet()));
}

TBookmarkList::Iterator::Ahead* TBookmarkList::Iterator::Ahead::Start(const TBookmarkList& list) {
  if (list.Count() == 0) return nullptr;  // and so when the link is inactive
  auto ahead = std::make_unique_for_overwrite<Ahead>();
  ahead->list = &list;
  if (const TBookmarkStamp* stamp = list.link_.DataSet()->BookmarkStamp(); stamp != nullptr) {
    ahead->bookmark = stamp->Make(0);  // the suffix, in place for every Restamp
    ahead->order_bytes = TBookmarkStamp::OrderBytes(ahead->bookmark);
  }
  return ahead.release();
}

void TBookmarkList::Iterator::Ahead::ShowUnstamped(Order order) {
  bookmark = list->link_.DataSet()->BookmarkAt(order);
}

std::size_t TBookmarkList::Iterator::Ahead::ReadOn(Ahead* ahead) {
  if (ahead == nullptr || ahead->list == nullptr) return 0;
  const Order after = ahead->size > 0 ? ahead->orders[ahead->size - 1] : -1;
  ahead->size = ahead->list->ReadAfter(after, ahead->orders);
  if (ahead->size == 0) {
    ahead->list = nullptr;  // so that going on past the end cannot start again
    return 0;
  }
  Show(ahead, ahead->order_bytes, ahead->orders[0]);
  return ahead->size;
}

bool TBookmarkList::Find(const TBookmark& bookmark, int& index) const {
  const TDataSet* data_set = link_.DataSet();
  index = 0;
  if (data_set == nullptr || bookmark.Empty()) return false;
  const Order order = data_set->BookmarkOrder(bookmark);  // raises for a refused one
  index = static_cast<int>(state_->set.IndexOf(order, Counter(*data_set)));
  return state_->set.Contains(order);
}

// --- Changing ------------------------------------------------------------------------------

void TBookmarkList::SetCurrentRowSelected(bool selected) {
  if (!link_.Active()) {
    if (selected) throw grid_errors::GridNotActive();
    return;  // nothing is selected while inactive
  }
  const std::optional<Order> current = Current();
  if (!current) return;
  const TDataSet& data_set = *link_.DataSet();
  if (grid_.HearsSelection()) {
    MarkAndTell(*current, selected, data_set);
  } else {
    Mark(*current, selected, data_set);  // nothing to tell: the mark alone
  }
}

void TBookmarkList::MarkAndTell(Order order, bool selected, const TDataSet& data_set) {
  if (state_->set.Contains(order) == selected) return;
  std::optional<TSelectionChange> change;
  if (data_set.ControlsDisabled()) {
    OpenBracket();
  } else {
    change.emplace();
    change->reasons = {scSelection};
    (selected ? change->added : change->removed).push_back(Named({order, order, 1}, data_set));
  }
  Mark(order, selected, data_set);
  if (change) Tell(*change);
}

void TBookmarkList::Mark(Order order, bool selected, const TDataSet& data_set) {
  if (selected) {
    state_->set.Add(order, Counter(data_set));
  } else {
    state_->set.Remove(order, Counter(data_set));
  }
  Changed();
}

void TBookmarkList::SelectAll() {
  const TDataSet& data_set = ActiveDataSet();
  const int count = data_set.RecordCount();
  if (count == 0) return;
  Commit({{data_set.OrderAt(0), data_set.OrderAt(count - 1), count}});
}

void TBookmarkList::Invert() {
  const TDataSet& data_set = ActiveDataSet();
  const int count = data_set.RecordCount();
  if (count == 0) return;
  const Run all{data_set.OrderAt(0), data_set.OrderAt(count - 1), count};
  Commit(selection::Subtract({&all, 1}, state_->set.Runs(), Counter(data_set)));
}

void TBookmarkList::SelectRange(const TBookmark& from, const TBookmark& to, bool selected) {
  const TDataSet& data_set = ActiveDataSet();
  const Order a = data_set.BookmarkOrder(from);
  const Order b = data_set.BookmarkOrder(to);
  const Counter records(data_set);
  const Run range{std::min(a, b), std::max(a, b), 0};
  const Runs& runs = state_->set.Runs();
  Commit(selected ? selection::Union(runs, {&range, 1}, records)
                  : selection::Subtract(runs, {&range, 1}, records));
}

int TBookmarkList::SelectWhere(std::string_view key_fields, std::span<const Variant> key_values,
                               TLocateOptions options) {
  TDataSet& data_set = ActiveDataSet();
  const std::vector<Order> found = data_set.LocateAll(key_fields, key_values, options);
  // The matches, as runs of orders that follow one another.
  Runs matches;
  for (const Order order : found) {
    if (!matches.empty() && matches.back().last + 1 == order) {
      ++matches.back().last;
      ++matches.back().count;
    } else {
      matches.push_back({order, order, 1});
    }
  }
  const int before = Count();
  Commit(selection::Union(state_->set.Runs(), matches, Counter(data_set)));
  return Count() - before;
}

void TBookmarkList::Clear() {
  if (!link_.Active() || state_->set.Empty()) return;
  Commit({});
}

void TBookmarkList::Delete() {
  TDataSet& data_set = ActiveDataSet();
  // The orders read straight from the list, in whatever form it keeps them.
  std::vector<Order> orders(static_cast<std::size_t>(Count()));
  if (!orders.empty()) state_->set.ReadOrders(0, orders, Counter(data_set));
  // The data set tells the grid of the records deleted, which empties the list.
  data_set.DeleteRecords(orders);
}

}  // namespace platform
