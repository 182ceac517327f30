#include "platform/data/data_set.h"

#include <algorithm>
#include <new>
#include <variant>

#include "platform/data/data_source.h"
#include "platform/data/internal/columns.h"
#include "platform/data/internal/db_errors.h"
#include "platform/data/internal/notification.h"
#include "platform/data/internal/progress_meter.h"
#include "platform/data/internal/view_order.h"
#include "platform/data/internal/view_sort.h"

namespace platform {
namespace {

// The units of work a view built for `records` records counts: one a record asked about (when
// `asks`), view::kSortUnits a record sorted (when `sorts`).
std::int64_t ViewWork(std::int64_t records, bool asks, bool sorts) noexcept {
  return records * ((asks ? 1 : 0) + (sorts ? view::kSortUnits : 0));
}

// Calls `take` with each name in a ';'-separated list; an empty name stands for a field that
// does not exist.
template <typename Take>
void ForEachFieldName(std::string_view names, Take take) {
  for (std::size_t start = 0;;) {
    const std::size_t end = names.find(';', start);
    take(names.substr(start, end - start));
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

using view::ViewOrder;

TViewPlace PlaceIn(const ViewOrder& view, std::int64_t order) noexcept {
  const ViewOrder::Place place = view.PlaceOf(static_cast<view::Order>(order));
  return {.rank = static_cast<std::int64_t>(place.rank),
          .shown_before = static_cast<std::int64_t>(place.shown_before),
          .shown = place.shown};
}

// A view built aside, before it takes the place of the data set's; null for every record in
// record order.
class ViewBuilt final : public TViewChange {
 public:
  ViewBuilt(const TDataSet& data_set, const ViewOrder* view) noexcept
      : data_set_(data_set), order_(view) {}
  TViewPlace Place(std::int64_t order) const noexcept override {
    if (order_ != nullptr) return PlaceIn(*order_, order);
    const std::int64_t before = data_set_.View().RecordsBefore(order);
    return {.rank = before, .shown_before = before, .shown = true};
  }

 private:
  const TDataSet& data_set_;
  const ViewOrder* order_;
};

// The view as it is, every record shown.
class EveryRecordShown final : public TViewChange {
 public:
  explicit EveryRecordShown(const ViewOrder& view) noexcept : order_(view) {}
  TViewPlace Place(std::int64_t order) const noexcept override {
    const auto rank = static_cast<std::int64_t>(order_.RankOf(static_cast<view::Order>(order)));
    return {.rank = rank, .shown_before = rank, .shown = true};
  }

 private:
  const ViewOrder& order_;
};

// The view as it is, but for one record shown or hidden.
class OneRecordChanged final : public TViewChange {
 public:
  OneRecordChanged(const ViewOrder& view, std::int64_t record, bool shown) noexcept
      : order_(view), record_(record), shown_(shown) {}
  TViewPlace Place(std::int64_t order) const noexcept override {
    TViewPlace place = PlaceIn(order_, order);
    if (order == record_) place.shown = shown_;
    return place;
  }

 private:
  const ViewOrder& order_;
  std::int64_t record_;
  bool shown_;
};

}  // namespace

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
  // The subclass's storage is gone by now: the data sources forget this data set before any
  // link handler could reach it.
  while (!data_sources_.empty()) {
    TDataSource& data_source = *data_sources_.back();
    data_sources_.pop_back();
    data_source.DataSetGone();
  }
}

void TDataSet::BeforeDestruction() { Close(); }

void TDataSet::Close() {
  if (!Active()) return;
  RequireChangeable("close");
  EndEdit();
  InternalClose();
  view_.Closed();
  fields_.clear();
  edit_changed_.reset();
  field_defs_.SetLocked(false);
  state_ = dsInactive;
  current_ = kNoRecord;
  eof_ = bof_ = true;
  DataEvent(TDataEvent::ActiveChanged);
}

TField* TDataSet::FindFieldIgnoringCase(std::string_view name) const noexcept {
  const auto found = std::ranges::find_if(fields_, [name](const std::unique_ptr<TField>& field) {
    return SameFieldName(field->FieldName(), name);
  });
  return found == fields_.end() ? nullptr : found->get();
}

void TDataSet::RaiseFieldNotFound(std::string_view name) { throw db_errors::FieldNotFound(name); }

int TDataSet::RecordCount() const noexcept { return static_cast<int>(view_.Count()); }

int TDataSet::RecNo() const noexcept {
  if (current_ == kNoRecord) return 0;
  return static_cast<int>(view_.Place(current_).shown_before) + 1;
}

void TDataSet::First() {
  RequireChangeable("move");
  PostIfEditing();
  if (const RecordOrder first = view_.First(); first != kNoRecord) MoveTo(first);
}

void TDataSet::Last() {
  RequireChangeable("move");
  PostIfEditing();
  if (const RecordOrder last = view_.Last(); last != kNoRecord) MoveTo(last);
}

void TDataSet::Next() {
  RequireChangeable("move");
  PostIfEditing();
  const RecordOrder next = current_ == kNoRecord ? view_.First() : view_.Next(current_);
  if (next != kNoRecord) {
    MoveTo(next);
  } else {
    eof_ = true;
  }
}

void TDataSet::Prior() {
  RequireChangeable("move");
  PostIfEditing();
  const RecordOrder prior = current_ == kNoRecord ? view_.Last() : view_.Prior(current_);
  if (prior != kNoRecord) {
    MoveTo(prior);
  } else {
    bof_ = true;
  }
}

void TDataSet::AppendRecord(std::span<const Variant> values) {
  RequireChangeable("append");
  if (values.size() > fields_.size()) throw db_errors::TooManyValues(values.size(), fields_.size());
  const RecordOrder appended = InternalAppend(values);
  bool shown = true;
  view::ReadField read;  // made before the commit point, past which nothing allocates
  FirstFailure told;
  std::optional<bool> edit_view_change;
  try {
    if (!view_.IsRecordOrder()) {
      if (view_.filtered_) shown = Accepts(appended);
      view_.Reserve(2);
      read = FieldReader();
    }
    // The edit is posted too, or, should that fail, the record taken back: all or nothing.
    if (state_ == dsEdit) edit_view_change = WriteEdit(std::nullopt);
    InternalCommit();
  } catch (...) {
    InternalUndoAppend(appended);
    throw;
  }
  if (!view_.IsRecordOrder()) view_.Insert(appended, shown, read);
  current_ = appended;
  eof_ = bof_ = false;
  if (!shown) SettleCurrent();
  // The links hear of the edit's change of the view once both records are in their places.
  if (edit_view_change) told.Run([&] { TellViewChanged(*edit_view_change); });
  told.Run([&] { DataEvent(TDataEvent::DataSetChanged); });
  told.Rethrow();
}

void TDataSet::Delete() {
  RequireChangeable("delete");
  if (current_ == kNoRecord) throw db_errors::NoCurrentRecord("delete");
  const RecordOrder deleted = current_;
  DeleteAndTell({&deleted, 1}, true);
}

void TDataSet::DeleteRecords(std::span<const std::int64_t> orders) {
  RequireChangeable("delete");
  for (std::size_t i = 0; i < orders.size(); ++i) {
    if (i > 0 && orders[i] <= orders[i - 1]) throw db_errors::OrdersNotAscending();
    if (!InternalExists(orders[i])) throw db_errors::NoRecordAtOrder(orders[i]);
  }
  if (orders.empty()) return;
  const bool current_goes = current_ != kNoRecord && std::ranges::binary_search(orders, current_);
  DeleteAndTell(orders, current_goes);
}

void TDataSet::DeleteAndTell(std::span<const RecordOrder> records, bool current_goes) {
  // The record to become current once the records go, when the current one is among them (or
  // becomes so as a post moves it); else the current record stays.
  std::optional<RecordOrder> after;
  if (current_goes) {
    // The record the view shows after the last of them in its order, which is none of them.
    RecordOrder last = records.back();
    if (!view_.IsRecordOrder()) {
      for (const RecordOrder record : records) {
        if (view_.Compare(record, last) > 0) last = record;
      }
    }
    after = view_.Next(last);
  }
  // Everything that can fail is made ready first (the links, the storage's room for the delete,
  // the view's for a post, the progress handler's last word), and an edit of another record is
  // posted last: a refusal anywhere leaves the edit unposted and everything as it was.
  ProgressMeter meter(on_progress_, static_cast<std::int64_t>(records.size()));
  TellDeletes(records, false);
  const bool posts = !current_goes && state_ == dsEdit;
  if (posts) {
    InternalPrepareDelete(records);
    view_.Reserve(1);
  }
  // A storage that writes each record through tells the progress of its writes, unless a post
  // comes first: a refusal after the post would not undo it.
  const bool storage_tells = !posts && InternalWritesThrough();
  if (!storage_tells) meter.Finish();
  FirstFailure told;
  std::optional<bool> edit_view_change;
  if (posts) edit_view_change = WriteEdit(std::nullopt);
  // A post that hid its record may have made current a record about to go: the next the view
  // shows that stays.
  if (posts && current_ != kNoRecord && std::ranges::binary_search(records, current_)) {
    RecordOrder next = current_;
    do {
      next = view_.Next(next);
    } while (next != kNoRecord && std::ranges::binary_search(records, next));
    after = next;
  }
  const auto tell_edit = [&] {
    if (edit_view_change) told.Run([&] { TellViewChanged(*edit_view_change); });
  };
  deleting_ = storage_tells ? &meter : nullptr;
  try {
    InternalDelete(records);
  } catch (...) {
    deleting_ = nullptr;
    // Only a storage that writes through can refuse here, with the post made (see
    // InternalPrepareDelete): the links hear of the post, then the refusal travels on.
    if (posts) {
      tell_edit();
      told.Run([&] { DataEvent(TDataEvent::DataSetChanged); });
    }
    throw;
  }
  deleting_ = nullptr;
  if (!view_.IsRecordOrder()) {
    for (const RecordOrder record : records) view_.Erase(record);
  }
  if (current_goes) EndEdit();
  if (after) {
    // None after them: the last record shown, if any.
    current_ = *after != kNoRecord ? *after : view_.Last();
    eof_ = bof_ = current_ == kNoRecord;
  }
  tell_edit();
  told.Run([&] { TellDeletes(records, true); });
  told.Run([&] { DataEvent(TDataEvent::DataSetChanged); });
  told.Rethrow();
}

void TDataSet::TellDeleteProgress(std::int64_t records) {
  if (deleting_ != nullptr) deleting_->Add(records);
}

void TDataSet::TellDeleteDone() {
  if (deleting_ != nullptr) deleting_->Finish();
}

void TDataSet::ForEachRecord(
    const std::function<void(std::int64_t order, std::span<const FieldData> values)>& visit) const {
  if (!Active()) return;
  std::vector<FieldData> values(fields_.size());
  const RecordOrder limit = InternalOrderLimit();
  for (RecordOrder order = 0; order < limit; ++order) {
    if (!InternalExists(order)) continue;
    for (std::size_t f = 0; f < values.size(); ++f) {
      values[f] = InternalGetFieldData(order, static_cast<int>(f));
    }
    visit(order, values);
  }
}

TDataSet::RecordOrder TDataSet::ReplaceRecords(const std::function<RecordOrder()>& append,
                                               const std::function<void()>& undo,
                                               const TReplaceReady& ready) {
  RequireChangeable("load records");
  std::vector<RecordOrder> old;
  old.reserve(static_cast<std::size_t>(InternalRecordCount()));
  for (const std::uint32_t order : view_.RecordOrders()) old.push_back(order);
  const RecordOrder first = append();
  std::unique_ptr<ViewOrder> built;
  try {
    if (!view_.IsRecordOrder()) {
      // The new view holds the new records alone: the others are about to go.
      const RecordOrder limit = InternalOrderLimit();
      std::vector<std::uint8_t> shows(static_cast<std::size_t>(limit), 0);
      std::vector<std::uint32_t> orders;
      const std::int64_t records = limit - first;
      orders.reserve(static_cast<std::size_t>(records));
      ProgressMeter meter(on_progress_, ViewWork(records, view_.filtered_, !view_.sort_.empty()));
      for (RecordOrder order = first; order < limit; ++order) {
        orders.push_back(TDataView::Narrow(order));
        if (view_.filtered_) {
          shows[static_cast<std::size_t>(order)] = Accepts(order) ? 1 : 0;
          meter.Add(1);
        } else {
          shows[static_cast<std::size_t>(order)] = 1;
        }
      }
      built = view_.BuildOf(orders, view_.sort_, shows, FieldReader(), meter);
      meter.Finish();
    }
    TellDeletes(old, false);  // the links make ready; a failure refuses the change
    if (ready) ready(first, ViewBuilt(*this, built.get()));
    if (!old.empty()) InternalDelete(old);
  } catch (...) {
    undo();
    throw;
  }
  // Nothing below fails.
  EndEdit();
  if (!view_.IsRecordOrder()) view_.Adopt(std::move(built));
  current_ = view_.First();
  eof_ = bof_ = current_ == kNoRecord;
  FirstFailure told;
  told.Run([&] { TellDeletes(old, true); });
  told.Run([&] { DataEvent(TDataEvent::DataSetChanged); });
  told.Rethrow();
  return first;
}

void TDataSet::Edit() {
  RequireChangeable("edit");
  if (state_ == dsEdit) return;
  if (current_ == kNoRecord) throw db_errors::NoCurrentRecord("edit");
  // The buffer holds only what the setters change; the fields read the rest from the record.
  edit_buffer_.resize(fields_.size());
  std::fill_n(edit_changed_.get(), fields_.size(), false);
  state_ = dsEdit;
}

void TDataSet::Post() {
  RequireChangeable("post");
  if (state_ != dsEdit) throw db_errors::NotEditing("post");
  PostEdit(std::nullopt);
}

void TDataSet::PostEdit(std::optional<bool> shown) {
  view_.Reserve(1);
  const std::optional<bool> view_change = WriteEdit(shown);
  FirstFailure told;
  if (view_change) told.Run([&] { TellViewChanged(*view_change); });
  told.Run([&] { DataEvent(TDataEvent::DataSetChanged); });
  told.Rethrow();
}

bool TDataSet::EditMoves(const std::vector<view::SortField>& sort) const noexcept {
  if (state_ != dsEdit) return false;
  return std::ranges::any_of(sort,
                             [this](const view::SortField& f) { return edit_changed_[f.field]; });
}

std::optional<bool> TDataSet::WriteEdit(std::optional<bool> shown_known) {
  const RecordOrder record = current_;
  const std::span<const bool> changed{edit_changed_.get(), fields_.size()};
  if (view_.IsRecordOrder()) {
    InternalPost(record, edit_buffer_, changed);
    InternalCommit();
    EndEdit();
    return std::nullopt;
  }
  // Its fields read the edit buffer.
  const bool shown = !view_.filtered_ || (shown_known ? *shown_known : Accepts(record));
  const bool shows_or_hides = shown != view_.Shows(record);
  if (shows_or_hides) TellViewChanging(OneRecordChanged(*view_.order_, record, shown));
  const bool moves = EditMoves(view_.sort_);
  const view::ReadField read = moves ? FieldReader() : view::ReadField();
  InternalPost(record, edit_buffer_, changed);
  InternalCommit();
  // Nothing below fails.
  EndEdit();
  if (moves) {
    view_.Erase(record);
    view_.Insert(record, shown, read);
  } else {
    view_.SetShown(record, shown);
  }
  // Under a sort the record takes its place anew, as a move to it: past neither end.
  if (view_.Sorted()) eof_ = bof_ = false;
  if (!shown) SettleCurrent();
  if (shows_or_hides || moves) return shows_or_hides;
  return std::nullopt;
}

void TDataSet::Cancel() {
  if (state_ != dsEdit) return;
  RequireChangeable("cancel");
  EndEdit();
  DataEvent(TDataEvent::DataSetChanged);
}

void TDataSet::PostIfEditing() {
  if (state_ == dsEdit) Post();
}

void TDataSet::EndEdit() noexcept {
  if (state_ == dsEdit) state_ = dsBrowse;
}

FieldData TDataSet::DataOf(const FieldValue& value) noexcept {
  if (const auto* text = std::get_if<std::string>(&value)) return std::string_view(*text);
  if (const auto* integer = std::get_if<std::int32_t>(&value)) return *integer;
  return std::monostate{};
}

void TDataSet::SetFieldData(int field_index, const Variant& value) {
  const auto field = static_cast<std::size_t>(field_index);
  if (filtering_) throw db_errors::ChangedWhileFiltering("edit");
  if (state_ != dsEdit) throw db_errors::NotEditingField(fields_[field]->FieldName());
  // Converted aside, so that a refusal leaves the buffer as it was.
  fields_[field]->ConvertValue(value, set_buffer_);
  std::swap(edit_buffer_[field], set_buffer_);
  edit_changed_[field] = true;
}

bool TDataSet::PrepareKeys(std::string_view key_fields, std::span<const Variant> key_values) {
  RequireChangeable("search");
  // The fields are resolved to their indexes once, here; the keys go in buffers kept from one
  // search to the next, so that a search allocates nothing once they have grown to its keys.
  std::vector<std::size_t>& fields = locate_fields_;
  fields.clear();
  ForEachFieldName(key_fields, [&](std::string_view name) {
    fields.push_back(static_cast<std::size_t>(FieldByName(name).Index()));
  });
  if (fields.size() != key_values.size()) {
    throw db_errors::KeyCountMismatch(fields.size(), key_values.size());
  }
  std::vector<FieldValue>& keys = locate_keys_;
  keys.resize(fields.size());
  bool can_match = true;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // A key no stored value can equal makes the result false; the others are still checked.
    if (!fields_[fields[i]]->KeyFor(key_values[i], keys[i])) can_match = false;
  }
  return can_match;
}

bool TDataSet::PrepareSearch(std::string_view key_fields, std::span<const Variant> key_values) {
  const bool can_match = PrepareKeys(key_fields, key_values);
  PostIfEditing();  // once the keys are checked, whether or not any can match
  return can_match;
}

bool TDataSet::EditMatches(TLocateOptions options) const noexcept {
  const columns::MatchRule rule{.partial = options.Contains(loPartialKey),
                                .ignore_case = options.Contains(loCaseInsensitive)};
  for (std::size_t i = 0; i < locate_fields_.size(); ++i) {
    const std::size_t field = locate_fields_[i];
    const FieldData value = edit_changed_[field]
                                ? DataOf(edit_buffer_[field])
                                : InternalGetFieldData(current_, static_cast<int>(field));
    if (!columns::ValueMatches(value, locate_keys_[i], rule)) return false;
  }
  return true;
}

bool TDataSet::Locate(std::string_view key_fields, std::span<const Variant> key_values,
                      TLocateOptions options) {
  RecordOrder found = kNoRecord;
  // Under a view, the first in the view's order of the matches it shows, kept as they come; made
  // before the search posts an edit in progress, so that nothing after the post can fail.
  std::function<void(RecordOrder)> keep_first;
  if (!view_.IsRecordOrder()) {
    keep_first = [&](RecordOrder match) {
      if (!view_.Shows(match)) return;
      if (found == kNoRecord || view_.Compare(match, found) < 0) found = match;
    };
  }
  if (!PrepareSearch(key_fields, key_values)) return false;
  if (!view_.IsRecordOrder()) {
    InternalLocateAll(locate_fields_, locate_keys_, options, keep_first);
  } else {
    found = InternalLocate(locate_fields_, locate_keys_, options);
  }
  if (found == kNoRecord) return false;
  MoveTo(found);
  return true;
}

std::vector<std::int64_t> TDataSet::LocateAll(std::string_view key_fields,
                                              std::span<const Variant> key_values,
                                              TLocateOptions options, const TLocateReady& ready) {
  std::vector<RecordOrder> found;
  // The search comes before the post of an edit in progress, and finds its record by the values
  // the post gives it; the filter is asked about it once, here, for the post too.
  std::optional<bool> edit_shown;
  if (PrepareKeys(key_fields, key_values)) {
    const RecordOrder edited = state_ == dsEdit ? current_ : kNoRecord;
    InternalLocateAll(locate_fields_, locate_keys_, options, [&](RecordOrder match) {
      if (match != edited && (!view_.filtered_ || view_.Shows(match))) found.push_back(match);
    });
    if (edited != kNoRecord && EditMatches(options)) {
      if (view_.filtered_) edit_shown = Accepts(edited);
      if (edit_shown.value_or(true)) found.insert(std::ranges::upper_bound(found, edited), edited);
    }
  }
  if (ready) ready(found);
  if (state_ == dsEdit) PostEdit(edit_shown);
  return found;
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ > 0) return;
  try {
    DataEvent(TDataEvent::DataSetChanged);
  } catch (const std::bad_alloc&) {
    // A link that could not refresh for want of memory keeps what it had to tell (a grid, the
    // change of its selection merged so far): the suspension stays, for the next lift to tell.
    ++disable_count_;
    throw;
  }
}

