#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/runtime/component.h"

// Data sources and data links: how controls follow a data set.
//
// A control holds a TDataLink and points it at a TDataSource; the data source serves one
// TDataSet. The data set tells its data sources, and they their links, of what happens to it.
// Nobody owns anybody here: each side tells the other when it goes away, so no pointer dangles
// whatever the order in which data sets, data sources and links are freed.

namespace platform {

class TDataSet;
class TDataSource;
class TViewChange;

// What a data set tells the links that follow it.
enum class TDataEvent {
  ActiveChanged,   // the link has become active or inactive
  RecordMoved,     // another record has become the current one
  DataSetChanged,  // the records changed, or controls are to refresh from the data set
};

// A control's connection to a data source. It is active while its data source serves an open
// data set. Active links are told of record moves and data changes unless the data set's
// controls are disabled; every link is told when it becomes active or inactive, and when its
// data source starts serving another data set (an active link then becomes inactive and active
// again, so a control drops what it kept of the old data set and can re-read the new one).
//
// The handlers run inside the operations of the data set, the data source and the link,
// including their destruction; they must not free the data set or data source that calls them.
// A handler may raise. Every link is still told, and the operation itself has taken effect;
// then the first failure travels on to the caller of the operation that caused the
// notification. During destruction a handler's failure is dropped, since destructors never
// raise.
class TDataLink {
 public:
  TDataLink() = default;
  TDataLink(const TDataLink&) = delete;
  TDataLink& operator=(const TDataLink&) = delete;
  virtual ~TDataLink();

  TDataSource* DataSource() const noexcept { return data_source_; }
  // Follows `data_source` from now on (nullptr: none); an active link becomes inactive, then
  // active again if the new data source serves an open data set. Following the same data source
  // again changes nothing. The data source must outlive the link or be freed first, which
  // disconnects it.
  void SetDataSource(TDataSource* data_source);

  // The data set served by the data source, or nullptr.
  TDataSet* DataSet() const noexcept;
  bool Active() const noexcept { return active_; }

 protected:
  virtual void ActiveChanged() {}
  virtual void DataSetScrolled() {}
  virtual void DataSetChanged() {}
  // The records whose BookmarkOrders are `orders` (ascending) are about to be deleted, in one
  // change: a control makes ready for RecordsDeleted here, where failing (std::bad_alloc, say)
  // refuses the delete, which then changes nothing. Told to active links, suspended or not.
  virtual void RecordsDeleting(std::span<const std::int64_t> /*orders*/) {}
  // The records whose BookmarkOrders are `orders` (ascending) have been deleted, in one change.
  // Told to active links at once, suspended or not, before DataSetChanged, so that a control
  // never keeps a bookmark the data set refuses.
  virtual void RecordsDeleted(std::span<const std::int64_t> /*orders*/) {}
  // The data set's view is about to show what `change` says (a filter switched on, off or
  // asked anew, or a post that shows or hides its record): a control makes ready for
  // ViewChanged here, where failing refuses the change, which then changes nothing. A change
  // told here may yet not happen (the data set refuses it after all); a control then hears
  // nothing more of it. Told to active links, suspended or not.
  virtual void ViewChanging(const TViewChange& /*change*/) {}
  // The view's order or what it shows has changed (a sort, a filter, a post that moves, shows or
  // hides its record): what it shows, as ViewChanging last said, when `shown_changed`. Told at
  // once to active links, suspended or not, before DataSetChanged.
  virtual void ViewChanged(bool /*shown_changed*/) {}

 private:
  friend class TDataSource;

  // Brings Active() up to date, telling the handler when it changed.
  void UpdateActive();
  void Notify(TDataEvent event);

  TDataSource* data_source_ = nullptr;
  bool active_ = false;
};

// Serves one data set (or none) to the links that follow it.
class TDataSource : public TComponent {
 public:
  TDataSource() = default;
  // Disconnects from the data set and from every link; the links become inactive.
  ~TDataSource() override;

  TDataSet* DataSet() const noexcept { return data_set_; }
  // Serves `data_set` from now on (nullptr: none); the links become active or inactive to match,
  // and active links see the old data set go before they see the new one. Setting the data set
  // already served changes nothing. The data set must outlive the data source or be freed
  // first, which disconnects it.
  void SetDataSet(TDataSet* data_set);

 private:
  friend class TDataLink;
  friend class TDataSet;

  void AddLink(TDataLink& link);
  void RemoveLink(TDataLink& link) noexcept;
  // Called by the data set: its open state changed, or it is going away (then it is forgotten,
  // and what the handlers raise is dropped).
  void DataSetActiveChanged();
  void DataSetGone() noexcept;
  // Tells every link, then raises the first failure a handler raised.
  void NotifyLinks(TDataEvent event);
  // Tells every active link that the records of BookmarkOrders `orders` are about to go, or
  // (`done`) are gone, likewise.
  void TellDeletes(std::span<const std::int64_t> orders, bool done);
  // Tells every active link that the view is about to change, or has changed.
  void TellViewChanging(const TViewChange& change);
  void TellViewChanged(bool shown_changed);

  TDataSet* data_set_ = nullptr;
  std::vector<TDataLink*> links_;
};

inline TDataSet* TDataLink::DataSet() const noexcept {
  return data_source_ == nullptr ? nullptr : data_source_->DataSet();
}

}  // namespace platform
