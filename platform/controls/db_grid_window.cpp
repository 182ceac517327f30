// The grid's window of visible rows, and the window as text (see db_grid.h).

#include <algorithm>
#include <limits>

#include "platform/controls/db_grid.h"
#include "platform/controls/internal/grid_errors.h"
#include "platform/data/data_set.h"

namespace platform {
namespace {

// The current record's row in a window from `top` of `rows` rows, or -1.
int RowOf(std::int64_t place, std::int64_t top, int rows) noexcept {
  // Place 12 in a window from 10 of 5 rows is row 2; place 15 gives -1, as does any place when
  // rows is 0.
  return place >= top && place - top < rows ? static_cast<int>(place - top) : -1;
}

// Appends the character of UTF-8 text starting at `text[at]` to `out`, a control character as
// '?', and returns where the next one starts.
std::size_t AppendShown(std::string_view text, std::size_t at, std::string& out) {
  // Takes the continuation bytes along, so a multi-byte character is copied whole or becomes a
  // single '?'. Needs `at` below the text's size.
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t end = at + 1;
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  // C0 and DEL as one byte; C1 (U+0080 to U+009F) as 0xC2 0x80 to 0xC2 0x9F.
  const bool c1 = lead == 0xC2 && end == at + 2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
  if (lead < 0x20 || lead == 0x7F || c1) {
    out += '?';
  } else {
    out.append(text, at, end - at);
  }
  return end;
}

// Appends `text` fitted to `width` characters as RenderText says.
void AppendFitted(std::string_view text, const TColumn& column, std::string& out) {
  const int width = std::max(column.Width, 0);
  const int length = CharacterCount(text);
  // Text that is too long gives its last position to the '~': 8 characters in a width of 5 show 4
  // and the mark, unpadded. A width of 0 shows nothing, not even the mark.
  const int shown = length <= width ? length : std::max(width - 1, 0);
  const int padding = length <= width ? width - length : 0;
  if (column.Alignment == taRightJustify) out.append(static_cast<std::size_t>(padding), ' ');
  std::size_t at = 0;
  for (int i = 0; i < shown; ++i) at = AppendShown(text, at, out);
  if (length > width && width > 0) out += '~';
  if (column.Alignment != taRightJustify) out.append(static_cast<std::size_t>(padding), ' ');
}

void EndLine(std::string& out) {
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out += '\n';
}

}  // namespace

TDataSet* TDBGrid::Browsed() const noexcept {
  TDataSet* data_set = link_.Active() ? link_.DataSet() : nullptr;
  return data_set != nullptr && data_set->RecordCount() > 0 ? data_set : nullptr;
}

// Reads window_.count, so a new count must be stored first. 100 records in 10 rows give 90; 3
// records give 0. A grid of no rows counts as one row, which lets the top reach the last record.
std::int64_t TDBGrid::MaxTop() const noexcept {
  return std::max<std::int64_t>(window_.count - std::max(visible_row_count_, 1), 0);
}

// Brings the cached window up to date on demand, so readers such as TopRow and Row call it first.
// Returns null, with the window reset, when the link is inactive or there are no records.
TDataSet* TDBGrid::Settle() const noexcept {
  Window& window = window_;
  TDataSet* data_set = Browsed();
  if (data_set == nullptr) {
    window = Window{};
    if (link_.Active()) window.view_changes = link_.DataSet()->View().Changes();
    return nullptr;
  }
  const std::optional<std::int64_t> current = data_set->CurrentOrder();
  const std::int64_t count = data_set->RecordCount();
  const bool reshaped = window.reshaped || window.view_changes != data_set->View().Changes();
  // Nothing moved: the window stands as it was.
  if (current == window.current && !reshaped && !window.moved && count == window.count) {
    return data_set;
  }
  const std::int64_t place = data_set->RecNo() - 1;
  window.count = count;  // for MaxTop
  std::int64_t top = window.top;
  // For records that came or went around a current record in view: if its place goes from 20 to 23
  // while on row 4, the top goes from 16 to 19.
  if (current && current == window.current && window.row >= 0) {
    top = place - window.row;  // the current record keeps its row
  } else if (current != window.current || reshaped || window.moved) {
    // The top moves just far enough to show the current record. With 10 rows and top 0, place 14
    // gives max(5, 0) = 5; with top 8, place 3 gives max(-6, 3) = 3. If only the count changed, a
    // record out of view stays there.
    top = std::clamp<std::int64_t>(top, 0, MaxTop());
    if (current)
      top =
          std::max<std::int64_t>(place - std::max(visible_row_count_, 1) + 1, std::min(top, place));
  }
  // The limits win over keeping the row: place 2, last on row 4, asks for top -2 and gets 0.
  window.top = static_cast<int>(std::clamp<std::int64_t>(top, 0, MaxTop()));
  window.current = current;
  window.place = place;
  window.view_changes = data_set->View().Changes();
  window.reshaped = false;
  window.moved = false;
  window.row = RowOfCurrent();
  return data_set;
}

int TDBGrid::RowOfCurrent() const noexcept {
  return window_.current ? RowOf(window_.place, window_.top, visible_row_count_) : -1;
}

// Takes the place and count its caller already knows, so no lookup is needed and the next Settle
// returns early unless something changes again. Requires a data set, and `place` must be that of
// its current record.
void TDBGrid::ScrollTo(std::int64_t place, std::int64_t count) const noexcept {
  const TDataSet& data_set = *link_.DataSet();
  Window& window = window_;
  window.current = data_set.CurrentOrder();
  window.place = place;
  window.count = count;
  window.view_changes = data_set.View().Changes();
  window.reshaped = false;
  window.moved = false;
  const std::int64_t rows = std::max(visible_row_count_, 1);
  std::int64_t top = window.top;
  if (place < top) top = place;
  if (place >= top + rows) top = place - rows + 1;
  window.top = static_cast<int>(std::clamp<std::int64_t>(top, 0, MaxTop()));
  window.row = RowOfCurrent();
}

void TDBGrid::SetVisibleRowCount(int rows) {
  if (rows < 0) throw grid_errors::NegativeRowCount(rows);
  // Settled under the old height, so that showed_current tells whether the record was in view
  // before the change.
  Settle();
  const bool showed_current = window_.row >= 0;
  visible_row_count_ = rows;
  window_.top = static_cast<int>(std::min<std::int64_t>(window_.top, MaxTop()));
  // A record that was in view stays so: on row 8 with top 0, shrinking to 5 rows scrolls to top 4.
  // One out of view does not pull the window to it.
  if (showed_current) {
    ScrollTo(window_.place, window_.count);
  } else {
    window_.row = RowOfCurrent();
  }
}

int TDBGrid::TopRow() const {
  Settle();
  return window_.top;
}

void TDBGrid::SetTopRow(int top) {
  Settle();
  window_.top = static_cast<int>(std::clamp<std::int64_t>(top, 0, MaxTop()));
  window_.row = RowOfCurrent();
}

void TDBGrid::ScrollBy(int rows) {
  // Summed in 64 bits and clamped before narrowing, so a huge step ends at the first or last
  // window instead of overflowing.
  const std::int64_t top = std::int64_t{TopRow()} + rows;
  SetTopRow(static_cast<int>(std::clamp<std::int64_t>(top, 0, std::numeric_limits<int>::max())));
}

int TDBGrid::Row() const {
  Settle();
  return window_.row;
}

std::vector<TGridRow> TDBGrid::VisibleRows() const {
  std::vector<TGridRow> rows;
  VisibleRows(rows);
  return rows;
}

void TDBGrid::VisibleRows(std::vector<TGridRow>& rows) const {
  const TDataSet* data_set = Settle();
  const std::int64_t count =
      data_set == nullptr ? 0
                          : std::min<std::int64_t>(visible_row_count_, window_.count - window_.top);
  if (count <= 0) {
    rows.clear();
    return;
  }
  const auto n = static_cast<std::size_t>(count);
  std::vector<std::int64_t> orders(n);
  data_set->View().OrdersAt(window_.top, orders);
  const int columns = columns_.Count();
  rows.resize(n);
  const std::optional<std::int64_t> current = data_set->CurrentOrder();
  for (std::size_t i = 0; i < n; ++i) {
    TGridRow& row = rows[i];
    row.bookmark = data_set->BookmarkAt(orders[i]);
    row.selected = selected_rows_.Selected(orders[i]);
    row.current = orders[i] == current;
    row.cells.resize(static_cast<std::size_t>(columns));
  }
  std::vector<FieldData> values(n);
  for (int c = 0; c < columns; ++c) {
    const TField* field = data_set->FindField(columns_.Items(c).FieldName);
    if (field != nullptr) data_set->ReadColumn(field->Index(), orders, values);
    for (std::size_t i = 0; i < n; ++i) {
      std::string& cell = rows[i].cells[static_cast<std::size_t>(c)];
      // A reused row still holds its former text, and AppendDisplayText adds to the end; a column
      // without a field stays empty.
      cell.clear();
      if (field != nullptr) AppendDisplayText(values[i], cell);
    }
  }
}

std::string TDBGrid::RenderText() const {
  const std::vector<TColumn> columns = columns_.All();
  // Two spaces stand over the '>' and '*' marks of the rows below, so titles line up with their
  // cells.
  std::string text = "  ";
  for (const TColumn& column : columns) {
    text += ' ';
    AppendFitted(column.Title, column, text);
  }
  EndLine(text);
  for (const TGridRow& row : VisibleRows()) {
    text += row.current ? '>' : ' ';
    text += row.selected ? '*' : ' ';
    for (std::size_t c = 0; c < columns.size(); ++c) {
      text += ' ';
      AppendFitted(row.cells[c], columns[c], text);
    }
    EndLine(text);
  }
  return text;
}

}  // namespace platform
