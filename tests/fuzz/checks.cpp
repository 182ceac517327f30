#include <string>
#include <variant>
#include <vector>

#include "tests/fuzz/expect.h"
#include "tests/fuzz/world.h"
#include "tests/support/failing_allocator.h"

// What the model checks: the layer's objects read back and compared with the model after every
// operation, and a fingerprint of everything an operation could change.

namespace fuzz {

using platform::TBookmark;
using platform::TMemTable;

namespace {

// Where a table stands: its current record, and whether it is past either end.
struct Position {
  TBookmark current;
  bool eof;
  bool bof;
};
Position Save(const TMemTable& table) { return {table.GetBookmark(), table.Eof(), table.Bof()}; }
void Restore(TMemTable& table, const Position& position) {
  if (position.current.Empty()) return;
  table.GotoBookmark(position.current);
  if (position.eof) table.Next();   // on the last record: sets Eof without moving
  if (position.bof) table.Prior();  // on the first: sets Bof without moving
}

}  // namespace

std::string Difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return "[" + a[i] + "] to [" + b[i] + "]";
  }
  return "the number of objects";
}

// Whether the model knows that table `t` accepts slot `s`'s bookmark: nullopt when unknown.
std::optional<bool> World::Accepts(int t, int s) const {
  const Slot& slot = slots_[s];
  if (!tables_[t] || !slot.known || slot.bookmark.Empty()) return std::nullopt;
  return models_[t].open && slot.table_serial == Serial(Kind::kTable, t) &&
         slot.opening == models_[t].opening && models_[t].RowOf(slot.order) >= 0;
}

// The table slot the grid `g` follows through its data source, or -1.
int World::GridTable(int g) const {
  const int s = grid_models_[g].source;
  return s < 0 ? -1 : source_tables_[s];
}

bool World::GridActive(int g) const {
  const int t = GridTable(g);
  return t >= 0 && models_[t].open;
}

// The current record's values, read through its fields.
Record World::ReadCurrent(int t) const {
  Record record;
  const TMemTable& table = *tables_[t];
  for (const Def& def : models_[t].defs) {
    const platform::TField& field = table.FieldByName(def.name);
    if (field.IsNull()) {
      record.emplace_back(std::monostate{});
    } else if (def.type == platform::ftInteger) {
      record.emplace_back(field.AsInteger());
    } else {
      record.emplace_back(Latin1FromUtf8(field.AsString()));
    }
  }
  return record;
}

// Every record's values, in record order; leaves the current record where it was.
std::vector<Record> World::ReadAll(int t) const {
  TMemTable& table = *tables_[t];
  const Position position = Save(table);
  std::vector<Record> rows;
  for (table.First(); !table.Eof(); table.Next()) rows.push_back(ReadCurrent(t));
  Restore(table, position);
  return rows;
}

int World::TableIndex(const platform::TDataSet* data_set) const {
  for (int t = 0; t < kTables; ++t) {
    if (data_set != nullptr && tables_[t].get() == data_set) return t;
  }
  return -1;
}

int World::SourceIndex(const platform::TDataSource* source) const {
  for (int s = 0; s < kSources; ++s) {
    if (source != nullptr && sources_[s].get() == source) return s;
  }
  return -1;
}

// The BookmarkOrder of each of grid `g`'s selected bookmarks, in the list's order; read without
// moving the table, which would post an edit in progress.
std::vector<std::int64_t> World::SelectedRecords(int g) const {
  std::vector<std::int64_t> orders;
  const platform::TBookmarkList& list = grids_[g]->SelectedRows();
  const platform::TDataSource* source = grids_[g]->DataSource();
  const int t = TableIndex(source == nullptr ? nullptr : source->DataSet());
  if (list.Count() == 0) return orders;
  Expect(t >= 0, "a grid that follows no table keeps a selection");
  for (int i = 0; i < list.Count(); ++i) orders.push_back(tables_[t]->BookmarkOrder(list[i]));
  return orders;
}

