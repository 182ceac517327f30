#include "platform/data/internal/locate_index.h"

#include <algorithm>
#include <bit>

namespace platform::columns {
namespace {

std::uint64_t Combine(std::uint64_t hash, std::uint64_t column_hash) noexcept {
  return (hash ^ column_hash) * 0x9E3779B97F4A7C15 + 0x7F4A7C15;
}

// Slots for `entries` entries at most three quarters full, a power of two.
std::size_t SlotsFor(std::size_t entries) {
  return std::bit_ceil(std::max<std::size_t>(16, entries + entries / 3 + 1));
}

}  // namespace

LocateIndex::LocateIndex(const Rows& rows, std::vector<std::size_t> by, bool ignore_case)
    : by_(std::move(by)), rule_{.partial = false, .ignore_case = ignore_case} {
  Reserve(rows, rows.Map().Count());
  // Block by block and chunk by chunk: each column hashes the chunk's rows in one walk, then
  // the rows of records that exist go in, in record order.
  const std::size_t blocks = (rows.Map().NextId() + kBlockRecords - 1) / kBlockRecords;
  std::uint64_t hashes[kChunk];
  RecordId ids[kBlockRecords];
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t count = rows.Columns().Rows(b);
    rows.Map().RowIds(b, {ids, count});
    for (std::size_t from = 0; from < count; from += kChunk) {
      const std::span<std::uint64_t> chunk(hashes, std::min(kChunk, count - from));
      HashRows(rows, b, from, chunk);
      InsertInOrder(rows, chunk, [&](std::size_t i) { return ids[from + i]; });
    }
  }
}

void LocateIndex::Add(const Rows& rows, RecordId id) {
  Reserve(rows, entries_ + 1);
  if (!next_.empty()) {
    // Room doubles, so that links kept up as records are appended cost O(1) a record; the only
    // other steps that can fail, bar Insert's first links.
    if (next_.capacity() <= id) {
      const std::size_t room = std::max(id + 1, 2 * next_.capacity());
      next_.reserve(room);
      prev_.reserve(room);
    }
    next_.resize(id + 1, kEmpty);
    prev_.resize(id + 1, static_cast<std::int32_t>(id));
  }
  Insert(rows, id, HashOf(rows, id));
}

void LocateIndex::Remove(const Rows& rows, RecordId id) noexcept {
  const std::size_t slot = SlotFor(rows, id, HashOf(rows, id));
  const auto first = static_cast<RecordId>(slots_[slot]);
  const std::int32_t next = next_.empty() ? kEmpty : next_[id];
  if (first == id && next == kEmpty) {
    Vacate(rows, slot);
    return;
  }
  // One of several records with the same values: it leaves their links.
  const std::int32_t prev = prev_[id];
  if (first == id) {
    slots_[slot] = next;  // the same values, so the same hash and tag
  } else {
    next_[static_cast<std::size_t>(prev)] = next;
  }
  // The last record is the first one's prev.
  prev_[next == kEmpty ? first : static_cast<std::size_t>(next)] = prev;
  next_[id] = kEmpty;
  prev_[id] = static_cast<std::int32_t>(id);
}

void LocateIndex::Vacate(const Rows& rows, std::size_t slot) noexcept {
  // Backward-shift deletion: each entry after the hole that could live in it moves up, so that
  // every entry stays reachable from its home slot without tombstones.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t next = (slot + 1) & mask;; next = (next + 1) & mask) {
    const std::int32_t held = slots_[next];
    if (held == kEmpty) break;
    const std::size_t home = HashOf(rows, static_cast<RecordId>(held)) & mask;
    // Moves when its home is not in (slot, next], cyclically.
    if (((next - home) & mask) >= ((next - slot) & mask)) {
      slots_[slot] = held;
      tags_[slot] = tags_[next];
      slot = next;
    }
  }
  slots_[slot] = kEmpty;
  --entries_;
}

std::optional<RecordId> LocateIndex::Find(const Rows& rows,
                                          std::span<const StoredValue> keys) const noexcept {
  std::uint64_t hash = 0;
  for (const StoredValue& key : keys) hash = Combine(hash, HashKey(key, rule_.ignore_case));
  const std::size_t mask = slots_.size() - 1;
  const std::uint8_t tag = TagOf(hash);
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::int32_t held = slots_[slot];
    if (held == kEmpty) return std::nullopt;
    if (tags_[slot] != tag) continue;
    const auto id = static_cast<RecordId>(held);
    bool all = true;
    for (std::size_t i = 0; i < by_.size() && all; ++i) {
      all = rows.Matches(by_[i], id, keys[i], rule_);
    }
    if (all) return id;
  }
}

