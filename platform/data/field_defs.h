#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/exception.h"

// The structure of a data set: the definition of each of its fields, in field order.

namespace platform {

// A fixed underlying type, so that a value outside the list can be held and refused.
enum TFieldType : int {
  ftInteger,  // 32-bit signed integer; defined with size 0
  ftString,   // single-byte text of at most Size characters
};

// The longest text a string field can be defined to hold.
inline constexpr int kMaxStringFieldSize = 8192;

// One field's definition. Intentionally copyable.
struct TFieldDef {
  std::string Name;
  TFieldType DataType;
  int Size;
  bool Required;  // a record must give the field a value (not null)
};

// A data set's list of field definitions, owned by its data set. The data set locks the list
// while it is open: the definitions can change only while it is closed. Field names are matched
// without regard to ASCII case.
class TFieldDefs {
 public:
  TFieldDefs() = default;
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  // Appends a definition. Raises EDatabaseError, leaving the list as it was, when the data set
  // is open, the name is empty, contains ';' or is already defined, the type is unknown, or the
  // size does not suit the type (an integer field takes 0, a string field 1 to
  // kMaxStringFieldSize).
  void Add(std::string_view name, TFieldType data_type, int size = 0, bool required = false);

  // Removes every definition. Raises EDatabaseError, leaving the list as it was, when the data
  // set is open.
  void Clear();

  int Count() const noexcept { return static_cast<int>(defs_.size()); }
  // The definition at `index`, counted from 0. Raises EListError when out of range.
  const TFieldDef& operator[](int index) const;

  const TFieldDef* Find(std::string_view name) const noexcept;

  std::vector<TFieldDef>::const_iterator begin() const noexcept { return defs_.begin(); }
  std::vector<TFieldDef>::const_iterator end() const noexcept { return defs_.end(); }

 private:
  friend class TDataSet;

  void SetLocked(bool locked) noexcept { locked_ = locked; }

  std::vector<TFieldDef> defs_;
  bool locked_ = false;
};

// Whether two field names are the same name (ASCII letters compared without case).
bool SameFieldName(std::string_view a, std::string_view b) noexcept;

}  // namespace platform
