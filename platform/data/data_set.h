#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/data/bookmark.h"
#include "platform/data/bookmark_stamp.h"
#include "platform/data/data_view.h"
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
// tell the links that follow it (see TDataLink). Every operation either is refused or is done:
// - Refused: it raises before it takes effect: EDatabaseError for what it refuses, std::bad_alloc
//   for memory it lacks, what a filter handler or the storage raises, or what a link raises as
//   it makes ready (TDataLink::RecordsDeleting, ViewChanging). It changes nothing: the records,
//   bookmarks, the view, the current record, the state and the edit buffer stay as they were, an
//   edit in progress unposted.
// - Done: a failure a link's handler raises as it is told of the change (std::bad_alloc
//   included) travels on to the caller once every link has been told, with the operation done.
// So an operation that posts an edit in progress (a move, a search, an append, a delete of other
// records, a change of the view) makes ready everything that can fail first, and posts last:
// the post and the operation take effect together, or neither does.
//
// Records are kept in record order. Deleting one closes up the positions (RecNo) of those after
// it. A bookmark names its record, not a position: it goes on naming it through deletes of other
// records, edits of any record and every change of the view, and is refused from the delete of
// its own record on.
//
// The view (see TDataView). Navigation (First, Next, Prior, Last, Eof, Bof), RecNo, RecordCount,
// Locate and LocateAll follow the data set's view: its order, and only the records it shows.
// The view's order is record order unless a sort is set (see TMemTable::SetIndexFieldNames);
// while the data set is Filtered, the view shows only the records its OnFilterRecord handler
// accepts. A record the view hides is never current: when an append, a post or a change of the
// view hides the current record, the record after it in the view becomes current, else the last
// record shown, else none; and when a change of the view shows records where there was no
// current record, the first becomes current. After a change of the view, Eof() and Bof() are
// false while there is a current record, as after a move to it. A change of the view tells the
// links once (TDataLink::ViewChanging, ViewChanged, then DataSetChanged unless controls are
// disabled); so does an append or a post, which puts its record in its place in the view at once.

namespace platform {

class ProgressMeter;
class TDataSource;
class TViewChange;
enum class TDataEvent;
namespace view {
class ViewOrder;
struct SortField;
using ReadField = std::function<FieldData(std::uint32_t order, std::size_t field)>;
}  // namespace view

// dsEdit: the current record is being edited (see Edit).
enum TDataSetState { dsInactive, dsBrowse, dsEdit };

enum TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = TSet<TLocateOption>;

class TDataSet;
// Asked, while the data set is filtered, whether the record its fields read belongs in the view:
// it leaves `accept` true (as it comes) to show the record, or sets it false to hide it.
using TFilterRecordEvent = std::function<void(TDataSet& data_set, bool& accept)>;
// Told how far a long operation on a data set has come: `done` units of its work of `total`
// (see TDataSet::SetOnProgress).
using TProgressEvent = std::function<void(std::int64_t done, std::int64_t total)>;

class TDataSet : public TComponent {
 public:
  // Called by an operation that replaces every record (see ReplaceRecords) once all it does is
  // ready and before any of it takes effect: the new records exist, from BookmarkOrder `first`
  // on, and `view` says where each will stand. A caller makes ready there whatever it changes
  // with the records; what it raises refuses the operation, changing nothing.
  using TReplaceReady = std::function<void(std::int64_t first, const TViewChange& view)>;

  TDataSet();
  // Disconnects every data source that serves this data set; their links become inactive.
  ~TDataSet() override;
  // Closes the data set, so that its links see it close before it goes.
  void BeforeDestruction() override;

  // --- State ---------------------------------------------------------------------------
  bool Active() const noexcept { return state_ != dsInactive; }
  TDataSetState State() const noexcept { return state_; }
  // Discards the records and the fields (the field definitions, the sort and the filter stay)
  // and makes the links inactive; an edit is dropped. Closing a closed data set changes nothing.
  void Close();

