#include "platform/data/internal/columns.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "platform/runtime/internal/bit_count.h"
#include "platform/runtime/internal/text_codec.h"

namespace platform::columns {
namespace {

// REQUIRES: value.size() == key.size(). Inline, as each column's search runs it once a row.
inline bool SameText(std::string_view value, std::string_view key, bool ignore_case) noexcept {
  if (!ignore_case) return value == key;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (text_codec::FoldCase(static_cast<unsigned char>(value[i])) !=
        text_codec::FoldCase(static_cast<unsigned char>(key[i]))) {
      return false;
    }
  }
  return true;
}

// Whether stored text `text` matches `key` under `rule`. Inline, as SameText.
inline bool TextMatches(std::string_view text, std::string_view key, MatchRule rule) noexcept {
  const bool fits = text.size() == key.size() || (rule.partial && text.size() > key.size());
  return fits && SameText(text.substr(0, key.size()), key, rule.ignore_case);
}

}  // namespace

bool ValueMatches(StoredData value, const StoredValue& key, MatchRule rule) noexcept {
  if (const auto* wanted = std::get_if<std::int32_t>(&key)) {
    const auto* integer = std::get_if<std::int32_t>(&value);
    return integer != nullptr && *integer == *wanted;
  }
  if (const auto* wanted = std::get_if<std::string>(&key)) {
    const auto* text = std::get_if<std::string_view>(&value);
    return text != nullptr && TextMatches(*text, *wanted, rule);
  }
  return std::holds_alternative<std::monostate>(value);
}

namespace {

constexpr std::uint64_t kNullHash = 0x9E3779B97F4A7C15;

// A 64-bit mix (the finaliser of SplitMix64): nearby integers land far apart.
std::uint64_t Mix(std::uint64_t x) noexcept {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9;
  x ^= x >> 27;
  x *= 0x94D049BB133111EB;
  return x ^ (x >> 31);
}

std::uint64_t HashInteger(std::int32_t value) noexcept {
  return Mix(static_cast<std::uint32_t>(value));
}

// The text's bytes, folded to lower case when `ignore_case`, taken eight at a time into a word
// and mixed in word by word, with the length mixed in last.
std::uint64_t HashText(std::string_view text, bool ignore_case) noexcept {
  std::uint64_t hash = 0xCBF29CE484222325;
  std::size_t i = 0;
  const auto word_at = [&](std::size_t at, std::size_t length) {
    std::uint64_t word = 0;
    if (ignore_case) {
      for (std::size_t k = 0; k < length; ++k) {
        word |= std::uint64_t{text_codec::FoldCase(static_cast<unsigned char>(text[at + k]))}
                << (8 * k);
      }
    } else {
      std::memcpy(&word, text.data() + at, length);
    }
    return word;
  };
  for (; i + 8 <= text.size(); i += 8) hash = Mix(hash ^ word_at(i, 8));
  hash = Mix(hash ^ word_at(i, text.size() - i));
  return Mix(hash ^ text.size());
}

}  // namespace

std::uint64_t HashKey(const StoredValue& key, bool ignore_case) noexcept {
  if (const auto* integer = std::get_if<std::int32_t>(&key)) return HashInteger(*integer);
  if (const auto* text = std::get_if<std::string>(&key)) return HashText(*text, ignore_case);
  return kNullHash;
}

std::size_t BlockBits::RankBelow(std::size_t row) const noexcept {
  std::size_t rank = 0;
  for (std::size_t w = 0; w < row / 64; ++w)
    rank += static_cast<std::size_t>(bits::CountBits(words_[w]));
  if (row % 64 != 0) {
    const std::uint64_t below = (std::uint64_t{1} << (row % 64)) - 1;
    rank += static_cast<std::size_t>(bits::CountBits(words_[row / 64] & below));
  }
  return rank;
}

std::size_t BlockBits::Select(std::size_t rank) const noexcept {
  for (std::size_t w = 0;; ++w) {
    const auto count = static_cast<std::size_t>(bits::CountBits(words_[w]));
    if (rank < count) {
      std::uint64_t word = words_[w];
      for (; rank > 0; --rank) word &= word - 1;  // clears the lowest set bits before it
      return w * 64 + static_cast<std::size_t>(std::countr_zero(word));
    }
    rank -= count;
  }
}

std::size_t BlockBits::NextFrom(std::size_t row) const noexcept {
  for (std::size_t w = row / 64; w < words_.size(); ++w) {
    std::uint64_t word = words_[w];
    if (w == row / 64) word &= ~std::uint64_t{0} << (row % 64);
    if (word != 0) return w * 64 + static_cast<std::size_t>(std::countr_zero(word));
  }
  return kBlockRecords;
}

