#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Internal to the data layer (used by it and the layers above it; never installed).
//
// The in-memory table's storage: one column per field, each holding its values packed for all
// records, and which of them are null. The storage speaks in its own terms, column numbers,
// stored values and a match rule, and knows nothing of the data set above it.
//
// Records are kept in blocks of kBlockRecords. A block's arrays grow to that many entries and no
// further, and a full block's text is trimmed to fit, so a column carries no growth slack beyond
// its last block. An integer column stores 4 bytes a record; a string column its text bytes and
// where each record's text ends within its block: 2 bytes a record while the block's text fits
// in 65535 bytes, 4 bytes a record once it does not.

namespace platform::columns {

inline constexpr std::size_t kBlockRecords = 1024;

// A value as a column stores it: null, a 32-bit integer, or single-byte text. (The same type as
// the data set's FieldValue, named here in the storage's terms.)
using StoredValue = std::variant<std::monostate, std::int32_t, std::string>;
// A stored value as read, its text seen in place: valid until the column next changes.
using StoredData = std::variant<std::monostate, std::int32_t, std::string_view>;

// The kinds of column.
enum class Kind { kInteger, kText };

// How a key matches a stored value. Null matches null only. Integers match when equal; texts
// when equal, or with `partial` when the value starts with the key; `ignore_case` compares
// texts without case. The rule has no effect on integers.
struct MatchRule {
  bool partial = false;
  bool ignore_case = false;
};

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

// The operations every kind of column offers, so that the table and the locate index treat the
// kinds alike. Records are numbered from 0 in the order they were appended; `record` (and
// `start`, `first`) are below the column's count unless said otherwise.
//
//   Append(value)                  adds a record. REQUIRES: `value` is null or of the column's
//                                  kind. Raises std::bad_alloc, leaving the column as it was.
//   DropLast()                     takes the last record away. REQUIRES: there is one.
//   Get(record)                    the record's value.
//   Matches(record, key, rule)     whether the record's value matches `key` under `rule`.
//   Find(key, start, rule)         the first record from `start` (which may be the count) that
//                                  matches, or the count when none does.
//   Hash(first, hashes, ignore)    sets hashes[i] to record first + i's hash, for each i; values
//                                  that match exactly (or without case when `ignore`) hash alike,
//                                  and alike with HashKey of a key that matches them.
//   Same(a, b, ignore)             whether two records hold matching values (null and null too).
// (Laid out by hand: this clang-format splits a requirement from its noexcept.)
// clang-format off
template <typename C>
concept StoredColumn =
    requires(C& column, const C& read, const StoredValue& value, std::size_t record,
             MatchRule rule, std::span<std::uint64_t> hashes, bool ignore) {
      column.Append(value);
      { column.DropLast() } noexcept;
      { read.Get(record) } noexcept -> std::same_as<StoredData>;
      { read.Matches(record, value, rule) } noexcept -> std::same_as<bool>;
      { read.Find(value, record, rule) } noexcept -> std::same_as<std::size_t>;
      { read.Hash(record, hashes, ignore) } noexcept;
      { read.Same(record, record, ignore) } noexcept -> std::same_as<bool>;
    };
// clang-format on

class IntegerColumn {
 public:
  void Append(const StoredValue& value);
  void DropLast() noexcept;
  StoredData Get(std::size_t record) const noexcept {
    if (null_.Test(record)) return std::monostate{};
    return Value(record);
  }
  bool Matches(std::size_t record, const StoredValue& key, MatchRule rule) const noexcept;
  std::size_t Find(const StoredValue& key, std::size_t start, MatchRule rule) const noexcept;
  void Hash(std::size_t first, std::span<std::uint64_t> hashes, bool ignore_case) const noexcept;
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
  void Append(const StoredValue& value);
  void DropLast() noexcept;
  StoredData Get(std::size_t record) const noexcept {
    if (null_.Test(record)) return std::monostate{};
    return Text(record);
  }
  bool Matches(std::size_t record, const StoredValue& key, MatchRule rule) const noexcept;
  std::size_t Find(const StoredValue& key, std::size_t start, MatchRule rule) const noexcept;
  void Hash(std::size_t first, std::span<std::uint64_t> hashes, bool ignore_case) const noexcept;
  bool Same(std::size_t a, std::size_t b, bool ignore_case) const noexcept;

 private:
  // Up to kBlockRecords records' text, one after another, and where each one ends. The ends are
  // short while the text fits them; once it does not, every end is long.
  class Block {
    // Calls `f` with the ends in force: the one place that chooses between the two widths.
    template <typename F>
    decltype(auto) WithEnds(F&& f) const {
      return Long() ? f(long_ends_) : f(short_ends_);
    }
    template <typename F>
    decltype(auto) WithEnds(F&& f) {
      return Long() ? f(long_ends_) : f(short_ends_);
    }
    bool Long() const noexcept { return !long_ends_.empty(); }