  // --- Structure -------------------------------------------------------------------------
  TFieldDefs& FieldDefs() noexcept { return field_defs_; }
  const TFieldDefs& FieldDefs() const noexcept { return field_defs_; }
  // The fields exist while the data set is open, one per field definition, in the same order.
  int FieldCount() const noexcept { return static_cast<int>(fields_.size()); }
  // The field at `index` in field order, from 0. Raises EListError out of range.
  TField& Fields(int index) const {
    if (index < 0 || index >= FieldCount()) throw EListError::IndexOutOfBounds(index, FieldCount());
    return *fields_[static_cast<std::size_t>(index)];
  }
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
  // The number of records the view shows (every record that exists, unless filtered); 0 when
  // closed.
  int RecordCount() const noexcept;
  // The current record's position in the view, counted from 1; 0 when there is none (closed or
  // empty). Logarithmic in the number of records.
  int RecNo() const noexcept;
  // Eof() is true on an empty or closed data set and after Next() on the last record; Bof()
  // likewise after Prior() on the first. A move to a record makes both false.
  bool Eof() const noexcept { return eof_; }
  bool Bof() const noexcept { return bof_; }
  // Move to the first record, on to the next, back to the one before, or to the last. With no
  // current record, Next moves to the first and Prior to the last. While editing, each posts
  // first, and a post that fails leaves the data set editing and unmoved. Raise EDatabaseError
  // when closed.
  void First();
  void Next();
  void Prior();
  void Last();

  // Adds a record after the last one in record order, gives the fields the values in field
  // order (fields left over are null) and makes it the current record (unless the filter hides
  // it: see the view above); while editing, posts the edit as well, and either both take effect
  // or neither does. Raises EDatabaseError, leaving the data set exactly as it was, when it is
  // closed, when there are more values than fields, or when a field refuses its value (see
  // TField::ConvertValue); and what the filter handler raises, likewise.
  void AppendRecord(std::span<const Variant> values);
  void AppendRecord(std::initializer_list<Variant> values) {
    AppendRecord(std::span<const Variant>(values.begin(), values.size()));
  }

  // Deletes the current record. The record after it in the view becomes current; after the last
  // record, the one before it; an emptied view has no current record (Eof() and Bof() true). An
  // edit of the record is dropped with it. The links are told once that the data changed, and, at
  // once even while controls are disabled, which record went (TDataLink::RecordsDeleted). Raises
  // EDatabaseError, changing nothing, when the data set is closed or has no current record; a
  // link that cannot make ready for the delete (TDataLink::RecordsDeleting) refuses it too.
  void Delete();
  // Deletes the records whose BookmarkOrders are `orders` (ascending, no order twice; records the
  // view hides too), all in one change: the links are told once of the records that went
  // (TDataLink::RecordsDeleted, at once even while controls are disabled) and once that the data
  // changed. The current record, when deleted, becomes the first record the view shows after the
  // last one deleted in the view's order, else the last record shown (none when the view is
  // emptied); while editing, an edit of a deleted record is dropped and
  // any other posted with the delete. Deleting no records changes nothing. Raises EDatabaseError,
  // changing nothing, when the data set is closed or an order names no record of it; refused, as
  // Delete is, by a link that cannot make ready for it.
  void DeleteRecords(std::span<const std::int64_t> orders);

  // --- Editing ---------------------------------------------------------------------------
  // Puts the current record in edit mode (state dsEdit): the fields' setters then change its
  // values in an edit buffer, and the fields read from the buffer. Editing the record already
  // in edit mode changes nothing. Raises EDatabaseError when the data set is closed or has no
  // current record.
  void Edit();
  // Writes the edit buffer's values to the record, all at once, and returns to dsBrowse; the
  // record takes its place in the view by its new values (under a sort, as a move to it: Eof()
  // and Bof() false), and the links are told once. Raises
  // EDatabaseError when not editing; what the filter handler raises (asked about the record with
  // its new values), changing nothing likewise.
  void Post();
  // Drops the edit buffer and returns to dsBrowse; the links are told once. Not editing, it
  // changes nothing.
  void Cancel();

