// The selection's containers and its chunked set, each against a std::set model: every
// operation, at and across each threshold of kind, at the edges of a chunk, and the bytes held.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/controls/internal/array_container.h"
#include "platform/controls/internal/bitmap_container.h"
#include "platform/controls/internal/container.h"
#include "platform/controls/internal/order_set.h"
#include "platform/controls/internal/run_container.h"

namespace {

using platform::selection::ArrayContainer;
using platform::selection::BitmapContainer;
using platform::selection::Container;
using platform::selection::Interval;
using platform::selection::Intervals;
using platform::selection::Kind;
using platform::selection::Low;
using platform::selection::Order;
using platform::selection::OrderSet;
using platform::selection::RunContainer;
using platform::selection::SmallestKind;
using platform::selection::Stretch;

using Model = std::set<std::int64_t>;

Intervals IntervalsOf(const Model& model) {
  Intervals intervals;
  for (const std::int64_t value : model) {
    if (!intervals.empty() && intervals.back().last + 1 == value) {
      intervals.back().last = static_cast<Low>(value);
    } else {
      intervals.push_back({static_cast<Low>(value), static_cast<Low>(value)});
    }
  }
  return intervals;
}

std::vector<Stretch> StretchesOf(const Model& model) {
  std::vector<Stretch> stretches;
  for (const std::int64_t order : model) {
    if (!stretches.empty() && stretches.back().last + 1 == order) {
      stretches.back().last = order;
    } else {
      stretches.push_back({order, order});
    }
  }
  return stretches;
}

// Values of a chunk, by pattern: each a model to make a container from.
struct Pattern {
  const char* name;
  Model values;
};

std::vector<Pattern> Patterns() {
  Model scattered;
  Model dense;
  Model runs;
  Model edges{0, 1, 65534, 65535};
  for (int v = 0; v < 65536; v += 37) scattered.insert(v);
  for (int v = 0; v < 65536; v += 2) dense.insert(v);
  for (int v = 0; v < 65536; ++v) {
    if (v % 1000 < 100) runs.insert(v);
  }
  return {
      {"empty", {}}, {"edges", edges}, {"scattered", scattered}, {"dense", dense}, {"runs", runs}};
}

// Checks every reading operation of `container` against `model`.
template <typename Kind>
void ExpectHolds(const Kind& container, const Model& model, std::mt19937& random) {
  ASSERT_EQ(container.Count(), static_cast<int>(model.size()));
  EXPECT_EQ(container.RunCount(), static_cast<int>(IntervalsOf(model).size()));
  Intervals runs;
  container.ForEachInterval([&](Interval run) { runs.push_back(run); });
  EXPECT_EQ(runs, IntervalsOf(model));
  std::uniform_int_distribution<int> any(0, 65535);
  for (int probe = 0; probe < 64; ++probe) {
    const int value = probe < 4 ? std::vector<int>{0, 1, 65534, 65535}[probe] : any(random);
    EXPECT_EQ(container.Contains(static_cast<Low>(value)), model.contains(value)) << value;
    const auto below = std::distance(model.begin(), model.lower_bound(value));
    EXPECT_EQ(container.Rank(value), below) << value;
    if (!model.empty()) {
      const int index = static_cast<int>(static_cast<std::size_t>(value) % model.size());
      EXPECT_EQ(container.Select(index), *std::next(model.begin(), index)) << index;
    }
    std::vector<std::uint32_t> read(1 + static_cast<std::size_t>(value) % 300);
    const std::size_t n = container.Read(value, read, 1u << 16);
    std::vector<std::uint32_t> expected;
    for (auto at = model.lower_bound(value); at != model.end() && expected.size() < read.size();
         ++at) {
      expected.push_back(static_cast<std::uint32_t>((1 << 16) + *at));
    }
    read.resize(n);
    EXPECT_EQ(read, expected) << "read from " << value;
  }
  EXPECT_EQ(container.Rank(65536), static_cast<int>(model.size()));
}

// Adds and removes random values, near existing ones as often as not, checking as it goes.
template <typename Kind>
void Churn(Kind& container, Model& model, std::mt19937& random) {
  std::uniform_int_distribution<int> any(0, 65535);
  for (int step = 0; step < 600; ++step) {
    int value = any(random);
    if (step % 2 == 0 && !model.empty()) {
      value = static_cast<int>(
          std::clamp<std::int64_t>(*model.lower_bound(value % 65000) + 1, 0, 65535));
    }
    // A toggle reserves before it changes, and the container keeps where its value stood: a
    // reservation of this value or of another before each change tries that place both ways.
    if (random() % 2 == 0) {
      const int reserved = random() % 2 == 0 ? value : static_cast<int>(random() % 65536);
      EXPECT_EQ(container.ReserveOne(static_cast<Low>(reserved)), model.count(reserved) == 1);
    }
    const bool add = random() % 2 == 0;
    const bool changed =
        add ? container.Add(static_cast<Low>(value)) : container.Remove(static_cast<Low>(value));
    EXPECT_EQ(changed, add ? model.insert(value).second : model.erase(value) == 1);
    if (step % 100 == 0) ExpectHolds(container, model, random);
  }
  ExpectHolds(container, model, random);
}

// A container of kind K made of `values`, checked, churned and checked again.
template <typename K>
void CheckKind(const char* name, const Model& values, std::mt19937& random) {
  SCOPED_TRACE(name);
  Model model = values;
  K container(IntervalsOf(values));
  ExpectHolds(container, model, random);
  Churn(container, model, random);
}

TEST(Containers, EachKindAgreesWithASetThroughEveryOperation) {
  std::mt19937 random(1);
  for (const Pattern& pattern : Patterns()) {
    SCOPED_TRACE(pattern.name);
    CheckKind<BitmapContainer>("bitmap", pattern.values, random);
    CheckKind<RunContainer>("runs", pattern.values, random);
    if (pattern.values.size() <= ArrayContainer::kMaxCount) {
      CheckKind<ArrayContainer>("array", pattern.values, random);
    }
    CheckKind<Container>("container", pattern.values, random);
  }
}

TEST(Containers, TheSmallestKindIsChosenAtAndAcrossEachThreshold) {
  struct Case {
    int count;
    int runs;
    Kind kind;
  };
  const Case cases[] = {
      {1, 1, Kind::kArray},        // 2 bytes against 4
      {2, 1, Kind::kArray},        // a tie: not smaller, so not runs
      {3, 1, Kind::kRuns},         // 4 bytes against 6
      {4096, 2048, Kind::kArray},  // 8192 bytes either way
      {4096, 2047, Kind::kRuns},
      {4097, 4097, Kind::kBitmap},  // past the array's most, a bitmap's
                                    // 8 KiB
      {4097, 2047, Kind::kRuns},
      {65536, 1, Kind::kRuns},
      {32768, 32768, Kind::kBitmap},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SmallestKind(c.count, c.runs), c.kind) << c.count << " in " << c.runs;
  }
}

