#include "platform/data/internal/record_map.h"

#include <algorithm>
#include <bit>

namespace platform::columns {

void CountedBits::Set(std::size_t slot, bool on) noexcept {
  if (bits_.Test(slot) == on) return;
  bits_.Set(slot, on);
  for (std::size_t w = slot / 64 + 1; w < before_.size(); ++w) {
    before_[w] = static_cast<std::uint16_t>(on ? before_[w] + 1 : before_[w] - 1);
  }
}

bool RecordMap::DeadSlot(const Map& map, std::size_t slot) noexcept {
  return std::ranges::binary_search(map.dead, static_cast<std::uint16_t>(slot));
}

void RecordMap::RowIds(std::size_t b, std::span<RecordId> ids) const noexcept {
  const Block& block = blocks_[b];
  const RecordId first = b * kBlockRecords;
  if (!block.map) {
    for (std::size_t r = 0; r < ids.size(); ++r) ids[r] = first + r;
    return;
  }
  std::size_t slot = 0;
  for (std::size_t r = 0; r < ids.size(); ++r, ++slot) {
    slot = block.map->stored.NextFrom(slot);
    ids[r] = DeadSlot(*block.map, slot) ? kDeleted : first + slot;
  }
}

RecordId RecordMap::IdAt(std::size_t b, std::size_t row) const noexcept {
  const Block& block = blocks_[b];
  if (!block.map) return b * kBlockRecords + row;
  const std::size_t slot = block.map->stored.Select(row);
  return DeadSlot(*block.map, slot) ? kDeleted : b * kBlockRecords + slot;
}

std::size_t RecordMap::CountBefore(std::size_t b) const noexcept {
  std::int64_t sum = 0;
  for (std::size_t i = b; i > 0; i &= i - 1) sum += sums_[i];
  return static_cast<std::size_t>(sum);
}

void RecordMap::AddToCount(std::size_t b, std::int64_t delta) noexcept {
  blocks_[b].count = static_cast<std::uint32_t>(blocks_[b].count + delta);
  count_ = static_cast<std::size_t>(static_cast<std::int64_t>(count_) + delta);
  if (b + 1 == blocks_.size()) return;  // the last block is not in the tree
  for (std::size_t i = b + 1; i < sums_.size(); i += i & (~i + 1)) sums_[i] += delta;
}

std::size_t RecordMap::RankTaken(RecordId id) const noexcept {
  const std::size_t b = BlockOf(id);
  const Block& block = blocks_[b];
  const std::size_t slot = id % kBlockRecords;
  std::size_t within = slot;
  if (block.map) {
    const auto dead_before = static_cast<std::size_t>(
        std::ranges::lower_bound(block.map->dead, static_cast<std::uint16_t>(slot)) -
        block.map->dead.begin());
    within = block.map->stored.RankBelow(slot) - dead_before;
  }
  return CountBefore(b) + within;
}

RecordId RecordMap::SelectTaken(std::size_t rank) const noexcept {
  // The block: by the tree among the sealed blocks, else the last one.
  const std::size_t sealed = count_ - blocks_.back().count;
  std::size_t b = blocks_.size() - 1;
  if (rank < sealed) {
    std::size_t at = 0;
    auto left = static_cast<std::int64_t>(rank);
    for (std::size_t step = std::bit_floor(sums_.size() - 1); step > 0; step >>= 1) {
      if (at + step < sums_.size() && sums_[at + step] <= left) {
        at += step;
        left -= sums_[at];
      }
    }
    b = at;  // blocks [0, at) hold `rank - left` records; block `at` holds the one sought
    rank = static_cast<std::size_t>(left);
  } else {
    rank -= sealed;
  }
  const Block& block = blocks_[b];
  if (!block.map) return b * kBlockRecords + rank;
  // The rank-th stored slot, passing over the dead ones at or before it.
  std::size_t target = rank;
  for (const std::uint16_t dead : block.map->dead) {
    if (block.map->stored.RankBelow(dead) > target) break;
    ++target;
  }
  return b * kBlockRecords + block.map->stored.Select(target);
}

void RecordMap::PrepareAppend() {
  if (next_id_ % kBlockRecords != 0) return;
  blocks_.reserve(blocks_.size() + 1);
  if (!blocks_.empty()) sums_.reserve(sums_.size() + 1);
}

void RecordMap::Append() noexcept {
  if (next_id_ % kBlockRecords == 0) {
    if (!blocks_.empty()) {
      // The last block is sealed: its count joins the tree at index i = its number + 1, which
      // sums the counts of blocks (i - lowbit(i), i].
      const std::size_t i = sums_.size();
      const std::size_t low = i & (~i + 1);
      sums_.push_back(static_cast<std::int64_t>(blocks_.back().count + CountBefore(i - 1) -
                                                CountBefore(i - low)));
    }
    blocks_.emplace_back();
  }
  Block& block = blocks_.back();
  if (block.map) block.map->stored.Set(next_id_ % kBlockRecords, true);
  ++next_id_;
  AddToCount(blocks_.size() - 1, 1);
}

void RecordMap::UndoAppend() noexcept {
  const std::size_t b = blocks_.size() - 1;
  --next_id_;
  AddToCount(b, -1);
  Block& block = blocks_.back();
  if (block.map) block.map->stored.Set(next_id_ % kBlockRecords, false);
  if (next_id_ % kBlockRecords == 0) {
    // The append started the block, and sealed the one before it.
    blocks_.pop_back();
    if (!blocks_.empty()) sums_.pop_back();
  }
}

void RecordMap::PrepareDelete(std::size_t b, std::size_t count) {
  Block& block = blocks_[b];
  if (!block.map) {
    auto map = std::make_unique<Map>();
    map->stored.SetFirst(Taken(b));
    block.map = std::move(map);  // the same records, now mapped
  }
  std::vector<std::uint16_t>& dead = block.map->dead;
  if (dead.capacity() < dead.size() + count) {
    dead.reserve(std::max({std::size_t{4}, 2 * dead.size(), dead.size() + count}));
  }
}

bool RecordMap::Delete(std::size_t b, std::span<const RecordId> ids) noexcept {
  Map& map = *blocks_[b].map;
  std::vector<std::uint16_t>& dead = map.dead;
  // Both ascend: merged from the back, within the room reserved.
  std::size_t kept = dead.size();
  std::size_t taken = ids.size();
  dead.resize(kept + taken);
  for (std::size_t to = dead.size(); taken > 0;) {
    const auto slot = static_cast<std::uint16_t>(ids[taken - 1] % kBlockRecords);
    if (kept > 0 && dead[kept - 1] > slot) {
      dead[--to] = dead[--kept];
    } else {
      dead[--to] = slot;
      --taken;
    }
  }
  AddToCount(b, -static_cast<std::int64_t>(ids.size()));
  // Compacting a block costs a copy of its rows: done once a 64th of them are dead, it costs
  // 64 rows' copying a delete at most, and deleted records never take more than a 64th of the
  // space (or one row, in a small block).
  constexpr std::size_t kDeadShare = 64;
  return dead.size() * kDeadShare >= blocks_[b].count + dead.size();
}

std::vector<std::uint16_t> RecordMap::LiveRows(std::size_t b) const {
  const Block& block = blocks_[b];
  std::vector<std::uint16_t> rows(block.count);
  // The stored slots, a word of them at a time, and the dead ones both ascend: one pass over
  // each.
  const std::vector<std::uint16_t>& dead = block.map->dead;
  auto next_dead = dead.begin();
  std::uint16_t* live = rows.data();
  std::uint16_t row = 0;
  for (std::size_t w = 0; w < BlockBits::kWords; ++w) {
    for (std::uint64_t word = block.map->stored.Word(w); word != 0; word &= word - 1, ++row) {
      const std::size_t slot = w * 64 + static_cast<std::size_t>(std::countr_zero(word));
      if (next_dead != dead.end() && *next_dead == slot) {
        ++next_dead;
      } else {
        *live++ = row;
      }
    }
  }
  return rows;
}

void RecordMap::Compacted(std::size_t b) noexcept {
  Map& map = *blocks_[b].map;
  for (const std::uint16_t slot : map.dead) map.stored.Set(slot, false);
  map.dead = {};
}

}  // namespace platform::columns
