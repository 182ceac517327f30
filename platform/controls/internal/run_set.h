#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "platform/controls/internal/order_bits.h"

// Internal to the controls layer (used by it and the layers above it; never installed).
//
// A set of a data set's records by their BookmarkOrders, kept in the least room of three forms.
// As runs: the records selected are those that exist and whose order lies in one of the runs. A
// run is named by two orders, which need not be records' (a run goes on holding the records
// between its ends when one end is deleted), and knows how many records it holds, so that a
// selection of every record of a data set is one run whatever its size. As bits, a bit for each
// order from the first record held to the last (order_bits.h), for a fragmented set; as the
// orders themselves, for a sparse one. The set weighs the forms (Smallest) whenever it takes in
// runs, joins waiting marks, or outgrows its storage as marks are appended, so that it holds
// about the least of 32 bytes a run, a bit an order of its span, and 8 bytes a record, with
// room to grow of up to a quarter. The number of records selected is kept, not counted.
//
// The data set is asked (through a RecordCounter) how many records lie between two orders and
// which record is at a position; nothing here stores a bookmark. Runs are disjoint and ascending;
// two runs whose orders touch are one. Marks one at a time that do not come after everything
// held wait beside it (a run of marks in reverse record order before them all, in a list of its
// own, at no cost; others in no order), and join it when the set is next read in order, so that
// k marks in any order cost O(k log k), and in record order or in reverse O(k); a mark within the
// span of the bits is set at once. Single-threaded.

namespace platform::selection {

// What a run set asks of its data set: positions in record order, by BookmarkOrder.
class RecordCounter {
 public:
  // The number of records whose order is below `order`.
  virtual std::int64_t Before(Order order) const = 0;
  // The order of the record at `index` in record order, from 0. REQUIRES: in range.
  virtual Order At(std::int64_t index) const = 0;

 protected:
  ~RecordCounter() = default;
};

// The records in [first, last] that exist: `count` of them.
struct Run {
  Order first;
  Order last;
  std::int64_t count;
  // Whether no order inside the run is a deleted record's: its records' orders follow one
  // another from `first`.
  bool Packed() const noexcept { return count == last - first + 1; }
  friend bool operator==(const Run&, const Run&) = default;
};

// The forms a set of records takes: runs of orders (24 bytes a run and 8 of index), a bit an
// order of its span (and 12 bytes a group of kGroupOrders), or its orders (8 bytes a record).
enum class Form { kRuns, kBits, kOrders };
// The form that holds `records` records in `runs` runs over the orders [first, last] in the
// least room; runs on a tie.
Form Smallest(std::int64_t runs, std::int64_t records, Order first, Order last) noexcept;

class RunSet {
 public:
  std::int64_t Count() const noexcept {
    return count_ + static_cast<std::int64_t>(front_.size() + waiting_.size());
  }
  bool Empty() const noexcept { return Count() == 0; }
  // One run from the first record selected to the last, of Count() records; count 0 when empty.
  Run Span() const noexcept;
  bool Contains(Order order) const noexcept;

  // Selects record `order`; returns whether it was not selected before. Raises std::bad_alloc,
  // changing nothing. REQUIRES: the record exists.
  bool Add(Order order, const RecordCounter& records);
  // Unselects record `order`; returns whether it was selected. Raises std::bad_alloc, changing
  // nothing. REQUIRES: the record exists.
  bool Remove(Order order, const RecordCounter& records);

  // The runs, in order, waiting marks and all. Raises std::bad_alloc.
  std::vector<Run> Runs() const;
  // Puts `runs` in place of the set's; each Run's count must be right. Raises std::bad_alloc,
  // changing nothing.
  void Assign(std::vector<Run> runs, const RecordCounter& records);
  void Clear() noexcept;

  // The order of the selected record at `index`, from 0. REQUIRES: 0 <= index < Count().
  Order At(std::int64_t index, const RecordCounter& records) const;
  // The orders of the selected records at `index`, `index` + 1, ..., one for each element of
  // `out`. Reading on from where the last read ended costs no search. REQUIRES: 0 <= index and
  // index + out.size() <= Count().
  void ReadOrders(std::int64_t index, std::span<Order> out, const RecordCounter& records) const;
  // Fills `out` with the orders of the selected records after order `after` (any number), in
  // order, as far as there are any; returns how many it wrote. Costs one search by order (none
  // for bits) and no search by index.
  std::size_t ReadAfter(Order after, std::span<Order> out, const RecordCounter& records) const;
  // When the set is kept as its orders, those of the selected records from `index` on, as they
  // lie in the set until it next changes; else none. REQUIRES: 0 <= index < Count().
  std::span<const Order> HeldOrders(std::int64_t index, const RecordCounter& records) const;
  // The number of selected records before `order`.
  std::int64_t IndexOf(Order order, const RecordCounter& records) const;

