#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/data/data_set.h"
#include "platform/data/field.h"

// The in-memory table's storage: one column per field, each holding its values packed for all
// records, and which of them are null. Internal to the layer.
//
// Records are kept in blocks of kBlockRecords. A block's arrays grow to that many entries and no
// further, and a full block's text is trimmed to fit, so a column carries no growth slack beyond
// its last block. An integer column stores 4 bytes a record; a string column its text bytes and
// where each record's text ends within its block: 2 bytes a record while the block's text fits
// 64 KiB (always, for texts of up to 64 bytes), 4 bytes otherwise.

namespace platform::columns {

inline constexpr std::size_t kBlockRecords = 1024;

// Which records of a column are null: a bit a record, kept per block and made only for blocks
// that hold a null, so that a column without nulls spends nothing on them.
class NullFlags {
 public:
  bool Test(std::size_t record) const noexcept {
    const std::size_t block = record / kBlockRecords;
    if (block >= blocks_.size() || !blocks_[block]) return false;
    const std::size_t bit = record % kBlockRecords;
    return ((*blocks_[block])[bit / 64] >> (bit % 64) & 1U) != 0;
  }
  // Flags `record` null or not. Raises std::bad_alloc, changing nothing, when the flags of its
  // block cannot be made; flagging a record not null never raises.
  void Set(std::size_t record, bool null) {
    if (null) {
      SetNull(record);
      return;
    }
    const std::size_t block = record / kBlockRecords;
    if (block < blocks_.size() && blocks_[block]) {
      const std::size_t bit = record % kBlockRecords;
      (*blocks_[block])[bit / 64] &= ~(std::uint64_t{1} << (bit % 64));
    }
  }
  // The first null record in [start, count), or `count`.
  std::size_t FindFrom(std::size_t start, std::size_t count) const noexcept;

 private:
  using Bits = std::array<std::uint64_t, kBlockRecords / 64>;

  void SetNull(std::size_t record);

  std::vector<std::unique_ptr<Bits>> blocks_;  // null where a block holds no null
};

class IntegerColumn {
 public:
  // REQUIRES: `value` holds null or an integer. Raises std::bad_alloc, leaving the column as it
  // was, when it cannot grow.
  void Append(const FieldValue& value);
  void DropLast() noexcept;
  FieldData Get(std::size_t record) const noexcept {
    if (null_.Test(record)) return std::monostate{};
    return Value(record);
  }
  // Whether record `record`'s value equals `key` (null equals null). Both kinds of column take
  // the same arguments, so that a caller can search either alike; the options have no effect
  // on integers.
  bool Matches(std::size_t record, const FieldValue& key, TLocateOptions options) const noexcept;
  // The first record from `start` that matches `key`, or the record count when none does.
  std::size_t Find(const FieldValue& key, std::size_t start, TLocateOptions options) const noexcept;
  // Sets hashes[i] to record first + i's hash, for each i. Hashes agree for values that match
  // (see HashKey); `ignore_case` has no effect here.
  void Hash(std::size_t first, std::span<std::uint64_t> hashes, bool ignore_case) const noexcept;
  // Whether two records hold the same value (null the same as null).
  bool Same(std::size_t a, std::size_t b, bool ignore_case) const noexcept;

 private:
  std::int32_t Value(std::size_t record) const noexcept {
    return blocks_[record / kBlockRecords][record % kBlockRecords];
  }

  std::vector<std::vector<std::int32_t>> blocks_;
  NullFlags null_;
  std::size_t count_ = 0;
};

class StringColumn {
 public:
  // REQUIRES: `value` holds null or single-byte text. Raises std::bad_alloc, leaving the
  // column as it was, when it cannot grow.
  void Append(const FieldValue& value);
  void DropLast() noexcept;
  FieldData Get(std::size_t record) const noexcept {
    if (null_.Test(record)) return std::monostate{};
    return Text(record);
  }
  // Whether record `record`'s value matches `key`: equal text, or with loPartialKey text that
  // starts with the key; loCaseInsensitive ignores case. Null matches null only.
  bool Matches(std::size_t record, const FieldValue& key, TLocateOptions options) const noexcept;
  std::size_t Find(const FieldValue& key, std::size_t start, TLocateOptions options) const noexcept;
  // Sets hashes[i] to record first + i's hash, for each i. Hashes agree for values that match
  // exactly, or without case when `ignore_case`.
  void Hash(std::size_t first, std::span<std::uint64_t> hashes, bool ignore_case) const noexcept;
  bool Same(std::size_t a, std::size_t b, bool ignore_case) const noexcept;

 private:
  // Up to kBlockRecords records' text, one after another, and where each one ends. The ends are
  // short while the text fits them; once it does not, every end is long.
  struct Block {
    std::string text;
    std::vector<std::uint16_t> short_ends;
    std::vector<std::uint32_t> long_ends;

    bool Long() const noexcept { return !long_ends.empty(); }
    std::size_t Count() const noexcept { return Long() ? long_ends.size() : short_ends.size(); }
    std::size_t End(std::size_t i) const noexcept { return Long() ? long_ends[i] : short_ends[i]; }
    std::string_view Text(std::size_t i) const noexcept {
      const auto view = [&](const auto& ends) {
        const std::size_t begin = i == 0 ? 0 : std::size_t{ends[i - 1]};
        return std::string_view(text.data() + begin, ends[i] - begin);
      };
      return Long() ? view(long_ends) : view(short_ends);
    }
    // Records where the text now ends, going long if it must; the block is unchanged when this
    // raises std::bad_alloc.
    void PushEnd();
    void PopEnd() noexcept;
  };

  std::string_view Text(std::size_t record) const noexcept {
    return blocks_[record / kBlockRecords].Text(record % kBlockRecords);
  }
  // Adds an empty block, sized like the one before it.
  void StartBlock();

  std::vector<Block> blocks_;
  NullFlags null_;
  std::size_t count_ = 0;
};

using Column = std::variant<IntegerColumn, StringColumn>;

// Calls `f` with the column `column` holds. A column is never valueless (both kinds move without
// raising), so unlike std::visit this cannot raise std::bad_variant_access.
template <typename F>
decltype(auto) Visit(const Column& column, F&& f) {
  if (const auto* integers = std::get_if<IntegerColumn>(&column)) return f(*integers);
  return f(*std::get_if<StringColumn>(&column));
}
template <typename F>
decltype(auto) Visit(Column& column, F&& f) {
  if (auto* integers = std::get_if<IntegerColumn>(&column)) return f(*integers);
  return f(*std::get_if<StringColumn>(&column));
}

// The hash a column gives a record whose value matches `key` (a key in its field's stored form).
std::uint64_t HashKey(const FieldValue& key, bool ignore_case) noexcept;

}  // namespace platform::columns
