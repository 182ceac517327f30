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
std::uint64_t KeyOf(const FieldData& value, bool ignore_case) noexcept {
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

struct Keyed {
  std::uint64_t key;
  std::uint32_t order;
};

// Sorts `items` by key, ties kept in the order they come: a pass of counts for each byte of the
// keys, then a pass for each byte on which the keys differ, lowest first.
void RadixSort(std::vector<Keyed>& items) {
  constexpr std::size_t kBytes = sizeof(std::uint64_t);
  std::array<std::array<std::size_t, 256>, kBytes> counts{};
  for (const Keyed& item : items) {
    for (std::size_t b = 0; b < kBytes; ++b) ++counts[b][(item.key >> (8 * b)) & 0xFF];
  }
  std::vector<Keyed> other(items.size());
  for (std::size_t b = 0; b < kBytes; ++b) {
    std::array<std::size_t, 256>& count = counts[b];
    if (std::ranges::find(count, items.size()) != count.end()) continue;  // one value: no move
    std::size_t start = 0;
    for (std::size_t& c : count) start += std::exchange(c, start);
    for (const Keyed& item : items) other[count[(item.key >> (8 * b)) & 0xFF]++] = item;
    items.swap(other);
  }
}

}  // namespace

int CompareValues(const FieldData& a, const FieldData& b, bool ignore_case) noexcept {
  if (a.index() != b.index()) {
    // A null comes first; a field holds values of one kind.
    return a.index() == 0 ? -1 : (b.index() == 0 ? 1 : 0);
  }
  if (const auto* x = std::get_if<std::int32_t>(&a)) {
    const std::int32_t y = std::get<std::int32_t>(b);
    return *x < y ? -1 : (*x > y ? 1 : 0);
  }
  if (const auto* x = std::get_if<std::string_view>(&a)) {
    return CompareTexts(*x, std::get<std::string_view>(b), ignore_case);
  }
  return 0;
}

bool RecordLess::operator()(std::uint32_t a, std::uint32_t b) const noexcept {
  for (const SortField& f : fields_) {
    const int c = CompareValues(read_(a, f.field), read_(b, f.field), f.ignore_case);
    if (c != 0) return f.descending ? c > 0 : c < 0;
  }
  return a < b;
}

std::vector<std::uint32_t> SortOrders(std::span<const std::uint32_t> orders,
                                      const SortFields& fields, const ReadField& read) {
  const SortField& first = fields.front();
  std::vector<Keyed> items(orders.size());
  bool exact = fields.size() == 1;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const FieldData value = read(orders[i], first.field);
    if (std::holds_alternative<std::string_view>(value)) exact = false;
    const std::uint64_t key = KeyOf(value, first.ignore_case);
    items[i] = {first.descending ? ~key : key, orders[i]};
  }
  RadixSort(items);
  std::vector<std::uint32_t> sorted(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) sorted[i] = items[i].order;
  if (!exact) {
    // Records whose keys tie are put in order by every field.
    const RecordLess less(fields, read);
    for (std::size_t i = 0; i < items.size();) {
      std::size_t end = i + 1;
      while (end < items.size() && items[end].key == items[i].key) ++end;
      if (end - i > 1) {
        std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(i),
                  sorted.begin() + static_cast<std::ptrdiff_t>(end), less);
      }
      i = end;
    }
  }
  return sorted;
}

}  // namespace platform::view
