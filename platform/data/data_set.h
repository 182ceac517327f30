#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/data/bookmark.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/data/variant.h"
#include "platform/runtime/component.h"
#include "platform/runtime/enum_set.h"
#include "platform/runtime/exception.h"

// The data-set framework: a set of records with a structure (field definitions and fields), a
// current record, bookmarks, searches, and the data sources through which controls follow it.
// A concrete data set (TMemTable) stores the records; this base gives everything built on top.
// Single-threaded.
//
// Operations that move the current record, change the records, or open or close the data set
// tell the links that follow it (see TDataLink); a failure raised by a link's handler travels on
// to the caller after every link has been told, with the operation itself done.

namespace platform {

class TDataSource;
enum class TDataEvent;

enum TDataSetState { dsInactive, dsBrowse };

enum TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption>;

class TDataSet : public TComponent {
 public:
  TDataSet();
  // Disconnects every data source that serves this data set; their links become inactive.
  ~TDataSet() override;
  // Closes the data set, so that its links see it close before it goes.
  void BeforeDestruction() override;

  // --- State ---------------------------------------------------------------------------
  bool Active() const noexcept { return state_ != dsInactive; }
  TDataSetState State() const noexcept { return state_; }
  // Discards the records and the fields (the field definitions stay) and makes the links
  // inactive. Closing a closed data set changes nothing.
  void Close();

  // --- Structure -------------------------------------------------------------------------
  TFieldDefs& FieldDefs() noexcept { return field_defs_; }
  const TFieldDefs& FieldDefs() const noexcept { return field_defs_; }
  // The fields exist while the data set is open, one per field definition, in the same order.
  int FieldCount() const noexcept { return static_cast<int>(fields_.size()); }
  // The field named `name` (ASCII case ignored), or nullptr. A name given as defined, the
  // common case, is settled inline: a report looks its fields up by name on every row.
  TField* FindField(std::string_view name) const noexcept {
    for (const std::unique_ptr<TField>& field : fields_) {
      if (field->FieldName() == name) return field.get();
    }
    return FindFieldIgnoringCase(name);
  }
  // The field named `name`. Raises EDatabaseError when there is none.
  TField& FieldByName(std::string_view name) const {
    if (TField* field = FindField(name)) return *field;
    RaiseFieldNotFound(name);
  }

  // --- Records and the current record ------------------------------------------------------
  virtual int RecordCount() const noexcept = 0;
  // The current record's position, counted from 1; 0 when there is none (closed or empty).
  int RecNo() const noexcept { return current_ + 1; }
  // Eof() is true on an empty or closed data set and after Next() on the last record.
  bool Eof() const noexcept { return eof_; }
  // Move to the first record, or on to the next. Raise EDatabaseError when closed.
  void First();
  void Next();

  // Adds a record after the last one, gives the fields the values in field order (fields left
  // over are null) and makes it the current record. Raises EDatabaseError, leaving the data set
  // exactly as it was, when it is closed, when there are more values than fields, or when a
  // field refuses its value (see TField::ConvertValue).
  void AppendRecord(std::span<const Variant> values);
  void AppendRecord(std::initializer_list<Variant> values) {
    AppendRecord(std::span<const Variant>(values.begin(), values.size()));
  }

  // --- Bookmarks -----------------------------------------------------------------------
  // The current record's bookmark; empty when there is no current record.
  virtual TBookmark GetBookmark() const = 0;
  // Makes the record named by `bookmark` current; an empty bookmark does nothing. Raises
  // EDatabaseError when the data set is closed or does not accept the bookmark.
  virtual void GotoBookmark(const TBookmark& bookmark) = 0;
  // Negative, zero or positive as `a` names a record before, the same as, or after `b`'s, in
  // record order; an empty bookmark comes before every other. Raises EDatabaseError for a
  // bookmark the data set does not accept.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) const = 0;
  // Whether GotoBookmark would accept `bookmark` and move to a record.
  virtual bool BookmarkValid(const TBookmark& bookmark) const noexcept = 0;
  // A number that orders the bookmarks this data set accepts as CompareBookmarks does (equal
  // for the same record), so that lists of bookmarks can be kept in record order without a
  // call per comparison. It holds for as long as the data set stays open. Raises
  // EDatabaseError, as CompareBookmarks does, for a bookmark the data set does not accept;
  // REQUIRES: !bookmark.Empty().
  virtual std::int64_t BookmarkOrder(const TBookmark& bookmark) const = 0;
  // The bookmark whose BookmarkOrder is `order`, so that such a list can keep the orders alone.
  // Raises EDatabaseError when the data set is closed or no record of it has that order: no
  // bookmark is ever made for a record that does not exist.
  virtual TBookmark BookmarkAt(std::int64_t order) const = 0;

