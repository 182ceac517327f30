#include "platform/controls/internal/run_set.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace platform::selection {

std::int64_t CountBetween(Order first, Order last, const RecordCounter& records) {
  return records.Before(last + 1) - records.Before(first);
}

namespace {

// Appends [first, last] to `runs` when it holds a record, joining it to the last run when their
// orders touch. Only a run made of parts is counted afresh.
void Put(std::vector<Run>& runs, Order first, Order last, const RecordCounter& records) {
  if (first > last) return;
  if (!runs.empty() && runs.back().last + 1 >= first) {
    Run& back = runs.back();
    back.last = std::max(back.last, last);
    back.count = CountBetween(back.first, back.last, records);
    return;
  }
  const std::int64_t count = CountBetween(first, last, records);
  if (count > 0) runs.push_back({first, last, count});
}

// Put, for a run whose count is known.
void Put(std::vector<Run>& runs, const Run& run, const RecordCounter& records) {
  if (runs.empty() || runs.back().last + 1 < run.first) {
    runs.push_back(run);
  } else {
    Put(runs, run.first, run.last, records);
  }
}

// Makes room in `v` for `size` elements, growing by a quarter at a time: O(1) an element
// appended, and at most a quarter of the room unused.
template <typename T>
void Reserve(std::vector<T>& v, std::size_t size) {
  if (v.capacity() < size) v.reserve(size + size / 4);
}

// The stretches of `bits` as runs.
std::vector<Run> OrderBitsRuns(const OrderBits& bits) {
  std::vector<Run> runs;
  runs.reserve(static_cast<std::size_t>(bits.Stretches()));
  bits.ForEachStretch([&](Order first, Order last) {
    runs.push_back({first, last, last - first + 1});
  });
  return runs;
}

}  // namespace

std::vector<Run> Union(std::span<const Run> a, std::span<const Run> b,
                       const RecordCounter& records) {
  std::vector<Run> out;
  out.reserve(a.size() + b.size());
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() || j < b.size()) {
    const bool from_a = j == b.size() || (i < a.size() && a[i].first <= b[j].first);
    const Run& run = from_a ? a[i++] : b[j++];
    if (run.count > 0) {
      Put(out, run, records);
    } else {
      Put(out, run.first, run.last, records);  // a range, not yet counted
    }
  }
  return out;
}

std::vector<Run> Subtract(std::span<const Run> a, std::span<const Run> b,
                          const RecordCounter& records) {
  std::vector<Run> out;
  std::size_t j = 0;
  for (const Run& run : a) {
    Order from = run.first;
    while (j < b.size() && b[j].last < from) ++j;
    for (std::size_t k = j; k < b.size() && b[k].first <= run.last; ++k) {
      if (b[k].first > from) Put(out, from, b[k].first - 1, records);
      from = std::max(from, b[k].last + 1);
    }
    if (from <= run.last) {
      // Untouched runs keep their count.
      if (from == run.first) {
        out.push_back(run);
      } else {
        Put(out, from, run.last, records);
      }
    }
  }
  return out;
}

bool Contains(std::span<const Run> runs, Order order) noexcept {
  // The last run starting at or before `order`.
  const auto after = std::ranges::upper_bound(runs, order, {}, &Run::first);
  return after != runs.begin() && std::prev(after)->last >= order;
}

std::vector<Run>::const_iterator RunSet::Holding(Order order) const noexcept {
  // Marks in record order land past the last run, and in reverse before the first: no search.
  if (runs_.empty() || runs_.back().last < order || order < runs_.front().first) return runs_.end();
  const auto after = std::ranges::upper_bound(runs_, order, {}, &Run::first);
  if (after == runs_.begin()) return runs_.end();
  const auto place = std::prev(after);
  return place->last >= order ? place : runs_.end();
}

