/*
 * Converts values between the variants callers pass and the forms a field stores, a 32-bit integer
 * or single-byte text, and reads stored values back as integers or UTF-8. A TField keeps no value:
 * its getters and setters go to the data set with the field's index. Integers given as text pass
 * through ReadDecimal and then a 32-bit range check, while texts pass through text_codec.
 * ConvertValue and its two parts raise an error naming the field when a value does not fit,
 * whereas KeyFor returns false for a key that merely cannot match.
 */
#include "platform/data/field.h"

#include <array>
#include <charconv>
#include <limits>
#include <optional>

#include "platform/data/data_set.h"
#include "platform/data/internal/db_errors.h"
#include "platform/runtime/internal/text_codec.h"

namespace platform {
namespace {

// A text read as a decimal integer: an optional sign, then one or more digits, nothing else.
struct IntegerReading {
  // `value` means something only with kInteger; the other two leave it 0.
  enum Status { kInteger, kNotAnInteger, kBeyond64Bits } status;
  std::int64_t value = 0;
};

IntegerReading ReadDecimal(std::string_view text) {
  std::string_view digits = text;
  // from_chars takes a minus sign but no plus, so the plus is removed here. The second test keeps
  // "+-5" from then being read as -5.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) return {IntegerReading::kNotAnInteger};
  }
  std::int64_t value = 0;
  const char* const last = digits.data() + digits.size();
  const auto [end, error] = std::from_chars(digits.data(), last, value);
  // from_chars stops at the first character that is not a digit, overflow or not.
  if (digits.empty() || end != last || error == std::errc::invalid_argument) {
    return {IntegerReading::kNotAnInteger};
  }
  if (error == std::errc::result_out_of_range) return {IntegerReading::kBeyond64Bits};
  return {IntegerReading::kInteger, value};
}

bool FitsIn32Bits(std::int64_t value) {
  return value >= std::numeric_limits<std::int32_t>::min() &&
         value <= std::numeric_limits<std::int32_t>::max();
}

std::string Decimal(std::int64_t value) { return std::to_string(value); }

// A variant's text as UTF-8 (for parsing and for messages); nullopt when it holds no text.
std::optional<std::string> TextOf(const Variant& value) {
  if (const auto* narrow = std::get_if<std::string>(&value.Value())) return *narrow;
  if (const auto* wide = std::get_if<std::u16string>(&value.Value())) {
    return text_codec::ToUtf8(*wide);
  }
  return std::nullopt;
}

// A variant's integer, reading texts as decimal integers. REQUIRES: the variant is not null.
IntegerReading IntegerOf(const Variant& value) {
  if (const auto* v32 = std::get_if<std::int32_t>(&value.Value())) {
    return {IntegerReading::kInteger, *v32};
  }
  if (const auto* v64 = std::get_if<std::int64_t>(&value.Value())) {
    return {IntegerReading::kInteger, *v64};
  }
  // With null excluded and both integer types taken, a text must be left. For a null variant this
  // would dereference an empty optional.
  return ReadDecimal(*TextOf(value));
}

// Appends a variant's single-byte text to `bytes`: integers in decimal, Unicode texts converted.
// REQUIRES: the variant is not null.
text_codec::Conversion AppendSingleByteOf(const Variant& value, std::string& bytes) {
  if (const auto* narrow = std::get_if<std::string>(&value.Value())) {
    return text_codec::AppendFromUtf8(*narrow, bytes);
  }
  if (const auto* wide = std::get_if<std::u16string>(&value.Value())) {
    return text_codec::AppendFromUtf16(*wide, bytes);
  }
  // Only integers get this far, so the reading's status needs no check.
  bytes += Decimal(IntegerOf(value).value);
  return {};
}

// The text `stored` holds, emptied, made empty text first if it holds none, so that its buffer
// is reused.
std::string& EmptyTextBuffer(FieldValue& stored) {
  // The reference points into `stored` and is good only until `stored` is given a value of another
  // kind.
  if (auto* bytes = std::get_if<std::string>(&stored)) {
    bytes->clear();
    return *bytes;
  }
  return stored.emplace<std::string>();
}

}  // namespace

// A text comes back as a view into the data set's storage, so callers here use it at once and do
// not keep it.
FieldData TField::Data() const { return data_set_.GetFieldData(index_); }

void TField::SetAsInteger(std::int32_t value) { data_set_.SetFieldData(index_, value); }

void TField::SetAsString(std::string_view value) { data_set_.SetFieldData(index_, value); }

void TField::Clear() { data_set_.SetFieldData(index_, Variant()); }

bool TField::IsNull() const { return std::holds_alternative<std::monostate>(Data()); }