  // --- Bookmarks -----------------------------------------------------------------------
  // The current record's bookmark; empty when there is no current record.
  virtual TBookmark GetBookmark() const = 0;
  // Makes the record named by `bookmark` current (while editing, posting first, as a move does);
  // an empty bookmark does nothing. Raises EDatabaseError, changing nothing, when the data set
  // is closed or does not accept the bookmark (it belongs to another data set or opening, or
  // its record was deleted), or when the view hides its record; and, with the post made, when
  // the record is the one being edited and the post hides it.
  virtual void GotoBookmark(const TBookmark& bookmark) = 0;
  // Makes the record of BookmarkOrder `order` current, as GotoBookmark makes its bookmark's, for
  // a control that keeps records by order. Raises EDatabaseError, changing nothing, when the data
  // set is closed or no record has that order, and as GotoBookmark raises.
  void GotoOrder(std::int64_t order);
  // Negative, zero or positive as `a` names a record before, the same as, or after `b`'s, in
  // the view's order (shown or hidden alike); an empty bookmark comes before every other.
  // Raises EDatabaseError for a bookmark the data set does not accept.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b) const = 0;
  // Whether `bookmark` names a record of this data set that exists, shown by the view or not.
  virtual bool BookmarkValid(const TBookmark& bookmark) const noexcept = 0;
  // A number for the record a bookmark names that orders the bookmarks this data set accepts in
  // record order (equal for the same record), whatever the view, so that lists of bookmarks can
  // be kept by it without a call per comparison; from 0 to 2^31 - 1, so that such a list can
  // keep it in 32 bits. It orders them as CompareBookmarks does while the view is in record
  // order; View().PlaceOf orders them by the view. It holds for as long as the data set stays open.
  // Raises EDatabaseError, as CompareBookmarks does, for a bookmark the data set does not
  // accept; REQUIRES: !bookmark.Empty().
  virtual std::int64_t BookmarkOrder(const TBookmark& bookmark) const = 0;
  // The bookmark whose BookmarkOrder is `order`, so that such a list can keep the orders alone.
  // Raises EDatabaseError when the data set is closed or no record of it has that order: no
  // bookmark is ever made for a record that does not exist.
  virtual TBookmark BookmarkAt(std::int64_t order) const = 0;
  // When the data set's bookmarks are the order followed by the same bytes, how to make them, so
  // that a list of orders can make its bookmarks without a call per bookmark: its Make(order) is
  // BookmarkAt(order) for every order of a record that exists, without the check that the record
  // does. Valid until the data set closes. Null (the default) when closed, or when its bookmarks
  // are not made so; lists then ask BookmarkAt.
  virtual const TBookmarkStamp* BookmarkStamp() const noexcept { return nullptr; }
  // The current record's BookmarkOrder, as BookmarkOrder(GetBookmark()) gives it but without
  // making the bookmark; nullopt when there is no current record.
  std::optional<std::int64_t> CurrentOrder() const noexcept {
    if (current_ == kNoRecord) return std::nullopt;
    return current_;
  }
  // Whether a record of BookmarkOrder `order` exists, shown by the view or not.
  bool RecordExists(std::int64_t order) const noexcept { return Active() && InternalExists(order); }
  // Calls visit(order, values) with every record that exists, in record order whatever the view,
  // its BookmarkOrder and its values as stored, one per field in field order (an edit in progress
  // is not among them), each valid until the data set next changes; nothing when closed. For
  // whatever writes a data set's records out. Raises what `visit` raises, and std::bad_alloc.
  void ForEachRecord(const std::function<void(std::int64_t order,
                                              std::span<const FieldData> values)>& visit) const;

  // The values of field `field_index` in the records of BookmarkOrders `orders`, into `out`
  // (as long), each as the field reads it with its record current (the record being edited from
  // its edit buffer) and valid until the data set next changes: how a control reads a page of
  // records a column at a time, without moving. REQUIRES: 0 <= field_index < FieldCount() and
  // each order names a record.
  void ReadColumn(int field_index, std::span<const std::int64_t> orders,
                  std::span<FieldData> out) const noexcept;

