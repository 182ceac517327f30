#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/tables.h"

namespace grid_fixture {

using Ids = std::set<int>;

// A grid with dgMultiSelect over records with ids 1 to n (BookmarkOrder id - 1) named so that a
// sort by name reverses them, a filter that hides the ids in `hidden` while on, and what the
// grid's handler hears, by id.
class Grid {
 public:
  explicit Grid(int records, int rows = 4) {
    std::vector<std::pair<int, std::u16string>> table_rows;
    for (int id = 1; id <= records; ++id) table_rows.emplace_back(id, NameOf(id));
    table_ = test_support::MakeTable(table_rows);
    id_ = &table_->FieldByName("id");
    table_->SetOnFilterRecord(
        [this](platform::TDataSet&, bool& accept) { accept = !hidden.contains(id_->AsInteger()); });
    table_->First();
    source_.SetDataSet(table_.get());
    grid_.SetDataSource(&source_);
    grid_.SetOptions(grid_.Options() + platform::TDBGridOptions{platform::dgMultiSelect});
    grid_.SetVisibleRowCount(rows);
    grid_.SetOnSelectionChange([this](platform::TDBGrid&, const platform::TSelectionChange& c) {
      test_support::FailAllocation(0);  // the handler's own bookkeeping never fails
      ++events;
      reasons = c.reasons;
      Take(c.added, added);
      Take(c.removed, removed);
    });
  }
  // "r" and 999 less the id: names descend as ids ascend.
  static std::u16string NameOf(int id) {
    const std::string digits = std::to_string(1000 - id);
    return u"r" + std::u16string(digits.begin(), digits.end());
  }

  platform::TMemTable& Table() { return *table_; }
  platform::TDBGrid& G() { return grid_; }
  platform::TBookmarkList& List() { return grid_.SelectedRows(); }
  static std::int64_t OrderOf(int id) { return id - 1; }
  static int IdOf(std::int64_t order) { return static_cast<int>(order) + 1; }
  int IdOf(const platform::TBookmark& bookmark) const {
    return bookmark.Empty() ? 0 : IdOf(table_->BookmarkOrder(bookmark));
  }

  // The current record's id, 0 for none; the anchor's likewise.
  int Current() const { return table_->CurrentOrder() ? IdOf(*table_->CurrentOrder()) : 0; }
  int Anchor() const { return IdOf(grid_.Anchor()); }
  // Every selected id, shown by the view or not.
  Ids Selected() const {
    Ids ids;
    for (const std::int64_t order : grid_.SelectedRows().Orders()) ids.insert(IdOf(order));
    return ids;
  }
  // The ids the view shows, in its order.
  std::vector<int> Shown() const {
    std::vector<int> ids;
    const platform::TDataView& view = table_->View();
    for (std::int64_t place = 0; place < view.Count(); ++place)
      ids.push_back(IdOf(view.OrderAt(place)));
    return ids;
  }

  // Makes `id` current by code, which leaves the anchor.
  void Go(int id) { table_->GotoBookmark(table_->BookmarkAt(OrderOf(id))); }
  // Makes `id` the anchor and `ids` the selection (shown or not), and `current` current, then
  // forgets what was heard.
  void Start(int current, int anchor, const Ids& ids) {
    if (anchor != 0) {
      Go(anchor);
      grid_.KeyDown(platform::gkSpace, {platform::ssCtrl});  // the anchor, toggled
    }
    List().ClearAll();
    std::vector<std::int64_t> orders;
    for (const int id : ids) orders.push_back(OrderOf(id));
    List().SelectOrders(orders);
    if (current != 0) Go(current);
    Forget();
  }
  void Forget() {
    events = 0;
    added.clear();
    removed.clear();
  }
  void SortByName() { table_->SetIndexFieldNames("nombre"); }
  void Filter(const Ids& ids) {
    hidden = ids;
    if (table_->Filtered()) {
      table_->Refresh();
    } else {
      table_->SetFiltered(true);
    }
  }

  Ids hidden;
  int events = 0;
  platform::TSelectionChangeReasons reasons;
  Ids added;
  Ids removed;

 private:
  // The ids of `runs`, each walked in the view's order (a gesture's runs are of records shown).
  void Take(const std::vector<platform::TSelectionRun>& runs, Ids& into) const {
    const platform::TDataView& view = table_->View();
    for (const platform::TSelectionRun& run : runs) {
      // Runs of records gone, or (told by a change of the view) hidden now: their ends.
      if (run.first.Empty() || !view.Shows(run.first_order)) {
        into.insert(IdOf(run.first_order));
        into.insert(IdOf(run.last_order));
        continue;
      }
      const std::int64_t first = view.PlaceOf(run.first_order).shown_before;
      for (std::int64_t i = 0; i < run.length; ++i) into.insert(IdOf(view.OrderAt(first + i)));
    }
  }

  std::unique_ptr<platform::TMemTable> table_;
  platform::TField* id_ = nullptr;
  platform::TDataSource source_;
  platform::TDBGrid grid_;
};

}  // namespace grid_fixture