std::int32_t TField::AsInteger() const {
  const FieldData data = Data();
  if (const auto* value = std::get_if<std::int32_t>(&data)) return *value;
  const auto* text = std::get_if<std::string_view>(&data);
  // Neither an integer nor a text means null, which reads as 0.
  if (text == nullptr) return 0;
  const IntegerReading reading = ReadDecimal(*text);
  if (reading.status == IntegerReading::kNotAnInteger) {
    throw db_errors::NotAnInteger(FieldName(), text_codec::ToUtf8(*text));
  }
  // Two limits lead to one error: "2147483648" fits in 64 bits and fails only the second test.
  if (reading.status == IntegerReading::kBeyond64Bits || !FitsIn32Bits(reading.value)) {
    throw db_errors::IntegerOutOfRange(FieldName(), *text);
  }
  return static_cast<std::int32_t>(reading.value);
}

void AppendDisplayText(const FieldData& data, std::string& out) {
  if (const auto* value = std::get_if<std::int32_t>(&data)) {
    // The longest value takes 11 characters, so to_chars cannot run out of room and `error` needs
    // no look.
    std::array<char, 12> digits{};  // "-2147483648"
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), *value);
    out.append(digits.data(), end);
  } else if (const auto* text = std::get_if<std::string_view>(&data)) {
    text_codec::AppendUtf8(*text, out);
  }
}

std::string TField::AsString() const {
  std::string text;
  AppendDisplayText(Data(), text);
  return text;
}

void TField::ConvertValue(const Variant& value, FieldValue& stored) const {
  if (DataType() == ftInteger) {
    const std::optional<std::int32_t> integer = ConvertInteger(value);
    if (integer) {
      stored = *integer;
    } else {
      stored = std::monostate{};
    }
  } else if (!ConvertText(value, EmptyTextBuffer(stored))) {
    // EmptyTextBuffer has already made `stored` an empty text, which is not the same as null, so
    // null has to be set explicitly.
    stored = std::monostate{};
  }
}

// Has three outcomes: false for a value, true for null in an optional field, an exception for null
// in a required one. Callers run it first because IntegerOf and AppendSingleByteOf must not be
// given null.
bool TField::IsAcceptedNull(const Variant& value) const {
  if (!value.IsNull()) return false;
  if (Required()) throw db_errors::ValueRequired(FieldName());
  return true;
}

std::optional<std::int32_t> TField::ConvertOtherInteger(const Variant& value) const {
  if (IsAcceptedNull(value)) return std::nullopt;
  const IntegerReading reading = IntegerOf(value);
  switch (reading.status) {
    case IntegerReading::kNotAnInteger:
      // Only a text can give this status or the next, since integers read as kInteger, so TextOf
      // has a value to dereference.
      throw db_errors::NotAnInteger(FieldName(), *TextOf(value));
    case IntegerReading::kBeyond64Bits:
      throw db_errors::IntegerOutOfRange(FieldName(), *TextOf(value));
    case IntegerReading::kInteger:
      break;
  }
  // Catches 64-bit integers and texts alike, such as 2147483648, which is one above the largest
  // 32-bit value.
  if (!FitsIn32Bits(reading.value)) {
    throw db_errors::IntegerOutOfRange(FieldName(), Decimal(reading.value));
  }
  return static_cast<std::int32_t>(reading.value);
}

bool TField::ConvertText(const Variant& value, std::string& bytes) const {
  if (IsAcceptedNull(value)) return false;
  // `bytes` may already hold other text, so only what is added counts: 10 bytes growing to 14
  // makes a length of 4.
  const std::size_t at = bytes.size();
  const text_codec::Conversion conversion = AppendSingleByteOf(value, bytes);
  if (conversion.malformed) throw db_errors::MalformedText(FieldName());
  if (conversion.unfit) throw db_errors::CharacterUnfit(FieldName(), *conversion.unfit);
  // Measured after conversion, so an "é" that takes two bytes in UTF-8 counts as one against
  // Size().
  const std::size_t length = bytes.size() - at;
  if (length > static_cast<std::size_t>(Size())) {
    throw db_errors::TextTooLong(FieldName(), length, Size());
  }
  return true;
}

bool TField::KeyFor(const Variant& key, FieldValue& stored) const {
  // Null is accepted as a key even for a required field, unlike in ConvertValue, because nothing
  // is being stored.
  if (key.IsNull()) {
    stored = std::monostate{};
    return true;
  }
  if (DataType() == ftInteger) {
    const IntegerReading reading = IntegerOf(key);
    if (reading.status == IntegerReading::kNotAnInteger) {
      throw db_errors::NotAnInteger(FieldName(), *TextOf(key));
    }
    // Too large is an answer, not an error: no stored integer can equal such a key, so the caller
    // just learns that there is no match.
    if (reading.status == IntegerReading::kBeyond64Bits || !FitsIn32Bits(reading.value)) {
      return false;
    }
    stored = static_cast<std::int32_t>(reading.value);
    return true;
  }
  // The length is not compared with Size(), so being longer than the field does not by itself make
  // a key return false.
  return AppendSingleByteOf(key, EmptyTextBuffer(stored)).Ok();
}

}  // namespace platform
