#include "platform/controls/bookmark_list.h"

#include <algorithm>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/controls/internal/grid_errors.h"
#include "platform/controls/internal/order_set.h"
#include "platform/data/data_set.h"

namespace platform {
namespace {

using selection::Order;
using selection::OrderSet;
using selection::Stretch;
using selection::StretchesOf;
using Stretches = std::vector<Stretch>;

std::int64_t Length(const Stretch& stretch) noexcept { return stretch.last - stretch.first + 1; }

// A run of records that have no bookmark now (deleted, or of a data set left).
TSelectionRun Unnamed(Order first, Order last, std::int64_t length) {
  TSelectionRun unnamed;
  unnamed.length = length;
  unnamed.first_order = first;
  unnamed.last_order = last;
  return unnamed;
}

// Calls `each` with every order `set` holds, in order, read a few hundred at a time.
template <typename Each>
void ForEachOrder(const OrderSet& set, Each each) {
  std::array<std::uint32_t, 256> orders{};
  for (Order from = 0;;) {
    const std::size_t read = set.ReadFrom(from, orders);
    if (read == 0) return;
    for (std::size_t i = 0; i < read; ++i) each(Order{orders[i]});
    from = Order{orders[read - 1]} + 1;
  }
}

// A record and where it stands in the view, as AppendInView sorts them.
struct Placed {
  TViewPlace place;
  Order order;
};

// The number of records `stretches` hold.
std::size_t RecordsIn(std::span<const Stretch> stretches) noexcept {
  std::size_t records = 0;
  for (const Stretch& stretch : stretches) records += static_cast<std::size_t>(Length(stretch));
  return records;
}

// Appends the records of `stretches` (ascending, of records that exist) to `runs`, in the
// view's order, as runs of records consecutive in it: two records with no record the view
// shows between them are in one run. `place_of` says where each stands in the view; `placed`
// is room to sort them in. With room reserved in `placed` and `runs` for RecordsIn(stretches)
// more, it allocates nothing.
template <typename PlaceOf>
void AppendInView(std::span<const Stretch> stretches, const TDataSet& data_set, PlaceOf place_of,
                  std::vector<TSelectionRun>& runs, std::vector<Placed>& placed) {
  const std::size_t first_new = runs.size();
  placed.clear();
  for (const Stretch& stretch : stretches) {
    for (Order order = stretch.first; order <= stretch.last; ++order) {
      placed.push_back({place_of(order), order});
    }
  }
  if (data_set.View().Sorted()) {
    std::ranges::sort(placed, {}, [](const Placed& p) { return p.place.rank; });
  }
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Placed& p = placed[i];
    const bool joins = i > 0 && p.place.shown_before == placed[i - 1].place.shown_before +
                                                            (placed[i - 1].place.shown ? 1 : 0);
    if (joins) {
      runs.back().last_order = p.order;
      ++runs.back().length;
    } else {
      runs.push_back(Unnamed(p.order, p.order, 1));
    }
  }
  for (std::size_t i = first_new; i < runs.size(); ++i) {
    runs[i].first = data_set.BookmarkAt(runs[i].first_order);
    runs[i].last = data_set.BookmarkAt(runs[i].last_order);
  }
}

// Appends `stretches` (ascending, of records that exist) to `runs` as runs of records
// consecutive in the view: in record order, two stretches with no record between them are one
// run. Under a sort or a filter, as AppendInView with `placed`.
void AppendNamed(std::span<const Stretch> stretches, const TDataSet& data_set,
                 std::vector<TSelectionRun>& runs, std::vector<Placed>& placed) {
  if (!data_set.View().IsRecordOrder()) {
    AppendInView(
        stretches, data_set, [&](Order order) { return data_set.View().PlaceOf(order); }, runs,
        placed);
    return;
  }
  const std::size_t first_new = runs.size();
  for (const Stretch& stretch : stretches) {
    const std::int64_t length = Length(stretch);
    TSelectionRun* last = runs.size() > first_new ? &runs.back() : nullptr;
    if (last != nullptr && data_set.View().RecordsBefore(stretch.first) ==
                               data_set.View().RecordsBefore(last->last_order + 1)) {
      last->last_order = stretch.last;
      last->length += length;
    } else {
      runs.push_back(Unnamed(stretch.first, stretch.last, length));
    }
  }
  for (std::size_t i = first_new; i < runs.size(); ++i) {
    runs[i].first = data_set.BookmarkAt(runs[i].first_order);
    runs[i].last = data_set.BookmarkAt(runs[i].last_order);
  }
}

// Appends deleted records' orders (ascending) to `runs` as runs of orders that follow one
// another, with no bookmarks.
void AppendDeleted(std::span<const Order> orders, std::vector<TSelectionRun>& runs) {
  for (const Stretch& stretch : StretchesOf(orders)) {
    runs.push_back(Unnamed(stretch.first, stretch.last, Length(stretch)));
  }
}

// The view's runs as the set's stretches.
Stretches StretchesOfRuns(const std::vector<TOrderRun>& runs) {
  Stretches stretches;
  stretches.reserve(runs.size());
  for (const TOrderRun& run : runs) stretches.push_back({run.first, run.last});
  return stretches;
}

// Every record the view of `data_set` shows, as stretches of consecutive orders.
Stretches AllRecords(const TDataSet& data_set) {
  const std::int64_t count = data_set.View().Count();
  return count == 0 ? Stretches{} : StretchesOfRuns(data_set.View().RunsAt(0, count - 1));
}

}  // namespace

