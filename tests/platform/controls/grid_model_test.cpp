// Random gestures, scrolls, sorts, filters, appends, edits and deletes on a grid, checked after
// every step against a model of the records in the view's order with an anchor kept by record:
// the view, the current record, the selection, the anchor, the window's top and Row(). The data
// set's own rules for the current record (after a delete, say) are its contract, tested apart:
// the model takes the current record from it after each step that is not a gesture.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/controls/db_grid.h"
#include "tests/platform/controls/grid_fixture.h"

namespace {
namespace grid_model {  // apart from the other tests of the binary, built as one unit

using grid_fixture::Grid;
using grid_fixture::Ids;
using platform::TShiftState;

// A second, plain account of the grid's state. Nothing derived is stored: the view, places and row
// are worked out again from the records, names, sort, filter and top at each call, so a step only
// has to change those fields. Click and Press turn input into one Gesture call; other steps set
// the fields and, where the window may have to move with the current record, call Follow.
class Model {
 public:
  std::vector<int> records;  // ids, in record order
  std::map<int, std::u16string> names;
  bool sorted = false;
  bool filtered = false;
  Ids hidden;
  // Keeps ids the filter hides, as the grid's selection does; gestures change the shown ones.
  Ids selected;
  // Stays set while its record is hidden, so lifting the filter brings it back; Anchor() gives 0
  // meanwhile.
  std::optional<int> anchor;
  int current = 0;
  std::int64_t top = 0;
  int rows = 4;

  std::vector<int> View() const {
    std::vector<int> view;
    for (const int id : records) {
      if (!filtered || !hidden.contains(id)) view.push_back(id);
    }
    // Stable, so records with equal names stay in record order.
    if (sorted) std::ranges::stable_sort(view, {}, [&](int id) { return names.at(id); });
    return view;
  }
  // An id the view doesn't show, 0 included, gives the view's size, which is what Shows tests for.
  std::int64_t PlaceOf(int id) const {
    const std::vector<int> view = View();
    return std::ranges::find(view, id) - view.begin();
  }
  bool Shows(int id) const { return PlaceOf(id) < static_cast<std::int64_t>(View().size()); }
  // Scrolling counts a window of no rows as one row, which keeps the sums in ScrollTo and MaxTop
  // meaningful. Row() and Click use the bare `rows`, so there such a window shows nothing and
  // takes no click.
  std::int64_t Rows() const { return std::max(rows, 1); }
  // The last top that still fills the window: 12 records in 4 rows give 8, and 3 records give 0.
  std::int64_t MaxTop() const {
    return std::max<std::int64_t>(static_cast<std::int64_t>(View().size()) - Rows(), 0);
  }
  int Row() const {
    if (current == 0 || !Shows(current)) return -1;
    const std::int64_t place = PlaceOf(current);
    return place >= top && place - top < rows ? static_cast<int>(place - top) : -1;
  }
  int Anchor() const { return anchor && Shows(*anchor) ? *anchor : 0; }
  // Scrolls as little as brings `place` into the window: with top 0 and 4 rows, place 6 gives top
  // 3, so rows 0 to 3 show places 3 to 6.
  void ScrollTo(std::int64_t place) {
    if (place < top) top = place;
    if (place >= top + Rows()) top = place - Rows() + 1;
    top = std::clamp<std::int64_t>(top, 0, MaxTop());
  }
  // After a step that is not a gesture: the window's rules, from the current record and its row
  // before the step to the current record now; `reshaped`, the view changed, records were
  // deleted or the data set moved (to the current record too).
  void Follow(int current_before, int row_before, int now, bool reshaped) {
    current = now;
    if (View().empty()) {
      top = 0;
      return;
    }
    // The same record stays on the same row when it was in the window: on row 2 and moved by a
    // sort to place 9, it gives top 7. The clamp wins near the ends, where the row may change.
    if (current != 0 && current == current_before && row_before >= 0) {
      top = std::clamp<std::int64_t>(PlaceOf(current) - row_before, 0, MaxTop());
      return;
    }
    top = std::clamp<std::int64_t>(top, 0, MaxTop());
    // Reached when the current record changed or was outside the window. An unchanged one outside
    // it is scrolled to only if the step reshaped the view; otherwise the window stays.
    if (current != 0 && (current != current_before || reshaped)) ScrollTo(PlaceOf(current));
  }

