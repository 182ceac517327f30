// The grid's gestures: what a click or a key does to the current record, the selection and the
// anchor (see db_grid.h).

#include <algorithm>
#include <optional>

#include "platform/controls/db_grid.h"
#include "platform/data/data_set.h"
#include "platform/runtime/first_failure.h"

namespace platform {
namespace {

// The least scroll of a window of `rows` rows (at least 1) from `top` that shows `place`.
std::int64_t LeastScroll(std::int64_t top, std::int64_t place, std::int64_t rows) noexcept {
  if (place < top) return place;
  if (place >= top + rows) return place - rows + 1;
  return top;
}

}  // namespace

bool TDBGrid::AnchorShown() const noexcept {
  return anchor_ && link_.Active() && link_.DataSet()->View().Shows(*anchor_);
}

TBookmark TDBGrid::Anchor() const {
  if (!MultiSelect() || !AnchorShown()) return {};
  return link_.DataSet()->BookmarkAt(*anchor_);
}

void TDBGrid::MouseDown(int row, TShiftState shift) {
  if (row < 0 || row >= visible_row_count_ || Settle() == nullptr) return;
  const Target target{std::int64_t{window_.top} + row, -1};
  if (target.place >= window_.count) return;
  const bool ctrl = shift.Contains(ssCtrl);
  if (shift.Contains(ssShift)) {
    Perform(target, ctrl ? Reach::kRangeTakesAnchor : Reach::kRange, AnchorTo::kAdopted,
            window_.top);
  } else {
    Perform(target, ctrl ? Reach::kToggle : Reach::kOnly, AnchorTo::kTarget, window_.top);
  }
}

void TDBGrid::KeyDown(TGridKey key, TShiftState shift) {
  if (Settle() == nullptr || !window_.current) return;
  const bool ctrl = shift.Contains(ssCtrl);
  const bool extends = shift.Contains(ssShift);
  const Target current{window_.place, *window_.current};
  int top = window_.top;
  switch (key) {
    case gkA:
      if (ctrl && MultiSelect()) Perform(current, Reach::kAll, AnchorTo::kAdopted, top);
      return;
    case gkSpace:
      if (!MultiSelect()) return;
      if (extends) {
        Perform(current, Reach::kRange, AnchorTo::kAdopted, top);
      } else if (ctrl) {
        Perform(current, Reach::kToggle, AnchorTo::kTarget, top);
      } else {
        Perform(current, Reach::kAdd, AnchorTo::kKept, top);
      }
      return;
    default: {
      const Target target = KeyTarget(key, top);
      if (extends) {
        Perform(target, Reach::kRange, AnchorTo::kAdopted, top);
      } else if (ctrl) {
        Perform(target, Reach::kNone, AnchorTo::kKept, top);
      } else {
        Perform(target, Reach::kOnly, AnchorTo::kTarget, top);
      }
    }
  }
}

TDBGrid::Target TDBGrid::KeyTarget(TGridKey key, int& top) const {
  const TDataView& view = link_.DataSet()->View();
  const std::int64_t last = window_.count - 1;
  const std::int64_t current = window_.place;
  const std::int64_t rows = std::max(visible_row_count_, 1);
  const std::int64_t page = std::max(visible_row_count_ - 1, 1);
  // Up and Down find their record beside the current one, without a search for the place.
  const auto beside = [&](std::int64_t place, TRecordOrder order) {
    return order < 0 ? Target{current, *window_.current} : Target{place, order};
  };
  switch (key) {
    case gkUp:
      return beside(current - 1, view.Prior(*window_.current));
    case gkDown:
      return beside(current + 1, view.Next(*window_.current));
    case gkHome:
      return {0, -1};
    case gkEnd:
      return {last, -1};
    case gkPageUp:
    case gkPageDown: {
      // A page key first brings the current record into view.
      top = static_cast<int>(LeastScroll(top, current, rows));
      if (key == gkPageDown) {
        const std::int64_t bottom = std::min(top + rows - 1, last);
        return {current < bottom ? bottom : std::min(current + page, last), -1};
      }
      return {current > top ? top : std::max<std::int64_t>(current - page, 0), -1};
    }
    default:
      return {current, *window_.current};
  }
}

TBookmarkList::Gesture TDBGrid::GestureOf(Reach reach, std::int64_t from_order,
                                          std::int64_t target_order,
                                          std::int64_t target_place) const {
  using Gesture = TBookmarkList::Gesture;
  const TDataView& view = link_.DataSet()->View();
  // The anchor's place, for the gestures of a range.
  const auto from_place = [&] {
    return from_order == target_order ? target_place : view.PlaceOf(from_order).shown_before;
  };
  switch (reach) {
    case Reach::kToggle:
      return {Gesture::kToggle, target_place, target_place, true, target_order};
    case Reach::kRange:
      return {Gesture::kOnly, from_place(), target_place, true, target_order};
    case Reach::kRangeTakesAnchor:
      return {Gesture::kRange, from_place(), target_place, selected_rows_.Selected(from_order),
              target_order};
    case Reach::kAdd:
      return {Gesture::kRange, target_place, target_place, true, target_order};
    case Reach::kAll:
      return {Gesture::kAll};
    default:
      return {Gesture::kOnly, target_place, target_place, true, target_order};
  }
}

void TDBGrid::Perform(Target to, Reach reach, AnchorTo anchor_to, int top) {
  TDataSet& data_set = *link_.DataSet();
  const TDataView& view = data_set.View();
  const std::int64_t target_order = to.order >= 0 ? to.order : view.OrderAt(to.place);
  std::int64_t target = to.place;
  std::int64_t count = window_.count;  // settled as the gesture came
  if (target_order != *data_set.CurrentOrder() && data_set.State() == dsEdit) {
    // A step of its own: the post may move records, so the gesture reads the view after it.
    data_set.Post();
    target = view.PlaceOf(target_order).shown_before;
    count = view.Count();
  }
  const std::int64_t current = *data_set.CurrentOrder();
  const bool moves = target_order != current;
  if (!MultiSelect()) reach = Reach::kNone;
  // The anchor the gesture works from: the grid's, while the view shows it, else the current
  // record, which then becomes it. Only a range and an anchor adopted ask for it.
  const bool asks_anchor = reach == Reach::kRange || reach == Reach::kRangeTakesAnchor ||
                           anchor_to == AnchorTo::kAdopted;
  const bool anchored = asks_anchor && AnchorShown();
  const std::int64_t from = anchored ? *anchor_ : current;
  std::optional<std::int64_t> anchor = anchor_;
  if (!MultiSelect()) {
    anchor.reset();
  } else if (anchor_to == AnchorTo::kTarget) {
    anchor = target_order;
  } else if (anchor_to == AnchorTo::kAdopted && !anchored) {
    anchor = current;
  }

  // Everything that can fail first: the selection's change.
  const bool selects = reach != Reach::kNone;
  if (selects) {
    GridDataLink::MakeGestureReady(selected_rows_, GestureOf(reach, from, target_order, target));
  }
  const int top_before = window_.top;
  window_.top = top;
  // The move is refused or done; done, a failure a link's handler raised as it was told waits
  // until the gesture is done too.
  FirstFailure failure;
  if (moves) {
    failure.Run([&] { data_set.GotoOrder(target_order); });
    if (data_set.CurrentOrder() != target_order) {
      window_.top = top_before;
      if (selects) GridDataLink::DropGesture(selected_rows_);
      failure.Rethrow();
    }
  }
  anchor_ = anchor;
  if (selects) failure.Run([this] { GridDataLink::ApplyGesture(selected_rows_); });
  ScrollTo(target, count);
  failure.Rethrow();
}

}  // namespace platform
