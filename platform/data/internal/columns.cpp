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

// Whether stored text `text` matches `key`: the same text, or with `partial` text that starts
// with the key; `ignore_case` compares without case.
bool TextMatches(std::string_view text, std::string_view key, bool partial,
                 bool ignore_case) noexcept {
  const bool fits = text.size() == key.size() || (partial && text.size() > key.size());
  return fits && SameText(text.substr(0, key.size()), key, ignore_case);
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

std::uint64_t HashKey(const FieldValue& key, bool ignore_case) noexcept {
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

void IntegerColumn::Append(const FieldValue& value) {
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

bool IntegerColumn::Matches(std::size_t record, const FieldValue& key,
                            TLocateOptions) const noexcept {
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

std::size_t IntegerColumn::Find(const FieldValue& key, std::size_t start,
                                TLocateOptions) const noexcept {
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

void StringColumn::Block::PushEnd() {
  constexpr std::size_t kMaxShortEnd = UINT16_MAX;
  const std::size_t end = text.size();
  if (Long()) {
    long_ends.push_back(static_cast<std::uint32_t>(end));
  } else if (end <= kMaxShortEnd) {
    short_ends.push_back(static_cast<std::uint16_t>(end));
  } else {
    std::vector<std::uint32_t> widened;
    widened.reserve(kBlockRecords);
    widened.assign(short_ends.begin(), short_ends.end());
    widened.push_back(static_cast<std::uint32_t>(end));
    long_ends.swap(widened);
    short_ends = {};
  }
}

void StringColumn::Block::PopEnd() noexcept {
  if (Long()) {
    long_ends.pop_back();
  } else {
    short_ends.pop_back();
  }
}

void StringColumn::StartBlock() {
  Block block;
  if (!blocks_.empty()) {
    // Texts of neighbouring records tend to be alike in length, so the block before this one is
    // the best guess at how much text this one takes.
    block.text.reserve(blocks_.back().text.size());
    block.short_ends.reserve(kBlockRecords);
  }
  blocks_.push_back(std::move(block));
}

void StringColumn::Append(const FieldValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  const bool started = count_ % kBlockRecords == 0;
  if (started) StartBlock();
  Block& block = blocks_.back();
  const std::size_t old_size = block.text.size();
  try {
    if (text != nullptr) block.text += *text;
    block.PushEnd();
    try {
      null_.Set(count_, text == nullptr);
    } catch (...) {
      block.PopEnd();
      throw;
    }
  } catch (...) {
    block.text.resize(old_size);
    if (started) blocks_.pop_back();
    throw;
  }
  ++count_;
  // A full block takes no more text: give back what its growth reserved (a copy of the block's
  // text, once per kBlockRecords records).
  if (block.Count() == kBlockRecords) block.text.shrink_to_fit();
}

void StringColumn::DropLast() noexcept {
  Block& block = blocks_.back();
  block.PopEnd();
  --count_;
  if (block.Count() == 0) {
    blocks_.pop_back();
  } else {
    block.text.resize(block.End(block.Count() - 1));
  }
}

void StringColumn::Hash(std::size_t first, std::span<std::uint64_t> hashes,
                        bool ignore_case) const noexcept {
  // Block by block, walking the end offsets once rather than looking up each record's start.
  std::size_t done = 0;
  while (done < hashes.size()) {
    const std::size_t record = first + done;
    const Block& block = blocks_[record / kBlockRecords];
    const std::size_t from = record % kBlockRecords;
    const std::size_t count = std::min(block.Count() - from, hashes.size() - done);
    const auto hash_block = [&](const auto& ends) {
      std::size_t begin = from == 0 ? 0 : std::size_t{ends[from - 1]};
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t end = ends[from + i];
        hashes[done + i] =
            null_.Test(record + i)
                ? kNullHash
                : HashText(std::string_view(block.text.data() + begin, end - begin), ignore_case);
        begin = end;
      }
    };
    if (block.Long()) {
      hash_block(block.long_ends);
    } else {
      hash_block(block.short_ends);
    }
    done += count;
  }
}

bool StringColumn::Same(std::size_t a, std::size_t b, bool ignore_case) const noexcept {
  if (null_.Test(a) || null_.Test(b)) return null_.Test(a) == null_.Test(b);
  const std::string_view x = Text(a);
  const std::string_view y = Text(b);
  return x.size() == y.size() && SameText(x, y, ignore_case);
}

bool StringColumn::Matches(std::size_t record, const FieldValue& key,
                           TLocateOptions options) const noexcept {
  const auto* wanted = std::get_if<std::string>(&key);
  if (wanted == nullptr || null_.Test(record)) return wanted == nullptr && null_.Test(record);
  return TextMatches(Text(record), *wanted, options.Contains(loPartialKey),
                     options.Contains(loCaseInsensitive));
}

namespace {

// The first of a block's records from `first` whose text matches, or `ends.size()`; `null`
// holds the nulls from the block's first record on.
template <typename Ends>
std::size_t FindInBlock(std::string_view text, const Ends& ends, std::size_t first,
                        const std::string& wanted, bool partial, bool ignore_case,
                        const NullFlags& null, std::size_t block_start) noexcept {
  // Walks the end offsets once rather than looking up each record's start.
  std::size_t begin = first == 0 ? 0 : std::size_t{ends[first - 1]};
  for (std::size_t i = first; i < ends.size(); ++i) {
    const std::string_view value = text.substr(begin, ends[i] - begin);
    if (TextMatches(value, wanted, partial, ignore_case) && !null.Test(block_start + i)) return i;
    begin = ends[i];
  }
  return ends.size();
}

}  // namespace

std::size_t StringColumn::Find(const FieldValue& key, std::size_t start,
                               TLocateOptions options) const noexcept {
  const auto* wanted = std::get_if<std::string>(&key);
  if (wanted == nullptr) return null_.FindFrom(start, count_);
  const bool partial = options.Contains(loPartialKey);
  const bool ignore_case = options.Contains(loCaseInsensitive);
  for (std::size_t b = start / kBlockRecords; b < blocks_.size(); ++b) {
    const Block& block = blocks_[b];
    const std::size_t block_start = b * kBlockRecords;
    const std::size_t first = start > block_start ? start - block_start : 0;
    const std::size_t found = block.Long()
                                  ? FindInBlock(block.text, block.long_ends, first, *wanted,
                                                partial, ignore_case, null_, block_start)
                                  : FindInBlock(block.text, block.short_ends, first, *wanted,
                                                partial, ignore_case, null_, block_start);
    if (found < block.Count()) return block_start + found;
  }
  return count_;
}

}  // namespace platform::columns
