#include "platform/data/internal/locate_index.h"

#include <algorithm>
#include <bit>

namespace platform::columns {
namespace {

std::uint64_t Combine(std::uint64_t hash, std::uint64_t field_hash) noexcept {
  return (hash ^ field_hash) * 0x9E3779B97F4A7C15 + 0x7F4A7C15;
}

// Slots for `entries` entries at most three quarters full, a power of two.
std::size_t SlotsFor(std::size_t entries) {
  return std::bit_ceil(std::max<std::size_t>(16, entries + entries / 3 + 1));
}

}  // namespace

LocateIndex::LocateIndex(const ColumnSet& columns, std::vector<std::size_t> by, bool ignore_case,
                         std::size_t count)
    : by_(std::move(by)), rule_{.partial = false, .ignore_case = ignore_case} {
  Reserve(columns, count);
  // Chunk by chunk: each field's column hashes the chunk's records in one walk, then they go in.
  std::uint64_t hashes[kChunk];
  for (std::size_t first = 0; first < count; first += kChunk) {
    const std::span<std::uint64_t> chunk(hashes, std::min(kChunk, count - first));
    HashRecords(columns, first, chunk);
    InsertInOrder(columns, chunk, [first](std::size_t i) { return first + i; });
  }
}

void LocateIndex::Add(const ColumnSet& columns, std::size_t record) {
  Reserve(columns, entries_ + 1);
  Insert(columns, record, HashOf(columns, record));
}

std::optional<std::size_t> LocateIndex::Find(const ColumnSet& columns,
                                             std::span<const StoredValue> keys) const noexcept {
  std::uint64_t hash = 0;
  for (const StoredValue& key : keys) hash = Combine(hash, HashKey(key, rule_.ignore_case));
  const std::size_t mask = slots_.size() - 1;
  const std::uint8_t tag = TagOf(hash);
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::int32_t held = slots_[slot];
    if (held == kEmpty) return std::nullopt;
    if (tags_[slot] != tag) continue;
    const auto record = static_cast<std::size_t>(held);
    bool all = true;
    for (std::size_t i = 0; i < by_.size() && all; ++i) {
      all = columns.Matches(by_[i], record, keys[i], rule_);
    }
    if (all) return record;
  }
}

void LocateIndex::HashRecords(const ColumnSet& columns, std::size_t first,
                              std::span<std::uint64_t> hashes) const noexcept {
  std::uint64_t field_hashes[kChunk];
  const std::span<std::uint64_t> of_field(field_hashes, hashes.size());
  std::ranges::fill(hashes, 0);
  for (const std::size_t column : by_) {
    columns.Hash(column, first, of_field, rule_.ignore_case);
    for (std::size_t i = 0; i < hashes.size(); ++i) hashes[i] = Combine(hashes[i], of_field[i]);
  }
}

std::uint64_t LocateIndex::HashOf(const ColumnSet& columns, std::size_t record) const noexcept {
  std::uint64_t hash;
  HashRecords(columns, record, {&hash, 1});
  return hash;
}

bool LocateIndex::SameValues(const ColumnSet& columns, std::size_t a,
                             std::size_t b) const noexcept {
  return std::ranges::all_of(
      by_, [&](std::size_t column) { return columns.Same(column, a, b, rule_.ignore_case); });
}

void LocateIndex::Insert(const ColumnSet& columns, std::size_t record,
                         std::uint64_t hash) noexcept {
  const std::size_t mask = slots_.size() - 1;
  const std::uint8_t tag = TagOf(hash);
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::int32_t held = slots_[slot];
    if (held == kEmpty) {
      slots_[slot] = static_cast<std::int32_t>(record);
      tags_[slot] = tag;
      ++entries_;
      return;
    }
    if (tags_[slot] == tag && SameValues(columns, static_cast<std::size_t>(held), record)) {
      return;  // the first record wins
    }
  }
}

void LocateIndex::Reserve(const ColumnSet& columns, std::size_t entries) {
  const std::size_t wanted = SlotsFor(entries);
  if (wanted <= slots_.size()) return;
  std::vector<std::int32_t> old(wanted, kEmpty);  // the only steps that can fail
  std::vector<std::uint8_t> tags(wanted);
  old.swap(slots_);
  tags_.swap(tags);
  entries_ = 0;
  // The entries hold distinct values, so the order they go back in does not matter.
  std::erase(old, kEmpty);
  std::uint64_t hashes[kChunk];
  for (std::size_t first = 0; first < old.size(); first += kChunk) {
    const std::span<std::uint64_t> chunk(hashes, std::min(kChunk, old.size() - first));
    const auto record_at = [&](std::size_t i) { return static_cast<std::size_t>(old[first + i]); };
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = HashOf(columns, record_at(i));
    InsertInOrder(columns, chunk, record_at);
  }
}

template <typename RecordAt>
void LocateIndex::InsertInOrder(const ColumnSet& columns, std::span<const std::uint64_t> hashes,
                                RecordAt record_at) noexcept {
  // Slots are reached in no useful order, so most inserts would wait on memory: each record's
  // slot is fetched kAhead records before it goes in.
  constexpr std::size_t kAhead = 16;
  const std::size_t mask = slots_.size() - 1;
  const auto fetch = [&](std::size_t i) {
    __builtin_prefetch(&slots_[hashes[i] & mask]);
    __builtin_prefetch(&tags_[hashes[i] & mask]);
  };
  for (std::size_t i = 0; i < std::min(kAhead, hashes.size()); ++i) fetch(i);
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    if (i + kAhead < hashes.size()) fetch(i + kAhead);
    Insert(columns, record_at(i), hashes[i]);
  }
}

}  // namespace platform::columns
