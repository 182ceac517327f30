#include "platform/data/internal/view_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <utility>
#include <variant>

#include "platform/runtime/internal/text_codec.h"

namespace platform::view {
namespace {

int CompareTexts(std::string_view a, std::string_view b, bool ignore_case) noexcept {
  if (!ignore_case) return a.compare(b);
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const int fa = text_codec::FoldCase(static_cast<unsigned char>(a[i]));
    const int fb = text_codec::FoldCase(static_cast<unsigned char>(b[i]));
    if (fa != fb) return fa - fb;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// A record's key: a number that orders as the first field orders it, ties aside, so that most
// comparisons of a sort are of keys. An integer's key is exact (0 for null, then each value in
// order); a text's is its first eight bytes, folded when ignoring case, and ties where the
// texts share them.
std::uint64_t KeyOf(const Value& value, bool ignore_case) noexcept {
  if (const auto* integer = std::get_if<std::int32_t>(&value)) {
    return static_cast<std::uint64_t>(std::int64_t{*integer} - INT32_MIN) + 1;
  }
  const auto* text = std::get_if<std::string_view>(&value);
  if (text == nullptr) return 0;
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    unsigned char byte = i < text->size() ? static_cast<unsigned char>((*text)[i]) : 0;
    if (ignore_case) byte = text_codec::FoldCase(byte);
    key = key << 8 | byte;
  }
  return key;
}

// A text's key and its record.
struct Keyed {
  std::uint64_t key;
  std::uint32_t order;
  friend bool operator<(const Keyed& a, const Keyed& b) noexcept {
    return a.key != b.key ? a.key < b.key : a.order < b.order;
  }
};

constexpr int kFlagDigitBits = 8;
constexpr std::size_t kFlagValues = std::size_t{1} << kFlagDigitBits;

// The counts an American flag sort keeps for one digit: where each digit's bucket starts (and,
// past the last, the end), and where the next item of each goes.
struct FlagCounts {
  std::array<std::size_t, kFlagValues + 1> start;
  std::array<std::size_t, kFlagValues> next;
  std::array<std::uint16_t, kFlagValues> unfilled;  // the buckets with items still to place
};

// A text's keys and records, as FlagSort takes them: ordered by key, then record.
class KeyedItems {
 public:
  using Item = Keyed;
  static constexpr std::size_t kSmall = 64;
  explicit KeyedItems(std::span<Keyed> items) noexcept : items_(items) {}
  std::size_t size() const noexcept { return items_.size(); }
  static std::uint64_t Key(const Keyed& item) noexcept { return item.key; }
  Keyed Get(std::size_t i) const noexcept { return items_[i]; }
  void Set(std::size_t i, const Keyed& item) noexcept { items_[i] = item; }
  KeyedItems Sub(std::size_t begin, std::size_t size) const noexcept {
    return KeyedItems(items_.subspan(begin, size));
  }
  void SortAll() { std::sort(items_.begin(), items_.end()); }

