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

// Calls take(order) with the order of each record `run` holds, in order: one after another in
// a packed run, by their positions in the others.
template <typename Take>
void ForEachRecord(const Run& run, const RecordCounter& records, Take take) {
  if (run.Packed()) {
    for (Order order = run.first; order <= run.last; ++order) take(order);
    return;
  }
  const std::int64_t start = records.Before(run.first);
  for (std::int64_t i = 0; i < run.count; ++i) take(records.At(start + i));
}

// Calls visit(run) with each stretch of orders one after another of `orders` (ascending).
template <typename Visit>
void ForEachStretch(std::span<const Order> orders, Visit visit) {
  for (std::size_t i = 0; i < orders.size();) {
    std::size_t end = i + 1;
    while (end < orders.size() && orders[end] == orders[end - 1] + 1) ++end;
    visit(Run{orders[i], orders[end - 1], static_cast<std::int64_t>(end - i)});
    i = end;
  }
}

// Makes room in `v` for `size` elements, growing by a quarter at a time: O(1) an element
// appended, and at most a quarter of the room unused.
template <typename T>
void Reserve(std::vector<T>& v, std::size_t size) {
  if (v.capacity() < size) v.reserve(size + size / 4);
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

Form Smallest(std::int64_t runs, std::int64_t records, Order first, Order last) noexcept {
  const std::int64_t span = last - first + 1;
  const auto as_runs = runs * static_cast<std::int64_t>(sizeof(Run) + sizeof(Order));
  const std::int64_t as_bits = span / 8 + span / OrderBits::kGroupOrders * 12;
  const auto as_orders = records * static_cast<std::int64_t>(sizeof(Order));
  if (as_runs <= as_bits && as_runs <= as_orders) return Form::kRuns;
  return as_bits < as_orders ? Form::kBits : Form::kOrders;
}

Run RunSet::Span() const noexcept {
  Run span{INT64_MAX, INT64_MIN, Count()};
  const auto take = [&](Order first, Order last) {
    span.first = std::min(span.first, first);
    span.last = std::max(span.last, last);
  };
  if (count_ > 0) {
    switch (form_) {
      case Form::kRuns:
        take(runs_.front().first, runs_.back().last);
        break;
      case Form::kBits:
        take(bits_->First(), bits_->Last());
        break;
      case Form::kOrders:
        take(orders_.front(), orders_.back());
        break;
    }
  }
  for (const Order order : front_) take(order, order);
  for (const Order order : waiting_) take(order, order);
  return span.count > 0 ? span : Run{0, 0, 0};
}

bool RunSet::Contains(Order order) const noexcept {
  bool held = false;
  switch (form_) {
    case Form::kRuns:
      held = Holding(order) != runs_.end();
      break;
    case Form::kBits:
      held = bits_->Test(order);
      break;
    case Form::kOrders:
      held = std::ranges::binary_search(orders_, order);
      break;
  }
  return held || Waits(order);
}

bool RunSet::Waits(Order order) const noexcept {
  return InFront(order) != front_.end() || (!waiting_.empty() && waiting_.contains(order));
}

bool RunSet::Add(Order order, const RecordCounter& records) {
  if (form_ == Form::kBits) {
    if (bits_->Test(order) || Waits(order)) return false;  // Contains, with the bit inline
    if (order < bits_->Base()) {
      waiting_.insert(order);
    } else {
      // Within the span, or past its end (in record order, the common case), the bit. Past the
      // end, the span doubles (so that marks on cost O(1) each), but not past the data set's
      // last record.
      if (order >= bits_->End()) {
        const Order last = records.At(records.Before(INT64_MAX) - 1);
        bits_->Grow(std::max(order + 1, std::min(last + 1, 2 * bits_->End() - bits_->Base())));
      }
      bits_->Set(order, true);
      ++count_;
    }
  } else if (front_.empty() && waiting_.empty() && (count_ == 0 || order > Last())) {
    Append(order, records);  // in record order, the common case: new, with no search
  } else if (form_ == Form::kRuns && waiting_.empty() && count_ + std::ssize(front_) > 0 &&
             order < (front_.empty() ? runs_.front().first : front_.back())) {
    // A run of marks in reverse order, before everything: new too. (emplace_back, which the
    // compiler puts inline, where it calls push_back out of line.)
    front_.emplace_back(order);
  } else if (Contains(order)) {
    return false;
  } else {
    waiting_.insert(order);
  }
  indexed_ = false;
  return true;
}

Order RunSet::Last() const noexcept {
  return form_ == Form::kRuns ? runs_.back().last : orders_.back();
}

void RunSet::Append(Order order, const RecordCounter& records) {
  if (form_ == Form::kRuns && !runs_.empty() && runs_.back().last + 1 == order) {
    runs_.back().last = order;
    ++runs_.back().count;
    ++count_;
    return;
  }
  const std::size_t size = form_ == Form::kRuns ? runs_.size() : orders_.size();
  const std::size_t room = form_ == Form::kRuns ? runs_.capacity() : orders_.capacity();
  if (size > 0 && size == room) {
    // Out of room: once a growth of the storage, so O(1) a mark, the forms are weighed, with
    // the new record as the one waiting.
    const auto each_run = [&](auto visit) { ForEachRun({&order, 1}, visit); };
    const Weight weight = Weigh(each_run);
    if (weight.form != form_) {
      Make(weight, each_run, records);
      return;
    }
  }
  if (form_ == Form::kRuns) {
    Reserve(runs_, runs_.size() + 1);
    runs_.push_back({order, order, 1});
  } else {
    Reserve(orders_, orders_.size() + 1);
    orders_.push_back(order);
  }
  ++count_;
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
  if (form_ == Form::kBits) {
    if (!bits_->Test(order)) return false;
    bits_->Set(order, false);
  } else if (form_ == Form::kOrders) {
    const auto place = std::ranges::lower_bound(orders_, order);
    if (place == orders_.end() || *place != order) return false;
    orders_.erase(place);
  } else {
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
  }
  --count_;
  indexed_ = false;
  return true;
}

template <typename Visit>
void RunSet::ForEachHeldRun(Visit visit) const {
  switch (form_) {
    case Form::kRuns:
      for (const Run& run : runs_) visit(run);
      return;
    case Form::kBits:
      bits_->ForEachStretch([&](Order first, Order last) {
        visit({first, last, last - first + 1});
      });
      return;
    case Form::kOrders:
      ForEachStretch(orders_, visit);
      return;
  }
}

template <typename Visit>
void RunSet::ForEachRun(std::span<const Order> waiting, Visit visit) const {
  // The runs held and the waiting records (ascending) merge, and those that touch join: the run
  // in the making goes out once the next cannot join it.
  std::optional<Run> making;
  const auto put = [&](const Run& run) {
    if (making && making->last + 1 == run.first) {
      making->last = run.last;
      making->count += run.count;
      return;
    }
    if (making) visit(*making);
    making = run;
  };
  auto next = waiting.begin();
  ForEachHeldRun([&](const Run& run) {
    for (; next != waiting.end() && *next < run.first; ++next) put({*next, *next, 1});
    put(run);
  });
  for (; next != waiting.end(); ++next) put({*next, *next, 1});
  if (making) visit(*making);
}

std::vector<Order> RunSet::Waiting(std::size_t more) const {
  std::vector<Order> waiting;
  waiting.reserve(front_.size() + waiting_.size() + more);
  // front_ holds descending orders: reversed, it goes before the others, and the two merge.
  waiting.assign(front_.rbegin(), front_.rend());
  if (waiting_.empty()) return waiting;  // a run of marks in reverse order alone
  const auto middle = waiting.insert(waiting.end(), waiting_.begin(), waiting_.end());
  std::sort(middle, waiting.end());
  std::inplace_merge(waiting.begin(), middle, waiting.end());
  return waiting;
}

std::vector<Run> RunSet::Runs() const {
  if (form_ == Form::kRuns && front_.empty() && waiting_.empty()) return runs_;
  const std::vector<Order> waiting = Waiting();
  std::vector<Run> runs;
  ForEachRun(waiting, [&](const Run& run) { runs.push_back(run); });
  return runs;
}

void RunSet::Assign(std::vector<Run> runs, const RecordCounter& records) {
  Keep(std::move(runs), records);
  front_.clear();
  waiting_.clear();
}

template <typename EachRun>
RunSet::Weight RunSet::Weigh(EachRun each_run) {
  Weight weight;
  each_run([&](const Run& run) {
    if (weight.runs++ == 0) weight.first = run.first;
    weight.last = run.last;
    weight.count += run.count;
  });
  weight.form = weight.runs == 0 ? Form::kRuns
                                 : Smallest(weight.runs, weight.count, weight.first, weight.last);
  return weight;
}

void RunSet::Keep(std::vector<Run> runs, const RecordCounter& records) const {
  const auto each_run = [&](auto visit) { std::ranges::for_each(runs, visit); };
  const Weight weight = Weigh(each_run);
  if (weight.form != Form::kRuns) {
    Make(weight, each_run, records);
    return;
  }
  // Room to spare from the making of the runs (a union reserves for both its inputs) is given
  // back.
  if (runs.capacity() > runs.size() + runs.size() / 4) runs.shrink_to_fit();
  Commit(weight, std::move(runs), std::nullopt, {});
}

template <typename EachRun>
void RunSet::Make(const Weight& weight, EachRun each_run, const RecordCounter& records) const {
  // The new form is made whole, from the set as it stands, before it takes the old one's place.
  const auto size =
      static_cast<std::size_t>(weight.form == Form::kRuns ? weight.runs : weight.count);
  if (weight.form == Form::kRuns) {
    std::vector<Run> runs;
    runs.reserve(size);
    each_run([&](const Run& run) { runs.push_back(run); });
    Commit(weight, std::move(runs), std::nullopt, {});
  } else if (weight.form == Form::kBits) {
    OrderBits bits(weight.first, weight.last + 1);
    each_run([&](const Run& run) {
      if (run.first == run.last) {  // a record alone, the common case of a fragmented set
        bits.Set(run.first, true);
      } else if (run.Packed()) {
        bits.SetRange(run.first, run.last);
      } else {
        ForEachRecord(run, records, [&](Order order) { bits.Set(order, true); });
      }
    });
    Commit(weight, {}, std::move(bits), {});
  } else {
    std::vector<Order> orders;
    orders.reserve(size);
    each_run([&](const Run& run) {
      ForEachRecord(run, records, [&](Order order) { orders.push_back(order); });
    });
    Commit(weight, {}, std::nullopt, std::move(orders));
  }
}

void RunSet::Commit(const Weight& weight, std::vector<Run> runs, std::optional<OrderBits> bits,
                    std::vector<Order> orders) const noexcept {
  form_ = weight.form;
  runs_ = std::move(runs);
  bits_ = std::move(bits);
  orders_ = std::move(orders);
  count_ = weight.count;
  indexed_ = false;
}

void RunSet::Clear() noexcept {
  form_ = Form::kRuns;
  runs_ = {};
  bits_.reset();
  orders_ = {};
  front_.clear();
  waiting_.clear();
  count_ = 0;
  indexed_ = false;
}

void RunSet::JoinWaiting(const RecordCounter& records) const {
  const bool held_joins =
      form_ != Form::kBits && count_ <= std::ssize(front_) + std::ssize(waiting_);
  std::vector<Order> waiting = Waiting(held_joins ? static_cast<std::size_t>(count_) : 0);
  if (held_joins) {
    // What is held is no more than what waits, the common case of marks out of record order:
    // all of it, as orders, makes the set at once (in the room Waiting left, so that this cannot
    // fail).
    const auto middle = static_cast<std::ptrdiff_t>(waiting.size());
    ForEachHeldRun([&](const Run& run) {
      ForEachRecord(run, records, [&](Order order) { waiting.push_back(order); });
    });
    std::inplace_merge(waiting.begin(), waiting.begin() + middle, waiting.end());
    KeepOrders(std::move(waiting), records);
  } else {
    const auto each_run = [&](auto visit) { ForEachRun(waiting, visit); };
    Make(Weigh(each_run), each_run, records);
  }
  front_.clear();
  waiting_.clear();
}

void RunSet::KeepOrders(std::vector<Order> orders, const RecordCounter& records) const {
  // Weighed and, as bits, made in a pass each over the orders themselves: what joining marks
  // out of order costs after the marks. (The weight is Weigh's over ForEachStretch, counted with
  // no visit a stretch: 16 instructions fewer a reverse mark, of 282.)
  Weight weight{1, std::ssize(orders), orders.front(), orders.back(), Form::kRuns};
  for (std::size_t i = 1; i < orders.size(); ++i) {
    weight.runs += orders[i] != orders[i - 1] + 1 ? 1 : 0;
  }
  weight.form = Smallest(weight.runs, weight.count, weight.first, weight.last);
  if (weight.form == Form::kOrders) {
    Commit(weight, {}, std::nullopt, std::move(orders));  // made already
  } else if (weight.form == Form::kBits) {
    OrderBits bits(weight.first, weight.last + 1);
    bits.SetEach(orders);
    Commit(weight, {}, std::move(bits), {});
  } else {
    const auto each_run = [&](auto visit) { ForEachStretch(orders, visit); };
    Make(weight, each_run, records);
  }
}

void RunSet::Index(const RecordCounter& records) const {
  Join(records);
  if (indexed_ || form_ != Form::kRuns) return;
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
  if (form_ == Form::kOrders) {
    std::copy_n(orders_.begin() + index, out.size(), out.begin());
    return;
  }
  if (form_ == Form::kBits) {
    bits_->ReadFrom(bits_->Select(index), out);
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
      const Order from = run->first + within;
      for (std::int64_t j = 0; j < take; ++j) next[j] = from + j;
      next += take;
    } else {
      const std::int64_t at = records.Before(run->first) + within;
      for (std::int64_t j = 0; j < take; ++j) *next++ = records.At(at + j);
    }
    if (next == end) break;
  }
  last_read_ = static_cast<std::size_t>(run - runs_.data());
}

