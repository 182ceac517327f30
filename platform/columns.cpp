/*
 * Stores integer and text fields by column, with a null flag beside each record's value, and
 * finds, compares and hashes them. Records are added and removed only at the end, and a failed
 * Append leaves the column as it was. Hashing a key and hashing a stored record go through the
 * same helpers, so equal values hash alike under the same case setting. Different values may still
 * share a hash, so a hash match has to be confirmed with Matches or Same.
 */
#include "platform/columns.h"

#include "platform/db_errors.h"
#include "platform/text_codec.h"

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
  // The length test comes first because SameText needs equal sizes. With `partial`, the key "be"
  // fits "belen" but not "b"; without it, "belen" is rejected on length alone.
  const bool fits = text.size() == key.size() || (partial && text.size() > key.size());
  return fits && SameText(text.substr(0, key.size()), key, ignore_case);
}

// The first null record from `start`, or the record count.
std::size_t FindNull(const std::vector<bool>& null, std::size_t start) noexcept {
  for (std::size_t r = start; r < null.size(); ++r) {
    if (null[r]) return r;
  }
  return null.size();
}

// Shared by null keys and null records, so that nulls, which Same treats as equal, also hash
// alike.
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
  // Going through the unsigned 32-bit type widens without sign extension: -1 enters the mix as
  // 4294967295.
  return Mix(static_cast<std::uint32_t>(value));
}

// FNV-1a over the text's bytes, folded to lower case when `ignore_case`, then mixed.
std::uint64_t HashText(std::string_view text, bool ignore_case) noexcept {
  std::uint64_t hash = 0xCBF29CE484222325;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Folding each byte before it is hashed gives texts that differ only in case the same hash, in
    // step with SameText.
    hash = (hash ^ (ignore_case ? text_codec::FoldCase(byte) : byte)) * 0x100000001B3;
  }
  return Mix(hash);
}

}  // namespace

std::uint64_t HashKey(const FieldValue& key, bool ignore_case) noexcept {
  if (const auto* integer = std::get_if<std::int32_t>(&key)) return HashInteger(*integer);
  if (const auto* text = std::get_if<std::string>(&key)) return HashText(*text, ignore_case);
  return kNullHash;
}

void IntegerColumn::Append(const FieldValue& value) {
  const auto* integer = std::get_if<std::int32_t>(&value);
  // A null still takes a slot, holding 0, so one record number indexes both vectors.
  values_.push_back(integer == nullptr ? 0 : *integer);
  try {
    null_.push_back(integer == nullptr);
  } catch (...) {
    // If the flag cannot be added, the value goes too; otherwise the vectors would differ in
    // length.
    values_.pop_back();
    throw;
  }
}

void IntegerColumn::DropLast() noexcept {
  values_.pop_back();
  null_.pop_back();
}

FieldData IntegerColumn::Get(std::size_t record) const noexcept {
  if (null_[record]) return std::monostate{};
  return values_[record];
}

bool IntegerColumn::Matches(std::size_t record, const FieldValue& key,
                            TLocateOptions) const noexcept {
  const auto* wanted = std::get_if<std::int32_t>(&key);
  if (wanted == nullptr) return null_[record];
  return !null_[record] && values_[record] == *wanted;
}

std::uint64_t IntegerColumn::Hash(std::size_t record, bool) const noexcept {
  return null_[record] ? kNullHash : HashInteger(values_[record]);
}

bool IntegerColumn::Same(std::size_t a, std::size_t b, bool) const noexcept {
  // Two nulls are the same and a null differs from any value. Without this test a null would equal
  // a stored 0.
  if (null_[a] || null_[b]) return null_[a] == null_[b];
  return values_[a] == values_[b];
}

