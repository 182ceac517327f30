// Marks two rows of a table through a grid and prints the ids selected; then edits and deletes
// one, and prints what is left selected and in the table; then selects where a key matches,
// walks the selection, inverts and deletes it, printing what each change event tells.
#include <iostream>

#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"

// The README's example of a view: sorted, filtered, with a selection kept through it.
void ViewExample() {
  platform::TMemTable table;
  table.FieldDefs().Add("id", platform::ftInteger);
  table.FieldDefs().Add("nombre", platform::ftString, 20);
  table.CreateDataSet();
  table.AppendRecord({1, u"Carlos"});
  table.AppendRecord({2, u"ana"});
  table.AppendRecord({3, u"Belen"});
  table.AppendRecord({4, u"David"});
  platform::TDataSource source;
  source.SetDataSet(&table);
  platform::TDBGrid grid;
  grid.SetDataSource(&source);
  grid.SetOptions(grid.Options() + platform::TDBGridOptions{platform::dgMultiSelect});
  table.SetIndexFieldNames("nombre:I");
  grid.SelectedRows().SelectAll();
  platform::TField& id = table.FieldByName("id");
  table.SetOnFilterRecord(
      [&](platform::TDataSet&, bool& accept) { accept = id.AsInteger() % 2 == 0; });
  table.SetFiltered(true);
  std::cout << grid.SelectedRows().Count() << " shown, " << grid.SelectedRows().HiddenCount()
            << " hidden\n";
  for (const platform::TBookmark& bookmark : grid.SelectedRows()) {
    table.GotoBookmark(bookmark);
    std::cout << table.FieldByName("nombre").AsString() << '\n';
  }
  grid.SelectedRows().Clear();
  table.SetFiltered(false);
  std::cout << grid.SelectedRows().Count() << " shown, " << grid.SelectedRows().HiddenCount()
            << " hidden\n";
}

// The README's example of the grid a person uses: a click, a sort, a Shift+click, and the
// window as text.
void GridExample() {
  platform::TMemTable table;
  table.FieldDefs().Add("id", platform::ftInteger);
  table.FieldDefs().Add("nombre", platform::ftString, 8);
  table.CreateDataSet();
  table.AppendRecord({1, u"Carlos"});
  table.AppendRecord({2, u"ana"});
  table.AppendRecord({3, u"Belen"});
  table.AppendRecord({4, u"David"});
  table.AppendRecord({5, u"Eva"});
  table.First();
  platform::TDataSource source;
  source.SetDataSet(&table);
  platform::TDBGrid grid;
  grid.SetDataSource(&source);
  grid.SetOptions(grid.Options() + platform::TDBGridOptions{platform::dgMultiSelect});
  grid.SetVisibleRowCount(4);
  grid.MouseDown(1, {});
  table.SetIndexFieldNames("nombre:I");
  grid.MouseDown(2, {platform::ssShift});
  std::cout << grid.RenderText();
}

int main() {
  platform::TMemTable table;
  table.FieldDefs().Add("id", platform::ftInteger);
  table.FieldDefs().Add("nombre", platform::ftString, 20);
  table.CreateDataSet();
  for (int id = 1; id <= 3; ++id) table.AppendRecord({id, u"row " + std::u16string(1, u'0' + id)});
  platform::TDataSource source;
  source.SetDataSet(&table);
  platform::TDBGrid grid;
  grid.SetDataSource(&source);
  grid.SetOptions(grid.Options() +
                  platform::TDBGridOptions{platform::dgRowSelect, platform::dgMultiSelect});
  for (const int id : {3, 1}) {
    table.Locate("id", id, {});
    grid.SelectedRows().SetCurrentRowSelected(true);
  }
  for (int i = 0; i < grid.SelectedRows().Count(); ++i) {
    table.GotoBookmark(grid.SelectedRows()[i]);
    std::cout << table.FieldByName("id").AsInteger() << '\n';
  }
  // An edited record stays selected; a deleted one leaves the selection.
  table.Locate("id", 1, {});
  table.Edit();
  table.FieldByName("nombre").SetAsString("first");
  table.Post();
  table.Delete();
  std::cout << grid.SelectedRows().Count() << ' ' << table.RecordCount() << '\n';
  // The README's example of the change event, from an empty selection.
  grid.SelectedRows().Clear();
  grid.SetOnSelectionChange([](platform::TDBGrid& g, const platform::TSelectionChange& change) {
    std::int64_t added = 0;
    for (const platform::TSelectionRun& run : change.added) added += run.length;
    std::cout << added << " selected, " << g.SelectedRows().Count() << " in all\n";
  });
  grid.SelectedRows().SelectWhere("id", 2, {});
  for (const platform::TBookmark& bookmark : grid.SelectedRows()) {
    table.GotoBookmark(bookmark);
    std::cout << table.FieldByName("id").AsInteger() << '\n';
  }
  grid.SelectedRows().Invert();
  grid.SelectedRows().Delete();
  std::cout << table.RecordCount() << '\n';
  ViewExample();
  GridExample();
}