std::vector<Order>::const_iterator RunSet::InFront(Order order) const noexcept {
  // A mark in reverse order comes before the last of front_: no search for it.
  if (front_.empty() || order < front_.back()) return front_.end();
  const auto place = std::ranges::lower_bound(front_, order, std::greater<>());
  return place != front_.end() && *place == order ? place : front_.end();
}

bool RunSet::Contains(Order order) const noexcept {
  const bool held = bits_ ? bits_->Test(order) : Holding(order) != runs_.end();
  return held || InFront(order) != front_.end() || (!waiting_.empty() && waiting_.contains(order));
}

bool RunSet::Add(Order order, const RecordCounter& records) {
  if (Contains(order)) return false;
  if (bits_) {
    // Within the span, or past its end (in record order, the common case), the bit; before it,
    // the mark waits for the span to be made anew. Past the end, the span doubles (so that
    // marks on cost O(1) each), but not past the data set's last record.
    if (order >= bits_->End()) {
      const Order last = records.At(records.Before(INT64_MAX) - 1);
      bits_->Grow(std::max(order + 1, std::min(last + 1, 2 * bits_->End() - bits_->Base())));
    }
    if (order >= bits_->Base()) {
      bits_->Set(order, true);
      ++count_;
    } else {
      waiting_.insert(order);
    }
    indexed_ = false;
    return true;
  }
  // A mark in record order that starts a run when the runs have no room for one more is the
  // moment to weigh them against bits: once a doubling of the runs, so O(1) a mark.
  if (!runs_.empty() && front_.empty() && waiting_.empty() && runs_.back().last + 1 < order &&
      runs_.size() == runs_.capacity() &&
      SmallerAsBits(runs_.size() + 1, runs_.front().first, order)) {
    std::vector<Run> runs;
    runs.reserve(runs_.size() + 1);
    runs = runs_;
    runs.push_back({order, order, 1});
    Keep(std::move(runs), records);
    return true;
  }
  // Marks in record order, the common case, extend or follow the last run; a run of marks in
  // reverse order before everything goes to front_.
  const bool after_all = runs_.empty() ? front_.empty() : runs_.back().last < order;
  const bool before_all = waiting_.empty() && (!runs_.empty() || !front_.empty()) &&
                          order < (front_.empty() ? runs_.front().first : front_.back());
  if (after_all) {
    if (!runs_.empty() && runs_.back().last + 1 == order) {
      runs_.back().last = order;
      ++runs_.back().count;
    } else {
      Reserve(runs_, runs_.size() + 1);
      runs_.push_back({order, order, 1});
    }
    ++count_;
  } else if (before_all) {
    front_.push_back(order);
  } else {
    waiting_.insert(order);
  }
  indexed_ = false;
  return true;
}

bool RunSet::Unwait(Order order) noexcept {
  if (!waiting_.empty() && waiting_.erase(order) != 0) return true;
  if (front_.empty()) return false;
  const auto in_front = InFront(order);
  if (in_front == front_.end()) return false;
  front_.erase(in_front);
  return true;
}

bool RunSet::Remove(Order order, const RecordCounter& records) {
  if (Unwait(order)) return true;
  if (bits_) {
    if (!bits_->Test(order)) return false;
    bits_->Set(order, false);
    --count_;
    indexed_ = false;
    return true;
  }
  const auto held = Holding(order);
  if (held == runs_.end()) return false;
  const auto at = runs_.begin() + (held - runs_.cbegin());
  const Run left{at->first, order - 1, 0};
  const Run right{order + 1, at->last, 0};
  const std::int64_t left_count =
      left.first <= left.last ? CountBetween(left.first, left.last, records) : 0;
  const std::int64_t right_count = at->count - 1 - left_count;
  if (left_count > 0 && right_count > 0) {
    const auto inserted = runs_.insert(at + 1, {right.first, right.last, right_count});
    *(inserted - 1) = {left.first, left.last, left_count};
  } else if (left_count > 0) {
    *at = {left.first, left.last, left_count};
  } else if (right_count > 0) {
    *at = {right.first, right.last, right_count};
  } else {
    runs_.erase(at);
  }
  --count_;
  indexed_ = false;
  return true;
}