void TDataSet::OpenFields() {
  std::vector<view::SortField> sort = ParseSort(view_.sort_names_);
  std::vector<std::unique_ptr<TField>> fields;
  fields.reserve(static_cast<std::size_t>(field_defs_.Count()));
  for (const TFieldDef& def : field_defs_) {
    fields.push_back(std::make_unique<TField>(*this, def, static_cast<int>(fields.size())));
  }
  auto changed = std::make_unique<bool[]>(fields.size());
  view_.Opened(std::move(sort));  // the last step that can fail
  fields_ = std::move(fields);
  edit_changed_ = std::move(changed);
  field_defs_.SetLocked(true);
  state_ = dsBrowse;
  current_ = kNoRecord;
  eof_ = bof_ = true;
  DataEvent(TDataEvent::ActiveChanged);
}

void TDataSet::MoveTo(RecordOrder record) {
  current_ = record;
  eof_ = bof_ = false;
  DataEvent(TDataEvent::RecordMoved);
}

void TDataSet::RequireActive() const {
  if (!Active()) throw db_errors::NotOpen();
}

void TDataSet::RequireChangeable(std::string_view action) const {
  RequireActive();
  if (filtering_) throw db_errors::ChangedWhileFiltering(action);
}

void TDataSet::AddDataSource(TDataSource& data_source) { data_sources_.push_back(&data_source); }