   public:
    std::size_t Count() const noexcept {
      return WithEnds([](const auto& ends) { return ends.size(); });
    }
    std::string_view Text(std::size_t i) const noexcept {
      return WithEnds([&](const auto& ends) { return TextAt(ends, i); });
    }
    // Calls take(i, text) for each record i from `from`, in order, until it returns true, and
    // returns that i, or Count() when it never does. Walks the ends once rather than looking up
    // each record's start.
    template <typename Take>
    std::size_t Walk(std::size_t from, Take take) const noexcept {
      return WithEnds([&](const auto& ends) {
        std::size_t begin = from == 0 ? 0 : std::size_t{ends[from - 1]};
        for (std::size_t i = from; i < ends.size(); ++i) {
          const std::size_t end = ends[i];
          if (take(i, std::string_view(text_.data() + begin, end - begin))) return i;
          begin = end;
        }
        return ends.size();
      });
    }

    // Reserves room for as much text as `like` holds and for a full block of short ends.
    void ReserveLike(const Block& like);
    // Adds a record holding `text`. Raises std::bad_alloc, leaving the block as it was.
    void Push(std::string_view text);
    // Takes the last record away. REQUIRES: Count() > 0.
    void Pop() noexcept;

   private:
    template <typename Ends>
    std::string_view TextAt(const Ends& ends, std::size_t i) const noexcept {
      const std::size_t begin = i == 0 ? 0 : std::size_t{ends[i - 1]};
      return std::string_view(text_.data() + begin, ends[i] - begin);
    }
    // Records where the text now ends, going long if it must; the block is unchanged when this
    // raises std::bad_alloc.
    void PushEnd();

    std::string text_;
    std::vector<std::uint16_t> short_ends_;
    std::vector<std::uint32_t> long_ends_;
  };

  std::string_view Text(std::size_t record) const noexcept {
    return blocks_[record / kBlockRecords].Text(record % kBlockRecords);
  }

  std::vector<Block> blocks_;
  NullFlags null_;
  std::size_t count_ = 0;
};

static_assert(StoredColumn<IntegerColumn> && StoredColumn<StringColumn>);

// The hash a column gives a record whose value matches `key` (see StoredColumn's Hash).
std::uint64_t HashKey(const StoredValue& key, bool ignore_case) noexcept;

// A row of columns of either kind, addressed by column number: each operation of StoredColumn,
// dispatched to the column's kind in one place.
class ColumnSet {
 public:
  // Empty columns of the given kinds. Raises std::bad_alloc.
  explicit ColumnSet(std::span<const Kind> kinds);

  std::size_t Size() const noexcept { return columns_.size(); }
  Kind KindOf(std::size_t column) const noexcept {
    return std::holds_alternative<IntegerColumn>(columns_[column]) ? Kind::kInteger : Kind::kText;
  }

  // Appends values[c] to each column c; all or none (strong guarantee).
  // REQUIRES: values.size() == Size(), each value null or of its column's kind.
  void Append(std::span<const StoredValue> values);

  StoredData Get(std::size_t column, std::size_t record) const noexcept;
  bool Matches(std::size_t column, std::size_t record, const StoredValue& key,
               MatchRule rule) const noexcept;
  std::size_t Find(std::size_t column, const StoredValue& key, std::size_t start,
                   MatchRule rule) const noexcept;
  void Hash(std::size_t column, std::size_t first, std::span<std::uint64_t> hashes,
            bool ignore_case) const noexcept;
  bool Same(std::size_t column, std::size_t a, std::size_t b, bool ignore_case) const noexcept;

 private:
  using Column = std::variant<IntegerColumn, StringColumn>;

  // Calls `f` with the column at `column`. A column is never valueless (both kinds move without
  // raising), so unlike std::visit this cannot raise std::bad_variant_access.
  template <typename F>
  decltype(auto) With(std::size_t column, F&& f) const {
    const Column& held = columns_[column];
    if (const auto* integers = std::get_if<IntegerColumn>(&held)) return f(*integers);
    return f(*std::get_if<StringColumn>(&held));
  }
  template <typename F>
  decltype(auto) With(std::size_t column, F&& f) {
    Column& held = columns_[column];
    if (auto* integers = std::get_if<IntegerColumn>(&held)) return f(*integers);
    return f(*std::get_if<StringColumn>(&held));
  }

  std::vector<Column> columns_;
};

// Inline: a search or a walk calls these once a record.
inline StoredData ColumnSet::Get(std::size_t column, std::size_t record) const noexcept {
  return With(column, [&](const auto& c) { return c.Get(record); });
}
inline bool ColumnSet::Matches(std::size_t column, std::size_t record, const StoredValue& key,
                               MatchRule rule) const noexcept {
  return With(column, [&](const auto& c) { return c.Matches(record, key, rule); });
}
inline std::size_t ColumnSet::Find(std::size_t column, const StoredValue& key, std::size_t start,
                                   MatchRule rule) const noexcept {
  return With(column, [&](const auto& c) { return c.Find(key, start, rule); });
}
inline void ColumnSet::Hash(std::size_t column, std::size_t first, std::span<std::uint64_t> hashes,
                            bool ignore_case) const noexcept {
  With(column, [&](const auto& c) { c.Hash(first, hashes, ignore_case); });
}
inline bool ColumnSet::Same(std::size_t column, std::size_t a, std::size_t b,
                            bool ignore_case) const noexcept {
  return With(column, [&](const auto& c) { return c.Same(a, b, ignore_case); });
}

}  // namespace platform::columns
