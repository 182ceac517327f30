#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/data/field_defs.h"
#include "platform/data/variant.h"
#include "platform/runtime/exception.h"

// A data set's field: its definition and access to its value in the current record.

namespace platform {

class TDataSet;

// A value in the form a field stores it: null, a 32-bit integer, or single-byte text.
using FieldValue = std::variant<std::monostate, std::int32_t, std::string>;
// A stored value as read, its text seen in place: valid until the data set next changes.
using FieldData = std::variant<std::monostate, std::int32_t, std::string_view>;

// Appends the text a control shows for a stored value to `out`: an integer in decimal, a text
// as stored (in UTF-8), and nothing for null.
void AppendDisplayText(const FieldData& data, std::string& out);

// Made by its data set when the data set opens and destroyed when it closes; a TField pointer
// or reference must not be kept past that. Not copyable: it belongs to its data set.
class TField {
 public:
  TField(TDataSet& data_set, TFieldDef def, int index)
      : data_set_(data_set), def_(std::move(def)), index_(index) {}
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::string& FieldName() const noexcept { return def_.Name; }
  TFieldType DataType() const noexcept { return def_.DataType; }
  int Size() const noexcept { return def_.Size; }
  bool Required() const noexcept { return def_.Required; }
  // The field's position in field order, counted from 0.
  int Index() const noexcept { return index_; }

  // The value in the current record. With no current record every field reads as null.
  bool IsNull() const;
  // Null reads as 0; a string field's text is read as a decimal integer, and raises
  // EDatabaseError when it is not one or does not fit in 32 bits.
  std::int32_t AsInteger() const;
  // Null reads as ""; an integer in decimal; text as UTF-8.
  std::string AsString() const;
  // The text a control shows for the value in the current record (see AppendDisplayText): the
  // same as AsString.
  std::string DisplayText() const { return AsString(); }

  // Set the value in the edit buffer while the data set is editing (see TDataSet::Edit): an
  // integer, a UTF-8 text, or null. The value is converted as AppendRecord converts it (see
  // ConvertValue). Raise EDatabaseError, leaving the buffer as it was, when the data set is not
  // editing or the field cannot hold the value.
  void SetAsInteger(std::int32_t value);
  void SetAsString(std::string_view value);
  void Clear();

  // Sets `stored` to `value` in the form this field stores it, reusing the text buffer `stored`
  // may hold (so that a caller converting record after record allocates only for longer
  // texts). Raises EDatabaseError, naming the field, when the field cannot hold it: null in a
  // required field; a text that is not a decimal integer, or an integer outside 32 bits, for an
  // integer field; for a string field a character outside ISO 8859-1, text that is not
  // well-formed, or more than Size() characters. Nothing is silently truncated or replaced.
  // After a refusal `stored` holds some value of no meaning.
  void ConvertValue(const Variant& value, FieldValue& stored) const;
  // ConvertValue in two parts, one for each kind of field, for a storage that converts a value
  // straight into the place it keeps it. Each raises as ConvertValue does.
  // An integer field's value: the integer, or nullopt for null. REQUIRES: DataType() is
  // ftInteger.
  std::optional<std::int32_t> ConvertInteger(const Variant& value) const {
    // Settled inline for an integer given as one, the common case: an append converts each of
    // its integers here.
    if (const auto* integer = std::get_if<std::int32_t>(&value.Value())) return *integer;
    return ConvertOtherInteger(value);
  }
  // A string field's value: appends its text to `bytes` and returns true, or returns false for
  // null, appending nothing. After a refusal `bytes` may have grown by bytes of no meaning.
  // REQUIRES: DataType() is ftString.
  bool ConvertText(const Variant& value, std::string& bytes) const;
  // Sets `stored` to search key `key` in the form this field stores it, reusing the text buffer
  // `stored` may hold, and returns true; returns false when no stored value can equal the key
  // (an integer outside 32 bits, a character outside ISO 8859-1), `stored` then holding some
  // value of no meaning. Raises EDatabaseError when the key cannot be compared with this field
  // at all (a text that is not a decimal integer for an integer field).
  bool KeyFor(const Variant& key, FieldValue& stored) const;

 private:
  FieldData Data() const;
  std::optional<std::int32_t> ConvertOtherInteger(const Variant& value) const;
  // Whether `value` is null; raises EDatabaseError for null in a required field.
  bool IsAcceptedNull(const Variant& value) const;

  TDataSet& data_set_;
  TFieldDef def_;
  int index_;
};

}  // namespace platform