  // --- The view ------------------------------------------------------------------------
  // The view, as controls read it (see TDataView): valid as long as the data set lives.
  const TDataView& View() const noexcept { return view_; }

  // The filter. While Filtered(), the view shows only the records `handler` accepts; the handler
  // is asked about every record when the filter is switched on, when the handler is set while
  // filtered, and at Refresh, and about one record when it is appended or posted (with its new
  // values). While it runs, the fields read the record being asked about, and everything else
  // (RecNo, the current record, the state) reads as before the operation that asked. It must not
  // move, edit or change the data set: every such call (a move, Locate, an append, an edit, a
  // post, a delete, a change of the view, Close) raises EDatabaseError, which the handler may
  // catch; a failure it lets out makes the operation that asked it raise the same, with the data
  // set, its view and every link as they were before that operation. An empty handler accepts
  // every record. Each of these works on a closed data set too, for when it opens. On an open
  // one, those that change the view (SetFiltered; SetOnFilterRecord and Refresh while filtered)
  // post an edit in progress with the change (the handler and the sort see the edited record as
  // the post makes it), and raise as the handler does, changing nothing, the edit included;
  // while unfiltered, SetOnFilterRecord only keeps the handler and Refresh does nothing, neither
  // posting. Setting what is in force already changes nothing and tells no one.
  void SetOnFilterRecord(TFilterRecordEvent handler);
  void SetFiltered(bool filtered);
  bool Filtered() const noexcept { return view_.filtered_; }
  // Asks the handler about every record again, for a handler whose criteria changed (while
  // filtered; else it changes nothing and posts nothing). A data set over a database reads its
  // records again first (see its own Refresh).
  virtual void Refresh();

  // --- Progress --------------------------------------------------------------------------
  // The progress handler, told of each operation that may take long on many records: a change
  // of the view (SetSort, SetFiltered, and SetOnFilterRecord and Refresh while filtered),
  // DeleteRecords (and so the selection's Delete), and a read of every record (LoadFromFile,
  // TSQLiteTable::Open and Refresh). Such an operation calls it with 0 done as its counted work
  // starts, then about every 65,536 units (a unit is a record read, asked about or put in order),
  // and last with done equal to total, all before the operation takes effect; one with nothing
  // to count (no records) does not call it. What the handler raises refuses the operation, which
  // changes nothing, as any refusal (see above), and travels on: how a caller cancels a long
  // operation. The handler must not move or change the data set. Kept while closed, and by
  // Close.
  void SetOnProgress(TProgressEvent handler) noexcept { on_progress_ = std::move(handler); }
  const TProgressEvent& OnProgress() const noexcept { return on_progress_; }

  // --- Searching -------------------------------------------------------------------------
  // Examines the records the view shows, in the view's order from the first. The first whose
  // fields equal the keys becomes the current record, and the result is true; with no match the
  // result is false and the current record stays as it was. While editing, posts first, once the
  // keys are checked. `key_fields` names one field or several, separated by ';', with one key value
  // each. loCaseInsensitive compares text without case, loPartialKey lets a text key match the
  // start of a value. Raises EDatabaseError when the data set is closed, a key field does not
  // exist, the numbers of fields and values differ, or a key cannot be compared with its field;
  // every key is checked, whatever the order of the fields, before any key that can match nothing
  // makes the result false.
  bool Locate(std::string_view key_fields, std::span<const Variant> key_values,
              TLocateOptions options);
  bool Locate(std::string_view key_field, const Variant& key_value, TLocateOptions options) {
    return Locate(key_field, std::span<const Variant>(&key_value, 1), options);
  }
  // The BookmarkOrders of every record that Locate with the same arguments could find (every
  // match the view shows, not the first), ascending. Checks the keys and posts an edit as Locate
  // does, and raises as it does; the current record stays as it was. Through Locate's index when it
  // has one, in time that follows the matches; else a scan, which counts towards building the index
  // as Locate's scans do.
  //
  // While editing, the search comes first, finding the edited record by the values its post
  // gives it (and, while filtered, asking the handler about it once, for the post too); then
  // `ready`, when given, is called with the orders found, for a caller to make ready whatever it
  // does with them (what it raises refuses the search, changing nothing); and the post comes
  // last, so that a refusal or std::bad_alloc anywhere leaves the edit unposted.
  using TLocateReady = std::function<void(std::span<const std::int64_t> found)>;
  std::vector<std::int64_t> LocateAll(std::string_view key_fields,
                                      std::span<const Variant> key_values, TLocateOptions options,
                                      const TLocateReady& ready = {});