struct TBookmarkList::State {
  OrderSet set;
  // The records of the set the view hides.
  OrderSet hidden;
  // Made ready by PrepareViewChange: the records of the set the new view hides, and, when the
  // change is heard, the change that tells of it, or (while controls are disabled and no change
  // is under way) what was listed.
  OrderSet next_hidden;
  std::optional<TSelectionChange> view_change;
  std::optional<OrderSet> listed_before;
  bool view_made_ready = false;
  bool view_alters_listing = false;
  // The listing in the view's order (see Listing), and the changes of the set and of the view
  // it was made at.
  std::vector<std::uint32_t> listing;
  std::uint64_t listing_changes = 0;
  std::uint64_t listing_view = 0;
  bool listing_made = false;
  // While controls are disabled and a change has been made: the set as it stood before it, the
  // records of it deleted since, and the reasons of the changes merged.
  std::optional<OrderSet> bracket;
  std::vector<Order> bracket_deleted;
  TSelectionChangeReasons bracket_reasons;
  // Made ready by PrepareForget for the records about to be deleted: the set and the hidden
  // records without them, the records it held among them, and the change that reports them.
  OrderSet::Patch forget;
  OrderSet::Patch forget_hidden;
  // What the operation under way makes of the set (see Commit), and whether it empties the
  // hidden records too (ClearAll) or makes them anew (SelectOrders).
  OrderSet::Patch pending;
  bool pending_clears_hidden = false;
  std::optional<OrderSet> pending_hidden;  // the hidden records it makes, when it adds some
  std::vector<Order> forgotten;
  TSelectionChange deleted_change;
  // Made ready by MakeReady for ApplyReady: the change of the set, the hidden records it makes,
  // and the change that tells of it (its runs named later, in the room reserved, when
  // `name_later`), or the merged change it opens while controls are disabled.
  struct Ready {
    OrderSet::Patch patch;
    bool clears_hidden = false;
    std::optional<OrderSet> next_hidden;
    Stretches added;
    Stretches removed;
    std::optional<TSelectionChange> change;
    bool name_later = false;
    std::vector<Placed> placed;
    bool opens_bracket = false;
    std::optional<OrderSet> bracket;
  };
  Ready ready;
  // Made ready by SelectWithReplace for the Forget that follows it: the set and the hidden
  // records as they become, and the change that tells of it, or the merged change it opens.
  struct Replace {
    OrderSet set;
    OrderSet hidden;
    std::optional<TSelectionChange> change;
    std::optional<OrderSet> bracket;
  };
  Replace replace;
  bool replace_ready = false;
  // The records PrepareForget made ready to forget, until Forget: a change of the view between
  // the two (a post made ready after the delete) makes ready the hidden records without them.
  std::vector<Order> forgetting;
  bool forget_ready = false;
  OrderSet::Patch next_forget_hidden;
  // How many times the set has changed (see Changed), and how many it had when PrepareForget
  // made ready.
  std::uint64_t changes = 0;
  std::uint64_t forget_made_at = 0;
  // Room for the one run that tells of the list emptied when there is no memory to list its
  // runs (see Empty).
  TSelectionChange whole = Whole();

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
  // The records listed: the set less those the view hides. Raises std::bad_alloc.
  OrderSet ListedSet() const {
    OrderSet listed = set;
    if (!hidden.Empty()) listed.Apply(listed.Without(hidden.Stretches()));
    return listed;
  }
  // Starts a merged change, keeping what is listed as it stands, unless one has started. Raises
  // std::bad_alloc, changing nothing.
  void OpenBracket(TSelectionChangeReason reason) {
    if (!bracket) bracket = ListedSet();
    bracket_reasons = bracket_reasons + TSelectionChangeReasons{reason};
  }
};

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