 private:
  std::span<Keyed> items_;
};

// An integer's key and its record's order in one word: the key's 33 bits above the order's 31.
constexpr unsigned kOrderBits = 31;
constexpr std::uint64_t kOrderMask = (std::uint64_t{1} << kOrderBits) - 1;

// Sorts `words[0, n)` by their bits [low, low + bits), stably, the lowest digit first: each
// digit's count, then each word moved to its digit's place in `other` (n words), and back. The
// words end in `words`.
void RadixSortBits(std::uint64_t* words, std::uint64_t* other, std::size_t n, unsigned low,
                   unsigned bits) noexcept {
  const unsigned passes = (bits + kFlagDigitBits - 1) / kFlagDigitBits;
  const unsigned width = (bits + passes - 1) / passes;
  const std::uint64_t mask = (std::uint64_t{1} << width) - 1;
  std::uint64_t* from = words;
  std::uint64_t* to = other;
  for (unsigned pass = 0; pass < passes; ++pass) {
    const unsigned shift = low + pass * width;
    std::array<std::uint32_t, kFlagValues + 1> place{};
    for (std::size_t i = 0; i < n; ++i) ++place[((from[i] >> shift) & mask) + 1];
    for (std::size_t d = 0; d < mask; ++d) place[d + 1] += place[d];
    for (std::size_t i = 0; i < n; ++i) to[place[(from[i] >> shift) & mask]++] = from[i];
    std::swap(from, to);
  }
  if (from != words) std::memcpy(words, from, n * sizeof *words);
}

// Sorts unique words `words[0, n)` through `other` (n words): by radix over the bits of the key
// where they differ, then each run of words whose keys tie by radix over its orders' bits.
void SortWords(std::uint64_t* words, std::uint64_t* other, std::size_t n) noexcept {
  constexpr std::size_t kFew = 32;  // fewer words than a radix pass has counts to clear and sum
  if (n <= kFew) {
    std::sort(words, words + n);
    return;
  }
  std::uint64_t differing = 0;
  for (std::size_t i = 1; i < n; ++i) differing |= words[i] ^ words[0];
  if (differing >> kOrderBits == 0) {
    // One key for all: by order.
    differing &= kOrderMask;
    const auto low = static_cast<unsigned>(std::countr_zero(differing));
    RadixSortBits(words, other, n, low, static_cast<unsigned>(std::bit_width(differing)) - low);
    return;
  }
  differing >>= kOrderBits;
  const auto low = static_cast<unsigned>(std::countr_zero(differing));
  RadixSortBits(words, other, n, kOrderBits + low,
                static_cast<unsigned>(std::bit_width(differing)) - low);
  for (std::size_t run = 0; run < n;) {
    std::size_t end = run + 1;
    while (end < n && words[end] >> kOrderBits == words[run] >> kOrderBits) ++end;
    if (end - run > 1) SortWords(words + run, other + run, end - run);
    run = end;
  }
}

// Words of an integer's key above its record's order, each unique, kept in a view's room of
// orders two by two (copied in and out, so that the room only ever holds orders): ordered by
// the word. A bucket of up to kSmall words, which fits the nearest cache, is sorted there by
// SortWords, through `scratch` and `other` (kSmall words each, or as many as the words): by
// radix, the lowest digit first, where more digits of the flag sort would leave buckets of a few
// words to sort by insertion, one mispredicted branch a word.
class WordItems {
 public:
  using Item = std::uint64_t;
  static constexpr std::size_t kSmall = 4096;
  WordItems(Order* room, std::size_t size, std::uint64_t* scratch, std::uint64_t* other) noexcept
      : room_(room), size_(size), scratch_(scratch), other_(other) {}
  std::size_t size() const noexcept { return size_; }
  static std::uint64_t Key(std::uint64_t word) noexcept { return word; }
  std::uint64_t Get(std::size_t i) const noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, room_ + 2 * i, sizeof word);
    return word;
  }
  void Set(std::size_t i, std::uint64_t word) noexcept {
    std::memcpy(room_ + 2 * i, &word, sizeof word);
  }
  WordItems Sub(std::size_t begin, std::size_t size) const noexcept {
    return {room_ + 2 * begin, size, scratch_, other_};
  }
  void SortAll() noexcept {
    assert(size_ <= kSmall);
    std::memcpy(scratch_, room_, size_ * sizeof *scratch_);
    SortWords(scratch_, other_, size_);
    std::memcpy(room_, scratch_, size_ * sizeof *scratch_);
  }

 private:
  Order* room_;
  std::size_t size_;
  std::uint64_t* scratch_;
  std::uint64_t* other_;
};