// Everything an operation could change, one line an object.
std::vector<std::string> World::Fingerprint() const {
  std::vector<std::string> lines;
  for (int t = 0; t < kTables; ++t) {
    if (!tables_[t]) {
      lines.push_back("table none");
      continue;
    }
    const TMemTable& table = *tables_[t];
    std::string line = "table defs " + std::to_string(table.FieldDefs().Count()) + " open " +
                       std::to_string(table.Active()) + " disabled " +
                       std::to_string(table.ControlsDisabled()) + " sort '" +
                       table.IndexFieldNames() + "' filtered " + std::to_string(table.Filtered());
    const auto add = [&line](const Record& r) {
      line += " |";
      for (const Stored& v : r) {
        line += std::holds_alternative<std::monostate>(v) ? " null"
                : std::holds_alternative<std::int32_t>(v)
                    ? " " + std::to_string(std::get<std::int32_t>(v))
                    : " '" + std::get<std::string>(v) + "'";
      }
    };
    if (table.Active()) {
      line += " records " + std::to_string(table.RecordCount()) + " at " +
              std::to_string(table.RecNo()) + " eof " + std::to_string(table.Eof()) + " bof " +
              std::to_string(table.Bof()) + " state " + std::to_string(table.State());
      // While editing, the records are read where they stand: a move would post the edit. The
      // current one reads from the edit buffer; the others cannot change until it is posted.
      if (table.State() == platform::dsEdit) {
        add(ReadCurrent(t));
      } else {
        for (const Record& r : ReadAll(t)) add(r);
      }
    }
    lines.push_back(line);
  }
  for (int s = 0; s < kSources; ++s) {
    lines.push_back(!sources_[s]
                        ? "source none"
                        : "source serves " + std::to_string(TableIndex(sources_[s]->DataSet())));
  }
  for (int g = 0; g < kGrids; ++g) {
    if (!grids_[g]) {
      lines.push_back("grid none");
      continue;
    }
    std::string line =
        "grid follows " + std::to_string(SourceIndex(grids_[g]->DataSource())) + " options " +
        std::to_string(grids_[g]->Options().Contains(platform::dgMultiSelect)) + " hidden " +
        std::to_string(grids_[g]->SelectedRows().HiddenCount()) + " rows " +
        std::to_string(grids_[g]->VisibleRowCount()) + " top " +
        std::to_string(grids_[g]->TopRow()) + " anchor " + AnchorText(g) + " selected";
    for (const int r : SelectedRecords(g)) line += " " + std::to_string(r);
    lines.push_back(line);
  }
  return lines;
}

// A grid's selection empties whenever what it follows changes or goes inactive: the model
// follows the chain grid, data source, table and its opening.
std::string World::AnchorText(int g) const {
  const platform::TBookmark anchor = grids_[g]->Anchor();
  const int t = GridTable(g);
  return anchor.Empty() || t < 0 ? "none" : std::to_string(tables_[t]->BookmarkOrder(anchor));
}

void World::UpdateBindings() {
  for (int g = 0; g < kGrids; ++g) {
    GridModel& m = grid_models_[g];
    const int s = m.source;
    const int t = GridTable(g);
    const Binding binding{.source_serial = s < 0 ? 0 : Serial(Kind::kSource, s),
                          .table_serial = t < 0 ? 0 : Serial(Kind::kTable, t),
                          .opening = t < 0 ? 0 : models_[t].opening,
                          .active = GridActive(g)};
    if (binding != m.binding || !binding.active) {
      m.selected.clear();
      m.anchor.reset();
    }
    m.binding = binding;
    // The anchor's record deleted, there is none.
    if (m.anchor && (t < 0 || models_[t].RowOf(*m.anchor) < 0)) m.anchor.reset();
  }
}

void World::Hear(int g, const platform::TSelectionChange& change) {
  // The model's own work never fails: an allocation failure armed is meant for the layer, and
  // the handler comes last in the operation that changed the selection.
  test_support::FailAllocation(0);
  std::set<std::int64_t>& heard = grid_models_[g].heard;
  const int t = GridTable(g);
  const TMemTable* table = t >= 0 ? tables_[t].get() : nullptr;
  const auto exists = [&](std::int64_t order) {
    return table != nullptr &&
           table->View().RecordsBefore(order + 1) > table->View().RecordsBefore(order);
  };
  // The records that exist, in the view's order as the table has it now: a named run is the
  // records from its first to its last in it, but for those the view hides that did not change.
  std::vector<std::int64_t> in_view;
  if (table != nullptr && table->Active()) {
    for (const std::int64_t order : models_[t].orders) {
      if (exists(order)) in_view.push_back(order);
    }
    std::ranges::sort(in_view, {}, [&](std::int64_t o) { return table->View().PlaceOf(o).rank; });
  }
  const auto run_of = [&](const platform::TSelectionRun& run) {
    const auto first = std::ranges::find(in_view, run.first_order);
    const auto last = std::ranges::find(in_view, run.last_order);
    Expect(first != in_view.end() && last != in_view.end() && first <= last,
           "a run's ends are not records in the view's order");
    return std::vector<std::int64_t>(first, last + 1);
  };
  for (const platform::TSelectionRun& run : change.added) {
    Expect(!run.first.Empty() && !run.last.Empty(), "a record selected came without a bookmark");
    std::int64_t length = 0;
    for (const std::int64_t order : run_of(run)) {
      if (!table->View().Shows(order)) continue;
      Expect(heard.insert(order).second, "a record heard listed was listed already");
      ++length;
    }
    Expect(length == run.length, "a run of records listed is not as long as it says");
  }
  for (const platform::TSelectionRun& run : change.removed) {
    std::int64_t length = 0;
    if (run.first.Empty()) {
      // A run without bookmarks names records that no longer exist (or a data set left): every
      // listed order in it goes.
      for (std::int64_t order = run.first_order; order <= run.last_order; ++order) {
        if (heard.erase(order) == 1) ++length;
      }
    } else {
      for (const std::int64_t order : run_of(run)) {
        if (!table->View().Shows(order) && !heard.contains(order)) continue;  // hidden, unchanged
        Expect(heard.erase(order) == 1, "a record heard no longer listed was not listed");
        ++length;
      }
    }
    Expect(length == run.length, "a run of records no longer listed is not as long as it says");
  }
  Expect(!change.added.empty() || !change.removed.empty(), "an empty change was reported");
}