void TDataSet::RemoveDataSource(TDataSource& data_source) noexcept {
  std::erase(data_sources_, &data_source);
}

void TDataSet::TellDeletes(std::span<const RecordOrder> records, bool done) {
  notification::TellEach(data_sources_, [records, done](TDataSource& data_source) {
    data_source.TellDeletes(records, done);
  });
}

void TDataSet::DataEvent(TDataEvent event) {
  if (data_sources_.empty()) return;
  if (event != TDataEvent::ActiveChanged && ControlsDisabled()) return;
  notification::TellEach(data_sources_,
                         [event](TDataSource& data_source) { data_source.NotifyLinks(event); });
}

void TDataSet::GoToRecord(RecordOrder record) {
  RequireChangeable("move");
  if (!view_.Shows(record)) throw db_errors::RecordHidden();
  if (state_ == dsEdit) {
    PostIfEditing();
    // A post that hid its record may have left this one hidden, had it been the current one.
    if (!view_.Shows(record)) throw db_errors::RecordHidden();
  }
  MoveTo(record);
}

void TDataSet::GotoOrder(std::int64_t order) {
  // The view shows only records that exist: the one check serves for both, but for the message.
  if (Active() && !view_.Shows(order) && !InternalExists(order)) {
    throw db_errors::NoRecordAtOrder(order);
  }
  GoToRecord(order);
}

