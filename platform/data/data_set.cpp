#include "platform/data/data_set.h"

#include <algorithm>
#include <new>
#include <variant>

#include "platform/data/data_source.h"
#include "platform/data/internal/db_errors.h"
#include "platform/data/internal/notification.h"

namespace platform {
namespace {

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
  EndEdit();
  InternalClose();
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

int TDataSet::RecNo() const noexcept { return current_ == kNoRecord ? 0 : InternalRecNo(current_); }

void TDataSet::First() {
  RequireActive();
  PostIfEditing();
  if (const RecordOrder first = InternalFirst(); first != kNoRecord) MoveTo(first);
}

void TDataSet::Last() {
  RequireActive();
  PostIfEditing();
  if (const RecordOrder last = InternalLast(); last != kNoRecord) MoveTo(last);
}

void TDataSet::Next() {
  RequireActive();
  PostIfEditing();
  const RecordOrder next = current_ == kNoRecord ? InternalFirst() : InternalNext(current_);
  if (next != kNoRecord) {
    MoveTo(next);
  } else {
    eof_ = true;
  }
}

void TDataSet::Prior() {
  RequireActive();
  PostIfEditing();
  const RecordOrder prior = current_ == kNoRecord ? InternalLast() : InternalPrior(current_);
  if (prior != kNoRecord) {
    MoveTo(prior);
  } else {
    bof_ = true;
  }
}

void TDataSet::AppendRecord(std::span<const Variant> values) {
  RequireActive();
  if (values.size() > fields_.size()) throw db_errors::TooManyValues(values.size(), fields_.size());
  const RecordOrder appended = InternalAppend(values);
  if (state_ == dsEdit) {
    // The edit is posted too, or, should that fail, the record taken back: all or nothing.
    try {
      WriteEdit();
    } catch (...) {
      InternalUndoAppend(appended);
      throw;
    }
  }
  current_ = appended;
  eof_ = bof_ = false;
  DataEvent(TDataEvent::DataSetChanged);
}

void TDataSet::Delete() {
  RequireActive();
  if (current_ == kNoRecord) throw db_errors::NoCurrentRecord("delete");
  const RecordOrder deleted = current_;
  DeleteAndTell({&deleted, 1}, true);
}

void TDataSet::DeleteRecords(std::span<const std::int64_t> orders) {
  RequireActive();
  for (std::size_t i = 0; i < orders.size(); ++i) {
    if (i > 0 && orders[i] <= orders[i - 1]) throw db_errors::OrdersNotAscending();
    if (!InternalExists(orders[i])) throw db_errors::NoRecordAtOrder(orders[i]);
  }
  if (orders.empty()) return;
  const bool current_goes = current_ != kNoRecord && std::ranges::binary_search(orders, current_);
  if (!current_goes) PostIfEditing();
  DeleteAndTell(orders, current_goes);
}

void TDataSet::DeleteAndTell(std::span<const RecordOrder> records, bool current_goes) {
  const RecordOrder after = current_goes ? InternalNext(records.back()) : current_;
  TellDeletes(records, false);  // the links make ready; a failure refuses the delete
  InternalDelete(records);
  if (current_goes) {
    EndEdit();
    current_ = after != kNoRecord ? after : InternalLast();
    eof_ = bof_ = current_ == kNoRecord;
  }
  FirstFailure failure;
  failure.Run([&] { TellDeletes(records, true); });
  failure.Run([&] { DataEvent(TDataEvent::DataSetChanged); });
  failure.Rethrow();
}

int TDataSet::RecordsBefore(std::int64_t order) const noexcept {
  return Active() ? InternalRecordsBefore(order) : 0;
}

std::int64_t TDataSet::OrderAt(int index) const {
  RequireActive();
  if (index < 0 || index >= RecordCount()) throw db_errors::NoRecordAtIndex(index, RecordCount());
  return InternalAt(index);
}

void TDataSet::Edit() {
  RequireActive();
  if (state_ == dsEdit) return;
  if (current_ == kNoRecord) throw db_errors::NoCurrentRecord("edit");
  // The buffer holds only what the setters change; the fields read the rest from the record.
  edit_buffer_.resize(fields_.size());
  std::fill_n(edit_changed_.get(), fields_.size(), false);
  state_ = dsEdit;
}

void TDataSet::Post() {
  RequireActive();
  if (state_ != dsEdit) throw db_errors::NotEditing("post");
  WriteEdit();
  DataEvent(TDataEvent::DataSetChanged);
}

void TDataSet::WriteEdit() {
  InternalPost(current_, edit_buffer_, {edit_changed_.get(), fields_.size()});
  EndEdit();
}

void TDataSet::Cancel() {
  if (state_ != dsEdit) return;
  EndEdit();
  DataEvent(TDataEvent::DataSetChanged);
}

void TDataSet::PostIfEditing() {
  if (state_ == dsEdit) Post();
}

void TDataSet::EndEdit() noexcept {
  if (state_ == dsEdit) state_ = dsBrowse;
}

FieldData TDataSet::View(const FieldValue& value) noexcept {
  if (const auto* text = std::get_if<std::string>(&value)) return std::string_view(*text);
  if (const auto* integer = std::get_if<std::int32_t>(&value)) return *integer;
  return std::monostate{};
}

void TDataSet::SetFieldData(int field_index, const Variant& value) {
  const auto field = static_cast<std::size_t>(field_index);
  if (state_ != dsEdit) throw db_errors::NotEditingField(fields_[field]->FieldName());
  // Converted aside, so that a refusal leaves the buffer as it was.
  fields_[field]->ConvertValue(value, set_buffer_);
  std::swap(edit_buffer_[field], set_buffer_);
  edit_changed_[field] = true;
}

bool TDataSet::PrepareSearch(std::string_view key_fields, std::span<const Variant> key_values) {
  RequireActive();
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
  PostIfEditing();  // once the keys are checked, whether or not any can match
  return can_match;
}

bool TDataSet::Locate(std::string_view key_fields, std::span<const Variant> key_values,
                      TLocateOptions options) {
  if (!PrepareSearch(key_fields, key_values)) return false;
  const RecordOrder found = InternalLocate(locate_fields_, locate_keys_, options);
  if (found == kNoRecord) return false;
  MoveTo(found);
  return true;
}

std::vector<std::int64_t> TDataSet::LocateAll(std::string_view key_fields,
                                              std::span<const Variant> key_values,
                                              TLocateOptions options) {
  std::vector<RecordOrder> found;
  if (PrepareSearch(key_fields, key_values)) {
    InternalLocateAll(locate_fields_, locate_keys_, options, found);
  }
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
  std::vector<std::unique_ptr<TField>> fields;
  fields.reserve(static_cast<std::size_t>(field_defs_.Count()));
  for (const TFieldDef& def : field_defs_) {
    fields.push_back(std::make_unique<TField>(*this, def, static_cast<int>(fields.size())));
  }
  auto changed = std::make_unique<bool[]>(fields.size());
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

}  // namespace platform