std::size_t IntegerColumn::Find(const FieldValue& key, std::size_t start,
                                TLocateOptions) const noexcept {
  const auto* wanted = std::get_if<std::int32_t>(&key);
  if (wanted == nullptr) return FindNull(null_, start);
  const std::size_t count = values_.size();
  for (std::size_t r = start; r < count; ++r) {
    // The null flag matters when searching for 0, which is also what null records hold.
    if (values_[r] == *wanted && !null_[r]) return r;
  }
  return count;
}

void StringColumn::Append(const FieldValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  const std::size_t old_size = bytes_.size();
  // Comparing with the room left, before anything changes, avoids a sum that could overflow and
  // keeps the end offsets within the limit.
  if (text != nullptr && text->size() > kMaxBytes - old_size) {
    throw db_errors::TextColumnFull(kMaxBytes);
  }
  try {
    if (text != nullptr) bytes_ += *text;
    ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    null_.push_back(text == nullptr);
  } catch (...) {
    bytes_.resize(old_size);
    // The end offset is one ahead only when adding the null flag failed; if an earlier step
    // failed, the lengths already agree.
    if (ends_.size() > null_.size()) ends_.pop_back();
    throw;
  }
}

void StringColumn::DropLast() noexcept {
  ends_.pop_back();
  null_.pop_back();
  // The new last end offset is where the dropped text began. With "ab" and "cde" the ends are 2
  // and 5; dropping the last leaves 2 and cuts the bytes to "ab".
  bytes_.resize(ends_.empty() ? 0 : ends_.back());
}

std::uint64_t StringColumn::Hash(std::size_t record, bool ignore_case) const noexcept {
  return null_[record] ? kNullHash : HashText(Text(record), ignore_case);
}

bool StringColumn::Same(std::size_t a, std::size_t b, bool ignore_case) const noexcept {
  if (null_[a] || null_[b]) return null_[a] == null_[b];
  const std::string_view x = Text(a);
  const std::string_view y = Text(b);
  return x.size() == y.size() && SameText(x, y, ignore_case);
}

std::string_view StringColumn::Text(std::size_t record) const noexcept {
  // A text starts where the previous one ends: with ends 2 and 5, record 1 covers bytes 2 to 4. A
  // null record has an empty range, so callers tell it from an empty text by its flag.
  const std::size_t begin = record == 0 ? 0 : ends_[record - 1];
  return std::string_view(bytes_).substr(begin, ends_[record] - begin);
}

FieldData StringColumn::Get(std::size_t record) const noexcept {
  if (null_[record]) return std::monostate{};
  return Text(record);
}

bool StringColumn::Matches(std::size_t record, const FieldValue& key,
                           TLocateOptions options) const noexcept {
  const auto* wanted = std::get_if<std::string>(&key);
  // When either side is null, the answer is true only if both are.
  if (wanted == nullptr || null_[record]) return wanted == nullptr && null_[record];
  return TextMatches(Text(record), *wanted, options.Contains(loPartialKey),
                     options.Contains(loCaseInsensitive));
}

std::size_t StringColumn::Find(const FieldValue& key, std::size_t start,
                               TLocateOptions options) const noexcept {
  const auto* wanted = std::get_if<std::string>(&key);
  if (wanted == nullptr) return FindNull(null_, start);
  const bool partial = options.Contains(loPartialKey);
  const bool ignore_case = options.Contains(loCaseInsensitive);
  const std::size_t count = ends_.size();
  // Walks the end offsets once rather than looking up each record's start.
  std::size_t begin = start == 0 ? 0 : std::size_t{ends_[start - 1]};
  for (std::size_t r = start; r < count; ++r) {
    const std::string_view text(bytes_.data() + begin, ends_[r] - begin);
    // A null record reads as empty text here, so the flag stops it from matching an empty key.
    if (TextMatches(text, *wanted, partial, ignore_case) && !null_[r]) return r;
    // Runs for nulls and mismatches alike, since the next text begins at this end.
    begin = ends_[r];
  }
  return count;
}

}  // namespace platform::columns