void TDataSet::ReadColumn(int field_index, std::span<const std::int64_t> orders,
                          std::span<FieldData> out) const noexcept {
  for (std::size_t i = 0; i < orders.size(); ++i) out[i] = FieldDataOf(orders[i], field_index);
}

view::ReadField TDataSet::FieldReader() const {
  // The record being edited reads as its post will make it.
  return [this](std::uint32_t order, std::size_t field) {
    return FieldDataOf(order, static_cast<int>(field));
  };
}

bool TDataSet::Accepts(RecordOrder record) {
  if (!on_filter_record_) return true;
  bool accept = true;
  filtering_ = true;
  filter_record_ = record;
  try {
    on_filter_record_(*this, accept);
  } catch (...) {
    filtering_ = false;
    filter_record_ = kNoRecord;
    throw;
  }
  filtering_ = false;
  filter_record_ = kNoRecord;
  return accept;
}

std::vector<std::uint8_t> TDataSet::AcceptedRecords(ProgressMeter& meter) {
  const RecordOrder limit = InternalOrderLimit();
  std::vector<std::uint8_t> accepted(static_cast<std::size_t>(limit), 0);
  for (RecordOrder order = 0; order < limit; ++order) {
    if (!InternalExists(order)) continue;
    accepted[static_cast<std::size_t>(order)] = Accepts(order) ? 1 : 0;
    meter.Add(1);
  }
  return accepted;
}