bool TBookmarkList::Listed() const noexcept {
  const TDataSet* data_set = Link().DataSet();
  return data_set != nullptr && !data_set->View().IsRecordOrder();
}

const std::vector<std::uint32_t>& TBookmarkList::Listing() const {
  State& state = *state_;
  const TDataSet& data_set = *Link().DataSet();
  if (state.listing_made && state.listing_changes == state.changes &&
      state.listing_view == data_set.View().Changes()) {
    return state.listing;
  }
  std::vector<std::uint32_t> listing;
  listing.reserve(static_cast<std::size_t>(Count()));
  ForEachOrder(state.set, [&](Order order) {
    if (state.hidden.Empty() || !state.hidden.Contains(order)) {
      listing.push_back(static_cast<std::uint32_t>(order));
    }
  });
  if (data_set.View().Sorted()) data_set.View().Sort(listing);
  state.listing.swap(listing);
  state.listing_changes = state.changes;
  state.listing_view = data_set.View().Changes();
  state.listing_made = true;
  return state.listing;
}

void TBookmarkList::ReadItems(std::uint32_t first, Order from, ReadAhead& ahead,
                              std::size_t most) const {
  most = std::min(most, ReadAhead::kOrders);
  if (!Listed()) {
    ahead.size =
        static_cast<std::uint32_t>(state_->set.ReadFrom(from, {ahead.orders.data(), most}));
    return;
  }
  const std::vector<std::uint32_t>& listing = Listing();
  // Items past the listing's end (it may have shrunk since the walk began) read as none; an
  // iterator is not even formed past its end.
  const std::size_t size = first < listing.size() ? std::min(most, listing.size() - first) : 0;
  if (size > 0) std::copy_n(listing.begin() + first, size, ahead.orders.begin());
  ahead.size = static_cast<std::uint32_t>(size);
}

TBookmark TBookmarkList::ItemOutsideWindow(int index) const {
  if (index < 0 || index >= Count()) throw EListError::IndexOutOfBounds(index, Count());
  // The list holds entries only while its link is active, so there is a data set to ask.
  const TDataSet& data_set = *Link().DataSet();
  const std::uint32_t at = static_cast<std::uint32_t>(index);
  if (Listed()) {
    // Straight from the listing, which keeps every item; the window stays empty.
    return data_set.BookmarkAt(Listing()[at]);
  }
  const std::uint32_t size = window_.ahead.size;
  if (at - window_.begin >= size) {
    // A read just past the window reads twice as far ahead as the one before it, with no
    // search; any other, a few, from a search by index.
    constexpr std::size_t kFewest = 8;
    const bool just_past = size > 0 && at == window_.begin + size;
    const Order from =
        just_past ? Order{window_.ahead.orders[size - 1]} + 1 : state_->set.Select(index);
    ReadItems(at, from, window_.ahead, just_past ? 2 * std::size_t{size} : kFewest);
    window_.begin = at;
    const TBookmarkStamp* stamp = data_set.BookmarkStamp();
    if (stamp != nullptr) {
      window_.stamp = *stamp;
    } else {
      window_.stamp.reset();
    }
  }
  const Order order = window_.ahead.orders[at - window_.begin];
  return window_.stamp ? window_.stamp->Make(order) : data_set.BookmarkAt(order);
}