std::vector<std::int64_t> World::Listed(int g) const {
  std::vector<std::int64_t> listed;
  const int t = GridTable(g);
  if (t < 0) return listed;
  const TableModel& m = models_[t];
  for (const int row : m.View()) {
    const std::int64_t order = m.orders[static_cast<std::size_t>(row)];
    if (grid_models_[g].selected.contains(order)) listed.push_back(order);
  }
  return listed;
}

void World::Check() const {
  for (int t = 0; t < kTables; ++t) {
    if (!tables_[t]) continue;
    const TMemTable& table = *tables_[t];
    const TableModel& m = models_[t];
    Expect(table.Active() == m.open, "the table's open state disagrees with the model");
    Expect(table.FieldDefs().Count() == static_cast<int>(m.defs.size()),
           "field definitions disagree");
    Expect(table.ControlsDisabled() == (m.disabled > 0), "the suspension of controls disagrees");
    if (!m.open) {
      Expect(table.RecordCount() == 0 && table.RecNo() == 0 && table.Eof(),
             "a closed table shows records");
      continue;
    }
    const std::vector<int> view = m.View();
    Expect(table.RecordCount() == static_cast<int>(view.size()), "the record count disagrees");
    Expect(table.RecNo() == (m.current < 0 ? 0 : m.ViewIndex(m.current) + 1),
           "the current record disagrees");
    Expect(table.Filtered() == m.filtered, "Filtered disagrees");
    Expect(table.Eof() == m.eof, "Eof disagrees");
    Expect(table.Bof() == m.bof, "Bof disagrees");
    Expect((table.State() == platform::dsEdit) == m.editing, "the edit state disagrees");
    if (m.editing) {
      Expect(ReadCurrent(t) == m.buffer, "the edit buffer disagrees with the model");
    } else if (m.rows.size() < 16) {
      std::vector<Record> shown;
      for (const int row : view) shown.push_back(m.rows[static_cast<std::size_t>(row)]);
      Expect(ReadAll(t) == shown, "the records' values disagree with the model");
    }
    if (m.current >= 0) {
      Expect(
          table.BookmarkOrder(table.GetBookmark()) == m.orders[static_cast<std::size_t>(m.current)],
          "the current record is another one");
    }
  }
  for (int s = 0; s < kSources; ++s) {
    if (!sources_[s]) continue;
    const int t = source_tables_[s];
    Expect(sources_[s]->DataSet() == (t < 0 ? nullptr : tables_[t].get()),
           "a data source serves another data set");
  }
  for (int g = 0; g < kGrids; ++g) {
    if (!grids_[g]) continue;
    CheckWindow(g);
    const GridModel& m = grid_models_[g];
    const platform::TBookmarkList& list = grids_[g]->SelectedRows();
    Expect(grids_[g]->DataSource() == (m.source < 0 ? nullptr : sources_[m.source].get()),
           "a grid follows another data source");
    Expect(grids_[g]->Options() == m.options, "the grid's options disagree");
    if (!GridActive(g)) {
      Expect(list.Count() == 0, "an inactive grid keeps a selection");
      Expect(m.heard.empty(), "the change events did not empty an inactive grid's selection");
      continue;
    }
    const TMemTable& table = *tables_[GridTable(g)];
    for (int i = 1; i < list.Count(); ++i) {
      Expect(table.CompareBookmarks(list[i - 1], list[i]) < 0,
             "the selection is not strictly ascending in the view");
    }
    const std::vector<std::int64_t> records = SelectedRecords(g);
    std::vector<std::int64_t> walked;
    for (const TBookmark& bookmark : list) walked.push_back(table.BookmarkOrder(bookmark));
    Expect(walked == records, "a walk by range-for disagrees with Items");
    const std::vector<std::int64_t> listed = Listed(g);
    Expect(records == listed, "what is listed disagrees with the model");
    Expect(list.HiddenCount() == static_cast<int>(m.selected.size() - listed.size()),
           "HiddenCount disagrees with the model");
    // Once no change is being merged, the events have told all that is listed.
    if (g == kHeardGrid && models_[GridTable(g)].disabled == 0) {
      Expect(m.heard == std::set<std::int64_t>(listed.begin(), listed.end()),
             "the change events disagree with what is listed");
    }
  }
}

}  // namespace fuzz
