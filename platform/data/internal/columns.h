#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Internal to the data layer (used by it and the layers above it; never installed).
//
// The in-memory table's columns: one per field, each holding its values packed, and which of
// them are null. The columns speak in their own terms, blocks and rows, stored values and a
// match rule, and know nothing of the data set above them, nor of which rows stand for records
// that still exist (see record_map.h).
//
// A column is a sequence of blocks. Block b holds the values of records whose ids fall in
// [b * kBlockRecords, (b + 1) * kBlockRecords), one row each, in id order; a block's rows are
// numbered from 0, and a block holds at most kBlockRecords of them. Rows go at the end of the
// last block or start the next one, can be given new values (a new text does not move the texts
// of the rows after it: see StringColumn), and leave only when their block is compacted: made
// anew holding the rows it keeps. A block's arrays grow to kBlockRecords
// entries and no further, and a full or compacted block's text is trimmed to fit, so a column
// carries no growth slack beyond its last block. An integer column stores 4 bytes a row; a
// string column its text bytes and where each row's text ends within its block: 2 bytes a row
// while the block's text fits in 65535 bytes, 4 bytes a row once it does not.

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

// Whether `value`, as stored, matches `key` under `rule`: the rule every column's Matches and
// Find keep, for a value held outside the columns (an edit in progress).
bool ValueMatches(StoredData value, const StoredValue& key, MatchRule rule) noexcept;

// One bit for each row of a block.
class BlockBits {
 public:
  static constexpr std::size_t kWords = kBlockRecords / 64;

  bool Test(std::size_t row) const noexcept { return (words_[row / 64] >> (row % 64) & 1U) != 0; }
  std::uint64_t Word(std::size_t w) const noexcept { return words_[w]; }
  // Sets the bits of rows [0, count) and clears the others.
  void SetFirst(std::size_t count) noexcept {
    for (std::size_t w = 0; w < kWords; ++w) {
      const std::size_t from = w * 64;
      words_[w] = count >= from + 64 ? ~std::uint64_t{0}
                  : count > from     ? (std::uint64_t{1} << (count - from)) - 1
                                     : 0;
    }
  }
  void Set(std::size_t row, bool on) noexcept {
    const std::uint64_t bit = std::uint64_t{1} << (row % 64);
    words_[row / 64] = on ? (words_[row / 64] | bit) : (words_[row / 64] & ~bit);
  }
  // The number of set bits among rows [0, row).
  std::size_t RankBelow(std::size_t row) const noexcept;
  // The row of the set bit numbered `rank` from 0. REQUIRES: there are more than `rank`.
  std::size_t Select(std::size_t rank) const noexcept;
  // The first set bit at or after `row`, or kBlockRecords.
  std::size_t NextFrom(std::size_t row) const noexcept;

 private:
  std::array<std::uint64_t, kWords> words_{};
};

// Which rows of a block are null; made only for blocks that hold a null, so that a column
// without nulls spends nothing on them. Movable, never valueless.
class NullRows {
 public:
  bool Test(std::size_t row) const noexcept { return bits_ && bits_->Test(row); }
  // Flags `row` null or not. Raises std::bad_alloc, changing nothing, when the flags must be
  // made and cannot be; flagging a row not null, or flagging after MakeReady, never raises.
  void Set(std::size_t row, bool null) {
    if (null) MakeReady();
    if (bits_) bits_->Set(row, null);
  }
  // Makes the flags, so that Set cannot raise. Raises std::bad_alloc, changing nothing.
  void MakeReady();
  // The first null row in [from, rows), or `rows`.
  std::size_t FindFrom(std::size_t from, std::size_t rows) const noexcept;
  // The flags of `keep`'s rows, in order. Raises std::bad_alloc.
  NullRows Kept(std::span<const std::uint16_t> keep) const;

 private:
  std::unique_ptr<BlockBits> bits_;  // null while no row is null
};