TBookmarkList::Iterator::Ahead* TBookmarkList::Iterator::Ahead::Start(const TBookmarkList& list) {
  if (list.Count() == 0) return nullptr;  // and so when the link is inactive
  auto ahead = std::make_unique<Ahead>();
  ahead->list = &list;
  if (const TBookmarkStamp* stamp = list.Link().DataSet()->BookmarkStamp(); stamp != nullptr) {
    ahead->bookmark = stamp->Make(0);  // the data set's bytes, in place for every Restamp
    ahead->stamped = true;
  }
  list.ReadItems(0, 0, ahead->read, ReadAhead::kOrders);
  if (ahead->read.size > 0) ahead->Show(0);
  return ahead.release();
}

void TBookmarkList::Iterator::Ahead::Show(std::uint32_t at) {
  if (stamped) {
    TBookmarkStamp::Restamp(TBookmarkStamp::OrderBytes(bookmark), read.orders[at]);
  } else {
    bookmark = list->Link().DataSet()->BookmarkAt(read.orders[at]);
  }
}

std::uint32_t TBookmarkList::Iterator::Ahead::ReadOn() {
  if (read.size == 0 || !list->Link().Active()) {
    read.size = 0;  // so that going on past the end cannot start again
    return 0;
  }
  first += read.size;
  list->ReadItems(first, Order{read.orders[read.size - 1]} + 1, read, ReadAhead::kOrders);
  if (read.size > 0) Show(0);
  return read.size;
}

bool TBookmarkList::Find(const TBookmark& bookmark, int& index) const {
  const TDataSet* data_set = Link().DataSet();
  index = 0;
  if (data_set == nullptr || bookmark.Empty()) return false;
  const Order order = data_set->BookmarkOrder(bookmark);  // raises for a refused one
  if (!Listed()) {
    index = static_cast<int>(state_->set.Rank(order));
    return state_->set.Contains(order);
  }
  const std::vector<std::uint32_t>& listing = Listing();
  const TViewPlace place = data_set->View().PlaceOf(order);
  // The first item listed not before the record, in the view's order.
  const auto not_before = std::ranges::partition_point(listing, [&](std::uint32_t item) {
    return data_set->View().PlaceOf(item).rank < place.rank;
  });
  index = static_cast<int>(not_before - listing.begin());
  return place.shown && state_->set.Contains(order);
}

// --- Changing ------------------------------------------------------------------------------

namespace {

// `stretches` less the orders `hidden` holds.
Stretches Shown(const Stretches& stretches, const OrderSet& hidden) {
  if (hidden.Empty()) return stretches;
  Stretches shown;
  for (const Stretch& stretch : stretches) {
    for (Order order = stretch.first; order <= stretch.last; ++order) {
      if (!hidden.Contains(order)) AppendJoined(shown, {order, order});
    }
  }
  return shown;
}

}  // namespace

void TBookmarkList::Commit() {
  MakeReady(false);
  ApplyReady();
}

