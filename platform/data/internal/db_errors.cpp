/*
 * Builds the database exceptions that report misuse of a data set, its field definitions, values,
 * bookmarks and sort order. Each public function puts together one message and returns the
 * exception by value, so nothing is raised here: the caller has to throw the result. Names and
 * free text pass through a shared quoting helper, while numbers and fixed wording go in directly.
 * No state is kept, and the string views passed in are read only during the call.
 */
#include "platform/data/internal/db_errors.h"

#include <string>

#include "platform/runtime/internal/text_codec.h"

namespace platform::db_errors {
namespace {

// `text` in single quotes, with control characters shown as \xNN so that every message stays
// on one line whatever the caller's text holds.
std::string Quoted(std::string_view text) {
  // The result owns a copy of the text, so it stays valid after the viewed characters are gone.
  // Empty text still gives a visible pair of quotes.
  std::string quoted = "'";
  quoted.append(text_codec::ShowControls(text)).append("'");
  return quoted;
}

// Starts with a capital because most callers open their message with it, as in "Field 'Age' not
// found".
std::string Field(std::string_view name) { return "Field " + Quoted(name); }

}  // namespace

EDatabaseError FieldDefsLocked(std::string_view name) {
  return EDatabaseError("Cannot add field definition " + Quoted(name) + ": the data set is open");
}

EDatabaseError FieldDefsCleared() {
  return EDatabaseError("Cannot clear the field definitions: the data set is open");
}

EDatabaseError OtherFields() {
  return EDatabaseError("Cannot take the records of a table whose fields differ from these");
}

EDatabaseError EmptyFieldName() { return EDatabaseError("A field name must not be empty"); }

EDatabaseError FieldNameWithSeparator(std::string_view name) {
  return EDatabaseError("Field name " + Quoted(name) +
                        " must not contain ';', which separates key fields");
}

EDatabaseError DuplicateFieldName(std::string_view name) {
  return EDatabaseError("Duplicate field name " + Quoted(name));
}

EDatabaseError UnsupportedFieldType(std::string_view name) {
  return EDatabaseError(Field(name) + " has an unsupported field type");
}

// The rule is the explanation after the colon and goes in unquoted, so it must be fixed one-line
// wording. It has the same type as the name, so the compiler does not notice if the two are
// swapped.
EDatabaseError BadFieldSize(std::string_view name, std::string_view rule, int size) {
  return EDatabaseError("Invalid size " + std::to_string(size) + " for field " + Quoted(name) +
                        ": " + std::string(rule));
}

EDatabaseError AlreadyOpen() {
  return EDatabaseError("Cannot create the data set: it is already open");
}

EDatabaseError NoFieldDefs() {
  return EDatabaseError("Cannot create the data set: it has no field definitions");
}

EDatabaseError NotOpen() {
  return EDatabaseError("Cannot perform this operation on a closed data set");
}

EDatabaseError FieldNotFound(std::string_view name) {
  return EDatabaseError(Field(name) + " not found");
}

EDatabaseError DataSetFull(long long limit) {
  return EDatabaseError("The data set is full: it takes at most " + std::to_string(limit) +
                        " records while it is open");
}

// The action completes "Cannot ..." and is not quoted or escaped: "delete" gives "Cannot delete:
// the data set has no current record". Pass a plain verb phrase, not user text.
EDatabaseError NoCurrentRecord(std::string_view action) {
  return EDatabaseError("Cannot " + std::string(action) + ": the data set has no current record");
}

EDatabaseError NotEditing(std::string_view action) {
  return EDatabaseError("Cannot " + std::string(action) + ": the data set is not in edit mode");
}

EDatabaseError NotEditingField(std::string_view field) {
  return EDatabaseError("Cannot set " + Field(field) + ": the data set is not in edit mode");
}

// Only a count of exactly 1 takes the singular: (3, 1) ends in "3 given for 1 field", while 0 and
// 2 both take "fields".
EDatabaseError TooManyValues(std::size_t given, std::size_t fields) {
  return EDatabaseError("Too many values: " + std::to_string(given) + " given for " +
                        std::to_string(fields) + (fields == 1 ? " field" : " fields"));
}

EDatabaseError ValueRequired(std::string_view field) {
  return EDatabaseError(Field(field) + " must have a value");
}

EDatabaseError TextTooLong(std::string_view field, std::size_t length, int size) {
  return EDatabaseError("Value of field " + Quoted(field) + " is " + std::to_string(length) +
                        " characters long; the field holds at most " + std::to_string(size));
}

// Takes a whole code point and shows its name rather than the raw character, so the message does
// not depend on the character being printable.
EDatabaseError CharacterUnfit(std::string_view field, char32_t character) {
  return EDatabaseError(Field(field) + " cannot hold the character " +
                        text_codec::CodePointName(character) +
                        ": it holds single-byte (ISO 8859-1) text");
}

// Names only the field, because quoting ill-formed text would carry the bad sequence into the
// message.
EDatabaseError MalformedText(std::string_view field) {
  return EDatabaseError("Value of field " + Quoted(field) + " is not well-formed Unicode text");
}

// The text failed to parse and may hold anything, so it goes through Quoted.
EDatabaseError NotAnInteger(std::string_view field, std::string_view text) {
  return EDatabaseError("Value " + Quoted(text) + " of field " + Quoted(field) +
                        " is not a decimal integer");
}

// Unlike NotAnInteger, this puts the value in as it stands, so callers should pass the number's
// own digits, such as 2147483648, one above the 32-bit maximum.
EDatabaseError IntegerOutOfRange(std::string_view field, std::string_view value) {
  return EDatabaseError("Value " + std::string(value) + " of field " + Quoted(field) +
                        " is outside the 32-bit integer range");
}

EDatabaseError BookmarkWrongLength(std::size_t length, std::size_t expected) {
  return EDatabaseError("Invalid bookmark: " + std::to_string(length) +
                        " bytes long where this data set's are " + std::to_string(expected));
}

// Here the limit is what a bookmark can hold at all; BookmarkWrongLength compares with the exact
// length this data set uses.
EDatabaseError BookmarkTooLong(std::size_t length, std::size_t capacity) {
  return EDatabaseError("Invalid bookmark: " + std::to_string(length) +
                        " bytes long where a bookmark holds at most " + std::to_string(capacity));
}

EDatabaseError BookmarkOfAnotherDataSet() {
  return EDatabaseError(
      "Invalid bookmark: it belongs to another data set or to an earlier "
      "opening of this one");
}

EDatabaseError BookmarkUnknownRecord() {
  return EDatabaseError("Invalid bookmark: it names no record of this data set");
}

EDatabaseError NoRecordAtOrder(long long order) {
  return EDatabaseError("No record of this data set has the bookmark order " +
                        std::to_string(order));
}

EDatabaseError OrdersNotAscending() {
  return EDatabaseError("The bookmark orders of the records to delete must ascend");
}

// Both numbers are signed, so a negative index is reported as given: (-1, 5) reads "No record at
// index -1 of 5 records".
EDatabaseError NoRecordAtIndex(std::int64_t index, std::int64_t count) {
  return EDatabaseError("No record at index " + std::to_string(index) + " of " +
                        std::to_string(count) + " records");
}

// The parameters come fields first, but the message prints values first: (2, 3) reads "given 3 key
// values for 2 key fields". Both have the same type, so swapped arguments would compile and
// mislead.
EDatabaseError KeyCountMismatch(std::size_t fields, std::size_t values) {
  return EDatabaseError("Locate was given " + std::to_string(values) + " key values for " +
                        std::to_string(fields) + " key fields");
}

EDatabaseError RecordHidden() {
  return EDatabaseError("The record is hidden by the data set's filter");
}

// Shows the whole list, since an empty name has no text of its own to point to.
EDatabaseError SortFieldEmpty(std::string_view names) {
  return EDatabaseError("Index field names " + Quoted(names) + " list an empty field name");
}

EDatabaseError SortOptionUnknown(std::string_view field, char letter) {
  // The view covers the single character of the parameter, with an explicit length because no
  // terminator follows it. Quoted copies it before the parameter goes away, and a control
  // character appears as \xNN.
  return EDatabaseError("Unknown index option " + Quoted(std::string_view(&letter, 1)) +
                        " for field " + Quoted(field) + " (D: descending, I: ignoring case)");
}

EDatabaseError SortFieldTwice(std::string_view field) {
  return EDatabaseError("Field " + Quoted(field) + " is listed twice in the index field names");
}

EDatabaseError SortCaseOnInteger(std::string_view field) {
  return EDatabaseError("Field " + Quoted(field) +
                        " is an integer field, which cannot be compared ignoring case");
}

// As in NoCurrentRecord, the action is a verb phrase placed unescaped after "Cannot".
EDatabaseError ChangedWhileFiltering(std::string_view action) {
  return EDatabaseError("Cannot " + std::string(action) +
                        " while the data set's filter handler runs");
}

}  // namespace platform::db_errors