// Where a column takes a row's new value from, so that a value goes from its caller's form
// straight into the place its column keeps it, with no value built between them:
//
//   source.Integer(c)      column c's value: the integer, or nullopt for null.
//   source.Text(c, bytes)  appends column c's text to `bytes` and returns true, or returns false
//                          for null, appending nothing.
//
// Either may raise, the value refused or memory short; `bytes` may then have grown, and the
// column takes back what was appended. A column asks once for its own value, as its kind reads
// it.
template <typename S>
concept ValueSource = requires(S& source, std::size_t c, std::string& bytes) {
  { source.Integer(c) } -> std::same_as<std::optional<std::int32_t>>;
  { source.Text(c, bytes) } -> std::same_as<bool>;
};

// Values already in stored form, values[c] for column c (as an edit holds them).
class StoredValues {
 public:
  explicit StoredValues(std::span<const StoredValue> values) noexcept : values_(values) {}
  std::optional<std::int32_t> Integer(std::size_t c) const noexcept {
    const auto* integer = std::get_if<std::int32_t>(&values_[c]);
    return integer == nullptr ? std::nullopt : std::optional(*integer);
  }
  bool Text(std::size_t c, std::string& bytes) const {
    const auto* text = std::get_if<std::string>(&values_[c]);
    if (text != nullptr) bytes += *text;
    return text != nullptr;
  }

 private:
  std::span<const StoredValue> values_;
};

// The operations every kind of column offers, so that the storage treats the kinds alike. `b`
// is a block, `row` (and `from`) a row of it, below its Rows(b) unless said otherwise.
//
//   Append(b, source, c)        adds a row at the end of block b, the last block or the one
//                               after it, holding the source's value for column c. Raises what
//                               the source raises, or std::bad_alloc, leaving the column as it
//                               was.
//   DropLast()                  takes away the row Append last added, its block too if that
//                               leaves it empty. REQUIRES: the row was the last appended.
//   Rows(b)                     the number of rows in block b (0 past the last block).
//   Get(b, row)                 the row's value.
//   Matches(b, row, key, rule)  whether the row's value matches `key` under `rule`.
//   Find(b, key, from, rule)    the first row of block b from `from` (up to Rows(b)) that
//                               matches, or Rows(b).
//   Hash(b, from, hashes, ic)   sets hashes[i] to row from + i's hash, for each i; values that
//                               match exactly (or without case when `ic`) hash alike, and alike
//                               with HashKey of a key that matches them.
//   Same(b, row, b2, row2, ic)  whether two rows hold matching values (null and null too).
//   Stage(b, row, source, c)    takes the source's value for column c aside, as the row's
//                               next value, and makes CommitStaged unable to fail. Raises what
//                               the source raises, or std::bad_alloc, leaving the values as they
//                               were (room may be reserved).
//   CommitStaged(b, row)        gives the row the value staged for it. REQUIRES: Stage for it
//                               since the column last changed.
//   DropStaged(b)               lets go of the value staged for a row of block b.
//   PrepareCompact(b, keep)     makes, aside, block b anew holding the rows `keep` names
//                               (ascending), in order. Raises std::bad_alloc, leaving nothing
//                               aside.
//   CommitCompact(b)            puts what PrepareCompact made in block b's place.
//   DropCompact()               lets go of what PrepareCompact made.
template <typename C>
concept StoredColumn = requires(C& column, const C& read, StoredValues& source,
                                const StoredValue& value, std::size_t b, std::size_t row,
                                MatchRule rule, std::span<std::uint64_t> hashes, bool ic,
                                std::span<const std::uint16_t> keep) {
  column.Append(b, source, row);
  column.Stage(b, row, source, row);
  column.PrepareCompact(b, keep);
  // (Laid out by hand: this clang-format splits a requirement from its noexcept.)
  // clang-format off
      { column.DropLast() } noexcept;
      { column.CommitStaged(b, row) } noexcept;
      { column.DropStaged(b) } noexcept;
      { column.CommitCompact(b) } noexcept;
      { column.DropCompact() } noexcept;
      { read.Rows(b) } noexcept -> std::same_as<std::size_t>;
      { read.Get(b, row) } noexcept -> std::same_as<StoredData>;
      { read.Matches(b, row, value, rule) } noexcept -> std::same_as<bool>;
      { read.Find(b, value, row, rule) } noexcept -> std::same_as<std::size_t>;
      { read.Hash(b, row, hashes, ic) } noexcept;
      { read.Same(b, row, b, row, ic) } noexcept -> std::same_as<bool>;
  // clang-format on
};

