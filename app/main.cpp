// selection-demo: shows multi-row selection in a data grid bound to an in-memory table.
// It takes no input; it prints the selection count and one line per selected row.

#include "app/program.h"
#include "platform/runtime/console.h"
#include "platform/runtime/runtime.h"

int main() {
  return platform::ExecuteProgram([] {
    app::ComponentFactory platform_components;
    app::RunSelectionDemo(platform::Output(), platform_components);
  });
}
