#include "platform/data/data_set.h"

#include <algorithm>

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
  InternalClose();
  fields_.clear();
  field_defs_.SetLocked(false);
  state_ = dsInactive;
  current_ = -1;
  eof_ = true;
  DataEvent(TDataEvent::ActiveChanged);
}

TField* TDataSet::FindFieldIgnoringCase(std::string_view name) const noexcept {
  const auto found = std::ranges::find_if(fields_, [name](const std::unique_ptr<TField>& field) {
    return SameFieldName(field->FieldName(), name);
  });
  return found == fields_.end() ? nullptr : found->get();
}

void TDataSet::RaiseFieldNotFound(std::string_view name) { throw db_errors::FieldNotFound(name); }

void TDataSet::First() {
  RequireActive();
  if (RecordCount() > 0) MoveTo(0);
}

void TDataSet::Next() {
  RequireActive();
  if (current_ + 1 < RecordCount()) {
    MoveTo(current_ + 1);
  } else {
    eof_ = true;
  }
}

void TDataSet::AppendRecord(std::span<const Variant> values) {
  RequireActive();
  if (values.size() > fields_.size()) throw db_errors::TooManyValues(values.size(), fields_.size());
  // The converted values go in a buffer kept from one append to the next, each field's value
  // in its own place, so that appending allocates only what the storage needs.
  std::vector<FieldValue>& record = append_buffer_;
  record.resize(fields_.size());
  for (std::size_t i = 0; i < values.size(); ++i) fields_[i]->ConvertValue(values[i], record[i]);
  if (values.size() < fields_.size()) {
    const Variant null;  // for the fields left over
    for (std::size_t i = values.size(); i < fields_.size(); ++i) {
      fields_[i]->ConvertValue(null, record[i]);
    }
  }
  InternalAppend(record);
  current_ = RecordCount() - 1;
  eof_ = false;
  DataEvent(TDataEvent::DataSetChanged);
}

bool TDataSet::Locate(std::string_view key_fields, std::span<const Variant> key_values,
                      TLocateOptions options) {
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
  if (!can_match) return false;
  const int found = InternalLocate(fields, keys, options);
  if (found < 0) return false;
  MoveTo(found);
  return true;
}

void TDataSet::EnableControls() {
  if (disable_count_ == 0) return;
  if (--disable_count_ == 0) DataEvent(TDataEvent::DataSetChanged);
}

void TDataSet::OpenFields() {
  std::vector<std::unique_ptr<TField>> fields;
  fields.reserve(static_cast<std::size_t>(field_defs_.Count()));
  for (const TFieldDef& def : field_defs_) {
    fields.push_back(std::make_unique<TField>(*this, def, static_cast<int>(fields.size())));
  }
  fields_ = std::move(fields);
  field_defs_.SetLocked(true);
  state_ = dsBrowse;
  current_ = -1;
  eof_ = true;
  DataEvent(TDataEvent::ActiveChanged);
}

void TDataSet::MoveTo(int index) {
  current_ = index;
  eof_ = false;
  DataEvent(TDataEvent::RecordMoved);
}

void TDataSet::RequireActive() const {
  if (!Active()) throw db_errors::NotOpen();
}

void TDataSet::AddDataSource(TDataSource& data_source) { data_sources_.push_back(&data_source); }

void TDataSet::RemoveDataSource(TDataSource& data_source) noexcept {
  std::erase(data_sources_, &data_source);
}

void TDataSet::DataEvent(TDataEvent event) {
  if (data_sources_.empty()) return;
  if (event != TDataEvent::ActiveChanged && ControlsDisabled()) return;
  notification::TellEach(data_sources_,
                         [event](TDataSource& data_source) { data_source.NotifyLinks(event); });
}

}  // namespace platform