void LocateIndex::HashRows(const Rows& rows, std::size_t b, std::size_t from,
                           std::span<std::uint64_t> hashes) const noexcept {
  std::uint64_t column_hashes[kChunk];
  const std::span<std::uint64_t> of_column(column_hashes, hashes.size());
  std::ranges::fill(hashes, 0);
  for (const std::size_t column : by_) {
    rows.Columns().Hash(column, b, from, of_column, rule_.ignore_case);
    for (std::size_t i = 0; i < hashes.size(); ++i) hashes[i] = Combine(hashes[i], of_column[i]);
  }
}

std::uint64_t LocateIndex::HashOf(const Rows& rows, RecordId id) const noexcept {
  std::uint64_t hash;
  HashRows(rows, BlockOf(id), rows.Map().RowOf(id), {&hash, 1});
  return hash;
}

bool LocateIndex::SameValues(const Rows& rows, RecordId a, RecordId b) const noexcept {
  return std::ranges::all_of(
      by_, [&](std::size_t column) { return rows.Same(column, a, b, rule_.ignore_case); });
}

std::size_t LocateIndex::SlotFor(const Rows& rows, RecordId id, std::uint64_t hash) const noexcept {
  const std::size_t mask = slots_.size() - 1;
  const std::uint8_t tag = TagOf(hash);
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::int32_t held = slots_[slot];
    if (held == kEmpty) return slot;
    if (tags_[slot] == tag && SameValues(rows, static_cast<RecordId>(held), id)) return slot;
  }
}

void LocateIndex::MakeLinks(std::size_t records) {
  std::vector<std::int32_t> next(records, kEmpty);
  std::vector<std::int32_t> prev(records);
  for (std::size_t id = 0; id < records; ++id) prev[id] = static_cast<std::int32_t>(id);
  next_.swap(next);
  prev_.swap(prev);
}

void LocateIndex::Insert(const Rows& rows, RecordId id, std::uint64_t hash) {
  const std::size_t slot = SlotFor(rows, id, hash);
  if (slots_[slot] == kEmpty) {
    slots_[slot] = static_cast<std::int32_t>(id);
    tags_[slot] = TagOf(hash);
    ++entries_;
    return;
  }
  // After the last record with the same values, which is the first one's prev.
  if (next_.empty()) MakeLinks(rows.Map().NextId());
  const auto first = static_cast<std::size_t>(slots_[slot]);
  const std::int32_t last = prev_[first];
  next_[static_cast<std::size_t>(last)] = static_cast<std::int32_t>(id);
  prev_[id] = last;
  prev_[first] = static_cast<std::int32_t>(id);
}

void LocateIndex::Reserve(const Rows& rows, std::size_t entries) {
  const std::size_t wanted = SlotsFor(entries);
  if (wanted <= slots_.size()) return;
  std::vector<std::int32_t> old(wanted, kEmpty);  // the only steps that can fail
  std::vector<std::uint8_t> tags(wanted);
  old.swap(slots_);
  tags_.swap(tags);
  entries_ = 0;
  // The entries hold distinct values, so the order they go back in does not matter, and none
  // of them is linked to another.
  std::erase(old, kEmpty);
  std::uint64_t hashes[kChunk];
  for (std::size_t first = 0; first < old.size(); first += kChunk) {
    const std::span<std::uint64_t> chunk(hashes, std::min(kChunk, old.size() - first));
    const auto id_at = [&](std::size_t i) { return static_cast<RecordId>(old[first + i]); };
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = HashOf(rows, id_at(i));
    InsertInOrder(rows, chunk, id_at);
  }
}

template <typename IdAt>
void LocateIndex::InsertInOrder(const Rows& rows, std::span<const std::uint64_t> hashes,
                                IdAt id_at) {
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
    const RecordId id = id_at(i);
    if (id != RecordMap::kDeleted) Insert(rows, id, hashes[i]);
  }
}

}  // namespace platform::columns
