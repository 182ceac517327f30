#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

// A tagged value handed to a data set: a record's values for AppendRecord, a key for Locate.
// Intentionally copyable.

namespace platform {

enum class TVarType {
  varNull,     // no value
  varInteger,  // 32-bit signed integer
  varInt64,    // 64-bit signed integer
  varUString,  // UTF-16 text
  varString,   // narrow text, UTF-8
};

class Variant {
 public:
  using Storage =
      std::variant<std::monostate, std::int32_t, std::int64_t, std::u16string, std::string>;

  // Null.
  Variant() = default;
  Variant(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): Null in a value list

  // An integer: tagged varInteger when its type is at most 32 bits wide, varInt64 otherwise.
  // Characters, Booleans and unsigned 64-bit integers are not integers here.
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
           !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t> &&
           (std::signed_integral<T> || sizeof(T) < 8))
      Variant(T value)  // NOLINT(google-explicit-constructor): values are listed as they stand
      : value_(Tag(value)) {}

  Variant(std::u16string text) : value_(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  Variant(std::u16string_view text) : value_(std::u16string(text)) {}  // NOLINT
  Variant(const char16_t* text) : value_(std::u16string(text)) {}      // NOLINT
  Variant(std::string text) : value_(std::move(text)) {}               // NOLINT
  Variant(std::string_view text) : value_(std::string(text)) {}        // NOLINT
  Variant(const char* text) : value_(std::string(text)) {}             // NOLINT

  TVarType VarType() const noexcept { return static_cast<TVarType>(value_.index()); }
  bool IsNull() const noexcept { return VarType() == TVarType::varNull; }
  const Storage& Value() const noexcept { return value_; }

  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  template <typename T>
  static Storage Tag(T value) {
    if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::signed_integral<T>)) {
      return static_cast<std::int32_t>(value);
    } else {
      return static_cast<std::int64_t>(value);
    }
  }

  Storage value_;
};

}  // namespace platform
