#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/data/data_set.h"
#include "platform/data/field_defs.h"
#include "platform/data/variant.h"

// The rules the model holds the layer to for values: what a field stores of a value it is given,
// what it refuses, and what a search key matches. Written from the contracts, apart from the
// layer's own code.

namespace fuzz {

// A stored value as the model keeps it: null, an integer, or single-byte (ISO 8859-1) text.
using Stored = std::variant<std::monostate, std::int32_t, std::string>;
using Record = std::vector<Stored>;

struct Def {
  std::string name;
  platform::TFieldType type;
  int size;
  bool required;
};

// What the model predicts of a key or value handed to a field.
struct Prediction {
  enum Kind { kUnknown, kRefused, kNoMatch, kValue } kind = kUnknown;
  Stored value;
};

// Single-byte text from the UTF-8 AsString gives; raises ModelViolation for text beyond it.
std::string Latin1FromUtf8(const std::string& utf8);
// The other case of a single-byte letter; other characters as they are.
unsigned char SwapCase(unsigned char c);
// A single-byte letter in lower case, as a search without case compares it.
unsigned char Fold(unsigned char c);
// Negative, zero or positive as `a` sorts before, with or after `b`: null first, integers by
// value, texts by their bytes (folded by Fold when `ignore_case`).
int CompareStored(const Stored& a, const Stored& b, bool ignore_case);
// A key for a search of a field of type `def`.
Prediction PredictKey(const Def& def, const platform::Variant& key);
// A value appended to a field of type `def`.
Prediction PredictValue(const Def& def, const platform::Variant& value);
// A search key for a stored value: the value a field gives back, as a caller would pass it.
platform::Variant KeyOf(const Stored& stored);
// Whether a stored value matches a search key under `options`.
bool KeyMatches(const Stored& stored, const Stored& key, platform::TLocateOptions options);

}  // namespace fuzz