std::vector<Run> RunSet::Runs() const {
  if (!front_.empty() || !waiting_.empty()) return Joined();
  return bits_ ? OrderBitsRuns(*bits_) : runs_;
}

void RunSet::Assign(std::vector<Run> runs, const RecordCounter& records) {
  Keep(std::move(runs), records);
  front_.clear();
  waiting_.clear();
}

bool SmallerAsBits(std::size_t runs, Order first, Order last) noexcept {
  // A run takes its own bytes and 8 of index; bits one an order, and 12 bytes a group of them.
  const auto runs_bytes = static_cast<Order>(runs * (sizeof(Run) + sizeof(Order)));
  const Order span = last - first + 1;
  return span / 8 + span / OrderBits::kGroupOrders * 12 < runs_bytes;
}

void RunSet::Keep(std::vector<Run> runs, const RecordCounter& records) const {
  std::int64_t count = 0;
  for (const Run& run : runs) count += run.count;
  if (!runs.empty() && SmallerAsBits(runs.size(), runs.front().first, runs.back().last)) {
    const Order first = runs.front().first;
    OrderBits bits(first, runs.back().last + 1);  // the only step that can fail
    for (const Run& run : runs) {
      if (run.Packed()) {
        bits.SetRange(run.first, run.last);
      } else {
        // The records between its ends that exist, by their positions.
        const std::int64_t start = records.Before(run.first);
        for (std::int64_t i = 0; i < run.count; ++i) bits.Set(records.At(start + i), true);
      }
    }
    bits_.emplace(std::move(bits));
    runs_ = {};
  } else {
    // Room to spare from the making of the runs (a union reserves for both its inputs) is
    // given back.
    if (runs.capacity() > runs.size() + runs.size() / 8) runs.shrink_to_fit();
    bits_.reset();
    runs_ = std::move(runs);
  }
  count_ = count;
  indexed_ = false;
}

void RunSet::Clear() noexcept {
  runs_ = {};
  bits_.reset();
  front_.clear();
  waiting_.clear();
  count_ = 0;
  indexed_ = false;
}

std::vector<Run> RunSet::Joined() const {
  std::vector<Order> waiting;
  waiting.reserve(front_.size() + waiting_.size());
  waiting.assign(waiting_.begin(), waiting_.end());
  std::ranges::sort(waiting);
  // front_ holds descending orders: reversed, it goes before the others, and the two merge.
  waiting.insert(waiting.begin(), front_.rbegin(), front_.rend());
  std::inplace_merge(waiting.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(front_.size()),
                     waiting.end());
  const std::vector<Run> held = bits_ ? OrderBitsRuns(*bits_) : std::vector<Run>();
  const std::vector<Run>& runs = bits_ ? held : runs_;
  std::vector<Run> joined;
  joined.reserve(runs.size() + waiting.size());
  auto next = waiting.begin();
  const auto take_until = [&](Order order) {
    for (; next != waiting.end() && *next < order; ++next) {
      if (!joined.empty() && joined.back().last + 1 == *next) {
        joined.back().last = *next;
        ++joined.back().count;
      } else {
        joined.push_back({*next, *next, 1});
      }
    }
  };
  for (const Run& run : runs) {
    take_until(run.first);
    if (!joined.empty() && joined.back().last + 1 == run.first) {
      joined.back().last = run.last;
      joined.back().count += run.count;
    } else {
      joined.push_back(run);
    }
  }
  take_until(INT64_MAX);
  return joined;
}

void RunSet::JoinWaiting(const RecordCounter& records) const {
  Keep(Joined(), records);
  front_.clear();
  waiting_.clear();
}

