#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"
#include "tests/fuzz/input.h"
#include "tests/fuzz/value_rules.h"
#include "tests/support/failing_allocator.h"

// The world the fuzzer runs operations in: two tables, two data sources, two grids and a few
// saved bookmarks, beside a model of each. The operations (operations.cpp) call into the layer
// and bring the model along; the checks (checks.cpp) compare the two after every operation.

namespace fuzz {

constexpr int kTables = 2;
constexpr int kSources = 2;
constexpr int kGrids = 2;
constexpr int kSlots = 4;
constexpr std::size_t kMaxRecords = 200;  // keeps the checks after each operation cheap

// The kinds of object the world makes and frees, two of each.
enum class Kind { kTable, kSource, kGrid };
constexpr Kind kKinds[] = {Kind::kTable, Kind::kSource, Kind::kGrid};

// A field of a view's sort.
struct SortKey {
  int field;
  bool descending;
  bool ignore_case;
  friend bool operator==(const SortKey&, const SortKey&) = default;
};

struct TableModel {
  std::vector<Def> defs;
  bool open = false;
  std::vector<Record> rows;          // in record order
  std::vector<std::int64_t> orders;  // each row's BookmarkOrder, as the table first gave it
  int current = -1;                  // a row
  bool eof = true;
  bool bof = true;
  bool editing = false;
  Record buffer;  // the current record's values while editing
  int disabled = 0;
  int opening = 0;  // counts the openings of this slot's table
  // The view: the sort's names as last set (in force from the next opening while closed), the
  // sort in force, whether filtered, and for each row whether the filter accepted it when last
  // asked. The world's filter handler accepts the records whose first field is null when
  // `filter_nulls`, else those whose first field is not.
  std::string sort_names;
  std::vector<SortKey> sort;
  bool filtered = false;
  bool filter_nulls = false;
  std::vector<bool> shown;

  // The row whose record has order `order`, or -1 when it was deleted.
  int RowOf(std::int64_t order) const;
  // An edit in progress is written to the current row, as a move posts it, and the filter asked
  // about it; a row it hides is current no more (see Settle).
  void Post();
  // The same, but for a change of the view that comes with the post, which settles the current
  // row once, by the new view.
  void PostWithTheView();
  // Whether the post of an edit in progress hides the record of order `order`, the one edited.
  bool PostHides(std::int64_t order) const;
  // Nothing is open any more.
  void Closed();
  // Whether the world's handler accepts `record`; whether the view shows row `row`.
  bool Accepts(const Record& record) const {
    return std::holds_alternative<std::monostate>(record[0]) == filter_nulls;
  }
  bool Shows(int row) const { return !filtered || shown[static_cast<std::size_t>(row)]; }
  // Every row in the view's order; the rows it shows, in that order; a row's place among them.
  std::vector<int> Sorted() const;
  std::vector<int> View() const;
  int ViewIndex(int row) const;
  // The filter asked about every row.
  void AskAll();
  // After a change that may have hidden the current row: the row after it in the view becomes
  // current, else the last shown, else none; with none current, the first shown.
  void Settle();
};

// The sort `names` give for fields `defs`, or nullopt when the names are refused.
std::optional<std::vector<SortKey>> ParseSort(const std::vector<Def>& defs,
                                              const std::string& names);

// A saved bookmark and what the model knows of it.
struct Slot {
  platform::TBookmark bookmark;
  bool known = false;  // made by a table as it stands, not altered since
  int table_serial = 0;
  int opening = 0;
  std::int64_t order = -1;  // the record's BookmarkOrder; -1 for none
};

// What a grid's selection depends on: the data source it follows, the table that serves, that
// table's opening, and whether the link is active. The selection empties when any of it changes.
struct Binding {
  int source_serial = 0;
  int table_serial = 0;
  int opening = 0;
  bool active = false;
  friend bool operator==(const Binding&, const Binding&) = default;
};

struct GridModel {
  int source = -1;  // slot of the data source followed, or -1
  platform::TDBGridOptions options = platform::kDefaultGridOptions;
  std::set<std::int64_t> selected;  // the records' BookmarkOrders, shown or hidden
  Binding binding;
  // The anchor of the grid's gestures, by BookmarkOrder (see TDBGrid).
  std::optional<std::int64_t> anchor;
  // The selection as the grid's change events tell it, for the grid that has a handler.
  std::set<std::int64_t> heard;
};

// The grid whose OnSelectionChange handler the model checks; the other has none.
constexpr int kHeardGrid = 1;

// The first line of two fingerprints that differs, to say what a refused operation changed.
std::string Difference(const std::vector<std::string>& a, const std::vector<std::string>& b);

class World {
 public:
  World();
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  ~World();

