/*
 * Hashes the values of chosen columns into an open-addressed table of record numbers, so that an
 * exact search need not scan. A slot holds just a record number, with a one-byte tag taken from
 * the hash beside it; the values stay in the columns, which callers pass in on each call. Records
 * have to go in by ascending number for Find to return the earliest match, since the first record
 * entered for a set of values keeps the slot.
 */
#include "platform/locate_index.h"

#include <algorithm>
#include <bit>

namespace platform::columns {
namespace {

// The result depends on the order of the fields, so keys must be hashed in the same order as
// fields_.
std::uint64_t Combine(std::uint64_t hash, std::uint64_t field_hash) noexcept {
  return (hash ^ field_hash) * 0x9E3779B97F4A7C15 + 0x7F4A7C15;
}

// Slots for `entries` entries at most three quarters full, a power of two.
std::size_t SlotsFor(std::size_t entries) {
  // Eleven entries ask for 11 + 3 + 1 = 15 slots and get 16; twelve ask for 17 and get 32. Some
  // slots always stay empty, and the probe loops rely on that to end.
  return std::bit_ceil(std::max<std::size_t>(16, entries + entries / 3 + 1));
}

}  // namespace

LocateIndex::LocateIndex(std::span<const Column> columns, std::vector<int> fields, bool ignore_case,
                         std::size_t count)
    : fields_(std::move(fields)), ignore_case_(ignore_case) {
  // Even with no records this allocates 16 slots, so the mask is never computed from an empty
  // table.
  Reserve(columns, count);
  for (std::size_t r = 0; r < count; ++r) Insert(columns, r, HashOf(columns, r));
}

void LocateIndex::Add(std::span<const Column> columns, std::size_t record) {
  // Room comes first: Insert cannot fail and needs an empty slot to stop at.
  Reserve(columns, entries_ + 1);
  Insert(columns, record, HashOf(columns, record));
}

int LocateIndex::Find(std::span<const Column> columns,
                      std::span<const FieldValue* const> keys) const {
  std::uint64_t hash = 0;
  // A key must hash as the column hashes a stored value that matches it, or a record that is
  // present would be missed.
  for (const FieldValue* key : keys) hash = Combine(hash, HashKey(*key, ignore_case_));
  const TLocateOptions options =
      ignore_case_ ? TLocateOptions{loCaseInsensitive} : TLocateOptions{};
  const std::size_t mask = slots_.size() - 1;
  const std::uint8_t tag = TagOf(hash);
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::int32_t record = slots_[slot];
    if (record == kEmpty) return -1;
    // A different tag rules the record out without reading any column; an equal one proves
    // nothing, so the fields are still compared.
    if (tags_[slot] != tag) continue;
    const auto r = static_cast<std::size_t>(record);
    bool all = true;
    for (std::size_t i = 0; i < fields_.size() && all; ++i) {
      all = std::visit([&](const auto& column) { return column.Matches(r, *keys[i], options); },
                       columns[static_cast<std::size_t>(fields_[i])]);
    }
    if (all) return record;
  }
}

std::uint64_t LocateIndex::HashOf(std::span<const Column> columns,
                                  std::size_t record) const noexcept {
  std::uint64_t hash = 0;
  for (const int field : fields_) {
    hash = Combine(hash,
                   std::visit([&](const auto& column) { return column.Hash(record, ignore_case_); },
                              columns[static_cast<std::size_t>(field)]));
  }
  return hash;
}

bool LocateIndex::SameValues(std::span<const Column> columns, std::size_t a,
                             std::size_t b) const noexcept {
  return std::ranges::all_of(fields_, [&](int field) {
    return std::visit([&](const auto& column) { return column.Same(a, b, ignore_case_); },
                      columns[static_cast<std::size_t>(field)]);
  });
}

void LocateIndex::Insert(std::span<const Column> columns, std::size_t record,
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

void LocateIndex::Reserve(std::span<const Column> columns, std::size_t entries) {
  const std::size_t wanted = SlotsFor(entries);
  if (wanted <= slots_.size()) return;
  std::vector<std::int32_t> old(wanted, kEmpty);  // the only steps that can fail
  std::vector<std::uint8_t> tags(wanted);
  // Nothing has changed until both arrays exist, so a failed allocation leaves the index as it
  // was.
  old.swap(slots_);
  tags_.swap(tags);
  // Insert counts the entries again as they go back in.
  entries_ = 0;
  // The entries hold distinct values, so the order they go back in does not matter.
  for (const std::int32_t record : old) {
    if (record == kEmpty) continue;
    const auto r = static_cast<std::size_t>(record);
    Insert(columns, r, HashOf(columns, r));
  }
}

}  // namespace platform::columns
