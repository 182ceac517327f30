/*
 * Fields are defined before the table is opened, and rows are appended only once it is open.
 */
#include "app/sample_table.h"

namespace app {

void SetUpSampleTable(platform::TMemTable& table) {
  table.FieldDefs().Add("id", platform::ftInteger, 0, false);
  table.FieldDefs().Add("nombre", platform::ftString, 50, false);
  table.CreateDataSet();
  // SelectAndReport later searches for ids 2 and 4, so both must stay among these rows.
  table.AppendRecord({1, u"Ana"});
  table.AppendRecord({2, u"Belen"});
  table.AppendRecord({3, u"Carlos"});
  table.AppendRecord({4, u"David"});
}

}  // namespace app
