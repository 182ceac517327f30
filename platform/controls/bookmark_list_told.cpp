// What the list's owner tells it of its data set: records deleted or replaced, the view changed,
// controls enabled, the link gone; and the change each makes of the list, as it reports it.

#include <algorithm>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/controls/bookmark_list.h"
#include "platform/controls/internal/grid_errors.h"
#include "platform/controls/internal/list_state.h"
#include "platform/controls/internal/order_set.h"
#include "platform/controls/internal/selection_report.h"
#include "platform/data/data_set.h"

namespace platform {

using selection::AppendDeleted;
using selection::AppendInView;
using selection::AppendNamed;
using selection::ForEachOrder;
using selection::Length;
using selection::Order;
using selection::OrderSet;
using selection::Placed;
using selection::Shown;
using selection::Stretch;
using selection::Stretches;
using selection::StretchesOf;
using selection::Unnamed;

void TBookmarkList::SelectWithReplace(std::span<const std::int64_t> orders,
                                      const TViewChange& view) {
  const TDataSet& data_set = ActiveDataSet();
  CheckOrdersToSelect(orders, data_set);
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
    state.NoteDeleted(orders);
    state.bracket_reasons = state.bracket_reasons + TSelectionChangeReasons{scSelection};
    return;
  }
  const std::optional<TSelectionChange> change = std::exchange(replace.change, std::nullopt);
  if (!change->added.empty() || !change->removed.empty()) owner_.SelectionChanged(*change);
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
    // Whether or not the set holds them now.
    state.NoteDeleted(orders);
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