  // Runs the operations `input` decodes to, checking the model after each.
  void Run(Input& input);

  // --- The operations: each a call into the layer and the model's account of it ----------
  void AddFieldDef(int t, Input& in);
  void CreateDataSet(int t);
  void Close(int t);
  void AppendRecord(int t, Input& in);
  void First(int t, bool next);
  void Last(int t, bool prior);
  void Delete(int t);
  void Edit(int t);
  void SetField(int t, Input& in);
  void Post(int t);
  void Cancel(int t);
  void Locate(int t, Input& in);
  void SaveBookmark(int t, int s);
  void AlterBookmark(int s, Input& in);
  void GotoBookmark(int t, int s);
  void CompareBookmarks(int t, int a, int b);
  void Mark(int g, bool selected);
  void Items(int g, int index);
  void GotoItem(int g, int index);
  void ClearSelection(int g);
  // SelectAll, Invert, SelectRange(slot a's bookmark, slot b's, selected) or Delete of grid
  // `g`'s selection, by `kind` (0 to 3).
  void SelectionOperation(int g, int kind, int a, int b, bool selected);
  // SelectWhere of grid `g`'s list, by keys the input gives or a row of its table holds.
  void SelectWhere(int g, Input& in);
  void SetOptions(int g, std::uint32_t bits);
  void SetGridDataSource(int g, int s);
  void SetSourceDataSet(int s, int t);
  void Controls(int t, bool disable);
  void FreeObject(Kind kind, int i);
  void CreateObject(Kind kind, int i);
  void Find(int g, int s);
  // The view: SetIndexFieldNames with names the input gives; SetFiltered; the handler's rule
  // set anew (SetOnFilterRecord); Refresh.
  void SetIndexFieldNames(int t, Input& in);
  void SetFiltered(int t, bool filtered);
  void SetFilterRule(int t, bool nulls);
  void Refresh(int t);
  void ClearAll(int g);
  // A click (`what` even: on a row by `what`) or a key (odd: by `what`) on grid `g`, with
  // Shift (bit 0 of `shift_bits`) and Ctrl (bit 1).
  void Gesture(int g, std::uint8_t what, std::uint8_t shift_bits);
  // SetVisibleRowCount (`what` even) or SetTopRow of grid `g`, by `value`.
  void Window(int g, std::uint8_t what, std::uint8_t value);
  // Makes the `nth` allocation of the next call into the layer fail.
  void FailAllocation(std::size_t nth) { pending_failure_ = nth; }
  // Makes the `nth` call of any table's progress handler in the next call into the layer raise,
  // as a person cancelling long work does.
  void RefuseProgress(std::size_t nth) { pending_refusal_ = nth; }

 private:
  // Calls into the layer, with the allocation failure asked for, if any, armed for this call
  // alone, so that the model's own work around it never fails.
  template <typename Call>
  auto Layer(Call call);
  platform::Variant MakeValue(Input& in);
  // Table `t`'s filter handler: accepts a record as the model's rule says, and keeps its values.
  platform::TFilterRecordEvent FilterHandler(int t);

  // A search's arguments as an input gives them, and what the model predicts of them.
  struct Search {
    std::string names;
    std::vector<int> fields;  // def index, or -1 for a name that is not a field
    std::vector<platform::Variant> keys;
    platform::TLocateOptions options;
    bool must_refuse = false;    // the layer must raise
    bool can_match = true;       // some key is known to match nothing when false
    bool known = true;           // every key's meaning is foretold
    std::vector<Stored> wanted;  // each key as its field would store it
  };
  // Reads a search of table model `m`; the keys of fields are row `keys_of_row`'s values when
  // given.
  Search ReadSearch(const TableModel& m, Input& in, std::optional<std::size_t> keys_of_row);
  // The rows of `m` that match `search`, in record order. REQUIRES: search.known.
  static std::vector<int> Matches(const TableModel& m, const Search& search);
  // The handler of grid `g`'s change events: applies `change` to what the model has heard.
  void Hear(int g, const platform::TSelectionChange& change);
  // The model's account of deleting the records of `doomed` (orders) from table `t` in one
  // change, as a selection's Delete does.
  void DeleteSelected(int t, std::set<std::int64_t> doomed);
  int& Serial(Kind kind, int i) { return serials_[static_cast<std::size_t>(kind)][i]; }
  int Serial(Kind kind, int i) const { return serials_[static_cast<std::size_t>(kind)][i]; }

