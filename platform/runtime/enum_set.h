#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

// A set of the values of an enumeration with at most 32 members, in the platform's style:
// TSet<TDBGridOption>{dgRowSelect, dgMultiSelect}. Intentionally copyable.

namespace platform {

template <typename Enum>
requires std::is_enum_v<Enum>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<Enum> members) {
    for (const Enum member : members) bits_ |= Bit(member);
  }

  constexpr bool Contains(Enum member) const { return (bits_ & Bit(member)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }

  // Union and difference.
  friend constexpr TSet operator+(TSet left, TSet right) {
    return FromBits(left.bits_ | right.bits_);
  }
  friend constexpr TSet operator-(TSet left, TSet right) {
    return FromBits(left.bits_ & ~right.bits_);
  }
  friend constexpr bool operator==(TSet left, TSet right) = default;

 private:
  static constexpr std::uint32_t Bit(Enum member) {
    return std::uint32_t{1} << static_cast<unsigned>(member);
  }
  static constexpr TSet FromBits(std::uint32_t bits) {
    TSet set;
    set.bits_ = bits;
    return set;
  }

  std::uint32_t bits_ = 0;
};

}  // namespace platform
