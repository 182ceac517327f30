/*
 * Keeps a data set's field definitions valid as they are added. Add runs its checks in order and
 * stores the definition only after the last one passes, so a refusal changes nothing. Find scans
 * linearly through SameFieldName, and Add uses it to refuse duplicates, so "ID" cannot join "Id".
 */
#include "platform/data/field_defs.h"

#include <algorithm>

#include "platform/data/internal/db_errors.h"

namespace platform {
namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

void CheckSize(std::string_view name, TFieldType data_type, int size) {
  switch (data_type) {
    case ftInteger:
      if (size != 0) throw db_errors::BadFieldSize(name, "an integer field takes size 0", size);
      return;
    case ftString:
      if (size < 1 || size > kMaxStringFieldSize) {
        throw db_errors::BadFieldSize(
            name, "a string field takes 1 to " + std::to_string(kMaxStringFieldSize), size);
      }
      return;
  }
  // Reached only by a value outside the enumerators, since both cases return or throw.
  throw db_errors::UnsupportedFieldType(name);
}

}  // namespace

bool SameFieldName(std::string_view a, std::string_view b) noexcept {
  // Names are most often given as defined: the exact comparison settles those at once.
  return a == b ||
         std::ranges::equal(a, b, [](char x, char y) { return FoldAscii(x) == FoldAscii(y); });
}

void TFieldDefs::Add(std::string_view name, TFieldType data_type, int size, bool required) {
  if (locked_) throw db_errors::FieldDefsLocked(name);
  if (name.empty()) throw db_errors::EmptyFieldName();
  if (name.find(';') != std::string_view::npos) throw db_errors::FieldNameWithSeparator(name);
  if (Find(name) != nullptr) throw db_errors::DuplicateFieldName(name);
  CheckSize(name, data_type, size);
  defs_.push_back(TFieldDef{std::string(name), data_type, size, required});
}

void TFieldDefs::Clear() {
  if (locked_) throw db_errors::FieldDefsCleared();
  defs_.clear();
}

const TFieldDef& TFieldDefs::operator[](int index) const {
  // The negative test must precede the cast below, which would turn -1 into a huge index.
  if (index < 0 || index >= Count()) throw EListError::IndexOutOfBounds(index, Count());
  return defs_[static_cast<std::size_t>(index)];
}

const TFieldDef* TFieldDefs::Find(std::string_view name) const noexcept {
  const auto found = std::ranges::find_if(
      defs_, [name](const TFieldDef& def) { return SameFieldName(def.Name, name); });
  // The pointer refers into the vector: a later Add may reallocate it and Clear destroys its
  // target, so callers must not keep it across either.
  return found == defs_.end() ? nullptr : &*found;
}

}  // namespace platform