  // --- Controls --------------------------------------------------------------------------
  // DisableControls suspends telling the links of record moves and data changes; suspensions
  // nest. EnableControls lifts one (an extra call changes nothing); when the last one is lifted,
  // each active link is told once to refresh. A link that runs out of memory as it refreshes
  // (std::bad_alloc) leaves the last suspension in place, so that the next EnableControls tells
  // the links again; a link handler's other failures travel on with the suspension lifted. Links
  // are always told when they become active or inactive, suspended or not, so none keeps
  // following a data set that has closed.
  void DisableControls() noexcept { ++disable_count_; }
  void EnableControls();
  bool ControlsDisabled() const noexcept { return disable_count_ > 0; }

 protected:
  // A record of the subclass's storage, named by its BookmarkOrder; kNoRecord names none.
  using RecordOrder = std::int64_t;
  static constexpr RecordOrder kNoRecord = -1;

  // Opens the data set once the subclass has built its storage: makes the fields from the
  // definitions, empty and positioned on no record, and tells the links. Raises EDatabaseError,
  // leaving the data set closed, when the sort no longer fits the field definitions.
  void OpenFields();
  // The view's sort: `names` lists fields separated by ';', each optionally followed by ':' and
  // option letters, D for descending and I for texts compared ignoring case (as
  // loCaseInsensitive compares them); the empty string is record order. The view's order is
  // total: records equal on every field listed keep their record order; a null comes before
  // every value ascending, after every value descending; texts compare by their stored bytes.
  // Raises EDatabaseError, changing nothing, for a field that does not exist, an empty name, an
  // unknown letter, a field listed twice or I on an integer field; and, on an open data set,
  // when called from a filter handler. On an open data set, posts an edit with the change (see
  // SetFiltered) and puts the records in the new order (a sort is O(n log n), keyed by the first
  // field's value or first bytes), telling the links once; the records shown, the current record
  // and every bookmark stay as they were. Setting the sort in force changes nothing and tells no
  // one. Raises std::bad_alloc, changing nothing.
  void SetSort(std::string_view names);
  const std::string& SortNames() const noexcept { return view_.sort_names_; }
  // Replaces every record by new ones, as one change: `append` adds them to the storage after
  // the records there, with the strong guarantee, and returns the order of the first (the limit
  // when it adds none), the others following it to InternalOrderLimit(); `undo` takes them away
  // again, with nothing else changed since. Then the view is built anew for them (the filter
  // asked about each), the links are told, as DeleteRecords tells them, that every record that
  // was there went, and told once that the data changed. The first record the view shows
  // becomes current; an edit in progress is dropped with its record. Returns the order of the
  // first new record. Raises EDatabaseError, changing nothing, when closed or from a filter
  // handler; and what `append`, the filter handler, a link refusing the delete or `ready` raises,
  // and std::bad_alloc, changing nothing likewise. `ready`, when given, is called once the links
  // have made ready for the delete (see TReplaceReady).
  RecordOrder ReplaceRecords(const std::function<RecordOrder()>& append,
                             const std::function<void()>& undo, const TReplaceReady& ready = {});
  // Builds the view anew from every record, sorting them again and, while filtered, asking the
  // handler about each, for a subclass whose records changed in its storage; tells the links once,
  // as a change of the view does. Raises as SetFiltered does, changing nothing.
  void RebuildView();
  // Makes record `record` current and tells the links of the move.
  void MoveTo(RecordOrder record);
  // Posts an edit in progress, as a move does before it moves.
  void PostIfEditing();
  // The current record; kNoRecord when there is none.
  RecordOrder CurrentRecord() const noexcept { return current_; }
  // Raises EDatabaseError when the data set is closed.
  void RequireActive() const;
  // Raises EDatabaseError when the data set is closed, or when a filter handler is running (it
  // must not change the data set).
  void RequireChangeable(std::string_view action) const;
  // For a subclass's GotoBookmark: makes record `record` current as a move does. Raises
  // EDatabaseError, changing nothing, when the view hides it.
  void GoToRecord(RecordOrder record);
  // For a subclass's CompareBookmarks: the order of two records (either may be kNoRecord, which
  // comes first) in the view.
  int CompareInView(RecordOrder a, RecordOrder b) const noexcept { return view_.Compare(a, b); }