class IntegerColumn {
 public:
  template <ValueSource S>
  void Append(std::size_t b, S& source, std::size_t c) {
    const std::optional<std::int32_t> value = source.Integer(c);
    // Inline while the block has room for one more value that is not null, the common case
    // (the null flag of a row past the last is always clear).
    if (value && b < blocks_.size()) {
      std::vector<std::int32_t>& values = blocks_[b].values;
      if (values.size() < values.capacity()) {
        values.push_back(*value);
        return;
      }
    }
    Push(b, value);
  }
  void DropLast() noexcept;
  std::size_t Rows(std::size_t b) const noexcept {
    return b < blocks_.size() ? blocks_[b].values.size() : 0;
  }
  StoredData Get(std::size_t b, std::size_t row) const noexcept {
    const Block& block = blocks_[b];
    if (block.nulls.Test(row)) return std::monostate{};
    return block.values[row];
  }
  bool Matches(std::size_t b, std::size_t row, const StoredValue& key,
               MatchRule rule) const noexcept;
  std::size_t Find(std::size_t b, const StoredValue& key, std::size_t from,
                   MatchRule rule) const noexcept;
  void Hash(std::size_t b, std::size_t from, std::span<std::uint64_t> hashes,
            bool ignore_case) const noexcept;
  bool Same(std::size_t b, std::size_t row, std::size_t b2, std::size_t row2,
            bool ignore_case) const noexcept;
  template <ValueSource S>
  void Stage(std::size_t b, std::size_t, S& source, std::size_t c) {
    const std::optional<std::int32_t> value = source.Integer(c);
    if (!value) blocks_[b].nulls.MakeReady();
    staged_ = value;
  }
  void CommitStaged(std::size_t b, std::size_t row) noexcept;
  void DropStaged(std::size_t) noexcept {}
  void PrepareCompact(std::size_t b, std::span<const std::uint16_t> keep);
  void CommitCompact(std::size_t b) noexcept {
    std::swap(blocks_[b], spare_);
    DropCompact();
  }
  void DropCompact() noexcept { spare_ = {}; }

 private:
  struct Block {
    std::vector<std::int32_t> values;
    NullRows nulls;
  };

  // Append, once the source has given its value.
  void Push(std::size_t b, std::optional<std::int32_t> value);

  std::vector<Block> blocks_;
  std::optional<std::int32_t> staged_;  // what Stage took
  Block spare_;                         // what PrepareCompact made
};

class StringColumn {
 public:
  template <ValueSource S>
  void Append(std::size_t b, S& source, std::size_t c);
  void DropLast() noexcept;
  std::size_t Rows(std::size_t b) const noexcept {
    return b < blocks_.size() ? blocks_[b].texts.Count() : 0;
  }
  StoredData Get(std::size_t b, std::size_t row) const noexcept {
    const Entry& entry = blocks_[b];
    if (entry.nulls.Test(row)) return std::monostate{};
    return entry.texts.Text(row);
  }
  bool Matches(std::size_t b, std::size_t row, const StoredValue& key,
               MatchRule rule) const noexcept;
  std::size_t Find(std::size_t b, const StoredValue& key, std::size_t from,
                   MatchRule rule) const noexcept;
  void Hash(std::size_t b, std::size_t from, std::span<std::uint64_t> hashes,
            bool ignore_case) const noexcept;
  bool Same(std::size_t b, std::size_t row, std::size_t b2, std::size_t row2,
            bool ignore_case) const noexcept;
  template <ValueSource S>
  void Stage(std::size_t b, std::size_t row, S& source, std::size_t c);
  void CommitStaged(std::size_t b, std::size_t row) noexcept;
  void DropStaged(std::size_t b) noexcept { blocks_[b].texts.DropStaged(); }
  void PrepareCompact(std::size_t b, std::span<const std::uint16_t> keep);
  void CommitCompact(std::size_t b) noexcept {
    std::swap(blocks_[b], spare_);
    DropCompact();
  }
  void DropCompact() noexcept { spare_ = {}; }