void TBookmarkList::MakeReady(bool name_later) {
  State& state = *state_;
  State::Ready& ready = state.ready;
  ready.patch = std::move(state.pending);
  ready.clears_hidden = std::exchange(state.pending_clears_hidden, false);
  ready.next_hidden = std::exchange(state.pending_hidden, std::nullopt);
  ready.change.reset();
  ready.opens_bracket = false;
  ready.bracket.reset();
  ready.name_later = false;
  if (ready.patch.Empty() || !owner_.HearsSelection()) return;
  const TDataSet& data_set = ActiveDataSet();
  if (data_set.ControlsDisabled()) {
    // The merged change starts with this one, unless one has: what is listed as it stands.
    ready.opens_bracket = true;
    if (!state.bracket) ready.bracket = state.ListedSet();
    return;
  }
  // Only records listed are told of: of those the change brings in (SelectOrders may bring in
  // records the view hides) as of those it takes out.
  const OrderSet& hidden = ready.next_hidden ? *ready.next_hidden : state.hidden;
  Stretches added;
  Stretches removed;
  state.set.Changes(ready.patch, added, removed);
  ready.added = Shown(added, hidden);
  ready.removed = Shown(removed, hidden);
  ready.change.emplace();
  ready.change->reasons = {scSelection};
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
  if (ready.patch.Empty()) return;
  if (ready.change && ready.name_later) NameReady(ActiveDataSet());
  if (ready.opens_bracket) {
    if (!state.bracket) state.bracket = std::move(ready.bracket);
    state.bracket_reasons = state.bracket_reasons + TSelectionChangeReasons{scSelection};
  }
  state.set.Apply(std::move(ready.patch));
  ready.patch = {};
  if (ready.clears_hidden) state.hidden.Clear();
  if (ready.next_hidden) state.hidden = std::move(*ready.next_hidden);
  Changed();
  const std::optional<TSelectionChange> change = std::exchange(ready.change, std::nullopt);
  // Records the view hides going unheard, the change may list none.
  if (change && (!change->added.empty() || !change->removed.empty())) {
    owner_.SelectionChanged(*change);
  }
}

void TBookmarkList::DropReady() noexcept {
  State& state = *state_;
  state.pending = {};
  state.pending_clears_hidden = false;
  state.pending_hidden.reset();
  state.ready.patch = {};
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
  std::optional<TSelectionChange> change;
  if (data_set.ControlsDisabled()) {
    state.OpenBracket(scSelection);
  } else {
    change.emplace();
    change->reasons = {scSelection};
    const Stretch one{order, order};
    std::vector<Placed> placed;
    AppendNamed({&one, 1}, data_set, selected ? change->added : change->removed, placed);
  }
  if (selected) {
    state.set.Add(order);
  } else {
    state.set.Remove(order);
  }
  Changed();
  if (change) owner_.SelectionChanged(*change);
}

void TBookmarkList::SelectAll() {
  const TDataSet& data_set = ActiveDataSet();
  state_->pending = state_->set.United(AllRecords(data_set));
  Commit();
}

void TBookmarkList::Invert() {
  const TDataSet& data_set = ActiveDataSet();
  state_->pending = state_->set.Complement(AllRecords(data_set));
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
    reached =
        selected ? StretchesOfRuns(view.RunsBetween(range.first, range.last)) : Stretches{range};
  } else {
    const TViewPlace place_a = view.PlaceOf(a);
    const TViewPlace place_b = view.PlaceOf(b);
    if (!place_a.shown || !place_b.shown) throw grid_errors::RecordHidden();
    const auto [first, last] = std::minmax(place_a.shown_before, place_b.shown_before);
    reached = StretchesOfRuns(view.RunsAt(first, last));
  }
  state_->pending = selected ? state_->set.United(reached) : state_->set.Without(reached);
  Commit();
}

int TBookmarkList::SelectWhere(std::string_view key_fields, std::span<const Variant> key_values,
                               TLocateOptions options) {
  TDataSet& data_set = ActiveDataSet();
  const int before = Count();
  // The change is made ready before the data set posts an edit in progress, the search's last
  // step, and takes effect after it: a refusal anywhere changes nothing. Its runs are named
  // after the post, in the room made ready, as the view then stands.
  const bool posts = data_set.State() == dsEdit;
  bool made_ready = false;
  try {
    data_set.LocateAll(key_fields, key_values, options, [&](std::span<const Order> found) {
      state_->pending = state_->set.United(StretchesOf(found));
      MakeReady(posts);
      made_ready = true;
    });
  } catch (...) {
    // Posted, with a link's failure on its way: the search is done, and so is its change.
    if (made_ready && posts && data_set.State() != dsEdit) {
      ApplyReady();
    } else {
      DropReady();
    }
    throw;
  }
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

void TBookmarkList::SelectOrders(std::span<const std::int64_t> orders) {
  const TDataSet& data_set = ActiveDataSet();
  std::vector<Order> hidden;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    if (i > 0 && orders[i] <= orders[i - 1]) throw grid_errors::OrdersToSelectNotAscending();
    if (!data_set.RecordExists(orders[i])) throw grid_errors::NoRecordAtOrder(orders[i]);
    if (!data_set.View().IsRecordOrder() && !data_set.View().Shows(orders[i]))
      hidden.push_back(orders[i]);
  }
  State& state = *state_;
  if (!hidden.empty()) {
    // The records the view hides join the hidden ones too, unlisted until it shows them.
    OrderSet next_hidden = state.hidden;
    next_hidden.Apply(next_hidden.United(StretchesOf(hidden)));
    state.pending_hidden = std::move(next_hidden);
  }
  state.pending = state.set.United(StretchesOf(orders));
  Commit();
}

