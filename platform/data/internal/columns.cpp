#include "platform/data/internal/columns.h"

#include <algorithm>
#include <cstring>

#include "platform/runtime/internal/text_codec.h"

namespace platform::columns {
namespace {

// REQUIRES: value.size() == key.size().
bool SameText(std::string_view value, std::string_view key, bool ignore_case) noexcept {
  if (!ignore_case) return value == key;
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (text_codec::FoldCase(static_cast<unsigned char>(value[i])) !=
        text_codec::FoldCase(static_cast<unsigned char>(key[i]))) {
      return false;
    }
  }
  return true;
}

// Whether stored text `text` matches `key` under `rule`.
bool TextMatches(std::string_view text, std::string_view key, MatchRule rule) noexcept {
  const bool fits = text.size() == key.size() || (rule.partial && text.size() > key.size());
  return fits && SameText(text.substr(0, key.size()), key, rule.ignore_case);
}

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

void NullFlags::SetNull(std::size_t record) {
  const std::size_t block = record / kBlockRecords;
  if (block >= blocks_.size()) blocks_.resize(block + 1);
  if (!blocks_[block]) blocks_[block] = std::make_unique<Bits>();
  const std::size_t bit = record % kBlockRecords;
  (*blocks_[block])[bit / 64] |= std::uint64_t{1} << (bit % 64);
}

std::size_t NullFlags::FindFrom(std::size_t start, std::size_t count) const noexcept {
  for (std::size_t r = start; r < count;) {
    const std::size_t block = r / kBlockRecords;
    if (block >= blocks_.size()) break;  // no null past the last block with flags
    if (!blocks_[block]) {
      r = (block + 1) * kBlockRecords;  // a block without nulls
    } else if (Test(r)) {
      return r;
    } else {
      ++r;
    }
  }
  return count;
}

void IntegerColumn::Append(const StoredValue& value) {
  const auto* integer = std::get_if<std::int32_t>(&value);
  const bool started = count_ % kBlockRecords == 0;
  if (started) {
    std::vector<std::int32_t> block;
    if (!blocks_.empty()) block.reserve(kBlockRecords);
    blocks_.push_back(std::move(block));
  }
  try {
    blocks_.back().push_back(integer == nullptr ? 0 : *integer);
    try {
      null_.Set(count_, integer == nullptr);
    } catch (...) {
      blocks_.back().pop_back();
      throw;
    }
  } catch (...) {
    if (started) blocks_.pop_back();
    throw;
  }
  ++count_;
}

void IntegerColumn::DropLast() noexcept {
  blocks_.back().pop_back();
  if (blocks_.back().empty()) blocks_.pop_back();
  --count_;
}

bool IntegerColumn::Matches(std::size_t record, const StoredValue& key, MatchRule) const noexcept {
  const auto* wanted = std::get_if<std::int32_t>(&key);
  if (wanted == nullptr) return null_.Test(record);
  return !null_.Test(record) && Value(record) == *wanted;
}

void IntegerColumn::Hash(std::size_t first, std::span<std::uint64_t> hashes, bool) const noexcept {
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    const std::size_t record = first + i;
    hashes[i] = null_.Test(record) ? kNullHash : HashInteger(Value(record));
  }
}

bool IntegerColumn::Same(std::size_t a, std::size_t b, bool) const noexcept {
  if (null_.Test(a) || null_.Test(b)) return null_.Test(a) == null_.Test(b);
  return Value(a) == Value(b);
}

std::size_t IntegerColumn::Find(const StoredValue& key, std::size_t start,
                                MatchRule) const noexcept {
  const auto* wanted = std::get_if<std::int32_t>(&key);
  if (wanted == nullptr) return null_.FindFrom(start, count_);
  for (std::size_t b = start / kBlockRecords; b < blocks_.size(); ++b) {
    const std::vector<std::int32_t>& values = blocks_[b];
    const std::size_t first = b * kBlockRecords;
    for (std::size_t i = start > first ? start - first : 0; i < values.size(); ++i) {
      if (values[i] == *wanted && !null_.Test(first + i)) return first + i;
    }
  }
  return count_;
}

void StringColumn::Block::ReserveLike(const Block& like) {
  // Texts of neighbouring records tend to be alike in length, so the block before a new one is
  // the best guess at how much text the new one takes.
  text_.reserve(like.text_.size());
  short_ends_.reserve(kBlockRecords);
}