  // --- Searching -------------------------------------------------------------------------
  // Examines the records in record order from the first. The first whose fields equal the
  // keys becomes the current record, and the result is true; with no match the result is
  // false and the current record stays as it was. `key_fields` names one field or several,
  // separated by ';', with one key value each. loCaseInsensitive compares text without case,
  // loPartialKey lets a text key match the start of a value. Raises EDatabaseError when the
  // data set is closed, a key field does not exist, the numbers of fields and values differ,
  // or a key cannot be compared with its field; every key is checked, whatever the order of the
  // fields, before any key that can match nothing makes the result false.
  bool Locate(std::string_view key_fields, std::span<const Variant> key_values,
              TLocateOptions options);
  bool Locate(std::string_view key_field, const Variant& key_value, TLocateOptions options) {
    return Locate(key_field, std::span<const Variant>(&key_value, 1), options);
  }

  // --- Controls --------------------------------------------------------------------------
  // DisableControls suspends telling the links of record moves and data changes; suspensions
  // nest. EnableControls lifts one (an extra call changes nothing); when the last one is lifted,
  // each active link is told once to refresh. Links are always told when they become active or
  // inactive, suspended or not, so none keeps following a data set that has closed.
  void DisableControls() noexcept { ++disable_count_; }
  void EnableControls();
  bool ControlsDisabled() const noexcept { return disable_count_ > 0; }

 protected:
  // Opens the data set once the subclass has built its storage: makes the fields from the
  // definitions, empty and positioned on no record, and tells the links.
  void OpenFields();
  // Makes record `index` (from 0) current, off the end, and tells the links of the move.
  void MoveTo(int index);
  // The current record's index, from 0; -1 when there is none.
  int CurrentIndex() const noexcept { return current_; }
  // Raises EDatabaseError when the data set is closed.
  void RequireActive() const;

  // Storage, provided by the subclass.
  // Adds one record holding `values` (one per field), with the strong guarantee.
  virtual void InternalAppend(std::span<const FieldValue> values) = 0;
  // Discards all records.
  virtual void InternalClose() noexcept = 0;
  // Field `field_index`'s value in record `record_index`; both in range.
  virtual FieldData InternalGetFieldData(int record_index, int field_index) const noexcept = 0;
  // The index of the first record from 0 whose fields `fields` (indexes in field order) match
  // `keys` (one each, in the same order, in their fields' stored form) under `options`, or -1.
  // REQUIRES: at least one key. Const, as a search changes no record; a subclass may keep what
  // it learns of the searches as a cache, so long as each search answers as without it.
  virtual int InternalLocate(std::span<const std::size_t> fields, std::span<const FieldValue> keys,
                             TLocateOptions options) const = 0;

 private:
  // No two fields' names differ only in case, so this finds the field FindField did not.
  TField* FindFieldIgnoringCase(std::string_view name) const noexcept;
  [[noreturn]] static void RaiseFieldNotFound(std::string_view name);

  friend class TDataSource;
  friend class TField;

  // The current record's value of field `field_index`; null with no current record.
  FieldData GetFieldData(int field_index) const noexcept {
    if (current_ < 0) return std::monostate{};
    return InternalGetFieldData(current_, field_index);
  }

  void AddDataSource(TDataSource& data_source);
  void RemoveDataSource(TDataSource& data_source) noexcept;
  // Tells every data source's links; record moves and data changes only when not suspended.
  void DataEvent(TDataEvent event);

  TFieldDefs field_defs_;
  std::vector<std::unique_ptr<TField>> fields_;
  TDataSetState state_ = dsInactive;
  int current_ = -1;
  bool eof_ = true;
  int disable_count_ = 0;
  std::vector<TDataSource*> data_sources_;
  std::vector<FieldValue> append_buffer_;   // AppendRecord's, reused
  std::vector<std::size_t> locate_fields_;  // Locate's, reused
  std::vector<FieldValue> locate_keys_;     // Locate's, reused
};

}  // namespace platform