 private:
  // Up to kBlockRecords rows' text, one after another (the packed texts), and where each one
  // ends. The ends are short while the packed texts fit them; once they do not, every end is
  // long. A row given a new text does not move the texts after it: the new text goes to a small
  // buffer of moved texts beside the packed ones and the row is listed as moved, its packed bytes
  // left unused, until so many rows have moved, or so many moved bytes lie unused, that the block
  // is packed anew.
  class Block {
    // A row whose text lies among the moved texts.
    struct Moved {
      std::uint16_t row;
      std::uint16_t length;  // at most kMaxStringFieldSize
      std::uint32_t begin;
    };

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
      if (!moved_.empty()) {
        const auto moved = FindMoved(i);
        if (moved != moved_.end() && moved->row == i) return MovedText(*moved);
      }
      return WithEnds([&](const auto& ends) { return TextAt(ends, i); });
    }
    // Calls take(i, text) for each row i from `from`, in order, until it returns true, and
    // returns that i, or Count() when it never does. Walks the ends once rather than looking up
    // each row's start.
    template <typename Take>
    std::size_t Walk(std::size_t from, Take take) const noexcept {
      return WithEnds([&](const auto& ends) {
        std::size_t begin = from == 0 ? 0 : std::size_t{ends[from - 1]};
        auto moved = moved_.empty() ? moved_.end() : FindMoved(from);
        for (std::size_t i = from; i < ends.size(); ++i) {
          const std::size_t end = ends[i];
          std::string_view text(text_.data() + begin, end - begin);
          if (moved != moved_.end() && moved->row == i) text = MovedText(*moved++);
          if (take(i, text)) return i;
          begin = end;
        }
        return ends.size();
      });
    }

    // Reserves room for as much text as `like` holds and for a full block of short ends.
    void ReserveLike(const Block& like);
    // Adds a row holding the text write(bytes) appends to `bytes`, and returns what `write`
    // returned. Raises what `write` raises, or std::bad_alloc, leaving the block as it was.
    template <typename Write>
    bool Push(Write write) {
      // A row goes at the end of the packed texts, which moved rows' texts must have left first.
      if (!moved_.empty()) Pack();
      const std::size_t old_size = text_.size();
      bool written = false;
      try {
        written = write(text_);
        PushEnd();
      } catch (...) {
        text_.resize(old_size);
        throw;
      }
      // A full block takes no more text: give back what its growth reserved (a copy of the
      // block's text, once per kBlockRecords records).
      if (Count() == kBlockRecords) text_.shrink_to_fit();
      return written;
    }
    // Takes the last row away. REQUIRES: Count() > 0.
    void Pop() noexcept;
    // Takes the text write(bytes) appends to `bytes` aside, as some row's next text, makes
    // CommitStaged unable to fail, and returns what `write` returned. Raises what `write`
    // raises, or std::bad_alloc, leaving the texts as they were.
    template <typename Write>
    bool Stage(Write write) {
      PrepareStage();
      // The new text goes among the moved ones, without reading the old one, so that an edit
      // touches as little of the block as it can.
      const std::size_t begin = side_.size();
      bool written = false;
      try {
        written = write(side_);
      } catch (...) {
        side_.resize(begin);
        throw;
      }
      staged_ = {0, static_cast<std::uint16_t>(side_.size() - begin),
                 static_cast<std::uint32_t>(begin)};
      return written;
    }
    // Makes row i hold the text Stage took aside. REQUIRES: Stage since the block last changed.
    void CommitStaged(std::size_t i) noexcept;
    // Lets go of the text Stage took aside.
    void DropStaged() noexcept { side_.resize(staged_.begin); }
    // A block of `keep`'s rows (ascending), in order, its text and ends exactly sized. Raises
    // std::bad_alloc.
    Block Kept(std::span<const std::uint16_t> keep) const;