// A container follows SmallestKind as values come and go: scattered values as an array up to
// 4096 and a bitmap past it, back to an array at 4096; runs once they are smaller.
TEST(Containers, AContainerChangesKindAsItsValuesCrossAThreshold) {
  Container container;
  for (int v = 0; v < 2 * ArrayContainer::kMaxCount; v += 2) container.Add(static_cast<Low>(v));
  EXPECT_EQ(container.KindHeld(), Kind::kArray);
  container.Add(60001);
  EXPECT_EQ(container.Count(), 4097);
  EXPECT_EQ(container.KindHeld(), Kind::kBitmap);
  container.Remove(60001);
  EXPECT_EQ(container.KindHeld(), Kind::kArray);
  // Filling the gaps joins the values into one run.
  for (int v = 1; v < 2 * ArrayContainer::kMaxCount; v += 2) container.Add(static_cast<Low>(v));
  EXPECT_EQ(container.KindHeld(), Kind::kRuns);
  EXPECT_EQ(container.Count(), 8192);
  // Splitting the run, value by value, goes back to bitmap once runs outgrow it, and to an array
  // once the values are few enough.
  std::vector<Kind> kinds{container.KindHeld()};
  for (int v = 1; v < 2 * ArrayContainer::kMaxCount; v += 2) {
    container.Remove(static_cast<Low>(v));
    if (container.KindHeld() != kinds.back()) kinds.push_back(container.KindHeld());
  }
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::kRuns, Kind::kBitmap, Kind::kArray}));
  EXPECT_EQ(container.Count(), 4096);
  for (int v = 0; v < 2 * ArrayContainer::kMaxCount; v += 2) container.Remove(static_cast<Low>(v));
  EXPECT_TRUE(container.Empty());
}

