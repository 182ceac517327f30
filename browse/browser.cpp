#include "browse/browser.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "platform/runtime/exception.h"
#include "platform/sqlite/table_file.h"

namespace browse {
namespace {

// `text` with its ASCII and Latin-1 capitals made small letters (UTF-8 either way), so that two
// texts compare ignoring case as a person reading them would.
void FoldInto(std::string_view text, std::string& folded) {
  folded.assign(text);
  for (std::size_t i = 0; i < folded.size(); ++i) {
    const auto byte = static_cast<unsigned char>(folded[i]);
    if (byte >= 'A' && byte <= 'Z') {
      folded[i] = static_cast<char>(byte + ('a' - 'A'));
    } else if (byte == 0xC3 && i + 1 < folded.size()) {
      // U+00C0 to U+00DE, but for U+00D7 (the multiplication sign), are capitals of U+00E0 on.
      const auto next = static_cast<unsigned char>(folded[i + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97)
        folded[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    }
  }
}

// Whether `text` holds `folded_part` (folded by FoldInto) ignoring case, folding `text` into
// `scratch`, whose room a filter asking about every record reuses.
bool FoldedContains(std::string_view text, std::string_view folded_part, std::string& scratch) {
  FoldInto(text, scratch);
  return scratch.find(folded_part) != std::string::npos;
}

std::string Plural(std::int64_t count, std::string_view one) {
  return std::to_string(count) + " " + std::string(one) + (count == 1 ? "" : "s");
}

}  // namespace

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  std::string folded_part;
  FoldInto(part, folded_part);
  std::string scratch;
  return FoldedContains(text, folded_part, scratch);
}

Browser::Browser(Source source, Progress progress)
    : source_(std::move(source)), progress_(std::move(progress)) {
  Open(std::nullopt);
}

Browser::Browser(Source source, FirstRecords first) : source_(std::move(source)) {
  Open(first.count);
}

void Browser::Open(std::optional<std::int64_t> first_records) {
  grid_.SetOptions(grid_.Options() + platform::TDBGridOptions{platform::dgMultiSelect});
  // What the file keeps: the records and which are selected, not what the view shows.
  grid_.SetOnSelectionChange([this](platform::TDBGrid&, const platform::TSelectionChange& change) {
    if (change.reasons.Contains(platform::scSelection)) unwritten_ = Writable();
  });
  if (source_.IsFile()) {
    auto table = std::make_unique<platform::TMemTable>();
    platform::TMemTable& loaded = *table;
    Attach(std::move(table), "Loading " + source_.file);
    if (first_records) {
      platform::LoadFromFile(loaded, source_.file, &grid_.SelectedRows(), *first_records);
    } else {
      platform::LoadFromFile(loaded, source_.file, &grid_.SelectedRows());
    }
  } else if (first_records) {
    // The beginning alone, read into memory: nothing of it is ever written back.
    auto table = std::make_unique<platform::TMemTable>();
    platform::TMemTable& read = *table;
    Attach(std::move(table), "Opening " + source_.table);
    platform::TSQLiteTable database;
    database.SetDatabaseName(source_.database);
    database.SetTableName(source_.table);
    database.ReadFirstRows(read, *first_records);
  } else {
    auto table = std::make_unique<platform::TSQLiteTable>();
    table->SetDatabaseName(source_.database);
    table->SetTableName(source_.table);
    platform::TSQLiteTable& opened = *table;
    Attach(std::move(table), "Opening " + source_.table);
    opened.Open();
  }
  unwritten_ = false;
  data_set_->First();
}

void Browser::Attach(std::unique_ptr<platform::TMemoryDataSet> data_set, std::string opening) {
  data_set_ = std::move(data_set);
  data_source_.SetDataSet(data_set_.get());
  grid_.SetDataSource(&data_source_);
  doing_ = std::move(opening);
  if (!progress_) return;
  data_set_->SetOnProgress(
      [this](std::int64_t done, std::int64_t total) { progress_(doing_, done, total); });
}

std::string Browser::Title() const {
  if (source_.IsFile()) return source_.file;
  return source_.database + ": " + source_.table;
}

std::string Browser::Status() const {
  const platform::TBookmarkList& selection = grid_.SelectedRows();
  const int shown = data_set_->RecordCount();
  const int hidden_selected = selection.HiddenCount();
  std::string status = Plural(shown, "row");
  if (data_set_->Filtered()) {
    // Every record, shown or not, has an order below the greatest.
    const std::int64_t all =
        data_set_->View().RecordsBefore(std::numeric_limits<std::int64_t>::max());
    status += " of " + std::to_string(all);
  }
  status += " | " + std::to_string(selection.Count()) + " selected";
  if (hidden_selected > 0) status += ", " + std::to_string(hidden_selected) + " hidden";
  if (!sort_.empty()) status += " | sorted by " + sort_;
  if (!filter_text_.empty()) status += " | " + filter_field_ + " contains \"" + filter_text_ + "\"";
  if (unwritten_) status += " | unwritten";
  if (!message_.empty()) status += " | " + message_;
  return status;
}

void Browser::ChooseColumn(int step) noexcept {
  const int count = grid_.Columns().Count();
  column_ = std::clamp(column_ + step, 0, std::max(count - 1, 0));
}

std::string Browser::CurrentFieldName() const { return grid_.Columns().Items(column_).FieldName; }

void Browser::Guarded(const std::function<void()>& command) {
  try {
    command();
  } catch (const std::bad_alloc&) {
    // Short of memory before the work itself began (its name, say): nothing was done.
    message_ = "not enough memory";
  }
}

bool Browser::Run(std::string what, const std::function<void()>& work) {
  doing_ = std::move(what);
  try {
    work();
    return true;
  } catch (const Cancelled&) {
    message_ = doing_ + ": cancelled";
  } catch (const platform::Exception& failure) {
    message_ = failure.Message();
  } catch (const std::bad_alloc&) {
    message_ = doing_ + ": not enough memory";
  }
  return false;
}

void Browser::Sort(Order order) {
  Guarded([&] { SortAs(order); });
}

void Browser::SortAs(Order order) {
  const std::string field = CurrentFieldName();
  const bool text = data_set_->FieldByName(field).DataType() == platform::ftString;
  std::string names;
  std::string said;
  switch (order) {
    case Order::kAscending:
      names = field + (text ? ":I" : "");
      said = field + " ascending";
      break;
    case Order::kDescending:
      names = field + (text ? ":DI" : ":D");
      said = field + " descending";
      break;
    case Order::kRecord:
      break;
  }
  const std::string what = names.empty() ? "Back to record order" : "Sorting by " + field;
  // Once done, nothing allocates: the status line's texts are made first.
  if (Run(what, [&] { data_set_->SetIndexFieldNames(names); })) {
    sort_.swap(said);
    message_.clear();
  }
}

void Browser::Filter(std::string_view text) {
  Guarded([&] { FilterBy(text); });
}

void Browser::FilterBy(std::string_view text) {
  if (text.empty()) {
    if (Run("Showing every row", [&] { data_set_->SetFiltered(false); })) {
      filter_text_.clear();
      message_.clear();
    }
    return;
  }
  std::string field = CurrentFieldName();
  std::string shown_text(text);
  const int index = data_set_->FieldByName(field).Index();
  std::string part;
  FoldInto(text, part);
  auto accepts = [index, part, folded = std::string()](platform::TDataSet& d,
                                                       bool& accept) mutable {
    accept = FoldedContains(d.Fields(index).DisplayText(), part, folded);
  };
  // Filtered, a new handler asks about every record; unfiltered, it is kept (refused, kept out
  // of force) until the filter comes into force with it.
  const bool done = Run("Filtering " + field, [&] {
    data_set_->SetOnFilterRecord(std::move(accepts));
    data_set_->SetFiltered(true);
  });
  if (done) {
    filter_text_.swap(shown_text);
    filter_field_.swap(field);
    message_.clear();
  }
}

void Browser::DeleteSelected() {
  Guarded([&] { DeleteShown(); });
}

void Browser::DeleteShown() {
  const int count = grid_.SelectedRows().Count();
  if (count == 0) {
    message_ = "no row selected";
    return;
  }
  std::string deleted = Plural(count, "row") + " deleted";
  if (Run("Deleting " + Plural(count, "row"), [&] { grid_.SelectedRows().Delete(); })) {
    unwritten_ = Writable();
    message_.swap(deleted);
  }
}

void Browser::Write() {
  Guarded([&] { WriteFile(); });
}

void Browser::WriteFile() {
  if (!Writable()) {
    message_ = "a SQLite table is written as it changes";
    return;
  }
  if (Run("Writing " + source_.file, [&] {
        // A save tells no progress: the status line says what is under way meanwhile.
        if (progress_) progress_(doing_, 0, 0);
        platform::SaveToFile(*data_set_, source_.file, &grid_.SelectedRows());
      })) {
    unwritten_ = false;
    message_ = "written";
  }
}

}  // namespace browse