void NullRows::MakeReady() {
  if (!bits_) bits_ = std::make_unique<BlockBits>();
}

std::size_t NullRows::FindFrom(std::size_t from, std::size_t rows) const noexcept {
  if (!bits_) return rows;
  return std::min(bits_->NextFrom(from), rows);
}

NullRows NullRows::Kept(std::span<const std::uint16_t> keep) const {
  NullRows kept;
  if (!bits_) return kept;
  for (std::size_t i = 0; i < keep.size(); ++i) {
    if (bits_->Test(keep[i])) kept.Set(i, true);
  }
  return kept;
}

// --- Integers ------------------------------------------------------------------------------

void IntegerColumn::Push(std::size_t b, std::optional<std::int32_t> value) {
  const bool started = b == blocks_.size();
  if (started) {
    Block block;
    if (!blocks_.empty()) block.values.reserve(kBlockRecords);
    blocks_.push_back(std::move(block));
  }
  Block& block = blocks_[b];
  try {
    block.values.push_back(value.value_or(0));
  } catch (...) {
    if (started) blocks_.pop_back();
    throw;
  }
  try {
    block.nulls.Set(block.values.size() - 1, !value);
  } catch (...) {
    DropLast();  // the value, and the block if it started with it
    throw;
  }
}

void IntegerColumn::DropLast() noexcept {
  Block& block = blocks_.back();
  block.nulls.Set(block.values.size() - 1, false);
  block.values.pop_back();
  if (block.values.empty()) blocks_.pop_back();
}

bool IntegerColumn::Matches(std::size_t b, std::size_t row, const StoredValue& key,
                            MatchRule) const noexcept {
  const Block& block = blocks_[b];
  const auto* wanted = std::get_if<std::int32_t>(&key);
  if (wanted == nullptr) return block.nulls.Test(row);
  return !block.nulls.Test(row) && block.values[row] == *wanted;
}

std::size_t IntegerColumn::Find(std::size_t b, const StoredValue& key, std::size_t from,
                                MatchRule) const noexcept {
  const Block& block = blocks_[b];
  const std::vector<std::int32_t>& values = block.values;
  const auto* wanted = std::get_if<std::int32_t>(&key);
  if (wanted == nullptr) return block.nulls.FindFrom(from, values.size());
  for (std::size_t i = from; i < values.size(); ++i) {
    if (values[i] == *wanted && !block.nulls.Test(i)) return i;
  }
  return values.size();
}

void IntegerColumn::Hash(std::size_t b, std::size_t from, std::span<std::uint64_t> hashes,
                         bool) const noexcept {
  const Block& block = blocks_[b];
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    const std::size_t row = from + i;
    hashes[i] = block.nulls.Test(row) ? kNullHash : HashInteger(block.values[row]);
  }
}

bool IntegerColumn::Same(std::size_t b, std::size_t row, std::size_t b2, std::size_t row2,
                         bool) const noexcept {
  const Block& x = blocks_[b];
  const Block& y = blocks_[b2];
  if (x.nulls.Test(row) || y.nulls.Test(row2)) return x.nulls.Test(row) == y.nulls.Test(row2);
  return x.values[row] == y.values[row2];
}

void IntegerColumn::CommitStaged(std::size_t b, std::size_t row) noexcept {
  Block& block = blocks_[b];
  block.values[row] = staged_.value_or(0);
  block.nulls.Set(row, !staged_);  // ready, when it must be, since Stage
}

void IntegerColumn::PrepareCompact(std::size_t b, std::span<const std::uint16_t> keep) {
  const Block& block = blocks_[b];
  Block kept;
  kept.values.reserve(keep.size());
  for (const std::uint16_t row : keep) kept.values.push_back(block.values[row]);
  kept.nulls = block.nulls.Kept(keep);
  spare_ = std::move(kept);
}

// --- Texts ---------------------------------------------------------------------------------

void StringColumn::Block::ReserveLike(const Block& like) {
  // Texts of neighbouring records tend to be alike in length, so the block before a new one is
  // the best guess at how much text the new one takes.
  text_.reserve(like.text_.size());
  short_ends_.reserve(kBlockRecords);
}

void StringColumn::Block::PushLongEnd(std::size_t end) {
  if (Long()) {
    long_ends_.push_back(static_cast<std::uint32_t>(end));
  } else {
    std::vector<std::uint32_t> widened;
    widened.reserve(kBlockRecords);
    widened.assign(short_ends_.begin(), short_ends_.end());
    widened.push_back(static_cast<std::uint32_t>(end));
    long_ends_.swap(widened);
    short_ends_ = {};
  }
}