// Sorts `items`, whose keys agree above bit `shift` + 7, in place by key, then as a whole, taking
// the key's bits from `shift` + 7 down to `shift` (to 0, when `shift` is negative) first: an
// American flag sort (a count of each 8-bit digit, then each item swapped into its digit's
// bucket), each bucket sorted on by the next digit, a small one by its SortAll. It needs no
// memory but the counts, one set for each digit down (`counts`, from this digit's on), where a
// sort by the lowest digit first needs a second buffer of all the items. A digit of 8 bits keeps
// the counts in the nearest cache, and leaves buckets that the next digit splits well at every
// size. `meter`, when given, is told of each item as its bucket of the top digit is sorted.
template <typename Items>
void FlagSort(Items items, int shift, std::span<FlagCounts> counts, ProgressMeter* meter) {
  if (items.size() <= Items::kSmall || shift <= -kFlagDigitBits) {
    // Small, or past the key's last bit.
    items.SortAll();
    if (meter != nullptr) meter->Add(static_cast<std::int64_t>(items.size()));
    return;
  }
  using Item = typename Items::Item;
  const auto low = static_cast<unsigned>(std::max(shift, 0));
  const auto digit = [low](const Item& item) {
    return static_cast<std::size_t>((Items::Key(item) >> low) & (kFlagValues - 1));
  };
  auto& start = counts.front().start;
  auto& next = counts.front().next;
  auto& unfilled = counts.front().unfilled;
  start.fill(0);
  for (std::size_t i = 0; i < items.size(); ++i) ++start[digit(items.Get(i)) + 1];
  if (std::ranges::find(start, items.size()) != start.end()) {
    // One digit for all: on to the next.
    FlagSort(items, shift - kFlagDigitBits, counts.subspan(1), meter);
    return;
  }
  for (std::size_t d = 0; d < kFlagValues; ++d) start[d + 1] += start[d];
  std::copy_n(start.begin(), kFlagValues, next.begin());
  // Rounds over the buckets not yet filled: each item from a bucket's next place on swapped
  // into its own bucket's, which places it. The item swapped back waits for the next round, so
  // that the swaps of a round do not wait on one another's reads.
  std::size_t left = 0;
  for (std::size_t d = 0; d < kFlagValues; ++d) {
    if (next[d] < start[d + 1]) unfilled[left++] = static_cast<std::uint16_t>(d);
  }
  while (left > 0) {
    for (std::size_t i = 0; i < left; ++i) {
      const std::size_t d = unfilled[i];
      for (std::size_t at = next[d], end = start[d + 1]; at < end; ++at) {
        const Item item = items.Get(at);
        const std::size_t to = next[digit(item)]++;
        items.Set(at, items.Get(to));
        items.Set(to, item);
      }
    }
    left = static_cast<std::size_t>(
        std::remove_if(unfilled.begin(), unfilled.begin() + static_cast<std::ptrdiff_t>(left),
                       [&](std::uint16_t d) { return next[d] == start[std::size_t{d} + 1]; }) -
        unfilled.begin());
  }
  for (std::size_t d = 0; d < kFlagValues; ++d) {
    // The buckets' bounds stay in this digit's counts, which the digits below leave alone.
    const std::size_t size = start[d + 1] - start[d];
    if (size > 1) {
      FlagSort(items.Sub(start[d], size), shift - kFlagDigitBits, counts.subspan(1), nullptr);
    }
    if (meter != nullptr) meter->Add(static_cast<std::int64_t>(size));
  }
}

// Sorts `items` by FlagSort, from the digit whose top bit is `top`, above which the keys agree.
template <typename Items>
void FlagSort(Items items, int top, ProgressMeter& meter) {
  // A set of counts for each digit down, taken as the sort goes down one.
  std::vector<FlagCounts> counts(static_cast<std::size_t>(top + kFlagDigitBits) / kFlagDigitBits);
  FlagSort(items, top - (kFlagDigitBits - 1), counts, &meter);
}

// Puts the records of `sorted[begin, end)`, whose keys tie, in order by every field.
void SortTies(std::span<Order> sorted, std::size_t begin, std::size_t end, const RecordLess& less,
              ProgressMeter& meter) {
  if (end - begin > 1) {
    std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(begin),
              sorted.begin() + static_cast<std::ptrdiff_t>(end), less);
  }
  meter.Add(static_cast<std::int64_t>(end - begin));
}