void StringColumn::Block::Push(std::string_view text) {
  const std::size_t old_size = text_.size();
  text_ += text;
  try {
    PushEnd();
  } catch (...) {
    text_.resize(old_size);
    throw;
  }
  // A full block takes no more text: give back what its growth reserved (a copy of the block's
  // text, once per kBlockRecords records).
  if (Count() == kBlockRecords) text_.shrink_to_fit();
}

void StringColumn::Block::PushEnd() {
  constexpr std::size_t kMaxShortEnd = UINT16_MAX;
  const std::size_t end = text_.size();
  if (Long()) {
    long_ends_.push_back(static_cast<std::uint32_t>(end));
  } else if (end <= kMaxShortEnd) {
    short_ends_.push_back(static_cast<std::uint16_t>(end));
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
  const std::size_t end = WithEnds([](auto& ends) {
    ends.pop_back();
    return ends.empty() ? std::size_t{0} : std::size_t{ends.back()};
  });
  text_.resize(end);
}

void StringColumn::Append(const StoredValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  const bool started = count_ % kBlockRecords == 0;
  if (started) {
    Block block;
    if (!blocks_.empty()) block.ReserveLike(blocks_.back());
    blocks_.push_back(std::move(block));
  }
  Block& block = blocks_.back();
  try {
    block.Push(text == nullptr ? std::string_view() : std::string_view(*text));
    try {
      null_.Set(count_, text == nullptr);
    } catch (...) {
      block.Pop();
      throw;
    }
  } catch (...) {
    if (started) blocks_.pop_back();
    throw;
  }
  ++count_;
}

void StringColumn::DropLast() noexcept {
  blocks_.back().Pop();
  if (blocks_.back().Count() == 0) blocks_.pop_back();
  --count_;
}

void StringColumn::Hash(std::size_t first, std::span<std::uint64_t> hashes,
                        bool ignore_case) const noexcept {
  // Block by block, each block's texts in one walk.
  std::size_t done = 0;
  while (done < hashes.size()) {
    const std::size_t record = first + done;
    const Block& block = blocks_[record / kBlockRecords];
    const std::size_t from = record % kBlockRecords;
    const std::size_t count = std::min(block.Count() - from, hashes.size() - done);
    block.Walk(from, [&](std::size_t i, std::string_view text) {
      const std::size_t k = i - from;
      hashes[done + k] = null_.Test(record + k) ? kNullHash : HashText(text, ignore_case);
      return k + 1 == count;
    });
    done += count;
  }
}

bool StringColumn::Same(std::size_t a, std::size_t b, bool ignore_case) const noexcept {
  if (null_.Test(a) || null_.Test(b)) return null_.Test(a) == null_.Test(b);
  const std::string_view x = Text(a);
  const std::string_view y = Text(b);
  return x.size() == y.size() && SameText(x, y, ignore_case);
}

bool StringColumn::Matches(std::size_t record, const StoredValue& key,
                           MatchRule rule) const noexcept {
  const auto* wanted = std::get_if<std::string>(&key);
  if (wanted == nullptr || null_.Test(record)) return wanted == nullptr && null_.Test(record);
  return TextMatches(Text(record), *wanted, rule);
}

std::size_t StringColumn::Find(const StoredValue& key, std::size_t start,
                               MatchRule rule) const noexcept {
  const auto* wanted = std::get_if<std::string>(&key);
  if (wanted == nullptr) return null_.FindFrom(start, count_);
  for (std::size_t b = start / kBlockRecords; b < blocks_.size(); ++b) {
    const Block& block = blocks_[b];
    const std::size_t block_start = b * kBlockRecords;
    const std::size_t from = start > block_start ? start - block_start : 0;
    const std::size_t found = block.Walk(from, [&](std::size_t i, std::string_view text) {
      return TextMatches(text, *wanted, rule) && !null_.Test(block_start + i);
    });
    if (found < block.Count()) return block_start + found;
  }
  return count_;
}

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

void ColumnSet::Append(std::span<const StoredValue> values) {
  std::size_t appended = 0;
  try {
    for (; appended < columns_.size(); ++appended) {
      With(appended, [&](auto& column) { column.Append(values[appended]); });
    }
  } catch (...) {
    while (appended > 0) With(--appended, [](auto& column) { column.DropLast(); });
    throw;
  }
}

}  // namespace platform::columns
