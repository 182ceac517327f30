#include "app/grid_selection.h"

#include <string>

#include "platform/runtime/first_failure.h"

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

  // The controls are enabled again whatever the walk raised; a failure of the walk is the cause,
  // and goes on even should the refresh raise as well.
  objects.MemTable->DisableControls();
  platform::FirstFailure failure;
  failure.Run([&] { WriteRowLines(objects, output); });
  failure.Run([&] { objects.MemTable->EnableControls(); });
  failure.Rethrow();
}

void SelectAndReport(ProgramObjects& objects, platform::TextOutput& output) {
  BindGrid(objects);
  SelectRowWithId(objects, 2);
  SelectRowWithId(objects, 4);
  ReportSelection(objects, output);
}

}  // namespace app
