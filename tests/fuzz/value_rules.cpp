/*
 * Foretells, without calling a field, what the layer should store, refuse or match, so that the
 * model can be compared with it. PredictKey turns a Variant into a Stored value or a reason there
 * is none, and PredictValue builds on it with the stricter rules for storing. KeyMatches and
 * CompareStored then work on Stored values alone, sharing Fold for comparisons without case. The
 * functions keep no state between calls, and a prediction of kUnknown means that the model makes
 * no claim.
 */
#include "tests/fuzz/value_rules.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "tests/fuzz/expect.h"

namespace fuzz {

unsigned char Fold(unsigned char c) {
  // In ISO 8859-1 the capitals from 0xC0 to 0xDE lie 0x20 below their small letters, so 0xC9
  // becomes 0xE9. 0xD7 is the multiplication sign, not a letter, and would otherwise turn into the
  // division sign, 0xF7.
  const bool upper = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
  return upper ? static_cast<unsigned char>(c + 0x20) : c;
}

namespace {

using platform::Variant;

// A text read as a decimal integer the way fields read it: an optional '+', then what
// std::from_chars takes, and nothing else. nullopt when it is not one; `beyond` when it is one
// outside 64 bits.
std::optional<std::int64_t> Decimal(std::string_view text, bool& beyond) {
  beyond = false;
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // std::from_chars takes a minus sign itself, so without this test "+-5" would be read as -5.
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12x" stops at the x and is refused, as is a lone "+", which
  // is empty by now.
  if (text.empty() || end != text.data() + text.size() || error == std::errc::invalid_argument) {
    return std::nullopt;
  }
  // When out of range, std::from_chars leaves `value` untouched, so the result is 0 with `beyond`
  // set. Callers must test `beyond` before they use the number.
  beyond = error == std::errc::result_out_of_range;
  return value;
}

bool Fits32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// An ASCII text as the model can reason about it; nullopt for anything else.
std::optional<std::string> AsciiText(const Variant& v) {
  std::string text;
  if (const auto* narrow = std::get_if<std::string>(&v.Value())) {
    text = *narrow;
  } else if (const auto* wide = std::get_if<std::u16string>(&v.Value())) {
    for (const char16_t unit : *wide) {
      if (unit >= 0x80) return std::nullopt;
      text += static_cast<char>(unit);
    }
  } else {
    return std::nullopt;
  }
  if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return std::nullopt;
  }
  return text;
}

std::optional<std::int64_t> IntegerOf(const Variant& v) {
  if (const auto* i32 = std::get_if<std::int32_t>(&v.Value())) return *i32;
  if (const auto* i64 = std::get_if<std::int64_t>(&v.Value())) return *i64;
  return std::nullopt;
}

}  // namespace

std::string Latin1FromUtf8(const std::string& utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      bytes += static_cast<char>(lead);
    } else {
      Expect((lead & 0xE0) == 0xC0 && i + 1 < utf8.size(), "AsString gave text beyond Latin-1");
      const auto next = static_cast<unsigned char>(utf8[++i]);
      // Joins the low five bits of the lead byte to the six of the next: 0xC3 0xA9 gives 0xC0 |
      // 0x29, which is 0xE9.
      bytes += static_cast<char>(((lead & 0x1F) << 6) | (next & 0x3F));
    }
  }
  return bytes;
}

unsigned char SwapCase(unsigned char c) {
  if (Fold(c) != c) return Fold(c);
  const auto upper = static_cast<unsigned char>(c - 0x20);
  // Folding the candidate back proves that the two are a pair: 0xE9 gives 0xC9, which folds to
  // 0xE9. 0xF7 gives 0xD7, which Fold leaves alone, so 0xF7 is returned unchanged.
  return c >= 0x60 && Fold(upper) == c ? upper : c;
}

Variant KeyOf(const Stored& stored) {
  if (const auto* integer = std::get_if<std::int32_t>(&stored)) return Variant(*integer);
  if (const auto* text = std::get_if<std::string>(&stored)) {
    std::u16string wide;
    // Widened through unsigned char because a signed char would extend its sign: 0xE9 must become
    // U+00E9, not U+FFE9.
    for (const char byte : *text) wide += static_cast<char16_t>(static_cast<unsigned char>(byte));
    return Variant(wide);
  }
  return Variant();
}