std::size_t RunSet::ReadAfter(Order after, std::span<Order> out,
                              const RecordCounter& records) const {
  Index(records);
  if (form_ == Form::kBits) return bits_->ReadFrom(after + 1, out);
  const std::int64_t index = IndexOf(after + 1, records);
  const auto reads =
      static_cast<std::size_t>(std::min(static_cast<std::int64_t>(out.size()), Count() - index));
  ReadOrders(index, out.first(reads), records);
  return reads;
}

std::span<const Order> RunSet::HeldOrders(std::int64_t index, const RecordCounter& records) const {
  Index(records);
  if (form_ != Form::kOrders) return {};
  return std::span<const Order>(orders_).subspan(static_cast<std::size_t>(index));
}

std::int64_t RunSet::IndexOf(Order order, const RecordCounter& records) const {
  Index(records);
  if (form_ == Form::kBits) return bits_->Rank(order);
  if (form_ == Form::kOrders) return std::ranges::lower_bound(orders_, order) - orders_.begin();
  auto place = std::ranges::upper_bound(runs_, order, {}, &Run::first);
  if (place == runs_.begin()) return 0;
  --place;
  const auto i = static_cast<std::size_t>(place - runs_.begin());
  if (place->last < order) return starts_[i] + place->count;
  if (place->Packed()) return starts_[i] + (order - place->first);  // its records, one an order
  return starts_[i] + CountBetween(place->first, order - 1, records);
}

