// A fragmented selection's bits, read ahead many orders at a time: both ways of decoding a word
// agree with the bits read one at a time, whatever the pattern, the start and the room.

#include "platform/controls/internal/order_bits.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

using platform::selection::Order;
using platform::selection::OrderBits;

// The orders set from `from` on, one bit at a time, at most `room` of them.
std::vector<Order> ReadOneByOne(const OrderBits& bits, Order from, std::size_t room) {
  std::vector<Order> orders;
  for (Order order = from; order < bits.End() && orders.size() < room; ++order) {
    if (bits.Test(order)) orders.push_back(order);
  }
  return orders;
}

TEST(OrderBits, ReadingAheadAgreesWithTheBitsWhicheverWayWordsAreDecoded) {
  // Three groups, from a base that is no multiple of a word; bit 63 of a word is order
  // base + 64k + 63.
  constexpr Order kBase = 1000;
  constexpr Order kEnd = kBase + 3 * OrderBits::kGroupOrders;
  std::mt19937 random(14);
  std::vector<bool> coin(kEnd - kBase);
  for (auto&& side : coin) side = random() % 2 == 0;
  const std::vector<std::pair<std::string, std::function<bool(Order)>>> patterns = {
      {"every order", [](Order) { return true; }},
      {"every tenth", [](Order o) { return o % 10 == 0; }},
      {"the top bit of each word", [](Order o) { return (o - kBase) % 64 == 63; }},
      {"all but the top bit", [](Order o) { return (o - kBase) % 64 != 63; }},
      {"the first 100 of every 1000", [](Order o) { return o % 1000 < 100; }},
      {"half at random", [&](Order o) { return coin[o - kBase]; }},
      {"the last order alone", [](Order o) { return o == kEnd - 1; }},
  };
  const std::vector<Order> starts = {0,          kBase,       kBase + 1, kBase + 63,
                                     kBase + 64, kBase + 700, kEnd - 1,  kEnd};
  const std::vector<std::size_t> rooms = {1, 7, 8, 9, 63, 64, 65, 1024, 3 * 4096};
  constexpr std::size_t kSpare = 72;  // past the room, which a read must leave as it was
  constexpr Order kUntouched = -7;
  for (const auto& [name, chosen] : patterns) {
    OrderBits bits(kBase, kEnd);
    for (Order order = kBase; order < kEnd; ++order) {
      if (chosen(order)) bits.Set(order, true);
    }
    for (const Order start : starts) {
      for (const std::size_t room : rooms) {
        for (const auto decoding :
             {OrderBits::Decoding::kFastest, OrderBits::Decoding::kPortable}) {
          SCOPED_TRACE(name + ", from " + std::to_string(start) + ", room " + std::to_string(room) +
                       (decoding == OrderBits::Decoding::kPortable ? ", portably" : ""));
          std::vector<Order> out(room + kSpare, kUntouched);
          const std::size_t read = bits.ReadFrom(start, std::span(out).first(room), decoding);
          const std::vector<Order> expected = ReadOneByOne(bits, start, room);
          ASSERT_EQ(
              std::vector<Order>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(read)),
              expected);
          ASSERT_EQ(std::vector<Order>(out.begin() + static_cast<std::ptrdiff_t>(room), out.end()),
                    std::vector<Order>(kSpare, kUntouched));
        }
      }
    }
  }
}

}  // namespace