void StringColumn::Block::Pop() noexcept {
  // The row was just pushed, after Push packed the block: no row is moved.
  const std::size_t end = WithEnds([](auto& ends) {
    ends.pop_back();
    return ends.empty() ? std::size_t{0} : std::size_t{ends.back()};
  });
  text_.resize(end);
}

std::vector<StringColumn::Block::Moved>::const_iterator StringColumn::Block::FindMoved(
    std::size_t row) const noexcept {
  return std::ranges::lower_bound(moved_, row, {},
                                  [](const Moved& m) { return std::size_t{m.row}; });
}

bool StringColumn::Block::DueToPack() const noexcept {
  // Packing costs two passes over the block's text: done once a quarter of its rows have moved,
  // or half its moved texts were moved again, it costs a few rows' worth an edit, keeps the list
  // of moved rows short enough to search and insert into, and the unused bytes bounded (the
  // packed texts of moved rows, and moved texts moved again).
  constexpr std::size_t kMovedShare = 4;
  constexpr std::size_t kUnusedShare = 2;
  return moved_.size() * kMovedShare >= Count() || unused_ * kUnusedShare > side_.size();
}

void StringColumn::Block::Pack() {
  std::vector<std::uint16_t> all(Count());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::uint16_t>(i);
  Block packed = Kept(all);
  *this = std::move(packed);
}

void StringColumn::Block::PrepareStage() {
  if (!moved_.empty() && DueToPack()) Pack();
  // Room for the row in the list, doubled when short, so that a run of edits allocates now and
  // then, not each time (the moved texts grow by doubling as well).
  if (moved_.capacity() == moved_.size())
    moved_.reserve(std::max<std::size_t>(4, 2 * moved_.size()));
}

void StringColumn::Block::CommitStaged(std::size_t i) noexcept {
  Moved moved = staged_;
  moved.row = static_cast<std::uint16_t>(i);
  const auto place = FindMoved(i);
  if (place != moved_.end() && place->row == i) {
    unused_ += place->length;
    moved_[static_cast<std::size_t>(place - moved_.begin())] = moved;
  } else {
    moved_.insert(place, moved);  // within the room PrepareStage made
  }
}

template <typename Ends>
StringColumn::Block StringColumn::Block::KeptPacked(const Ends& ends,
                                                    std::span<const std::uint16_t> keep) const {
  const auto begin_of = [&](std::size_t row) {
    return row == 0 ? std::size_t{0} : std::size_t{ends[row - 1]};
  };
  // The stretches of rows kept one after another, each as the index in `keep` of its first row,
  // and the bytes they hold.
  std::uint16_t starts[kBlockRecords + 1];
  std::size_t stretches = 0;
  std::size_t size = 0;
  for (std::size_t i = 0; i < keep.size(); ++stretches) {
    starts[stretches] = static_cast<std::uint16_t>(i);
    const std::uint16_t first = keep[i];
    std::uint16_t last = first;
    for (++i; i < keep.size() && keep[i] == last + 1; ++i) last = keep[i];
    size += ends[last] - begin_of(first);
  }
  starts[stretches] = static_cast<std::uint16_t>(keep.size());
  Block kept;
  kept.text_.resize(size);
  const auto fill = [&](auto& kept_ends) {
    kept_ends.resize(keep.size());
    auto* end = kept_ends.data();
    std::size_t at = 0;  // where the next stretch goes in the kept text
    for (std::size_t s = 0; s < stretches; ++s) {
      const std::size_t from = begin_of(keep[starts[s]]);
      const std::size_t length = ends[keep[starts[s + 1] - 1]] - from;
      std::memcpy(kept.text_.data() + at, text_.data() + from, length);
      const std::size_t shift = from - at;
      for (std::size_t i = starts[s]; i < starts[s + 1]; ++i) {
        *end++ = static_cast<std::remove_reference_t<decltype(*end)>>(ends[keep[i]] - shift);
      }
      at += length;
    }
  };
  if (size > UINT16_MAX) {
    fill(kept.long_ends_);
  } else {
    fill(kept.short_ends_);
  }
  return kept;
}

StringColumn::Block StringColumn::Block::Kept(std::span<const std::uint16_t> keep) const {
  if (moved_.empty()) return WithEnds([&](const auto& ends) { return KeptPacked(ends, keep); });
  // Two walks over the texts, one to size the new block and one to fill it, each taking the
  // rows `keep` names as it passes them.
  const auto each_kept = [&](auto take) {
    std::size_t next = 0;
    this->Walk(0, [&](std::size_t i, std::string_view text) {
      if (next < keep.size() && keep[next] == i) {
        take(text);
        ++next;
      }
      return next == keep.size();
    });
  };
  std::size_t size = 0;
  each_kept([&](std::string_view text) { size += text.size(); });
  Block kept;
  kept.text_.reserve(size);
  if (size > UINT16_MAX) {
    kept.long_ends_.reserve(std::max<std::size_t>(1, keep.size()));
  } else {
    kept.short_ends_.reserve(keep.size());
  }
  each_kept([&](std::string_view text) {
    kept.text_ += text;  // within the room reserved
    const std::size_t end = kept.text_.size();
    if (size > UINT16_MAX) {
      kept.long_ends_.push_back(static_cast<std::uint32_t>(end));
    } else {
      kept.short_ends_.push_back(static_cast<std::uint16_t>(end));
    }
  });
  return kept;
}

