#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/mem_table.h"

namespace test_support {

// An open table with the fields id (integer) and nombre (text of at most `name_size`
// characters), holding `rows` in order.
inline std::unique_ptr<platform::TMemTable> MakeTable(
    const std::vector<std::pair<int, std::u16string>>& rows, int name_size = 50) {
  auto table = std::make_unique<platform::TMemTable>();
  table->FieldDefs().Add("id", platform::ftInteger);
  table->FieldDefs().Add("nombre", platform::ftString, name_size);
  table->CreateDataSet();
  for (const auto& [id, name] : rows) table->AppendRecord({id, name});
  return table;
}

// MakeTable's table of `rows`, but with their records' BookmarkOrders `spread` apart: the
// records appended between them are deleted.
inline std::unique_ptr<platform::TMemTable> SpreadTable(
    const std::vector<std::pair<int, std::u16string>>& rows, int spread) {
  auto table = MakeTable({});
  std::vector<std::int64_t> between;
  for (const auto& [id, name] : rows) {
    table->AppendRecord({id, name});
    for (int gap = 1; gap < spread; ++gap) {
      table->AppendRecord({-1, u"gap"});
      between.push_back(table->BookmarkOrder(table->GetBookmark()));
    }
  }
  table->DeleteRecords(between);
  return table;
}

// Everything a table shows: open or not, its field definitions, and each record's values in
// record order ("null" for null), with the current record marked by '*'.
inline std::vector<std::string> Snapshot(platform::TMemTable& table) {
  std::vector<std::string> lines;
  lines.push_back(table.Active() ? "open" : "closed");
  for (const platform::TFieldDef& def : table.FieldDefs()) {
    lines.push_back("def " + def.Name + " " + std::to_string(def.DataType) + " " +
                    std::to_string(def.Size) + (def.Required ? " required" : ""));
  }
  if (!table.Active()) return lines;
  const platform::TBookmark current = table.GetBookmark();
  for (table.First(); !table.Eof(); table.Next()) {
    std::string line = table.GetBookmark() == current ? "*" : " ";
    for (int i = 0; i < table.FieldDefs().Count(); ++i) {
      const platform::TField& field = table.FieldByName(table.FieldDefs()[i].Name);
      line += field.IsNull() ? " null" : " " + field.AsString();
    }
    lines.push_back(line);
  }
  table.GotoBookmark(current);
  return lines;
}

}  // namespace test_support
