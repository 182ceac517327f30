// The README's example of the SQLite layer: a table saved with its selection and loaded back, and
// the file's records opened as a data set whose changes write through. Works in the folder given
// as its one argument.
#include <iostream>
#include <string>

#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"
#include "platform/sqlite/sqlite_table.h"
#include "platform/sqlite/table_file.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string file = std::string(argv[1]) + "/people.db";
  platform::TMemTable table;
  table.FieldDefs().Add("id", platform::ftInteger);
  table.FieldDefs().Add("nombre", platform::ftString, 20);
  table.CreateDataSet();
  for (const char* name : {"Ana", "Belen", "Carlos", "David"}) {
    table.AppendRecord({table.RecordCount() + 1, name});
  }
  platform::TDataSource source;
  source.SetDataSet(&table);
  platform::TDBGrid grid;
  grid.SetDataSource(&source);
  grid.SetOptions(grid.Options() + platform::TDBGridOptions{platform::dgMultiSelect});
  grid.SelectedRows().SelectWhere("id", 2, {});
  grid.SelectedRows().SelectWhere("id", 4, {});

  // The whole file is written beside its path, synced and renamed over it: after a crash the
  // path holds the old file or the new one, never a part.
  platform::SaveToFile(table, file, &grid.SelectedRows());
  platform::TMemTable copy;  // closed: it takes the file's fields
  platform::TDataSource copy_source;
  copy_source.SetDataSet(&copy);
  platform::TDBGrid copy_grid;
  copy_grid.SetDataSource(&copy_source);
  copy_grid.SetOptions(copy_grid.Options() + platform::TDBGridOptions{platform::dgMultiSelect});
  platform::LoadFromFile(copy, file, &copy_grid.SelectedRows());
  std::cout << copy.RecordCount() << " records, " << copy_grid.SelectedRows().Count()
            << " selected\n";  // 4 records, 2 selected

  // The file is a SQLite database: its records, as a data set over the table `records`.
  platform::TSQLiteTable people;
  people.SetDatabaseName(file);
  people.SetTableName("records");
  people.Open();
  source.SetDataSet(&people);       // the grid now shows the database's rows
  people.AppendRecord({5, "Eva"});  // one durable transaction, committed before it returns
  people.Last();
  std::cout << people.RecordCount() << ' ' << people.FieldByName("nombre").AsString() << '\n';
  try {
    people.AppendRecord({6, std::string(30, 'x')});  // the file's check refuses it
  } catch (const platform::EDatabaseError& refused) {
    std::cout << refused.Message() << '\n';  // ... CHECK constraint failed: ...
  }
  std::cout << people.RecordCount() << '\n';  // 5: neither the table nor the data set changed
}