void TBookmarkList::SelectWithReplace(std::span<const std::int64_t> orders,
                                      const TViewChange& view) {
  const TDataSet& data_set = ActiveDataSet();
  for (std::size_t i = 0; i < orders.size(); ++i) {
    if (i > 0 && orders[i] <= orders[i - 1]) throw grid_errors::OrdersToSelectNotAscending();
    if (!data_set.RecordExists(orders[i])) throw grid_errors::NoRecordAtOrder(orders[i]);
  }
  State& state = *state_;
  State::Replace replace;
  const Stretches selected = StretchesOf(orders);
  replace.set.Apply(replace.set.United(selected));
  std::vector<Order> hidden;
  for (const Order order : orders) {
    if (!view.Place(order).shown) hidden.push_back(order);
  }
  if (!hidden.empty()) replace.hidden.Apply(replace.hidden.United(StretchesOf(hidden)));
  if (owner_.HearsSelection()) {
    if (data_set.ControlsDisabled()) {
      if (!state.bracket) replace.bracket = state.ListedSet();
    } else {
      // What Forget would tell of the records deleted, and the records selected it lists.
      replace.change = state.deleted_change;
      replace.change->reasons = {scSelection};
      if (!replace.change->removed.empty()) {
        replace.change->reasons =
            replace.change->reasons + TSelectionChangeReasons{scRecordsDeleted};
      }
      std::vector<Placed> placed;
      const auto place = [&](Order order) { return view.Place(order); };
      AppendInView(Shown(selected, replace.hidden), data_set, place, replace.change->added, placed);
    }
  }
  state.replace = std::move(replace);
  state.replace_ready = true;
}

void TBookmarkList::ApplyReplace(std::span<const std::int64_t> orders) {
  State& state = *state_;
  State::Replace& replace = state.replace;
  state.replace_ready = false;
  state.forget_ready = false;
  state.set = std::move(replace.set);
  state.hidden = std::move(replace.hidden);
  Changed();
  if (!owner_.HearsSelection()) return;
  if (ActiveDataSet().ControlsDisabled()) {
    if (!state.bracket) state.bracket = std::move(replace.bracket);
    // As Forget keeps them: the records deleted that the list held when the change started.
    const std::size_t held = state.bracket_deleted.size();
    for (const Order order : orders) {
      if (state.bracket->Contains(order)) state.bracket_deleted.push_back(order);
    }
    state.bracket_reasons = state.bracket_reasons + TSelectionChangeReasons{scSelection};
    if (state.bracket_deleted.size() > held) {
      state.bracket_reasons = state.bracket_reasons + TSelectionChangeReasons{scRecordsDeleted};
    }
    return;
  }
  const std::optional<TSelectionChange> change = std::exchange(replace.change, std::nullopt);
  if (!change->added.empty() || !change->removed.empty()) owner_.SelectionChanged(*change);
}

void TBookmarkList::Clear() {
  if (!Link().Active() || state_->hidden.Empty()) {
    ClearAll();
    return;
  }
  state_->pending = state_->set.Without(OrderSet::Minus(state_->set, state_->hidden));
  Commit();
}