  // What becomes of the selection: kOnly and kRange replace the shown part of it,
  // kRangeTakesAnchor gives the range the state of the record it starts from and leaves the rest,
  // and kAll adds the whole view.
  enum class Reach { kNone, kOnly, kToggle, kRange, kRangeTakesAnchor, kAdd, kAll };
  enum class AnchorTo { kKept, kAdopted, kTarget };
  // `target_place` must be a place in the view, as it is used unchecked as an index; the callers
  // return early on an empty view. `from_top` is the top to scroll from, which a page key may have
  // moved already.
  void Gesture(std::int64_t target_place, Reach reach, AnchorTo anchor_to, std::int64_t from_top,
               bool multi) {
    const std::vector<int> view = View();
    const int target = view[static_cast<std::size_t>(target_place)];
    const bool anchored = anchor && Shows(*anchor);
    // A range starts at the anchor if it is shown, else at the current record, so a hidden anchor
    // counts as none.
    const int from = anchored ? *anchor : current;
    const std::int64_t from_place = PlaceOf(from);
    const std::int64_t first = std::min(from_place, target_place);
    const std::int64_t last = std::max(from_place, target_place);
    const auto range = [&] { return Ids(view.begin() + first, view.begin() + last + 1); };
    const auto only = [&](const Ids& ids) {
      // Hidden selected ids survive a replacement: with 5 hidden, {2, 5} and a click on 3 leave
      // {3, 5}.
      std::erase_if(selected, [&](int id) { return Shows(id); });
      selected.insert(ids.begin(), ids.end());
    };
    if (multi) {
      switch (reach) {
        case Reach::kOnly:
          only({target});
          break;
        case Reach::kToggle:
          if (!selected.erase(target)) selected.insert(target);
          break;
        case Reach::kRange:
          only(range());
          break;
        case Reach::kRangeTakesAnchor: {
          // Read before the loop, which reaches `from` itself and may unselect it.
          const bool state = selected.contains(from);
          for (const int id : range()) {
            if (state) {
              selected.insert(id);
            } else {
              selected.erase(id);
            }
          }
          break;
        }
        case Reach::kAdd:
          selected.insert(target);
          break;
        case Reach::kAll:
          selected.insert(view.begin(), view.end());
          break;
        case Reach::kNone:
          break;
      }
      if (anchor_to == AnchorTo::kTarget) anchor = target;
      // Must come before `current` moves to the target: the adopted anchor is the record the
      // gesture started from. A hidden anchor is replaced here for good.
      if (anchor_to == AnchorTo::kAdopted && !anchored) anchor = current;
    } else {
      anchor.reset();
    }
    current = target;
    top = from_top;
    ScrollTo(target_place);
  }
};

// What the grid's table says a gesture does, for the model.
void Click(Model& m, int row, TShiftState shift, bool multi) {
  const auto count = static_cast<std::int64_t>(m.View().size());
  // A row outside the window or below the last record changes nothing, not even the anchor.
  if (count == 0 || row < 0 || row >= m.rows || m.top + row >= count) return;
  const bool ctrl = shift.Contains(platform::ssCtrl);
  if (shift.Contains(platform::ssShift)) {
    m.Gesture(m.top + row, ctrl ? Model::Reach::kRangeTakesAnchor : Model::Reach::kRange,
              Model::AnchorTo::kAdopted, m.top, multi);
  } else {
    m.Gesture(m.top + row, ctrl ? Model::Reach::kToggle : Model::Reach::kOnly,
              Model::AnchorTo::kTarget, m.top, multi);
  }
}

// Relies on the current record being shown whenever the view isn't empty, since its place is the
// start of each move and the target of the space key and Ctrl+A.
void Press(Model& m, platform::TGridKey key, TShiftState shift, bool multi) {
  const auto count = static_cast<std::int64_t>(m.View().size());
  if (count == 0) return;
  const bool ctrl = shift.Contains(platform::ssCtrl);
  const bool extends = shift.Contains(platform::ssShift);
  const std::int64_t place = m.PlaceOf(m.current);
  std::int64_t top = m.top;
  using R = Model::Reach;
  using A = Model::AnchorTo;
  if (key == platform::gkA) {
    if (ctrl && multi) m.Gesture(place, R::kAll, A::kAdopted, top, multi);
    return;
  }
  if (key == platform::gkSpace) {
    if (!multi) return;
    if (extends) {
      m.Gesture(place, R::kRange, A::kAdopted, top, multi);
    } else if (ctrl) {
      m.Gesture(place, R::kToggle, A::kTarget, top, multi);
    } else {
      m.Gesture(place, R::kAdd, A::kKept, top, multi);
    }
    return;
  }
  const std::int64_t rows = m.Rows();
  // One row less than the window, so a full page keeps one record in sight; at least 1, so that a
  // window of one row or none still moves.
  const std::int64_t page = std::max(m.rows - 1, 1);
  std::int64_t target = place;
  switch (key) {
    case platform::gkUp:
      target = std::max<std::int64_t>(place - 1, 0);
      break;
    case platform::gkDown:
      target = std::min(place + 1, count - 1);
      break;
    case platform::gkHome:
      target = 0;
      break;
    case platform::gkEnd:
      target = count - 1;
      break;
    default: {
      // A page is reckoned from a window that holds the current record, so the top is first moved
      // to it. Only the local `top` changes; Gesture stores it.
      if (place < top) top = place;
      if (place >= top + rows) top = place - rows + 1;
      if (key == platform::gkPageDown) {
        const std::int64_t bottom = std::min(top + rows - 1, count - 1);
        // First to the window's last row, then by pages: with 4 rows, top 0 and place 1 the target
        // is 3; from 3 it is 6, and the window then starts at 3.
        target = place < bottom ? bottom : std::min(place + page, count - 1);
      } else {
        target = place > top ? top : std::max<std::int64_t>(place - page, 0);
      }
    }
  }
  if (extends) {
    m.Gesture(target, R::kRange, A::kAdopted, top, multi);
  } else if (ctrl) {
    m.Gesture(target, R::kNone, A::kKept, top, multi);
  } else {
    m.Gesture(target, R::kOnly, A::kTarget, top, multi);
  }
}

// A failed ASSERT leaves only this function, so the caller has to ask HasFatalFailure before going
// on.
void Check(Grid& g, const Model& m) {
  ASSERT_EQ(g.Shown(), m.View());
  ASSERT_EQ(g.Current(), m.current);
  ASSERT_EQ(g.Selected(), m.selected);
  ASSERT_EQ(g.Anchor(), m.Anchor());
  ASSERT_EQ(g.G().TopRow(), m.top);
  ASSERT_EQ(g.G().Row(), m.Row());
}

TEST(GridModel, RandomStepsAgreeWithTheModel) {
  constexpr int kRecords = 12;
  const platform::TGridKey keys[] = {platform::gkUp,       platform::gkDown, platform::gkPageUp,
                                     platform::gkPageDown, platform::gkHome, platform::gkEnd,
                                     platform::gkSpace,    platform::gkA};
  const TShiftState shifts[] = {
      {}, {platform::ssCtrl}, {platform::ssShift}, {platform::ssCtrl, platform::ssShift}};
  for (unsigned seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The generator's sequence is fixed by the standard and is reduced with % rather than by a
    // distribution, so a seed gives the same steps on each platform. Adding or dropping a draw
    // changes the steps after it.
    std::mt19937 random(seed);
    Grid g(kRecords, 4);
    Model m;
    for (int id = 1; id <= kRecords; ++id) {
      m.records.push_back(id);
      m.names[id] = Grid::NameOf(id);
    }
    m.current = g.Current();
    // Ids go on rising after deletes and are not used again, as the fixture finds a record by its
    // order, id - 1.
    int next_id = kRecords + 1;
    // Every tenth seed, 30 of the 300, runs without multi-selection.
    const bool multi = seed % 10 != 0;
    if (!multi) {
      g.G().SetOptions(g.G().Options() - platform::TDBGridOptions{platform::dgMultiSelect});
    }
    const auto name = [&] {
      // These names sort before the starting ones, which begin with "r", so under a sort an append
      // or edit really moves records.
      std::u16string text = u"n";
      for (int i = 0; i < 4; ++i) text += static_cast<char16_t>(u'a' + random() % 26);
      return text;
    };
    for (int step = 0; step < 120; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      // Taken before the model changes, as Follow compares them with the state after the step.
      const int before = m.current;
      const int row_before = m.Row();
      const unsigned what = random() % 20;
      g.Forget();
      std::string done;
      if (what < 6) {
        // From -1 to the row count, so clicks just above and just below the window are tried too.
        const int row = static_cast<int>(random() % (m.rows + 2)) - 1;
        const TShiftState shift = shifts[random() % 4];
        g.G().MouseDown(row, shift);
        done = "click " + std::to_string(row);
        Click(m, row, shift, multi);
      } else if (what < 12) {
        const platform::TGridKey key = keys[random() % 8];
        const TShiftState shift = shifts[random() % 4];
        g.G().KeyDown(key, shift);
        done = "key " + std::to_string(key);
        Press(m, key, shift, multi);
      } else if (what == 12) {
        // From -2 to 13, past both ends. The current record isn't followed here, so it may be left
        // outside the window.
        const int top = static_cast<int>(random() % 16) - 2;
        g.G().SetTopRow(top);
        done = "top " + std::to_string(top);
        m.top = std::clamp<std::int64_t>(top, 0, m.MaxTop());
      } else if (what == 13) {
        m.sorted = !m.sorted;
        g.Table().SetIndexFieldNames(m.sorted ? "nombre" : "");
        done = "sort";
        m.Follow(before, row_before, g.Current(), true);
      } else if (what == 14) {
        Ids hidden;
        for (const int id : m.records) {
          if (random() % 3 == 0) hidden.insert(id);
        }
        const bool on = random() % 4 != 0;
        if (on) {
          g.Filter(hidden);
        } else {
          g.Table().SetFiltered(false);
        }
        const bool changes = on || m.filtered;  // lifting no filter changes nothing
        // Set only after `changes` has read the old value.
        m.filtered = on;
        done = on ? "filter" : "unfilter";
        if (on) m.hidden = hidden;
        m.Follow(before, row_before, g.Current(), changes);
      } else if (what == 15) {
        const int id = next_id++;
        const std::u16string text = name();
        g.Table().AppendRecord({id, text});
        done = "append";
        m.records.push_back(id);
        m.names[id] = text;
        // Without a sort or filter the append doesn't count as reshaping, so a current record that
        // stays the same and is out of sight is not scrolled to.
        m.Follow(before, row_before, g.Current(), m.sorted || m.filtered);
      } else if (what == 16 && m.current != 0) {
        const std::u16string text = name();
        g.Table().Edit();
        g.Table().FieldByName("nombre").SetAsString(std::string(text.begin(), text.end()));
        g.Table().Post();
        done = "edit";
        m.names[m.current] = text;
        m.Follow(before, row_before, g.Current(), m.sorted || m.filtered);
      } else if (what == 17 && !m.records.empty()) {
        // Drawn from the records and not the view, so hidden, selected and anchor records get
        // deleted too.
        const int id = m.records[random() % m.records.size()];
        g.Table().DeleteRecords(std::vector<std::int64_t>{Grid::OrderOf(id)});
        done = "delete " + std::to_string(id);
        std::erase(m.records, id);
        m.selected.erase(id);
        if (m.anchor == id) m.anchor.reset();
        m.Follow(before, row_before, g.Current(), true);
      } else if (what == 18 && !m.View().empty()) {
        const std::vector<int> view = m.View();
        g.Go(view[random() % view.size()]);  // by code, to the current record too
        done = "go";
        m.Follow(before, row_before, g.Current(), true);  // a move brings it into view
      } else if (what == 19) {
        const int rows = static_cast<int>(random() % 7);
        g.G().SetVisibleRowCount(rows);
        done = "rows " + std::to_string(rows);
        m.rows = rows;
        m.top = std::clamp<std::int64_t>(m.top, 0, m.MaxTop());
        // A resize follows the current record only if it was in the window: on row 3 with top 0,
        // shrinking to 2 rows gives top 2. `rows` is set first because MaxTop and ScrollTo use it.
        if (row_before >= 0) m.ScrollTo(m.PlaceOf(m.current));
      }
      SCOPED_TRACE(done);
      // Runs even when a step found nothing to act on, such as an edit with no current record.
      Check(g, m);
      if (what < 12) {
        ASSERT_LE(g.events, 1) << "a gesture is one change";
      }
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace grid_model
}  // namespace