TEST(Containers, UnionAndDifferenceWithIntervalsAgreeWithTheModel) {
  std::mt19937 random(2);
  for (const Pattern& pattern : Patterns()) {
    // With the whole chunk: one run, or nothing.
    const Interval whole[] = {{0, 65535}};
    const Container held(IntervalsOf(pattern.values));
    EXPECT_EQ(held.United(whole).Runs(), Intervals(whole, whole + 1)) << pattern.name;
    EXPECT_TRUE(held.Without(whole).Empty()) << pattern.name;
    for (const int spread : {1, 7, 1000}) {
      SCOPED_TRACE(std::string(pattern.name) + " with every " + std::to_string(spread));
      Model other;
      const int start = static_cast<int>(random() % 65536);
      // A few values (made one at a time) and many (made through the runs).
      for (int v = start, n = 0; v < 65536 && n < (spread == 1000 ? 5 : 3000); v += spread, ++n) {
        other.insert(v);
      }
      const Container container(IntervalsOf(pattern.values));
      Model united = pattern.values;
      united.insert(other.begin(), other.end());
      Model rest;
      std::ranges::set_difference(pattern.values, other, std::inserter(rest, rest.end()));
      const Container u = container.United(IntervalsOf(other));
      const Container w = container.Without(IntervalsOf(other));
      EXPECT_EQ(u.Runs(), IntervalsOf(united));
      EXPECT_EQ(w.Runs(), IntervalsOf(rest));
      EXPECT_EQ(u.KindHeld(), SmallestKind(u.Count(), static_cast<int>(u.Runs().size())));
      if (!w.Empty()) {
        EXPECT_EQ(w.KindHeld(), SmallestKind(w.Count(), static_cast<int>(w.Runs().size())));
      }
    }
  }
}

// --- The chunked set ---------------------------------------------------------------------

void ExpectSetHolds(const OrderSet& set, const Model& model) {
  ASSERT_EQ(set.Count(), static_cast<std::int64_t>(model.size()));
  EXPECT_EQ(set.Stretches(), StretchesOf(model));
  std::int64_t index = 0;
  for (const std::int64_t order : model) {
    if (index % 97 == 0 || model.size() < 300) {
      EXPECT_TRUE(set.Contains(order));
      EXPECT_EQ(set.Rank(order), index);
      EXPECT_EQ(set.Select(index), order);
      EXPECT_FALSE(set.Contains(order + 1) && !model.contains(order + 1));
    }
    ++index;
  }
  // A read from every edge of a chunk and from before everything.
  for (const Order from : {Order{-5}, Order{0}, Order{65535}, Order{65536}, Order{131071}}) {
    std::vector<std::uint32_t> read(500);
    read.resize(set.ReadFrom(from, read));
    std::vector<std::uint32_t> expected;
    for (auto at = model.lower_bound(from); at != model.end() && expected.size() < 500; ++at) {
      expected.push_back(static_cast<std::uint32_t>(*at));
    }
    EXPECT_EQ(read, expected) << "from " << from;
  }
}

TEST(OrderSet, AgreesWithASetAcrossTheEdgesOfChunks) {
  std::mt19937 random(3);
  OrderSet set;
  Model model;
  // Orders near the edges of the first chunks, and far beyond them.
  const std::vector<Order> near = {0, 1, 65534, 65535, 65536, 65537, 131071, 131072, 1 << 30};
  for (int step = 0; step < 3000; ++step) {
    const Order order = step % 3 == 0
                            ? near[random() % near.size()] + static_cast<Order>(random() % 3)
                            : static_cast<Order>(random() % 200000);
    const bool add = random() % 3 != 0;
    EXPECT_EQ(add ? set.Add(order) : set.Remove(order),
              add ? model.insert(order).second : model.erase(order) == 1);
    if (step % 500 == 0) ExpectSetHolds(set, model);
  }
  ExpectSetHolds(set, model);
  EXPECT_EQ(set.First(), *model.begin());
  EXPECT_EQ(set.Last(), *model.rbegin());
}

