#include "app/grid_selection.h"

#include <string>

namespace app {
namespace {

void WriteRowLines(ProgramObjects& objects, platform::TextOutput& output) {
  platform::TMemTable& table = *objects.MemTable;
  const platform::TBookmarkList& selected = objects.Grid->SelectedRows();
  const int count = selected.Count();
  for (int i = 0; i < count; ++i) {
    const platform::TBookmark bookmark = selected[i];
    table.GotoBookmark(bookmark);
    // Both values are read before the line is begun, so a failed read leaves no partial line.
    const std::string name = table.FieldByName("nombre").AsString();
    const std::int32_t key = table.FieldByName("id").AsInteger();
    output.Write("Row ").Write(i).Write(" ID: ").Write(key).Write(" Nombre: ").Write(name);
    output.WriteLn();
  }
}

}  // namespace

void BindGrid(ProgramObjects& objects) {
  objects.Source->SetDataSet(objects.MemTable.get());
  objects.Grid->SetDataSource(objects.Source.get());
  objects.Grid->SetOptions(
      objects.Grid->Options() +
      platform::TDBGridOptions{platform::dgRowSelect, platform::dgMultiSelect});
}

void SelectRowWithId(ProgramObjects& objects, std::int32_t id) {
  objects.MemTable->Locate("id", id, platform::TLocateOptions{});
  objects.Grid->SelectedRows().SetCurrentRowSelected(true);
}

void ReportSelection(ProgramObjects& objects, platform::TextOutput& output) {
  output.Write("SelectedRows Count: ");
  output.Write(objects.Grid->SelectedRows().Count());
  output.WriteLn();

  objects.MemTable->DisableControls();
  try {
    WriteRowLines(objects, output);
  } catch (...) {
    // The travelling failure is the cause: it goes on even should the refresh raise as well.
    try {
      objects.MemTable->EnableControls();
    } catch (...) {  // NOLINT(bugprone-empty-catch): the travelling failure is reported instead
    }
    throw;
  }
  objects.MemTable->EnableControls();
}

void SelectAndReport(ProgramObjects& objects, platform::TextOutput& output) {
  BindGrid(objects);
  SelectRowWithId(objects, 2);
  SelectRowWithId(objects, 4);
  ReportSelection(objects, output);
}

}  // namespace app
