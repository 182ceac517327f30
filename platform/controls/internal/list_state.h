#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/controls/bookmark_list.h"
#include "platform/controls/internal/order_set.h"
#include "platform/controls/internal/selection_report.h"

// Internal to the controls layer (never installed).
//
// What a selection list keeps: its set, the records of it the view hides, and what each of the
// protocols it takes part in has made ready: an operation's change (Ready), a delete (forget),
// a load's replace (Replace), a change of the view, the merged change while controls are
// disabled (bracket), and the listing in the view's order. bookmark_list.cpp changes it,
// bookmark_list_told.cpp follows what the owner tells, bookmark_list_listing.cpp reads it.

namespace platform {

struct TBookmarkList::State {
  selection::OrderSet set;
  // The records of the set the view hides.
  selection::OrderSet hidden;
  // Made ready by PrepareViewChange: the records of the set the new view hides, and, when the
  // change is heard, the change that tells of it, or (while controls are disabled and no change
  // is under way) what was listed.
  selection::OrderSet next_hidden;
  std::optional<TSelectionChange> view_change;
  std::optional<selection::OrderSet> listed_before;
  // The listing in the view's order (see Listing), and the changes of the set and of the view
  // it was made at.
  std::vector<std::uint32_t> listing;
  std::uint64_t listing_changes = 0;
  std::uint64_t listing_view = 0;
  // While controls are disabled and a change has been made: the set as it stood before it, the
  // records of it deleted since, and the reasons of the changes merged.
  std::optional<selection::OrderSet> bracket;
  std::vector<selection::Order> bracket_deleted;
  TSelectionChangeReasons bracket_reasons;
  // Made ready by PrepareForget for the records about to be deleted: the set and the hidden
  // records without them, the records it held among them, and the change that reports them.
  selection::OrderSet::Patch forget;
  selection::OrderSet::Patch forget_hidden;
  std::vector<selection::Order> forgotten;
  TSelectionChange deleted_change;
  // What the operation under way makes of the set (its patch, set by the operation, and whether
  // it empties the hidden records too (ClearAll) or makes them anew (SelectOrders)); then, made
  // ready by MakeReady (or MakeMarkReady) for ApplyReady, the change that tells of it (its runs
  // named later, in the room reserved, when `name_later`), or the merged change it opens while
  // controls are disabled.
  struct Ready {
    selection::OrderSet::Patch patch;
    // A change made in place instead of a patch: a mark of one record, in room reserved; or the
    // one record selected moved to another of its chunk, the two marks then telling of it (the
    // record added, then the one removed) and `moves_only` making it (OrderSet::MoveOnly).
    struct Mark {
      selection::Order order = 0;
      bool selects = false;
    };
    std::array<Mark, 2> marks{};
    std::size_t mark_count = 0;
    bool moves_only = false;
    std::optional<selection::OrderSet> next_hidden;
    selection::Stretches added;
    selection::Stretches removed;
    std::optional<TSelectionChange> change;
    std::vector<selection::Placed> placed;
    std::optional<selection::OrderSet> bracket;
    bool clears_hidden = false;
    bool name_later = false;
    bool opens_bracket = false;
  };
  Ready ready;
  // Made ready by SelectWithReplace for the Forget that follows it: the set and the hidden
  // records as they become, and the change that tells of it, or the merged change it opens.
  struct Replace {
    selection::OrderSet set;
    selection::OrderSet hidden;
    std::optional<TSelectionChange> change;
    std::optional<selection::OrderSet> bracket;
  };
  Replace replace;
  // The records PrepareForget made ready to forget, until Forget: a change of the view between
  // the two (a post made ready after the delete) makes ready the hidden records without them.
  std::vector<selection::Order> forgetting;
  selection::OrderSet::Patch next_forget_hidden;
  // How many times the set has changed (see Changed), and how many it had when PrepareForget
  // made ready.
  std::uint64_t changes = 0;
  std::uint64_t forget_made_at = 0;
  // Whether each protocol above has made ready: a change of the view (and whether it alters the
  // listing), the listing, a replace, a forget.
  bool view_made_ready = false;
  bool view_alters_listing = false;
  bool listing_made = false;
  bool replace_ready = false;
  bool forget_ready = false;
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
  selection::OrderSet ListedSet() const {
    selection::OrderSet listed = set;
    if (!hidden.Empty()) listed.Apply(listed.Without(hidden.Stretches()));
    return listed;
  }
  // The records of `orders`, just deleted, that were listed when the merged change under way
  // started have left the list: they exist no more to be counted when it ends. REQUIRES: a
  // merged change under way, with room reserved for `orders`.
  void NoteDeleted(std::span<const std::int64_t> orders) noexcept {
    const std::size_t held = bracket_deleted.size();
    for (const selection::Order order : orders) {
      if (bracket->Contains(order)) bracket_deleted.push_back(order);
    }
    if (bracket_deleted.size() > held) {
      bracket_reasons = bracket_reasons + TSelectionChangeReasons{scRecordsDeleted};
    }
  }
  // Starts a merged change, keeping what is listed as it stands, unless one has started. Raises
  // std::bad_alloc, changing nothing.
  void OpenBracket(TSelectionChangeReason reason) {
    if (!bracket) bracket = ListedSet();
    bracket_reasons = bracket_reasons + TSelectionChangeReasons{reason};
  }
};

}  // namespace platform