bool StringColumn::StartNext() {
  Entry entry;
  if (!blocks_.empty()) entry.texts.ReserveLike(blocks_.back().texts);
  blocks_.push_back(std::move(entry));
  return true;
}

void StringColumn::DropLast() noexcept {
  Entry& entry = blocks_.back();
  entry.nulls.Set(entry.texts.Count() - 1, false);
  entry.texts.Pop();
  if (entry.texts.Count() == 0) blocks_.pop_back();
}

void StringColumn::Hash(std::size_t b, std::size_t from, std::span<std::uint64_t> hashes,
                        bool ignore_case) const noexcept {
  if (hashes.empty()) return;
  const Entry& entry = blocks_[b];
  // The block's texts in one walk.
  entry.texts.Walk(from, [&](std::size_t i, std::string_view text) {
    const std::size_t k = i - from;
    hashes[k] = entry.nulls.Test(i) ? kNullHash : HashText(text, ignore_case);
    return k + 1 == hashes.size();
  });
}

bool StringColumn::Same(std::size_t b, std::size_t row, std::size_t b2, std::size_t row2,
                        bool ignore_case) const noexcept {
  const Entry& x = blocks_[b];
  const Entry& y = blocks_[b2];
  if (x.nulls.Test(row) || y.nulls.Test(row2)) return x.nulls.Test(row) == y.nulls.Test(row2);
  const std::string_view a = x.texts.Text(row);
  const std::string_view c = y.texts.Text(row2);
  return a.size() == c.size() && SameText(a, c, ignore_case);
}

bool StringColumn::Matches(std::size_t b, std::size_t row, const StoredValue& key,
                           MatchRule rule) const noexcept {
  const Entry& entry = blocks_[b];
  const auto* wanted = std::get_if<std::string>(&key);
  const bool null = entry.nulls.Test(row);
  if (wanted == nullptr || null) return wanted == nullptr && null;
  return TextMatches(entry.texts.Text(row), *wanted, rule);
}

std::size_t StringColumn::Find(std::size_t b, const StoredValue& key, std::size_t from,
                               MatchRule rule) const noexcept {
  const Entry& entry = blocks_[b];
  const auto* wanted = std::get_if<std::string>(&key);
  if (wanted == nullptr) return entry.nulls.FindFrom(from, entry.texts.Count());
  return entry.texts.Walk(from, [&](std::size_t i, std::string_view text) {
    return TextMatches(text, *wanted, rule) && !entry.nulls.Test(i);
  });
}

void StringColumn::CommitStaged(std::size_t b, std::size_t row) noexcept {
  Entry& entry = blocks_[b];
  entry.texts.CommitStaged(row);
  entry.nulls.Set(row, staged_null_);  // ready, when it must be, since Stage
}

void StringColumn::PrepareCompact(std::size_t b, std::span<const std::uint16_t> keep) {
  const Entry& entry = blocks_[b];
  Entry kept{entry.texts.Kept(keep), entry.nulls.Kept(keep)};
  spare_ = std::move(kept);
}

// --- The set of columns --------------------------------------------------------------------

ColumnSet::ColumnSet(std::span<const Kind> kinds) {
  columns_.reserve(kinds.size());
  for (const Kind kind : kinds) {
    if (kind == Kind::kInteger) {
      columns_.emplace_back(IntegerColumn{});
    } else {
      columns_.emplace_back(StringColumn{});
    }
  }
}

void ColumnSet::DropLast() noexcept {
  for (std::size_t c = 0; c < columns_.size(); ++c)
    With(c, [](auto& column) { column.DropLast(); });
}

void ColumnSet::Compact(std::size_t b, std::span<const std::uint16_t> keep) {
  std::size_t prepared = 0;
  try {
    for (; prepared < columns_.size(); ++prepared) {
      With(prepared, [&](auto& column) { column.PrepareCompact(b, keep); });
    }
  } catch (...) {
    while (prepared > 0) With(--prepared, [](auto& column) { column.DropCompact(); });
    throw;
  }
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    With(c, [&](auto& column) { column.CommitCompact(b); });
  }
}

}  // namespace platform::columns