  // --- What the model checks (checks.cpp) ------------------------------------------------

  // Whether the model knows that table `t` accepts slot `s`'s bookmark: nullopt when unknown.
  std::optional<bool> Accepts(int t, int s) const;
  // The table slot the grid `g` follows through its data source, or -1.
  int GridTable(int g) const;
  bool GridActive(int g) const;
  // The current record's values, read through its fields.
  Record ReadCurrent(int t) const;
  // Every record's values, in record order; leaves the current record where it was.
  std::vector<Record> ReadAll(int t) const;
  int TableIndex(const platform::TDataSet* data_set) const;
  int SourceIndex(const platform::TDataSource* source) const;
  // The BookmarkOrder of each of grid `g`'s selected bookmarks, in the list's order.
  std::vector<std::int64_t> SelectedRecords(int g) const;
  // The orders grid `g` lists by the model: those selected that the view shows, in its order.
  std::vector<std::int64_t> Listed(int g) const;
  // Everything an operation could change, one line an object.
  std::vector<std::string> Fingerprint() const;
  // A grid's selection empties whenever what it follows changes or goes inactive.
  void UpdateBindings();
  void Check() const;
  // The window of grid `g` and its anchor, against the model.
  void CheckWindow(int g) const;
  // The BookmarkOrder of grid `g`'s anchor, or "none".
  std::string AnchorText(int g) const;

  std::array<std::unique_ptr<platform::TMemTable>, kTables> tables_;
  std::array<std::unique_ptr<platform::TDataSource>, kSources> sources_;
  std::array<std::unique_ptr<platform::TDBGrid>, kGrids> grids_;
  // A walk by range-for of each grid's selection, kept across operations (see Items).
  std::array<std::optional<platform::TBookmarkList::Iterator>, kGrids> walks_;
  std::array<TableModel, kTables> models_;
  std::array<int, kSources> source_tables_{-1, -1};
  std::array<GridModel, kGrids> grid_models_;
  std::array<Slot, kSlots> slots_;
  std::array<std::array<int, 2>, std::size(kKinds)> serials_{};  // per kind and slot
  int next_serial_ = 0;
  std::size_t pending_failure_ = 0;  // the allocation to fail in the next call into the layer
  std::size_t pending_refusal_ = 0;  // the progress call to refuse in the next call into it
  bool trace_ = false;               // FUZZ_TRACE set: each operation is named on stderr as it runs
  // The values of the records each table's filter handler was asked about, in turn.
  std::array<std::vector<Record>, kTables> asked_;
};

template <typename Call>
auto World::Layer(Call call) {
  // Every table's progress handler counts toward the call to refuse, for this call alone.
  struct Handlers {
    std::array<std::unique_ptr<platform::TMemTable>, kTables>& tables;
    std::size_t calls = 0;
    std::size_t refused;
    Handlers(std::array<std::unique_ptr<platform::TMemTable>, kTables>& t, std::size_t nth)
        : tables(t), refused(nth) {
      if (refused == 0) return;
      for (auto& table : tables) {
        if (!table) continue;
        table->SetOnProgress([this](std::int64_t, std::int64_t) {
          if (++calls == refused) throw platform::EDatabaseError("cancelled");
        });
      }
    }
    ~Handlers() {
      if (refused == 0) return;
      for (auto& table : tables) {
        if (table) table->SetOnProgress({});
      }
    }
  } handlers(tables_, std::exchange(pending_refusal_, 0));
  test_support::ScopedAllocationFailure failure(std::exchange(pending_failure_, 0));
  return call();
}

}  // namespace fuzz