void RunSet::Index(const RecordCounter& records) const {
  Join(records);
  if (indexed_ || bits_) return;
  Reserve(starts_, runs_.size());
  starts_.resize(runs_.size());
  std::int64_t before = 0;
  for (std::size_t i = 0; i < runs_.size(); ++i) {
    starts_[i] = before;
    before += runs_[i].count;
  }
  indexed_ = true;
}

std::size_t RunSet::RunHolding(std::int64_t index) const noexcept {
  // Reading in order stays in the run last read or goes on to the next.
  const auto holds = [&](std::size_t r) {
    return r < runs_.size() && starts_[r] <= index && index < starts_[r] + runs_[r].count;
  };
  if (holds(last_read_)) return last_read_;
  if (holds(last_read_ + 1)) return last_read_ + 1;
  const auto after = std::ranges::upper_bound(starts_, index);
  return static_cast<std::size_t>(after - starts_.begin() - 1);
}

Order RunSet::At(std::int64_t index, const RecordCounter& records) const {
  Order order = 0;
  ReadOrders(index, {&order, 1}, records);
  return order;
}

void RunSet::ReadOrders(std::int64_t index, std::span<Order> out,
                        const RecordCounter& records) const {
  Index(records);
  if (out.empty()) return;
  if (bits_) {
    out[0] = bits_->Select(index);
    for (std::size_t k = 1; k < out.size(); ++k) out[k] = bits_->NextFrom(out[k - 1] + 1);
    return;
  }
  std::size_t i = RunHolding(index);
  // Locals, so that the stores to `out` need not be taken for stores to the runs.
  const Run* run = runs_.data() + i;
  Order* next = out.data();
  Order* const end = next + out.size();
  for (std::int64_t within = index - starts_[i];; within = 0, ++run) {
    if (run->first == run->last) {  // a record alone: the common case of a scattered selection
      *next++ = run->first;
    } else if (const auto take = std::min(run->count - within, end - next); run->Packed()) {
      // A run with no deleted order inside holds its orders one after another.
      for (Order order = run->first + within; order < run->first + within + take; ++order) {
        *next++ = order;
      }
    } else {
      const std::int64_t at = records.Before(run->first) + within;
      for (std::int64_t j = 0; j < take; ++j) *next++ = records.At(at + j);
    }
    if (next == end) break;
  }
  last_read_ = static_cast<std::size_t>(run - runs_.data());
}

std::int64_t RunSet::IndexOf(Order order, const RecordCounter& records) const {
  Index(records);
  if (bits_) return bits_->Rank(order);
  auto place = std::ranges::upper_bound(runs_, order, {}, &Run::first);
  if (place == runs_.begin()) return 0;
  --place;
  const auto i = static_cast<std::size_t>(place - runs_.begin());
  if (place->last < order) return starts_[i] + place->count;
  return starts_[i] + CountBetween(place->first, order - 1, records);
}

void RunSet::Forget(std::span<const Order> orders, std::vector<Order>* removed) noexcept {
  bool emptied = false;
  // The orders ascend: the run that may hold each is at or after the one that held the last,
  // most often the same or the next.
  auto run = runs_.begin();
  const auto held = [&](Order order) {
    if (bits_) {
      if (!bits_->Test(order)) return false;
      bits_->Set(order, false);
      return true;
    }
    if (run != runs_.end() && run->last < order) ++run;
    if (run != runs_.end() && run->last < order) {
      run = std::ranges::lower_bound(run, runs_.end(), order, {}, &Run::last);
    }
    if (run == runs_.end() || run->first > order) return false;
    if (--run->count == 0) emptied = true;
    return true;
  };
  for (const Order order : orders) {
    bool gone = Unwait(order);
    if (!gone && held(order)) {
      gone = true;
      --count_;
      indexed_ = false;
    }
    if (gone && removed != nullptr) removed->push_back(order);
  }
  // Runs left holding no record go, all in one pass however many deletes emptied them.
  if (emptied) std::erase_if(runs_, [](const Run& each) { return each.count == 0; });
  if (bits_ && count_ == 0) bits_.reset();
}

}  // namespace platform::selection