  // Field `index` (in field order, below FieldCount()).
  const TField& FieldAt(std::size_t index) const noexcept { return *fields_[index]; }
  // A stored value as read: its text seen in place, valid while `value` is.
  static FieldData DataOf(const FieldValue& value) noexcept;

  // Storage, provided by the subclass, in record order whatever the view. Each REQUIRES: the
  // records named exist.
  // The number of records that exist; 0 when closed.
  virtual int InternalRecordCount() const noexcept = 0;
  // A number above every order a record has had since the data set opened. REQUIRES: open.
  virtual RecordOrder InternalOrderLimit() const noexcept = 0;
  // Adds one record holding `values` in field order, the fields left over null, and returns it,
  // with the strong guarantee. Each value is converted by its field (TField::ConvertInteger,
  // ConvertText), once, straight into the storage; a field's refusal raises its EDatabaseError.
  // REQUIRES: no more values than fields.
  virtual RecordOrder InternalAppend(std::span<const Variant> values) = 0;
  // Undoes the InternalAppend that returned `record`, with nothing else changed since.
  virtual void InternalUndoAppend(RecordOrder record) noexcept = 0;
  // Gives record `record` values[f] in each field f with changed[f] set; strong guarantee.
  virtual void InternalPost(RecordOrder record, std::span<const FieldValue> values,
                            std::span<const bool> changed) = 0;
  // Makes room for deleting records `records` (ascending), so that InternalDelete of the same
  // records, with only a post between, cannot fail for want of memory (a delete that posts
  // nothing first needs none: InternalDelete's own guarantee suffices); the default does
  // nothing. Raises std::bad_alloc, changing nothing.
  virtual void InternalPrepareDelete(std::span<const RecordOrder> records) { (void)records; }
  // Deletes records `records` (ascending), with the strong guarantee.
  virtual void InternalDelete(std::span<const RecordOrder> records) = 0;
  // Whether InternalDelete writes each record through to a store outside memory, taking time a
  // record, and so tells the progress handler of it (TellDeleteProgress, TellDeleteDone); the
  // default, false, has the delete tell its last word before the storage is asked.
  virtual bool InternalWritesThrough() const noexcept { return false; }
  // For such an InternalDelete: `records` more written; and, once all are and before they take
  // effect, the last word. Each raises what the handler raises, which refuses the delete: the
  // storage undoes its writes and raises on. They tell nothing while an edit is posted with the
  // delete, whose post a refusal would not undo.
  void TellDeleteProgress(std::int64_t records);
  void TellDeleteDone();
  // Makes the change under way durable (the InternalAppend or InternalPost just made, or both),
  // called at the point past which the operation cannot fail; the default does nothing, for a
  // storage whose changes take effect as they are made. Raising, it leaves the storage as it was
  // before any InternalPost since the last commit, and the operation takes back its append and
  // raises the same, changing nothing.
  virtual void InternalCommit() {}
  // Discards all records.
  virtual void InternalClose() noexcept = 0;
  // Field `field_index`'s value in record `record`; the field in range.
  virtual FieldData InternalGetFieldData(RecordOrder record, int field_index) const noexcept = 0;
  // The first or last record, the one after or before `record` in record order, or kNoRecord.
  virtual RecordOrder InternalFirst() const noexcept = 0;
  virtual RecordOrder InternalLast() const noexcept = 0;
  virtual RecordOrder InternalNext(RecordOrder record) const noexcept = 0;
  virtual RecordOrder InternalPrior(RecordOrder record) const noexcept = 0;
  // Whether a record has order `order` (any number).
  virtual bool InternalExists(RecordOrder order) const noexcept = 0;
  // Record `record`'s position in record order, counted from 1.
  virtual int InternalRecNo(RecordOrder record) const noexcept = 0;
  // The number of records before `order`, a record's or not. REQUIRES: open.
  virtual int InternalRecordsBefore(RecordOrder order) const noexcept = 0;
  // The record at `index` in record order. REQUIRES: 0 <= index < InternalRecordCount().
  virtual RecordOrder InternalAt(int index) const noexcept = 0;
  // The first record whose fields `fields` (indexes in field order) match `keys` (one each,
  // in the same order, in their fields' stored form) under `options`, or kNoRecord. REQUIRES:
  // at least one key. Const, as a search changes no record; a subclass may keep what it learns
  // of the searches as a cache, so long as each search answers as without it.
  virtual RecordOrder InternalLocate(std::span<const std::size_t> fields,
                                     std::span<const FieldValue> keys,
                                     TLocateOptions options) const = 0;
  // Calls `take` with every record InternalLocate could find with the same arguments, in record
  // order; raises what `take` raises.
  virtual void InternalLocateAll(std::span<const std::size_t> fields,
                                 std::span<const FieldValue> keys, TLocateOptions options,
                                 const std::function<void(RecordOrder)>& take) const = 0;

