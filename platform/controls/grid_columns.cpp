/*
 * Answers from the host's own column list when it has entries, and otherwise builds columns from
 * the data set's fields on each call. Default columns are therefore never stored and follow the
 * fields as they are at that moment. All goes through Count and Items, so the three agree on which
 * source is in use.
 */
#include "platform/controls/grid_columns.h"

#include <algorithm>

#include "platform/data/data_set.h"
#include "platform/runtime/exception.h"

namespace platform {

int CharacterCount(std::string_view text) noexcept {
  // Every byte but a UTF-8 sequence's continuation bytes starts a character.
  return static_cast<int>(std::ranges::count_if(
      text, [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

TColumn TDBGridColumns::DefaultColumn(const TField& field) {
  if (field.DataType() == ftInteger) {
    return {field.FieldName(), field.FieldName(), kIntegerWidth, taRightJustify};
  }
  // A size of 0 gives width 1, 25 stays 25, and 200 is cut to 40.
  return {field.FieldName(), field.FieldName(), std::clamp(field.Size(), 1, kMaxDefaultWidth),
          taLeftJustify};
}

int TDBGridColumns::Count() const noexcept {
  if (Custom()) return static_cast<int>(own_.size());
  return link_.Active() ? link_.DataSet()->FieldCount() : 0;
}

TColumn TDBGridColumns::Items(int index) const {
  // With no own columns and an inactive link Count is 0, so any index raises here before the data
  // set is touched.
  if (index < 0 || index >= Count()) throw EListError::IndexOutOfBounds(index, Count());
  if (Custom()) return own_[static_cast<std::size_t>(index)];
  return DefaultColumn(link_.DataSet()->Fields(index));
}

std::vector<TColumn> TDBGridColumns::All() const {
  std::vector<TColumn> columns;
  columns.reserve(static_cast<std::size_t>(Count()));
  for (int i = 0; i < Count(); ++i) columns.push_back(Items(i));
  return columns;
}

TColumn& TDBGridColumns::Add(std::string_view field_name) {
  const TDataSet* data_set = link_.DataSet();
  const TField* field =
      data_set != nullptr && data_set->Active() ? data_set->FindField(field_name) : nullptr;
  TColumn column;
  if (field != nullptr) {
    column = DefaultColumn(*field);
  } else {
    column.FieldName = field_name;
    column.Title = field_name;
    column.Width = CharacterCount(field_name);
  }
  own_.push_back(std::move(column));
  return own_.back();
}

}  // namespace platform