std::vector<view::SortField> TDataSet::ParseSort(std::string_view names) const {
  std::vector<view::SortField> sort;
  if (names.empty()) return sort;
  ForEachFieldName(names, [&](std::string_view item) {
    const std::size_t colon = item.find(':');
    const std::string_view name = item.substr(0, colon);
    if (name.empty()) throw db_errors::SortFieldEmpty(names);
    const TFieldDef* def = field_defs_.Find(name);
    if (def == nullptr) throw db_errors::FieldNotFound(name);
    view::SortField field{.field = static_cast<std::size_t>(def - &*field_defs_.begin()),
                          .text = def->DataType == ftString};
    if (colon != std::string_view::npos) {
      for (const char letter : item.substr(colon + 1)) {
        if (letter == 'D' || letter == 'd') {
          field.descending = true;
        } else if (letter == 'I' || letter == 'i') {
          if (def->DataType != ftString) throw db_errors::SortCaseOnInteger(def->Name);
          field.ignore_case = true;
        } else {
          throw db_errors::SortOptionUnknown(def->Name, letter);
        }
      }
    }
    const auto twice = [&](const view::SortField& f) { return f.field == field.field; };
    if (std::ranges::any_of(sort, twice)) throw db_errors::SortFieldTwice(def->Name);
    sort.push_back(field);
  });
  return sort;
}