   private:
    // Kept, for a block with no moved row, in whose packed texts each stretch of rows kept one
    // after another is one copy.
    template <typename Ends>
    Block KeptPacked(const Ends& ends, std::span<const std::uint16_t> keep) const;
    std::vector<Moved>::const_iterator FindMoved(std::size_t row) const noexcept;
    std::string_view MovedText(const Moved& moved) const noexcept {
      return std::string_view(side_.data() + moved.begin, moved.length);
    }
    // Whether the block is due to be packed anew before the next row moves.
    bool DueToPack() const noexcept;
    // Packs the block when it is due and makes room for one more moved row. Raises
    // std::bad_alloc, changing no text.
    void PrepareStage();
    // Packs the texts anew, no row moved. Raises std::bad_alloc, changing nothing.
    void Pack();
    template <typename Ends>
    std::string_view TextAt(const Ends& ends, std::size_t i) const noexcept {
      const std::size_t begin = i == 0 ? 0 : std::size_t{ends[i - 1]};
      return std::string_view(text_.data() + begin, ends[i] - begin);
    }
    // Records where the text now ends, going long if it must; the block is unchanged when this
    // raises std::bad_alloc.
    void PushEnd() {
      const std::size_t end = text_.size();
      if (!Long() && end <= UINT16_MAX) {
        short_ends_.push_back(static_cast<std::uint16_t>(end));
      } else {
        PushLongEnd(end);
      }
    }
    void PushLongEnd(std::size_t end);

    std::string text_;
    std::vector<std::uint16_t> short_ends_;
    std::vector<std::uint32_t> long_ends_;
    std::string side_;          // the moved texts
    std::vector<Moved> moved_;  // ascending by row
    std::size_t unused_ = 0;    // bytes of side_ moved again, which no row reads
    Moved staged_{};            // what Stage took aside (its row not yet known)
  };

  struct Entry {
    Block texts;
    NullRows nulls;
  };

  // Starts block b when it is the one after the last, and says whether it did. Raises
  // std::bad_alloc, changing nothing.
  bool Start(std::size_t b) { return b == blocks_.size() && StartNext(); }
  bool StartNext();

  std::vector<Entry> blocks_;
  bool staged_null_ = false;  // what Stage took
  Entry spare_;               // what PrepareCompact made
};

template <ValueSource S>
void StringColumn::Append(std::size_t b, S& source, std::size_t c) {
  const bool started = Start(b);
  Entry& entry = blocks_[b];
  bool text = false;
  try {
    text = entry.texts.Push([&](std::string& bytes) { return source.Text(c, bytes); });
  } catch (...) {
    if (started) blocks_.pop_back();
    throw;
  }
  try {
    entry.nulls.Set(entry.texts.Count() - 1, !text);
  } catch (...) {
    DropLast();  // the text, and the block if it started with it
    throw;
  }
}

template <ValueSource S>
void StringColumn::Stage(std::size_t b, std::size_t, S& source, std::size_t c) {
  Entry& entry = blocks_[b];
  const bool text = entry.texts.Stage([&](std::string& bytes) { return source.Text(c, bytes); });
  if (!text) {
    try {
      entry.nulls.MakeReady();
    } catch (...) {
      entry.texts.DropStaged();
      throw;
    }
  }
  staged_null_ = !text;
}

static_assert(StoredColumn<IntegerColumn> && StoredColumn<StringColumn>);

// The hash a column gives a row whose value matches `key` (see StoredColumn's Hash).
std::uint64_t HashKey(const StoredValue& key, bool ignore_case) noexcept;

// A row of columns of either kind, addressed by column number: each operation of StoredColumn,
// dispatched to the column's kind in one place.
class ColumnSet {
 public:
  // Empty columns of the given kinds. Raises std::bad_alloc.
  explicit ColumnSet(std::span<const Kind> kinds);

  Kind KindOf(std::size_t column) const noexcept {
    return std::holds_alternative<IntegerColumn>(columns_[column]) ? Kind::kInteger : Kind::kText;
  }

  // Appends the source's value for each column c to block b of column c; all or none (strong
  // guarantee).
  template <ValueSource S>
  void Append(std::size_t b, S& source);
  // Takes away the row the last Append added to every column.
  void DropLast() noexcept;
  // Gives the row, in each column c whose changed[c] is set, the source's value for c; all or
  // none. REQUIRES: changed holds one entry per column.
  template <ValueSource S>
  void Set(std::size_t b, std::size_t row, S& source, std::span<const bool> changed) {
    Stage(b, row, source, changed);
    CommitStaged(b, row, changed);
  }
  // Set in two steps, so that a change can be made ready and take effect later (or not at
  // all): Stage takes the values aside, all or none; CommitStaged gives them to the row;
  // DropStaged lets go of them. REQUIRES, for the last two: Stage with the same `changed`, and
  // no change of block b since.
  template <ValueSource S>
  void Stage(std::size_t b, std::size_t row, S& source, std::span<const bool> changed);
  void CommitStaged(std::size_t b, std::size_t row, std::span<const bool> changed) noexcept;
  void DropStaged(std::size_t b, std::span<const bool> changed) noexcept;
  // Compacts block b of every column to the rows `keep` names; all or none.
  void Compact(std::size_t b, std::span<const std::uint16_t> keep);

