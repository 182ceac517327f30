#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/data_set.h"
#include "platform/field.h"

// The in-memory table's storage: one column per field, each holding its values packed for all
// records (an integer column 4 bytes a record, a string column its text bytes and an end
// offset), with a bit a record for null. Internal to the layer.

namespace platform::columns {

class IntegerColumn {
 public:
  // REQUIRES: `value` holds null or an integer.
  void Append(const FieldValue& value);
  void DropLast() noexcept;
  FieldData Get(std::size_t record) const noexcept;
  // Whether record `record`'s value equals `key` (null equals null).
  bool Matches(std::size_t record, const FieldValue& key) const noexcept;
  // The first record from `start` that matches `key`, or the record count when none does.
  std::size_t Find(const FieldValue& key, std::size_t start) const noexcept;

 private:
  std::vector<std::int32_t> values_;
  std::vector<bool> null_;
};

class StringColumn {
 public:
  // REQUIRES: `value` holds null or single-byte text.
  void Append(const FieldValue& value);
  void DropLast() noexcept;
  FieldData Get(std::size_t record) const noexcept;
  // Whether record `record`'s value matches `key`: equal text, or with loPartialKey text that
  // starts with the key; loCaseInsensitive ignores case. Null matches null only.
  bool Matches(std::size_t record, const FieldValue& key, TLocateOptions options) const noexcept;
  std::size_t Find(const FieldValue& key, std::size_t start, TLocateOptions options) const noexcept;

 private:
  std::string_view Text(std::size_t record) const noexcept;

  std::string bytes_;              // every record's text, one after another
  std::vector<std::size_t> ends_;  // where each record's text ends in bytes_
  std::vector<bool> null_;
};

using Column = std::variant<IntegerColumn, StringColumn>;

}  // namespace platform::columns