void TDataSet::SetSort(std::string_view names) {
  std::vector<view::SortField> sort = ParseSort(names);
  std::string kept(names);
  if (Active() && sort != view_.sort_) ChangeView(std::move(sort), view_.filtered_, false);
  view_.sort_names_.swap(kept);
}

void TDataSet::SetFiltered(bool filtered) {
  if (filtered == view_.filtered_) return;
  if (Active()) {
    ChangeView(view_.sort_, filtered, filtered);
  } else {
    view_.filtered_ = filtered;
  }
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (!Active() || !view_.filtered_) {
    on_filter_record_ = std::move(handler);
    return;
  }
  RequireChangeable("change the filter");
  std::swap(on_filter_record_, handler);
  try {
    ChangeView(view_.sort_, true, true);
  } catch (...) {
    std::swap(on_filter_record_, handler);
    throw;
  }
}

void TDataSet::Refresh() {
  RequireChangeable("refresh");
  if (view_.filtered_) ChangeView(view_.sort_, true, true);
}

void TDataSet::RebuildView() {
  RequireChangeable("refresh");
  if (view_.IsRecordOrder()) {
    DataEvent(TDataEvent::DataSetChanged);
    return;
  }
  ChangeView(view_.sort_, view_.filtered_, view_.filtered_, true);
}

