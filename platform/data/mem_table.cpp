/*
 * Opens the table's storage on request and lets the table take over another's records, once both
 * are open and their field definitions match in order.
 */
#include "platform/data/mem_table.h"

#include <algorithm>

#include "platform/data/internal/db_errors.h"

namespace platform {
namespace {

bool SameDefs(const TFieldDefs& a, const TFieldDefs& b) noexcept {
  return std::ranges::equal(a, b, [](const TFieldDef& x, const TFieldDef& y) {
    return x.Name == y.Name && x.DataType == y.DataType && x.Size == y.Size &&
           x.Required == y.Required;
  });
}

}  // namespace

TMemTable::TMemTable() = default;

TMemTable::~TMemTable() = default;

void TMemTable::CreateDataSet() { OpenStorage(); }

std::int64_t TMemTable::ReplaceRecords(TMemTable& source, const TReplaceReady& ready) {
  RequireActive();
  source.RequireActive();
  // A table can't be its own source, because the replacement ends by closing the source.
  if (&source == this || !SameDefs(FieldDefs(), source.FieldDefs())) {
    throw db_errors::OtherFields();
  }
  return ReplaceRecordsFrom(source, ready);
}

}  // namespace platform
