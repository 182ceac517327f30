#include "platform/data/internal/view_sort.h"

#include <algorithm>
#include <array>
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

constexpr int kFlagDigitBits = 11;
constexpr std::size_t kFlagValues = std::size_t{1} << kFlagDigitBits;

// The counts an American flag sort keeps for one digit: where each digit's bucket starts (and,
// past the last, the end), and where the next item of each goes.
struct FlagCounts {
  std::array<std::size_t, kFlagValues + 1> start;
  std::array<std::size_t, kFlagValues> next;
};

// Sorts `items` in place by key, then order, taking the key's bits below `shift` + 11 first: an
// American flag sort (a count of each 11-bit digit, then each item swapped into its digit's
// bucket), each bucket sorted on by the next digit, a small one by std::sort. It needs no memory
// but the counts, one set for each digit down (`counts`, from this digit's on), where a sort by
// the lowest digit first needs a second buffer of the items. `meter`, when given, is told of each
// item as its bucket of the top digit is sorted.
void FlagSort(std::span<Keyed> items, int shift, std::span<FlagCounts> counts,
              ProgressMeter* meter) {
  constexpr std::size_t kSmall = 64;
  if (items.size() <= kSmall || shift < 0) {
    std::sort(items.begin(), items.end());
    if (meter != nullptr) meter->Add(static_cast<std::int64_t>(items.size()));
    return;
  }
  const unsigned low = static_cast<unsigned>(std::max(shift, 0));
  const auto digit = [low](const Keyed& item) {
    return static_cast<std::size_t>((item.key >> low) & (kFlagValues - 1));
  };
  auto& [start, next] = counts.front();
  start.fill(0);
  for (const Keyed& item : items) ++start[digit(item) + 1];
  if (std::ranges::find(start, items.size()) != start.end()) {
    // One digit for all: on to the next.
    FlagSort(items, shift - kFlagDigitBits, counts.subspan(1), meter);
    return;
  }
  for (std::size_t d = 0; d < kFlagValues; ++d) start[d + 1] += start[d];
  std::copy_n(start.begin(), kFlagValues, next.begin());
  for (std::size_t d = 0; d < kFlagValues; ++d) {
    while (next[d] < start[d + 1]) {
      Keyed item = items[next[d]];
      for (std::size_t b = digit(item); b != d; b = digit(item)) std::swap(item, items[next[b]++]);
      items[next[d]++] = item;
    }
  }
  for (std::size_t d = 0; d < kFlagValues; ++d) {
    // The buckets' bounds stay in this digit's counts, which the digits below leave alone.
    const std::size_t size = start[d + 1] - start[d];
    FlagSort(items.subspan(start[d], size), shift - kFlagDigitBits, counts.subspan(1), nullptr);
    if (meter != nullptr) meter->Add(static_cast<std::int64_t>(size));
  }
}

// Sorts `items` by the bits of key(item) from `low` up, ties kept in the order they come: a pass
// of counts for each 11-bit digit, then a pass for each digit on which the keys differ, lowest
// first; `meter` is told of every item once, a share at each pass.
template <typename Item, typename Key>
void RadixSort(std::vector<Item>& items, unsigned low, Key key, ProgressMeter& meter) {
  constexpr unsigned kDigitBits = 11;
  constexpr std::size_t kValues = std::size_t{1} << kDigitBits;
  const unsigned digits = (64 - low + kDigitBits - 1) / kDigitBits;
  const auto digit = [&](const Item& item, unsigned d) {
    return static_cast<std::size_t>((key(item) >> (low + d * kDigitBits)) & (kValues - 1));
  };
  std::vector<std::array<std::size_t, kValues>> counts(digits);
  for (const Item& item : items) {
    for (unsigned d = 0; d < digits; ++d) ++counts[d][digit(item, d)];
  }
  std::vector<Item> other;
  const auto share = static_cast<std::int64_t>(items.size() / digits);
  for (unsigned d = 0; d < digits; ++d) {
    std::array<std::size_t, kValues>& count = counts[d];
    if (std::ranges::find(count, items.size()) == count.end()) {  // else one value: no move
      if (other.empty()) other.resize(items.size());
      std::size_t start = 0;
      for (std::size_t& c : count) start += std::exchange(c, start);
      for (const Item& item : items) other[count[digit(item, d)]++] = item;
      items.swap(other);
    }
    meter.Add(share);
  }
}

// Puts the records of `sorted[begin, end)`, whose keys tie, in order by every field.
void SortTies(std::span<std::uint32_t> sorted, std::size_t begin, std::size_t end,
              const RecordLess& less, ProgressMeter& meter) {
  if (end - begin > 1) {
    std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(begin),
              sorted.begin() + static_cast<std::ptrdiff_t>(end), less);
  }
  meter.Add(static_cast<std::int64_t>(end - begin));
}

// Records keyed by an integer field's value: key and order in one word, the key's 33 bits above
// the order's 31, so that a sort moves 8 bytes a record.
void SortByInteger(std::span<std::uint32_t> orders, const SortFields& fields, const ReadField& read,
                   ProgressMeter& meter) {
  constexpr unsigned kOrderBits = 31;
  constexpr std::uint64_t kKeyMask = (std::uint64_t{1} << 33) - 1;
  const SortField& first = fields.front();
  std::vector<std::uint64_t> items;
  items.reserve(orders.size());  // written once each, never cleared first
  for (const std::uint32_t order : orders) {
    const std::uint64_t key = KeyOf(read(order, first.field), false);
    items.push_back(((first.descending ? ~key : key) & kKeyMask) << kOrderBits | order);
    meter.Add(1);
  }
  RadixSort(
      items, kOrderBits, [](std::uint64_t item) { return item; }, meter);
  const std::uint64_t order_mask = (std::uint64_t{1} << kOrderBits) - 1;
  for (std::size_t i = 0; i < items.size(); ++i) {
    orders[i] = static_cast<std::uint32_t>(items[i] & order_mask);
  }
  if (fields.size() > 1) {
    const RecordLess less(fields, read);
    for (std::size_t i = 0; i < items.size();) {
      std::size_t end = i + 1;
      while (end < items.size() && items[end] >> kOrderBits == items[i] >> kOrderBits) ++end;
      SortTies(orders, i, end, less, meter);
      i = end;
    }
  } else {
    meter.Add(static_cast<std::int64_t>(items.size()));
  }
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

void SortOrders(std::span<std::uint32_t> orders, const SortFields& fields, const ReadField& read,
                ProgressMeter& meter) {
  const SortField& first = fields.front();
  if (!first.text) {
    SortByInteger(orders, fields, read, meter);
    return;
  }
  std::vector<Keyed> items;
  items.reserve(orders.size());
  for (const std::uint32_t order : orders) {
    const std::uint64_t key = KeyOf(read(order, first.field), first.ignore_case);
    items.push_back({first.descending ? ~key : key, order});
    meter.Add(1);
  }
  // A set of counts for each digit of the key, taken as the sort goes down one.
  std::vector<FlagCounts> counts((64 + kFlagDigitBits - 1) / kFlagDigitBits);
  FlagSort(items, 64 - kFlagDigitBits, counts, &meter);
  for (std::size_t i = 0; i < items.size(); ++i) orders[i] = items[i].order;
  // Texts whose first bytes tie are put in order by every field.
  const RecordLess less(fields, read);
  for (std::size_t i = 0; i < items.size();) {
    std::size_t end = i + 1;
    while (end < items.size() && items[end].key == items[i].key) ++end;
    SortTies(orders, i, end, less, meter);
    i = end;
  }
}

}  // namespace platform::view
