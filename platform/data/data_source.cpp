#include "platform/data/data_source.h"

#include <vector>

#include "platform/data/data_set.h"
#include "platform/data/internal/notification.h"

namespace platform {

TDataLink::~TDataLink() {
  if (data_source_ != nullptr) data_source_->RemoveLink(*this);
}

void TDataLink::SetDataSource(TDataSource* data_source) {
  if (data_source == data_source_) return;
  if (data_source != nullptr) data_source->AddLink(*this);  // the only step that can fail
  if (data_source_ != nullptr) data_source_->RemoveLink(*this);
  data_source_ = data_source;
  // An active link lets go of what it followed before it follows the new data source, as when
  // a data source starts serving another data set.
  FirstFailure failure;
  if (active_) {
    active_ = false;
    failure.Run([this] { ActiveChanged(); });
  }
  failure.Run([this] { UpdateActive(); });
  failure.Rethrow();
}

void TDataLink::UpdateActive() {
  const TDataSet* data_set = DataSet();
  const bool active = data_set != nullptr && data_set->Active();
  if (active == active_) return;
  active_ = active;
  ActiveChanged();
}

void TDataLink::Notify(TDataEvent event) {
  switch (event) {
    case TDataEvent::ActiveChanged:
      UpdateActive();
      return;
    case TDataEvent::RecordMoved:
      if (active_) DataSetScrolled();
      return;
    case TDataEvent::DataSetChanged:
      if (active_) DataSetChanged();
      return;
  }
}

TDataSource::~TDataSource() {
  if (data_set_ != nullptr) data_set_->RemoveDataSource(*this);
  data_set_ = nullptr;
  // Each link leaves the list as it is disconnected; links_ stays valid throughout.
  while (!links_.empty()) {
    TDataLink& link = *links_.back();
    links_.pop_back();
    link.data_source_ = nullptr;
    notification::TellDroppingFailures([&link] { link.UpdateActive(); });
  }
}

void TDataSource::SetDataSet(TDataSet* data_set) {
  if (data_set == data_set_) return;
  if (data_set != nullptr) data_set->AddDataSource(*this);
  if (data_set_ != nullptr) data_set_->RemoveDataSource(*this);
  // The links let go of the old data set before they follow the new one, even when both are
  // open, so that none keeps what it holds of the old one (a grid its bookmarks).
  FirstFailure failure;
  data_set_ = nullptr;
  failure.Run([this] { DataSetActiveChanged(); });
  data_set_ = data_set;
  failure.Run([this] { DataSetActiveChanged(); });
  failure.Rethrow();
}

void TDataSource::AddLink(TDataLink& link) { links_.push_back(&link); }

void TDataSource::RemoveLink(TDataLink& link) noexcept { std::erase(links_, &link); }

void TDataSource::DataSetActiveChanged() { NotifyLinks(TDataEvent::ActiveChanged); }

void TDataSource::DataSetGone() noexcept {
  data_set_ = nullptr;
  notification::TellDroppingFailures([this] { DataSetActiveChanged(); });
}

void TDataSource::TellDeletes(std::span<const std::int64_t> orders, bool done) {
  notification::TellEach(links_, [orders, done](TDataLink& link) {
    if (!link.Active()) return;
    if (done) {
      link.RecordsDeleted(orders);
    } else {
      link.RecordsDeleting(orders);
    }
  });
}

void TDataSource::TellViewChanging(const TViewChange& change) {
  notification::TellEach(links_, [&change](TDataLink& link) {
    if (link.Active()) link.ViewChanging(change);
  });
}

void TDataSource::TellViewChanged(bool shown_changed) {
  notification::TellEach(links_, [shown_changed](TDataLink& link) {
    if (link.Active()) link.ViewChanged(shown_changed);
  });
}

void TDataSource::NotifyLinks(TDataEvent event) {
  // A loop for each event, the event fixed in it, so that telling a link of a record move (the
  // commonest) costs the check of its handler alone.
  switch (event) {
    case TDataEvent::ActiveChanged:
      notification::TellEach(links_,
                             [](TDataLink& link) { link.Notify(TDataEvent::ActiveChanged); });
      return;
    case TDataEvent::RecordMoved:
      notification::TellEach(links_, [](TDataLink& link) { link.Notify(TDataEvent::RecordMoved); });
      return;
    case TDataEvent::DataSetChanged:
      notification::TellEach(links_,
                             [](TDataLink& link) { link.Notify(TDataEvent::DataSetChanged); });
      return;
  }
}

}  // namespace platform
