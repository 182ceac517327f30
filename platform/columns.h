#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/data_set.h"
#include "platform/field.h"

// The in-memory table's storage: one column per field, each holding its values packed for all
// records (an integer column 4 bytes a record, a string column its text bytes and a 4-byte end
// offset), with a bit a record for null. Internal to the layer.

namespace platform::columns {

class IntegerColumn {
 public:
  // REQUIRES: `value` holds null or an integer.
  void Append(const FieldValue& value);
  void DropLast() noexcept;
  FieldData Get(std::size_t record) const noexcept;
  // Whether record `record`'s value equals `key` (null equals null). Both kinds of column take
  // the same arguments, so that a caller can search either alike; the options have no effect
  // on integers.
  bool Matches(std::size_t record, const FieldValue& key, TLocateOptions options) const noexcept;
  // The first record from `start` that matches `key`, or the record count when none does.
  std::size_t Find(const FieldValue& key, std::size_t start, TLocateOptions options) const noexcept;
  // Hashes agree for values that match (see HashKey); `ignore_case` has no effect here.
  std::uint64_t Hash(std::size_t record, bool ignore_case) const noexcept;
  // Whether two records hold the same value (null the same as null).
  bool Same(std::size_t a, std::size_t b, bool ignore_case) const noexcept;

 private:
  std::vector<std::int32_t> values_;
  std::vector<bool> null_;
};

class StringColumn {
 public:
  // The most text bytes one column holds, so that 4-byte offsets can place them.
  static constexpr std::size_t kMaxBytes = UINT32_MAX;

  // REQUIRES: `value` holds null or single-byte text. Raises EDatabaseError when the column
  // would hold more than kMaxBytes.
  void Append(const FieldValue& value);
  void DropLast() noexcept;
  FieldData Get(std::size_t record) const noexcept;
  // Whether record `record`'s value matches `key`: equal text, or with loPartialKey text that
  // starts with the key; loCaseInsensitive ignores case. Null matches null only.
  bool Matches(std::size_t record, const FieldValue& key, TLocateOptions options) const noexcept;
  std::size_t Find(const FieldValue& key, std::size_t start, TLocateOptions options) const noexcept;
  // Hashes agree for values that match exactly, or without case when `ignore_case`.
  std::uint64_t Hash(std::size_t record, bool ignore_case) const noexcept;
  bool Same(std::size_t a, std::size_t b, bool ignore_case) const noexcept;

 private:
  std::string_view Text(std::size_t record) const noexcept;

  std::string bytes_;                // every record's text, one after another
  std::vector<std::uint32_t> ends_;  // where each record's text ends in bytes_
  std::vector<bool> null_;
};

using Column = std::variant<IntegerColumn, StringColumn>;

// The hash a column gives a record whose value matches `key` (a key in its field's stored form).
std::uint64_t HashKey(const FieldValue& key, bool ignore_case) noexcept;

}  // namespace platform::columns