  std::size_t Rows(std::size_t b) const noexcept;
  StoredData Get(std::size_t column, std::size_t b, std::size_t row) const noexcept;
  bool Matches(std::size_t column, std::size_t b, std::size_t row, const StoredValue& key,
               MatchRule rule) const noexcept;
  std::size_t Find(std::size_t column, std::size_t b, const StoredValue& key, std::size_t from,
                   MatchRule rule) const noexcept;
  void Hash(std::size_t column, std::size_t b, std::size_t from, std::span<std::uint64_t> hashes,
            bool ignore_case) const noexcept;
  bool Same(std::size_t column, std::size_t b, std::size_t row, std::size_t b2, std::size_t row2,
            bool ignore_case) const noexcept;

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

template <ValueSource S>
void ColumnSet::Append(std::size_t b, S& source) {
  std::size_t appended = 0;
  try {
    for (; appended < columns_.size(); ++appended) {
      With(appended, [&](auto& column) { column.Append(b, source, appended); });
    }
  } catch (...) {
    while (appended > 0) With(--appended, [](auto& column) { column.DropLast(); });
    throw;
  }
}

template <ValueSource S>
void ColumnSet::Stage(std::size_t b, std::size_t row, S& source, std::span<const bool> changed) {
  std::size_t staged = 0;
  try {
    for (; staged < columns_.size(); ++staged) {
      if (changed[staged])
        With(staged, [&](auto& column) { column.Stage(b, row, source, staged); });
    }
  } catch (...) {
    while (staged > 0) {
      if (changed[--staged]) With(staged, [&](auto& column) { column.DropStaged(b); });
    }
    throw;
  }
}

inline void ColumnSet::CommitStaged(std::size_t b, std::size_t row,
                                    std::span<const bool> changed) noexcept {
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (changed[c]) With(c, [&](auto& column) { column.CommitStaged(b, row); });
  }
}

inline void ColumnSet::DropStaged(std::size_t b, std::span<const bool> changed) noexcept {
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (changed[c]) With(c, [&](auto& column) { column.DropStaged(b); });
  }
}

// Inline: a search or a walk calls these once a row.
inline std::size_t ColumnSet::Rows(std::size_t b) const noexcept {
  return With(0, [&](const auto& c) { return c.Rows(b); });
}
inline StoredData ColumnSet::Get(std::size_t column, std::size_t b,
                                 std::size_t row) const noexcept {
  return With(column, [&](const auto& c) { return c.Get(b, row); });
}
inline bool ColumnSet::Matches(std::size_t column, std::size_t b, std::size_t row,
                               const StoredValue& key, MatchRule rule) const noexcept {
  return With(column, [&](const auto& c) { return c.Matches(b, row, key, rule); });
}
inline std::size_t ColumnSet::Find(std::size_t column, std::size_t b, const StoredValue& key,
                                   std::size_t from, MatchRule rule) const noexcept {
  return With(column, [&](const auto& c) { return c.Find(b, key, from, rule); });
}
inline void ColumnSet::Hash(std::size_t column, std::size_t b, std::size_t from,
                            std::span<std::uint64_t> hashes, bool ignore_case) const noexcept {
  With(column, [&](const auto& c) { c.Hash(b, from, hashes, ignore_case); });
}
inline bool ColumnSet::Same(std::size_t column, std::size_t b, std::size_t row, std::size_t b2,
                            std::size_t row2, bool ignore_case) const noexcept {
  return With(column, [&](const auto& c) { return c.Same(b, row, b2, row2, ignore_case); });
}

}  // namespace platform::columns