Prediction PredictKey(const Def& def, const Variant& key) {
  // Tested before the field's type, so null is a usable key for integer and text fields alike.
  if (key.IsNull()) return {Prediction::kValue, std::monostate{}};
  if (def.type == platform::ftInteger) {
    std::optional<std::int64_t> value = IntegerOf(key);
    if (!value) {
      const std::optional<std::string> text = AsciiText(key);
      if (!text) {
        // A text with anything beyond ASCII holds no decimal integer; narrow bytes beyond
        // ASCII may not even be UTF-8. Either way it is refused.
        return {Prediction::kRefused, {}};
      }
      bool beyond = false;
      value = Decimal(*text, beyond);
      if (!value) return {Prediction::kRefused, {}};
      // A well-formed number too large for the field is a valid key that no record can hold,
      // unlike malformed text, which is refused.
      if (beyond) return {Prediction::kNoMatch, {}};
    }
    if (!Fits32(*value)) return {Prediction::kNoMatch, {}};
    return {Prediction::kValue, static_cast<std::int32_t>(*value)};
  }
  // A text field takes an integer as its decimal digits, so the key 42 is looked for as "42".
  if (const std::optional<std::int64_t> value = IntegerOf(key)) {
    return {Prediction::kValue, std::to_string(*value)};
  }
  if (const auto* wide = std::get_if<std::u16string>(&key.Value())) {
    std::string bytes;
    for (const char16_t unit : *wide) {
      if (unit > 0xFF) return {Prediction::kNoMatch, {}};  // unfit, or a surrogate
      bytes += static_cast<char>(unit);
    }
    return {Prediction::kValue, bytes};
  }
  // Narrow text is foretold only when it is ASCII; with other bytes, the result below stays
  // kUnknown.
  if (const std::optional<std::string> text = AsciiText(key)) return {Prediction::kValue, *text};
  return {};
}

Prediction PredictValue(const Def& def, const Variant& value) {
  if (value.IsNull()) {
    if (def.required) return {Prediction::kRefused, {}};
    return {Prediction::kValue, std::monostate{}};
  }
  const bool text = value.VarType() == platform::TVarType::varString ||
                    value.VarType() == platform::TVarType::varUString;
  if (def.type == platform::ftInteger && text) return {};  // decimal texts: read back
  if (def.type == platform::ftString && value.VarType() == platform::TVarType::varString) {
    return {};
  }
  Prediction key = PredictKey(def, value);
  // A key that the field cannot hold merely finds nothing, but a value that it cannot hold cannot
  // be stored: 3000000000 for an integer field is kNoMatch as a key and kRefused here.
  if (key.kind == Prediction::kNoMatch) return {Prediction::kRefused, {}};
  if (const auto* bytes = std::get_if<std::string>(&key.value)) {
    // The limit applies to the converted bytes, so the integer 12345 is refused by a text field of
    // size 4. PredictKey sets no such limit, as a key is not stored.
    if (bytes->size() > static_cast<std::size_t>(def.size)) return {Prediction::kRefused, {}};
  }
  return key;
}

bool KeyMatches(const Stored& stored, const Stored& key, platform::TLocateOptions options) {
  if (std::holds_alternative<std::monostate>(key) ||
      std::holds_alternative<std::monostate>(stored)) {
    // Null matches null and nothing else, whatever the options. Past this point both sides hold
    // values, and they must be of the same type, or std::get throws.
    return key.index() == stored.index();
  }
  if (const auto* i = std::get_if<std::int32_t>(&key)) return std::get<std::int32_t>(stored) == *i;
  const std::string& want = std::get<std::string>(key);
  const std::string& have = std::get<std::string>(stored);
  const bool partial = options.Contains(platform::loPartialKey);
  // Lengths must agree unless a partial key is shorter than the stored text: "Ana" finds "Anabel",
  // but "Anabel" never finds "Ana". An empty partial key matches every stored text.
  if (have.size() != want.size() && !(partial && have.size() > want.size())) return false;
  for (std::size_t i = 0; i < want.size(); ++i) {
    auto a = static_cast<unsigned char>(have[i]);
    auto b = static_cast<unsigned char>(want[i]);
    if (options.Contains(platform::loCaseInsensitive)) a = Fold(a), b = Fold(b);
    if (a != b) return false;
  }
  return true;
}

int CompareStored(const Stored& a, const Stored& b, bool ignore_case) {
  // The index follows the order of alternatives in Stored, where std::monostate comes first.
  if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;  // null first
  if (const auto* x = std::get_if<std::int32_t>(&a)) {
    const std::int32_t y = std::get<std::int32_t>(b);
    // Compared rather than subtracted, since a difference such as INT32_MIN - 1 would overflow.
    return *x < y ? -1 : (*x > y ? 1 : 0);
  }
  if (const auto* x = std::get_if<std::string>(&a)) {
    const std::string& y = std::get<std::string>(b);
    for (std::size_t i = 0; i < x->size() && i < y.size(); ++i) {
      unsigned char p = static_cast<unsigned char>((*x)[i]);
      unsigned char q = static_cast<unsigned char>(y[i]);
      if (ignore_case) p = Fold(p), q = Fold(q);
      if (p != q) return p < q ? -1 : 1;
    }
    // With no difference in the shared length, the shorter text sorts first, "an" before "ana".
    // With `ignore_case`, "ANA" and "ana" compare as equal.
    return x->size() < y.size() ? -1 : (x->size() > y.size() ? 1 : 0);
  }
  // Reached only when both are null, which makes them equal.
  return 0;
}

}  // namespace fuzz
