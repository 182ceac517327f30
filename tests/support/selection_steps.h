#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

// The one generator of random operations on a grid's selection that its model tests share:
// which operation comes next, and which records (by id, among those that exist) it names. Marks
// come in stretches of each kind a list meets: records at random, a run in record order, a run
// in reverse. Replayable from its seed.

namespace test_support {

class SelectionSteps {
 public:
  enum class Op {
    kMark,  // a: mark (b != 0) or unmark (b == 0) record a
    kSelectAll,
    kInvert,
    kSelectRange,   // a to b, selected when `on`
    kDeleteRecord,  // a
    kClear,         // or, now and then, the list's Delete
    kSelectWhere,   // a, by name when `on`, else by id
    kDisableControls,
    kEnableControls,
  };
  struct Step {
    Op op;
    int a = 0;
    int b = 0;
    bool on = false;
  };

  // Steps among `ops`, each as likely; the first of them as likely as all the others together.
  SelectionSteps(unsigned seed, std::initializer_list<Op> ops) : random_(seed), ops_(ops) {}

  // The next step, naming records among `existing` (ids, not empty).
  Step Next(const std::set<int>& existing) {
    Step step;
    const std::size_t pick = random_() % (2 * (ops_.size() - 1) + 1);
    step.op = ops_[pick <= ops_.size() - 1 ? 0 : pick - (ops_.size() - 1)];
    step.a = NextMarked(existing);
    step.b = Any(existing);
    step.on = random_() % 3 != 0;
    return step;
  }
  // A number below `n`, from the same stream.
  std::size_t Below(std::size_t n) { return random_() % n; }

 private:
  int Any(const std::set<int>& existing) {
    auto at = existing.begin();
    std::advance(at, static_cast<long>(random_() % existing.size()));
    return *at;
  }
  // The record a mark names: at random, or the one after (or before) the last mark's, in
  // stretches of 200 of each.
  int NextMarked(const std::set<int>& existing) {
    switch (steps_++ / 200 % 3) {
      case 0:
        last_ = Any(existing);
        break;
      case 1: {
        const auto after = existing.upper_bound(last_);
        last_ = after == existing.end() ? *existing.begin() : *after;
        break;
      }
      default: {
        const auto at = existing.lower_bound(last_);
        last_ = at == existing.begin() ? *existing.rbegin() : *std::prev(at);
        break;
      }
    }
    return last_;
  }

  std::mt19937 random_;
  std::vector<Op> ops_;
  int steps_ = 0;
  int last_ = 0;
};

}  // namespace test_support