 private:
  // Resolves Locate's fields and converts its keys into locate_fields_ and locate_keys_; returns
  // whether any record could match. Raises as Locate does.
  bool PrepareKeys(std::string_view key_fields, std::span<const Variant> key_values);
  // PrepareKeys, then posts an edit in progress.
  bool PrepareSearch(std::string_view key_fields, std::span<const Variant> key_values);
  // Whether the record being edited matches the keys PrepareKeys made, by the values its post
  // gives it. REQUIRES: editing.
  bool EditMatches(TLocateOptions options) const noexcept;

  // No two fields' names differ only in case, so this finds the field FindField did not.
  TField* FindFieldIgnoringCase(std::string_view name) const noexcept;
  [[noreturn]] static void RaiseFieldNotFound(std::string_view name);

  friend class TDataSource;
  friend class TDataView;
  friend class TField;

  // The current record's value of field `field_index` (while a filter handler runs, the record
  // it is asked about), from the edit buffer when a setter changed it; null with no current
  // record.
  FieldData GetFieldData(int field_index) const noexcept {
    const RecordOrder record = filtering_ ? filter_record_ : current_;
    if (record == kNoRecord) return std::monostate{};
    return FieldDataOf(record, field_index);
  }
  // Record `record`'s value of field `field_index` as its field reads it: the record being
  // edited from the edit buffer where a setter changed it, as its post will make it. REQUIRES:
  // the record exists.
  FieldData FieldDataOf(RecordOrder record, int field_index) const noexcept {
    const auto field = static_cast<std::size_t>(field_index);
    if (state_ == dsEdit && record == current_ && edit_changed_[field]) {
      return DataOf(edit_buffer_[field]);
    }
    return InternalGetFieldData(record, field_index);
  }
  // Puts `value` in field `field_index`'s place in the edit buffer, converted as the field
  // stores it. Raises EDatabaseError, leaving the buffer as it was, when not editing or when
  // the field refuses the value.
  void SetFieldData(int field_index, const Variant& value);
  // Post, once checked: writes the edit and tells the links. `shown`, when given, is the filter
  // handler's answer for the record, asked already.
  void PostEdit(std::optional<bool> shown);
  // Writes the edit buffer to the record and leaves edit mode, putting the record in its place
  // in the view (`shown_known` as PostEdit's `shown`); tells the links of a change of what the
  // view shows about to take effect (TDataLink::ViewChanging), and returns what the caller is to
  // tell them once every change of its operation is in place: nullopt when the view's order and
  // what it shows stay, else TellViewChanged's `shown_changed`. On failure the data set is still
  // editing, with nothing changed. REQUIRES: editing, and room reserved in the view for one
  // insert.
  std::optional<bool> WriteEdit(std::optional<bool> shown_known);
  // Leaves edit mode, keeping the buffer's room for the next edit.
  void EndEdit() noexcept;
  // Deletes `records` (ascending) and tells the links. When `current_goes` (the current record
  // is among them), the record after the last of them in the view becomes current, else the
  // last record shown.
  void DeleteAndTell(std::span<const RecordOrder> records, bool current_goes);