// Each patch, made from the set as it stands, says what it changes and makes the set what it
// says, whatever chunks the stretches reach.
TEST(OrderSet, PatchesSayWhatTheyChangeAndApplyIt) {
  std::mt19937 random(4);
  for (int round = 0; round < 40; ++round) {
    OrderSet set;
    Model model;
    for (int i = 0; i < 400; ++i) {
      const Order order = static_cast<Order>(random() % 300000);
      set.Add(order);
      model.insert(order);
    }
    // Stretches of a few orders and of many, over the edges of chunks.
    std::vector<Stretch> stretches;
    for (Order at = static_cast<Order>(random() % 1000); at < 300000;) {
      const Order length = random() % 4 == 0 ? static_cast<Order>(random() % 70000)
                                             : 1 + static_cast<Order>(random() % 5);
      stretches.push_back({at, at + length - 1});
      at += length + 1 + static_cast<Order>(random() % 40000);
    }
    Model in_stretches;
    for (const Stretch& s : stretches) {
      for (Order o = s.first; o <= s.last; ++o) in_stretches.insert(o);
    }
    Model after;
    const int op = round % 3;
    if (op == 0) {
      std::ranges::set_union(model, in_stretches, std::inserter(after, after.end()));
    } else if (op == 1) {
      std::ranges::set_difference(model, in_stretches, std::inserter(after, after.end()));
    } else {
      // Within every order the set holds and the stretches: the set's complement there.
      Model within = model;
      within.insert(in_stretches.begin(), in_stretches.end());
      stretches = StretchesOf(within);
      std::ranges::set_difference(within, model, std::inserter(after, after.end()));
    }
    OrderSet::Patch patch = op == 0   ? set.United(stretches)
                            : op == 1 ? set.Without(stretches)
                                      : set.Complement(stretches);
    std::vector<Stretch> added;
    std::vector<Stretch> removed;
    set.Changes(patch, added, removed);
    Model gained;
    Model lost;
    std::ranges::set_difference(after, model, std::inserter(gained, gained.end()));
    std::ranges::set_difference(model, after, std::inserter(lost, lost.end()));
    EXPECT_EQ(added, StretchesOf(gained)) << "op " << op;
    EXPECT_EQ(removed, StretchesOf(lost)) << "op " << op;
    // Minus, between the set before and after, says the same (in a few rounds: it is slow under
    // the sanitizers).
    const std::optional<OrderSet> before = round < 8 ? std::optional<OrderSet>(set) : std::nullopt;
    set.Apply(std::move(patch));
    ExpectSetHolds(set, after);
    if (before) {
      EXPECT_EQ(OrderSet::Minus(set, *before), StretchesOf(gained)) << "op " << op;
      EXPECT_EQ(OrderSet::Minus(*before, set), StretchesOf(lost)) << "op " << op;
    }
  }
}

// Per chunk, the least of 2 bytes a value, 8 KiB and 4 bytes a run, and at most 64 bytes of
// bookkeeping, besides the room to grow of values added one at a time.
TEST(OrderSet, HoldsTheLeastKindAndAFewBytesOfBookkeepingAChunk) {
  struct Case {
    const char* name;
    std::int64_t first;   // the first order held
    std::int64_t period;  // the orders held repeat every `period` orders, up to `records`
    std::int64_t held;    // how many of each period, from `first` on
    std::int64_t records;
    std::size_t most;  // bytes, as the selection's promise has it
  };
  const Case cases[] = {
      {"5 in 300", 7, 60, 1, 300, 100},
      {"10^4 scattered over 10^7", 3, 1000, 1, 10'000'000, 40'000},
      {"every other of 10^6", 0, 2, 1, 1'000'000, 140'000},
      {"100 of every 1000 of 10^6", 0, 1000, 100, 1'000'000, 10'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OrderSet set;
    for (std::int64_t start = c.first; start < c.records; start += c.period) {
      for (std::int64_t o = start; o < start + c.held; ++o) set.Add(o);
    }
    EXPECT_LE(set.HeapBytes(), c.most);
  }
  // Every record of 10^7, made whole.
  OrderSet all;
  const Stretch every{0, 10'000'000 - 1};
  all.Apply(all.United({&every, 1}));
  EXPECT_EQ(all.Count(), 10'000'000);
  EXPECT_LE(all.HeapBytes(), 16'000u);
}

}  // namespace