void RunSet::Forget(std::span<const Order> orders, std::vector<Order>* removed) noexcept {
  const std::size_t removed_before = removed != nullptr ? removed->size() : 0;
  const auto gone = [&](Order order) {
    --count_;
    indexed_ = false;
    if (removed != nullptr) removed->push_back(order);
  };
  for (const Order order : orders) {
    if (Unwait(order) && removed != nullptr) removed->push_back(order);
  }
  if (form_ == Form::kBits) {
    for (const Order order : orders) {
      if (bits_->Test(order)) {
        bits_->Set(order, false);
        gone(order);
      }
    }
  } else if (form_ == Form::kOrders) {
    // Both ascend: one pass.
    auto doomed = orders.begin();
    std::erase_if(orders_, [&](Order order) {
      while (doomed != orders.end() && *doomed < order) ++doomed;
      if (doomed == orders.end() || *doomed != order) return false;
      gone(order);
      return true;
    });
  } else {
    // The run that may hold each is at or after the one that held the last, most often the
    // same or the next.
    bool emptied = false;
    auto run = runs_.begin();
    for (const Order order : orders) {
      if (run != runs_.end() && run->last < order) ++run;
      if (run != runs_.end() && run->last < order) {
        run = std::ranges::lower_bound(run, runs_.end(), order, {}, &Run::last);
      }
      if (run == runs_.end() || run->first > order) continue;
      if (--run->count == 0) emptied = true;
      gone(order);
    }
    // Runs left holding no record go, all in one pass however many deletes emptied them.
    if (emptied) std::erase_if(runs_, [](const Run& each) { return each.count == 0; });
  }
  // In order, the waiting ones among the others: within the room the caller made.
  if (removed != nullptr)
    std::sort(removed->begin() + static_cast<std::ptrdiff_t>(removed_before), removed->end());
  if (count_ == 0 && form_ != Form::kRuns) {
    form_ = Form::kRuns;
    bits_.reset();
    orders_ = {};
  }
}

}  // namespace platform::selection