void TBookmarkList::ClearAll() {
  State& state = *state_;
  if (!Link().Active() || state.set.Empty()) return;
  const Stretch all{state.set.First(), state.set.Last()};
  state.pending = state.set.Without({&all, 1});
  state.pending_clears_hidden = true;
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

// --- What the owner tells ----------------------------------------------------------------

void TBookmarkList::PrepareForget(std::span<const std::int64_t> orders) {
  State& state = *state_;
  state.forget_ready = false;
  state.replace_ready = false;
  state.forget_made_at = state.changes;
  state.forgotten.clear();
  state.forgetting.assign(orders.begin(), orders.end());
  state.forget_hidden = state.hidden.Without(orders, nullptr);
  if (!owner_.HearsSelection()) {
    state.forget = state.set.Without(orders, nullptr);
    state.forget_ready = true;
    return;
  }
  state.forget = state.set.Without(orders, &state.forgotten);
  // Only the records listed are told of.
  if (!state.hidden.Empty()) {
    std::erase_if(state.forgotten, [&](Order order) { return state.hidden.Contains(order); });
  }
  const TDataSet& data_set = ActiveDataSet();
  if (data_set.ControlsDisabled()) {
    // The change starts here, if it has not: what is listed as it stands holds the records too.
    if (!state.forgotten.empty() && !state.bracket) state.bracket = state.ListedSet();
    if (state.bracket) state.bracket_deleted.reserve(state.bracket_deleted.size() + orders.size());
    state.forget_ready = true;
    return;
  }
  state.deleted_change = {};
  state.deleted_change.reasons = {scRecordsDeleted};
  AppendDeleted(state.forgotten, state.deleted_change.removed);
  state.forget_ready = true;
}

void TBookmarkList::Forget(std::span<const std::int64_t> orders) {
  State& state = *state_;
  if (state.changes != state.forget_made_at) {
    // The list changed after it made ready (a handler of another link, told of the delete first,
    // changed it): it makes ready again, against the list as it is; without the memory for that,
    // it empties rather than keep a record that is gone.
    try {
      PrepareForget(orders);
    } catch (const std::bad_alloc&) {
      Empty(scRecordsDeleted);
      return;
    }
  }
  if (state.replace_ready) {
    ApplyReplace(orders);
    return;
  }
  // Within what PrepareForget made ready: nothing here allocates.
  state.forget_ready = false;
  state.set.Apply(std::move(state.forget));
  state.hidden.Apply(std::move(state.forget_hidden));
  Changed();
  if (!owner_.HearsSelection()) return;
  if (ActiveDataSet().ControlsDisabled()) {
    if (!state.bracket) return;
    // Whether or not the set holds them now, the records deleted that it held when the change
    // started have left it: they exist no more to be counted when it ends.
    const std::size_t held = state.bracket_deleted.size();
    for (const Order order : orders) {
      if (state.bracket->Contains(order)) state.bracket_deleted.push_back(order);
    }
    if (state.bracket_deleted.size() > held) {
      state.bracket_reasons = state.bracket_reasons + TSelectionChangeReasons{scRecordsDeleted};
    }
    return;
  }
  if (state.forgotten.empty()) return;
  owner_.SelectionChanged(state.deleted_change);
}

void TBookmarkList::Empty(TSelectionChangeReason reason) {
  State& state = *state_;
  TSelectionChange change;
  const TSelectionChange* told = &change;
  if (owner_.HearsSelection()) {
    const TSelectionChangeReasons reasons = state.bracket_reasons + TSelectionChangeReasons{reason};
    const OrderSet& held = state.bracket ? *state.bracket : state.set;
    // The data set has gone or closed: the runs are named by their orders alone.
    try {
      const Stretches listed =
          state.bracket ? held.Stretches() : OrderSet::Minus(state.set, state.hidden);
      for (const Stretch& stretch : listed) {
        change.removed.push_back(Unnamed(stretch.first, stretch.last, Length(stretch)));
      }
      change.reasons = reasons;
    } catch (const std::bad_alloc&) {
      // The list empties all the same: without the memory to list its runs, it says so in one
      // run, over every order it held, made ready with the list.
      state.whole.removed.clear();
      const std::int64_t listed = held.Count() - (state.bracket ? 0 : state.hidden.Count());
      if (listed > 0) state.whole.removed.push_back(Unnamed(held.First(), held.Last(), listed));
      state.whole.reasons = reasons;
      told = &state.whole;
    }
  }
  state.set.Clear();
  state.hidden.Clear();
  Changed();
  state.EndBracket();
  if (!told->added.empty() || !told->removed.empty()) owner_.SelectionChanged(*told);
}

void TBookmarkList::Flush() {
  State& state = *state_;
  if (!state.bracket) return;
  const TDataSet& data_set = ActiveDataSet();
  // What was listed, less the records deleted since, which are told apart, against what is.
  OrderSet before = *state.bracket;
  for (const Order order : state.bracket_deleted) before.Remove(order);
  const OrderSet now = state.ListedSet();
  TSelectionChange change;
  change.reasons = state.bracket_reasons;
  std::vector<Placed> placed;
  AppendNamed(OrderSet::Minus(now, before), data_set, change.added, placed);
  AppendNamed(OrderSet::Minus(before, now), data_set, change.removed, placed);
  std::vector<Order> deleted = state.bracket_deleted;
  std::ranges::sort(deleted);
  AppendDeleted(deleted, change.removed);
  if (data_set.View().IsRecordOrder()) {
    std::ranges::sort(change.removed, {}, &TSelectionRun::first_order);
  }
  state.EndBracket();
  if (!change.added.empty() || !change.removed.empty()) owner_.SelectionChanged(change);
}

void TBookmarkList::PrepareViewChange(const TViewChange& change) {
  State& state = *state_;
  state.view_made_ready = false;
  // The selected records the new view hides, and those it comes to show or to hide.
  OrderSet hidden;
  std::vector<Order> shown_now;
  std::vector<Order> hidden_now;
  const bool heard = owner_.HearsSelection();
  ForEachOrder(state.set, [&](Order order) {
    const bool shown = change.Place(order).shown;
    if (!shown) hidden.Add(order);
    if (heard && shown == state.hidden.Contains(order)) {
      (shown ? shown_now : hidden_now).push_back(order);
    }
  });
  std::optional<TSelectionChange> told;
  std::optional<OrderSet> listed_before;
  const TDataSet& data_set = ActiveDataSet();
  if (heard && data_set.ControlsDisabled()) {
    if (!state.bracket && (!shown_now.empty() || !hidden_now.empty())) {
      listed_before = state.ListedSet();
    }
  } else if (heard && (!shown_now.empty() || !hidden_now.empty())) {
    // Told once the change is made, in runs of the new view: made ready here, so that what
    // follows cannot fail.
    told.emplace();
    told->reasons = {scViewChanged};
    const auto place = [&](Order order) { return change.Place(order); };
    std::vector<Placed> placed;
    AppendInView(StretchesOf(shown_now), data_set, place, told->added, placed);
    AppendInView(StretchesOf(hidden_now), data_set, place, told->removed, placed);
  }
  if (state.forget_ready) state.next_forget_hidden = hidden.Without(state.forgetting, nullptr);
  state.next_hidden = std::move(hidden);
  state.view_change = std::move(told);
  state.listed_before = std::move(listed_before);
  state.view_alters_listing = !shown_now.empty() || !hidden_now.empty();
  state.view_made_ready = true;
}

void TBookmarkList::ViewChanged(bool shown_changed) {
  State& state = *state_;
  std::optional<TSelectionChange> told;
  if (shown_changed && state.view_made_ready) {
    state.hidden = std::move(state.next_hidden);
    if (state.forget_ready) state.forget_hidden = std::move(state.next_forget_hidden);
    told = std::move(state.view_change);
    if (state.listed_before) state.bracket = std::move(state.listed_before);
    if (state.bracket && state.view_alters_listing) {
      state.bracket_reasons = state.bracket_reasons + TSelectionChangeReasons{scViewChanged};
    }
  }
  state.view_made_ready = false;
  state.view_change.reset();
  state.listed_before.reset();
  // The set stays as it was (a delete made ready keeps what it made ready); the listing follows
  // the data set's count of its view's changes.
  Recount();
  if (told) owner_.SelectionChanged(*told);
}

}  // namespace platform