// Records keyed by an integer field's value: key and order in one word, the key's 33 bits above
// the order's 31, sorted in the room the view is then built in.
ViewOrder SortedByInteger(std::size_t count, const NextOrder& next, const SortFields& fields,
                          const ReadField& read, std::span<const std::uint8_t> shows, Order limit,
                          ProgressMeter& meter) {
  constexpr std::uint64_t kKeyMask = (std::uint64_t{1} << 33) - 1;
  const SortField& first = fields.front();
  // The view's room holds the words too: its blocks alone take over 8/7 of an order a record,
  // and `where` at least one.
  const std::size_t room_size = ViewOrder::RoomFor(count, limit);
  assert(room_size >= 2 * count);
  auto room = std::make_unique_for_overwrite<Order[]>(room_size);
  const std::size_t small = std::min(count, WordItems::kSmall);
  const auto scratch = std::make_unique_for_overwrite<std::uint64_t[]>(2 * small);
  WordItems words(room.get(), count, scratch.get(), scratch.get() + small);
  std::uint64_t last = 0;
  std::uint64_t differing = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const Order order = next();
    const std::uint64_t key = KeyOf(read(order, first.field), false);
    const std::uint64_t word = ((first.descending ? ~key : key) & kKeyMask) << kOrderBits | order;
    if (i > 0) differing |= word ^ last;
    last = word;
    words.Set(i, word);
    meter.Add(1);
  }
  // From the highest bit where some words differ: so the first digit splits them as widely as
  // any can, into buckets that fit the cache sooner, and no pass counts a digit all of them share.
  FlagSort(words, 63 - std::countl_zero(differing), meter);
  // The orders take the room's start, each written where its word has been read; the records
  // whose keys tie are put in order as each run of them ends.
  const std::span<Order> orders(room.get(), count);
  const RecordLess less(fields, read);
  std::uint64_t run_key = 0;
  std::size_t run = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t word = words.Get(i);
    if (word >> kOrderBits != run_key || i == 0) {
      if (fields.size() > 1) SortTies(orders, run, i, less, meter);
      run = i;
      run_key = word >> kOrderBits;
    }
    orders[i] = static_cast<Order>(word & kOrderMask);
  }
  if (fields.size() > 1) {
    SortTies(orders, run, count, less, meter);
  } else {
    meter.Add(static_cast<std::int64_t>(count));
  }
  return ViewOrder::BuildInRoom(std::move(room), room_size, count, shows, limit);
}

// Records keyed by a text field's first bytes: 16 bytes a record, given back before the view is
// built from the orders they leave, so that the two are never held at once.
ViewOrder SortedByText(std::size_t count, const NextOrder& next, const SortFields& fields,
                       const ReadField& read, std::span<const std::uint8_t> shows, Order limit,
                       ProgressMeter& meter) {
  const SortField& first = fields.front();
  std::vector<Order> orders;
  {
    std::vector<Keyed> items;
    items.reserve(count);
    orders.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const Order order = next();
      const std::uint64_t key = KeyOf(read(order, first.field), first.ignore_case);
      items.push_back({first.descending ? ~key : key, order});
      meter.Add(1);
    }
    // A text's digits are its bytes, from the first.
    FlagSort(KeyedItems(items), 63, meter);
    for (const Keyed& item : items) orders.push_back(item.order);
    // Texts whose first bytes tie are put in order by every field.
    const RecordLess less(fields, read);
    for (std::size_t i = 0; i < count;) {
      std::size_t end = i + 1;
      while (end < count && items[end].key == items[i].key) ++end;
      SortTies(orders, i, end, less, meter);
      i = end;
    }
  }
  return ViewOrder::Build(orders, shows, limit);
}

}  // namespace

int CompareValues(const Value& a, const Value& b, bool ignore_case) noexcept {
  if (a.index() != b.index()) {
    // A null comes first; a field holds values of one kind.
    return a.index() == 0 ? -1 : (b.index() == 0 ? 1 : 0);
  }
  // Of one kind: both integers, both texts, or both null.
  const auto* x = std::get_if<std::int32_t>(&a);
  const auto* y = std::get_if<std::int32_t>(&b);
  if (x != nullptr && y != nullptr) return *x < *y ? -1 : (*x > *y ? 1 : 0);
  const auto* p = std::get_if<std::string_view>(&a);
  const auto* q = std::get_if<std::string_view>(&b);
  if (p != nullptr && q != nullptr) return CompareTexts(*p, *q, ignore_case);
  return 0;
}

bool RecordLess::operator()(std::uint32_t a, std::uint32_t b) const {
  for (const SortField& f : fields_) {
    const int c = CompareValues(read_(a, f.field), read_(b, f.field), f.ignore_case);
    if (c != 0) return f.descending ? c > 0 : c < 0;
  }
  return a < b;
}

ViewOrder SortedView(std::size_t count, const NextOrder& next, const SortFields& fields,
                     const ReadField& read, std::span<const std::uint8_t> shows, Order limit,
                     ProgressMeter& meter) {
  return fields.front().text ? SortedByText(count, next, fields, read, shows, limit, meter)
                             : SortedByInteger(count, next, fields, read, shows, limit, meter);
}

}  // namespace platform::view
