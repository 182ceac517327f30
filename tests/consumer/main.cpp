// Marks two rows of a table through a grid and prints the ids selected.
#include <iostream>

#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"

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
}