  // Whether the filter handler accepts record `record`, its fields reading it; raises what the
  // handler raises. AcceptedRecords asks about every record (telling `meter` of each): by order,
  // 1 for those accepted.
  bool Accepts(RecordOrder record);
  std::vector<std::uint8_t> AcceptedRecords(ProgressMeter& meter);
  // Reads a record's field, for sorting.
  view::ReadField FieldReader() const;
  // The sort `names` give (see SetSort). Raises EDatabaseError as SetSort does.
  std::vector<view::SortField> ParseSort(std::string_view names) const;
  // Whether an edit in progress changes a field `sort` orders by, so that its post moves its
  // record in a view in that order.
  bool EditMoves(const std::vector<view::SortField>& sort) const noexcept;
  // Makes the view the records in `sort`'s order, shown where the filter (`filtered`) accepts
  // them, asking the handler anew when `ask` (and sorting anew, when `resort`, though the sort is
  // the one in force); then tells the links once. The new view is built
  // aside, so that the links can see it before it takes effect. Changes nothing, and raises,
  // when the handler or a link refuses, or on std::bad_alloc.
  void ChangeView(std::vector<view::SortField> sort, bool filtered, bool ask, bool resort = false);
  // After a change that may have hidden the current record: puts the current record where the
  // view says (see the class comment).
  void SettleCurrent() noexcept;
  // Tells the links of a change of the view about to take effect, or done.
  void TellViewChanging(const TViewChange& change);
  void TellViewChanged(bool shown_changed);
  // Tells the links that the view has changed, then that the data has.
  void TellViewChangedAndData(bool shown_changed);
  // Tells every data source's links that `records` are about to be, or (`done`) have been,
  // deleted, suspended or not.
  void TellDeletes(std::span<const RecordOrder> records, bool done);

  void AddDataSource(TDataSource& data_source);
  void RemoveDataSource(TDataSource& data_source) noexcept;
  // Tells every data source's links; record moves and data changes only when not suspended.
  void DataEvent(TDataEvent event);

  TFieldDefs field_defs_;
  std::vector<std::unique_ptr<TField>> fields_;
  TDataSetState state_ = dsInactive;
  RecordOrder current_ = kNoRecord;
  bool eof_ = true;
  bool bof_ = true;
  int disable_count_ = 0;
  std::vector<TDataSource*> data_sources_;
  std::vector<std::size_t> locate_fields_;  // Locate's, reused
  std::vector<FieldValue> locate_keys_;     // Locate's, reused
  std::vector<FieldValue> edit_buffer_;     // while editing, the values the setters gave
  std::unique_ptr<bool[]> edit_changed_;    // which fields the setters changed
  FieldValue set_buffer_;                   // a setter's conversion, reused

  TDataView view_{*this};  // its sort, its filter's shown records, its order
  TFilterRecordEvent on_filter_record_;
  TProgressEvent on_progress_;
  ProgressMeter* deleting_ = nullptr;      // while a storage that writes through deletes, its meter
  bool filtering_ = false;                 // while the filter handler runs
  RecordOrder filter_record_ = kNoRecord;  // the record it is asked about
};

}  // namespace platform
