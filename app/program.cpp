#include "app/program.h"

#include <string>

#include "app/grid_selection.h"
#include "app/sample_table.h"
#include "platform/runtime/application.h"
#include "platform/runtime/exception.h"
#include "platform/runtime/first_failure.h"

namespace app {
namespace {

// Frees the grid, then the data source, then the table. Each is freed even when freeing an
// earlier one raised; the first such failure then travels on.
void FreeObjects(ProgramObjects& objects) {
  platform::FirstFailure failure;
  failure.Run([&] { platform::Free(objects.Grid); });
  failure.Run([&] { platform::Free(objects.Source); });
  failure.Run([&] { platform::Free(objects.MemTable); });
  failure.Rethrow();
}

// Runs `work`, then frees the objects whether or not `work` raised. A failure travelling from
// `work` goes on after the frees; should a free raise as well, the travelling failure is the one
// that goes on, since it is the cause.
template <typename Work>
void WithObjectsReleased(ProgramObjects& objects, Work work) {
  platform::FirstFailure failure;
  failure.Run(work);
  failure.Run([&] { FreeObjects(objects); });
  failure.Rethrow();
}

void WriteFailureLine(platform::TextOutput& output, const platform::Exception& failure) {
  const std::string class_name(failure.ClassName());
  output.Write("Exception: ").Write(class_name).Write(": ").Write(failure.Message());
  output.WriteLn();
}

}  // namespace

std::unique_ptr<platform::TMemTable> ComponentFactory::CreateMemTable() {
  return std::make_unique<platform::TMemTable>();
}

std::unique_ptr<platform::TDataSource> ComponentFactory::CreateDataSource() {
  return std::make_unique<platform::TDataSource>();
}

std::unique_ptr<platform::TDBGrid> ComponentFactory::CreateGrid() {
  return std::make_unique<platform::TDBGrid>();
}

void RunSelectionDemo(platform::TextOutput& output, ComponentFactory& factory) {
  // Declared outside the failure boundary: objects made before a failure in their creation are
  // left until the run ends.
  ProgramObjects objects;
  try {
    platform::Application.Initialize();
    objects.MemTable = factory.CreateMemTable();
    objects.Source = factory.CreateDataSource();
    objects.Grid = factory.CreateGrid();
    WithObjectsReleased(objects, [&] {
      SetUpSampleTable(*objects.MemTable);
      SelectAndReport(objects, output);
    });
  } catch (const platform::Exception& failure) {
    WriteFailureLine(output, failure);
  }
}

}  // namespace app
