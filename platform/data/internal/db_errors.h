#pragma once

#include <cstddef>
#include <string_view>

#include "platform/runtime/exception.h"

// Internal to the data layer (used by it and the layers above it; never installed).
//
// Every EDatabaseError the data layer raises, with its message built here and nowhere else.

namespace platform::db_errors {

// Field definitions.
EDatabaseError FieldDefsLocked(std::string_view name);
EDatabaseError FieldDefsCleared();
EDatabaseError EmptyFieldName();
EDatabaseError FieldNameWithSeparator(std::string_view name);
EDatabaseError DuplicateFieldName(std::string_view name);
EDatabaseError UnsupportedFieldType(std::string_view name);
EDatabaseError BadFieldSize(std::string_view name, std::string_view rule, int size);

// Opening, state and structure.
EDatabaseError AlreadyOpen();
EDatabaseError NoFieldDefs();
EDatabaseError NotOpen();
EDatabaseError OtherFields();
EDatabaseError FieldNotFound(std::string_view name);
EDatabaseError DataSetFull(long long limit);
EDatabaseError NoCurrentRecord(std::string_view action);
EDatabaseError NotEditing(std::string_view action);
EDatabaseError NotEditingField(std::string_view field);

// Values given to fields.
EDatabaseError TooManyValues(std::size_t given, std::size_t fields);
EDatabaseError ValueRequired(std::string_view field);
EDatabaseError TextTooLong(std::string_view field, std::size_t length, int size);
EDatabaseError CharacterUnfit(std::string_view field, char32_t character);
EDatabaseError MalformedText(std::string_view field);
EDatabaseError NotAnInteger(std::string_view field, std::string_view text);
EDatabaseError IntegerOutOfRange(std::string_view field, std::string_view value);

// Bookmarks and searches.
EDatabaseError BookmarkWrongLength(std::size_t length, std::size_t expected);
EDatabaseError BookmarkTooLong(std::size_t length, std::size_t capacity);
EDatabaseError BookmarkOfAnotherDataSet();
EDatabaseError BookmarkUnknownRecord();
EDatabaseError NoRecordAtOrder(long long order);
EDatabaseError OrdersNotAscending();
EDatabaseError NoRecordAtIndex(std::int64_t index, std::int64_t count);
EDatabaseError KeyCountMismatch(std::size_t fields, std::size_t values);
EDatabaseError RecordHidden();

// The view.
EDatabaseError SortFieldEmpty(std::string_view names);
EDatabaseError SortOptionUnknown(std::string_view field, char letter);
EDatabaseError SortFieldTwice(std::string_view field);
EDatabaseError SortCaseOnInteger(std::string_view field);
EDatabaseError ChangedWhileFiltering(std::string_view action);

}  // namespace platform::db_errors