void TDataSet::ChangeView(std::vector<view::SortField> sort, bool filtered, bool ask, bool resort) {
  RequireChangeable("change the view");
  // An edit in progress is posted with the change, last: the new view is made from the values
  // it gives (the handler and the sort read the edit buffer for its record), so that a failure
  // anywhere leaves the edit, the records and the view as they were.
  const bool editing = state_ == dsEdit;
  const std::span<const bool> changed{edit_changed_.get(), fields_.size()};
  const bool edit_moves = EditMoves(sort);
  if (!editing && !filtered && view_.filtered_ && !sort.empty() && sort == view_.sort_) {
    // The filter lifted, the order kept: every record shown, in place.
    TellViewChanging(EveryRecordShown(*view_.order_));
    view_.ShowAll();
    SettleCurrent();
    TellViewChangedAndData(true);
    return;
  }
  const bool same_order = sort == view_.sort_ && !edit_moves && !resort;
  const bool sorts = !sort.empty() && !(view_.order_ && same_order);
  const std::int64_t records = InternalRecordCount();
  ProgressMeter meter(on_progress_, ViewWork(records, filtered && ask, sorts));
  // What the new view shows, by order: asked anew, or as the view shows it now.
  std::vector<std::uint8_t> shows;
  bool shown_changes = filtered != view_.filtered_ || ask;
  if (filtered && ask) {
    shows = AcceptedRecords(meter);
  } else if (filtered) {
    shows = view_.ShownNow();
    if (editing) {
      // The post asks about its record, as a post does.
      const std::uint8_t accepted = Accepts(current_) ? 1 : 0;
      std::uint8_t& shown = shows[static_cast<std::size_t>(current_)];
      shown_changes = shown_changes || accepted != shown;
      shown = accepted;
    }
  }
  std::unique_ptr<ViewOrder> built =
      view_.Build(sort, filtered, shows, same_order, FieldReader(), meter);
  meter.Finish();
  if (shown_changes) TellViewChanging(ViewBuilt(*this, built.get()));
  if (editing) {
    InternalPost(current_, edit_buffer_, changed);
    InternalCommit();
    EndEdit();
  }
  // Nothing below fails.
  view_.Adopt(std::move(built), std::move(sort), filtered);
  SettleCurrent();
  TellViewChangedAndData(shown_changes);
}

void TDataSet::TellViewChangedAndData(bool shown_changed) {
  FirstFailure told;
  told.Run([&] { TellViewChanged(shown_changed); });
  told.Run([&] { DataEvent(TDataEvent::DataSetChanged); });
  told.Rethrow();
}

void TDataSet::SettleCurrent() noexcept {
  // Past neither end any more: the view around the current record has changed.
  eof_ = bof_ = current_ == kNoRecord;
  if (current_ != kNoRecord && view_.Shows(current_)) return;
  RecordOrder next = kNoRecord;
  if (current_ == kNoRecord) {
    next = view_.First();
  } else {
    next = view_.Next(current_);
    if (next == kNoRecord) next = view_.Last();
  }
  current_ = next;
  eof_ = bof_ = current_ == kNoRecord;
}

void TDataSet::TellViewChanging(const TViewChange& change) {
  notification::TellEach(
      data_sources_, [&change](TDataSource& data_source) { data_source.TellViewChanging(change); });
}

void TDataSet::TellViewChanged(bool shown_changed) {
  notification::TellEach(data_sources_, [shown_changed](TDataSource& data_source) {
    data_source.TellViewChanged(shown_changed);
  });
}

}  // namespace platform