  // Records `orders` (ascending) have been deleted: those selected leave the set, and are
  // appended to `removed` when it is given. REQUIRES: `removed` has room for every order.
  void Forget(std::span<const Order> orders, std::vector<Order>* removed) noexcept;

 private:
  // Whether `order` is among the records waiting (front_'s and waiting_'s).
  bool Waits(Order order) const noexcept;
  // The run holding `order`, or runs_.end(). REQUIRES: kept as runs.
  std::vector<Run>::const_iterator Holding(Order order) const noexcept;
  void Join(const RecordCounter& records) const {
    if (!front_.empty() || !waiting_.empty()) JoinWaiting(records);
  }
  void JoinWaiting(const RecordCounter& records) const;
  // The records waiting, front_'s and waiting_'s, ascending, with room for `more` after them.
  // Raises std::bad_alloc.
  std::vector<Order> Waiting(std::size_t more = 0) const;
  // Calls visit(run) with each run the form's storage holds, in order.
  template <typename Visit>
  void ForEachHeldRun(Visit visit) const;
  // Calls visit(run) with each run of the set, those held and `waiting` (ascending) joined.
  template <typename Visit>
  void ForEachRun(std::span<const Order> waiting, Visit visit) const;

  // What a set of runs weighs, and the form that holds it in the least room.
  struct Weight {
    std::int64_t runs = 0;
    std::int64_t count = 0;
    Order first = 0;
    Order last = 0;
    Form form = Form::kRuns;
  };
  // The weight of the runs each_run(visit) visits.
  template <typename EachRun>
  static Weight Weigh(EachRun each_run);
  // Keeps `runs` (each counted) in whichever form takes the least room.
  void Keep(std::vector<Run> runs, const RecordCounter& records) const;
  // Makes the set hold the runs each_run(visit) visits, of `weight`, in weight.form. Raises
  // std::bad_alloc, changing nothing.
  template <typename EachRun>
  void Make(const Weight& weight, EachRun each_run, const RecordCounter& records) const;
  // Makes the set hold the records of `orders` (ascending, at least one), in the form that
  // takes the least room. Raises std::bad_alloc, changing nothing.
  void KeepOrders(std::vector<Order> orders, const RecordCounter& records) const;
  // Puts the form made in place of the set's storage (front_ and waiting_ aside).
  void Commit(const Weight& weight, std::vector<Run> runs, std::optional<OrderBits> bits,
              std::vector<Order> orders) const noexcept;
  // Appends `order`, after every record the set holds, in the form the set has, unless the set
  // has outgrown its form's room, when it weighs the forms anew.
  void Append(Order order, const RecordCounter& records);
  // Brings starts_ up to date with runs_.
  void Index(const RecordCounter& records) const;
  // The number of the run holding the selected record at `index`. REQUIRES: Index(), and
  // 0 <= index < Count().
  std::size_t RunHolding(std::int64_t index) const noexcept;
  // The last order the form's storage holds. REQUIRES: it holds one; runs or orders.
  Order Last() const noexcept;
  // Takes waiting record `order` out; returns whether it was waiting.
  bool Unwait(Order order) noexcept;

  // The place of `order` in front_, or front_.end().
  std::vector<Order>::const_iterator InFront(Order order) const noexcept;

  // Logically const: the set is its form's storage, front_ and waiting_ together, which Join()
  // only rearranges. No record is in two of them.
  mutable Form form_ = Form::kRuns;
  mutable std::vector<Run> runs_;              // the set as runs, in kRuns
  mutable std::optional<OrderBits> bits_;      // the set as bits, in kBits
  mutable std::vector<Order> orders_;          // the set as its orders, ascending, in kOrders
  mutable std::vector<Order> front_;           // marks in reverse record order, before runs_
  mutable std::unordered_set<Order> waiting_;  // other single records, in no run
  mutable std::int64_t count_ = 0;             // records in the form's storage
  mutable std::vector<std::int64_t> starts_;   // records in the runs before each, when fresh
  mutable bool indexed_ = true;
  mutable std::size_t last_read_ = 0;  // the run of the last order read
};

// Whether one of `runs` (ascending) holds `order`.
bool Contains(std::span<const Run> runs, Order order) noexcept;

// The records in [first, last]: Before(last + 1) - Before(first).
std::int64_t CountBetween(Order first, Order last, const RecordCounter& records);

// Run lists as sets of orders, ascending and disjoint. A run given with count 0 stands for a
// range of orders yet to be counted; the others' counts are taken as right. A run made of parts
// of runs is counted afresh, one taken whole keeps its count, and runs that hold no record are
// left out.
std::vector<Run> Union(std::span<const Run> a, std::span<const Run> b,
                       const RecordCounter& records);
std::vector<Run> Subtract(std::span<const Run> a, std::span<const Run> b,
                          const RecordCounter& records);

}  // namespace platform::selection
