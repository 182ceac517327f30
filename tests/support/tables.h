#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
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

// Everything a data set holds, read without moving it or posting an edit, so that a test can
// take it before and after an operation that must change nothing:
// - "open" or "closed", then each field definition;
// - while editing, "editing" and the current record's values as its fields read them, the edit
//   buffer's where a setter changed them;
// - each record that exists, in record order whatever the view, its stored values ("null" for
//   null), the current record marked by '*';
// - when the view is not every record in record order, "view" and the BookmarkOrders of the
//   records it shows, in its order.
inline std::vector<std::string> Snapshot(const platform::TDataSet& data_set) {
  std::vector<std::string> lines;
  lines.push_back(data_set.Active() ? "open" : "closed");
  for (const platform::TFieldDef& def : data_set.FieldDefs()) {
    lines.push_back("def " + def.Name + " " + std::to_string(def.DataType) + " " +
                    std::to_string(def.Size) + (def.Required ? " required" : ""));
  }
  if (!data_set.Active()) return lines;
  if (data_set.State() == platform::dsEdit) {
    std::string line = "editing";
    for (const platform::TFieldDef& def : data_set.FieldDefs()) {
      const platform::TField& field = data_set.FieldByName(def.Name);
      line += field.IsNull() ? " null" : " " + field.AsString();
    }
    lines.push_back(line);
  }
  const std::optional<std::int64_t> current = data_set.CurrentOrder();
  std::vector<std::int64_t> every;
  data_set.ForEachRecord([&](std::int64_t order, std::span<const platform::FieldData> values) {
    every.push_back(order);
    std::string line = order == current ? "*" : " ";
    for (const platform::FieldData& value : values) {
      if (const auto* integer = std::get_if<std::int32_t>(&value)) {
        line += " " + std::to_string(*integer);
      } else if (const auto* text = std::get_if<std::string_view>(&value)) {
        line += " ";
        for (const char byte : *text) {  // stored as ISO 8859-1, shown as UTF-8
          const auto code = static_cast<unsigned char>(byte);
          if (code < 0x80) {
            line += byte;
          } else {
            line += static_cast<char>(0xC0 | code >> 6);
            line += static_cast<char>(0x80 | (code & 0x3F));
          }
        }
      } else {
        line += " null";
      }
    }
    lines.push_back(line);
  });
  std::vector<std::int64_t> shown;
  for (int i = 0; i < data_set.RecordCount(); ++i) shown.push_back(data_set.View().OrderAt(i));
  if (shown != every) {
    std::string line = "view";
    for (const std::int64_t order : shown) line += " " + std::to_string(order);
    lines.push_back(line);
  }
  return lines;
}

}  // namespace test_support
