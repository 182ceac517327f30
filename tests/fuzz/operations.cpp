/*
 * Turns input bytes into calls on the layer's tables, data sources, grids and bookmarks, and
 * repeats the expected effect of each call on plain model structures. RunLayerOperations builds a
 * World, and World::Run picks an entry of kOperations for each step, whose function calls one
 * World method. Such a method works out what it can foretell, makes the call inside Layer, and
 * changes the model after the call has returned, so that a refusal thrown out of it leaves the
 * model as it was. Run then compares fingerprints if the call was refused, brings the grids'
 * bindings up to date and checks the world against the model. TableModel keeps rows in append
 * order and derives the sorted and filtered view from them on demand.
 */
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/runtime/exception.h"
#include "tests/fuzz/expect.h"
#include "tests/fuzz/world.h"
#include "tests/support/failing_allocator.h"

// The world's operations, and the table an input picks them from.

namespace fuzz {
namespace {

using platform::TBookmark;
using platform::TMemTable;
using platform::Variant;

// Whether two field names are the same name, ASCII letters compared without case.
bool SameName(std::string_view a, std::string_view b) {
  // Names of different lengths are never equal, so "id" matches "ID" but not "i".
  return std::ranges::equal(a, b, [](char x, char y) {
    // The casts are needed because std::tolower is undefined for a negative char other than EOF,
    // and a name byte above 127 may be negative.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The three bytes that follow an operation's code.
struct OperationBytes {
  // Run reads all three even when the operation ignores some of them, so the bytes an operation
  // reads for itself always begin at the same distance from its code.
  std::uint8_t first, second, third;
};

// The operations an input chooses from, by the byte that starts each: the code is the entry's
// position in this table.
struct Operation {
  // Shown in the trace and in the message when a refused operation turns out to have changed
  // something.
  const char* name;
  // A plain function pointer, so the lambdas in the table can capture nothing: whatever they need
  // comes in through the three arguments.
  void (*run)(World& world, const OperationBytes& b, Input& in);
};
// Run takes the code byte modulo the table's size, so with these 35 entries byte 38 means 38 % 35
// = 3, AppendRecord. Moving or inserting an entry changes what saved inputs mean; one added at the
// end keeps the meaning of the bytes below the old size but shifts the larger ones.
constexpr Operation kOperations[] = {
    {"AddFieldDef",
     [](World& w, const OperationBytes& b, Input& in) { w.AddFieldDef(b.first % kTables, in); }},
    {"CreateDataSet",
     [](World& w, const OperationBytes& b, Input&) { w.CreateDataSet(b.first % kTables); }},
    {"Close", [](World& w, const OperationBytes& b, Input&) { w.Close(b.first % kTables); }},
    {"AppendRecord",
     [](World& w, const OperationBytes& b, Input& in) { w.AppendRecord(b.first % kTables, in); }},
    {"First or Next", [](World& w, const OperationBytes& b,
                         Input&) { w.First(b.first % kTables, (b.second & 1) != 0); }},
    {"Locate",
     [](World& w, const OperationBytes& b, Input& in) { w.Locate(b.first % kTables, in); }},
    {"GetBookmark", [](World& w, const OperationBytes& b,
                       Input&) { w.SaveBookmark(b.first % kTables, b.second % kSlots); }},
    {"alter a bookmark's bytes",
     [](World& w, const OperationBytes& b, Input& in) { w.AlterBookmark(b.first % kSlots, in); }},
    {"GotoBookmark", [](World& w, const OperationBytes& b,
                        Input&) { w.GotoBookmark(b.first % kTables, b.second % kSlots); }},
    {"CompareBookmarks",
     [](World& w, const OperationBytes& b, Input&) {
       w.CompareBookmarks(b.first % kTables, b.second % kSlots, b.third % kSlots);
     }},
    {"SetCurrentRowSelected", [](World& w, const OperationBytes& b,
                                 Input&) { w.Mark(b.first % kGrids, b.second % 4 != 0); }},
    {"Items",
     [](World& w, const OperationBytes& b, Input&) { w.Items(b.first % kGrids, b.second - 2); }},
    {"Clear",
     [](World& w, const OperationBytes& b, Input&) { w.ClearSelection(b.first % kGrids); }},
    {"SetOptions",
     [](World& w, const OperationBytes& b, Input&) {
       // The second byte gives option bits 8 to 15 and the third bits 0 to 7: bytes 0x02 and 0x01
       // make 0x0201.
       w.SetOptions(b.first % kGrids, static_cast<std::uint32_t>(b.second << 8 | b.third));
     }},
    {"SetDataSource",
     [](World& w, const OperationBytes& b, Input&) {
       // The result starts at -1, which stands for no data source: with two sources, bytes 0, 1
       // and 2 give -1, 0 and 1. The data set of a source is chosen the same way below.
       w.SetGridDataSource(b.first % kGrids, b.second % (kSources + 1) - 1);
     }},
    {"SetDataSet",
     [](World& w, const OperationBytes& b, Input&) {
       w.SetSourceDataSet(b.first % kSources, b.second % (kTables + 1) - 1);
     }},
    {"DisableControls or EnableControls",
     [](World& w, const OperationBytes& b, Input&) {
       w.Controls(b.first % kTables, (b.second & 1) != 0);
     }},
    {"Free", [](World& w, const OperationBytes& b,
                Input&) { w.FreeObject(kKinds[b.first % std::size(kKinds)], b.second % 2); }},
    {"Create", [](World& w, const OperationBytes& b,
                  Input&) { w.CreateObject(kKinds[b.first % std::size(kKinds)], b.second % 2); }},
    {"Find", [](World& w, const OperationBytes& b,
                Input&) { w.Find(b.first % kGrids, b.second % kSlots); }},
    {"fail an allocation",
     [](World& w, const OperationBytes& b, Input&) {
       // One third byte in 256 refuses a progress call instead, so that the inputs found before
       // the progress handler mostly mean what they meant.
       if (b.third == 0xA5) {
         w.RefuseProgress(1 + static_cast<std::size_t>(b.first % 4));
       } else {
         // Gives 1 to 48, so that the count is never zero.
         w.FailAllocation(1 + static_cast<std::size_t>(b.first % 48));
       }
     }},
    {"GotoBookmark of an item",
     [](World& w, const OperationBytes& b, Input&) { w.GotoItem(b.first % kGrids, b.second % 4); }},
    {"Last or Prior", [](World& w, const OperationBytes& b,
                         Input&) { w.Last(b.first % kTables, (b.second & 1) != 0); }},
    {"Delete", [](World& w, const OperationBytes& b, Input&) { w.Delete(b.first % kTables); }},
    {"Edit", [](World& w, const OperationBytes& b, Input&) { w.Edit(b.first % kTables); }},
    {"SetAsInteger, SetAsString or Clear",
     [](World& w, const OperationBytes& b, Input& in) { w.SetField(b.first % kTables, in); }},
    {"Post", [](World& w, const OperationBytes& b, Input&) { w.Post(b.first % kTables); }},
    {"Cancel", [](World& w, const OperationBytes& b, Input&) { w.Cancel(b.first % kTables); }},
    {"SetIndexFieldNames", [](World& w, const OperationBytes& b,
                              Input& in) { w.SetIndexFieldNames(b.first % kTables, in); }},
    {"SetFiltered", [](World& w, const OperationBytes& b,
                       Input&) { w.SetFiltered(b.first % kTables, (b.second & 1) != 0); }},
    {"SetOnFilterRecord or Refresh",
     [](World& w, const OperationBytes& b, Input&) {
       // The two choices share one byte without hiding a case: 0 and 3 refresh, 1 and 5 set the
       // rule with nulls true, 2 and 4 set it with nulls false.
       if (b.second % 3 == 0) {
         w.Refresh(b.first % kTables);
       } else {
         w.SetFilterRule(b.first % kTables, (b.second & 1) != 0);
       }
     }},
    {"ClearAll", [](World& w, const OperationBytes& b, Input&) { w.ClearAll(b.first % kGrids); }},
    {"MouseDown or KeyDown", [](World& w, const OperationBytes& b,
                                Input&) { w.Gesture(b.first % kGrids, b.second, b.third); }},
    {"SetVisibleRowCount or SetTopRow",
     [](World& w, const OperationBytes& b, Input&) {
       w.Window(b.first % kGrids, b.second, b.third);
     }},
    {"SelectAll, Invert, SelectRange, Delete of a selection, or SelectWhere",
     [](World& w, const OperationBytes& b, Input& in) {
       if (b.second % 5 == 4) {
         w.SelectWhere(b.first % kGrids, in);
       } else {
         // The third byte yields two independent slots, its remainder by kSlots and the remainder
         // of its quotient. The flag is bit 2 of the second byte, which still varies for a fixed
         // kind: for SelectRange (kind 2) bytes 2 and 17 unselect, bytes 7 and 12 select.
         w.SelectionOperation(b.first % kGrids, b.second % 5, b.third % kSlots,
                              b.third / kSlots % kSlots, (b.second & 4) != 0);
       }
     }},
};

}  // namespace

// Turns a record's lasting number into its present row, or -1 when the record no longer exists.
// Rows shift down when an earlier record is deleted while orders do not, which is why selections
// and slots hold orders.
int TableModel::RowOf(std::int64_t order) const {
  const auto found = std::ranges::find(orders, order);
  return found == orders.end() ? -1 : static_cast<int>(found - orders.begin());
}

// Posts an edit as a move or an explicit Post does. If the filter rejects the values just posted,
// the current record has left the view, and Settle picks another one.
void TableModel::Post() {
  PostWithTheView();
  if (current >= 0 && !Shows(current)) Settle();
}

// Foretells, before a move, whether the post that the move makes first will hide the very record
// it is going to. The test of editing has to come first: an edit implies a current record, whereas
// without one `current` may be -1 and must not be used as an index.
bool TableModel::PostHides(std::int64_t order) const {
  return editing && filtered && orders[static_cast<std::size_t>(current)] == order &&
         !Accepts(buffer);
}

// Writes the buffer into its row without choosing a new current record. It serves callers that
// change the sort or the filter next and then call Settle once; settling here as well could move
// the current record by a view that is about to be replaced.
void TableModel::PostWithTheView() {
  if (!editing) return;
  const auto at = static_cast<std::size_t>(current);
  rows[at] = buffer;
  editing = false;
  // Answers are refreshed here while the filter is on. Those that go stale while it is off do no
  // harm, since SetFiltered asks about every row again when it turns the filter on.
  if (filtered) shown[at] = Accepts(buffer);
  if (!sort.empty()) eof = bof = false;  // the record placed anew, as a move to it
}

// Drops the records and the sort in force but keeps the field definitions, the sort names, the
// filter settings and the count of disabled controls, which outlive a close. CreateDataSet also
// uses it, to start from an empty table.
void TableModel::Closed() {
  open = false;
  rows.clear();
  orders.clear();
  shown.clear();
  sort.clear();
  current = -1;
  // With no current record the table stands past both ends, and Check expects Eof of a closed
  // table.
  eof = bof = true;
  editing = false;
}

// Gives the row indexes in the view's order, rows the filter hides included. Without sort keys
// this is the append order. The sort is stable, so equal rows stay in append order: the values b,
// a, b give 1, 0, 2.
std::vector<int> TableModel::Sorted() const {
  std::vector<int> sorted(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) sorted[r] = static_cast<int>(r);
  std::ranges::stable_sort(sorted, [&](int a, int b) {
    for (const SortKey& key : sort) {
      const auto f = static_cast<std::size_t>(key.field);
      const int c = CompareStored(rows[static_cast<std::size_t>(a)][f],
                                  rows[static_cast<std::size_t>(b)][f], key.ignore_case);
      // Descending order swaps the test instead of reversing the finished list, so ties still come
      // in append order: b, a, b sorted descending gives 0, 2, 1.
      if (c != 0) return key.descending ? c > 0 : c < 0;
    }
    // Rows equal in every key must compare as not less, or the comparison would not be a valid
    // ordering for the sort.
    return false;
  });
  return sorted;
}

// The sorted rows less those the filter hides. It is computed anew at each call, so a copy held by
// a caller is out of date once rows, sort or filter answers change.
std::vector<int> TableModel::View() const {
  std::vector<int> view;
  for (const int row : Sorted()) {
    if (Shows(row)) view.push_back(row);
  }
  return view;
}

// Counts from 0 and gives -1 for a hidden row; RecNo counts from 1, so the two differ by one.
int TableModel::ViewIndex(int row) const {
  const std::vector<int> view = View();
  const auto found = std::ranges::find(view, row);
  return found == view.end() ? -1 : static_cast<int>(found - view.begin());
}

// Asks about the stored rows, not the edit buffer, so an edit in progress must be posted before
// this is called.
void TableModel::AskAll() {
  shown.resize(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) shown[r] = Accepts(rows[r]);
}

// Finds the current record again after the view has changed. One still shown stays. A hidden one
// gives way to the next shown row after it in sorted order, else to the last shown row, else to
// none. With rows 0 to 3 in order and the current row 1 hidden, row 2 is taken; if 2 and 3 are
// hidden as well, row 0 is. Where there was no current record, the first shown row is taken.
void TableModel::Settle() {
  // Clears both end flags even when the current record stays where it is, so a table that stood at
  // Eof no longer does after a change of view.
  eof = bof = current < 0;
  if (current >= 0 && Shows(current)) return;
  const std::vector<int> view = View();
  int next = -1;
  if (current < 0) {
    if (!view.empty()) next = view.front();
  } else {
    // The search runs over Sorted because a hidden row has no place in View. Each row appears in
    // Sorted, so the find succeeds and stepping one past it is valid.
    const std::vector<int> sorted = Sorted();
    for (auto at = std::ranges::find(sorted, current) + 1; at < sorted.end() && next < 0; ++at) {
      if (Shows(*at)) next = *at;
    }
    if (next < 0 && !view.empty()) next = view.back();
  }
  current = next;
  eof = bof = current < 0;
}

// Parses names such as "id:D;nombre:I" into sort keys, or gives nullopt where the layer must
// refuse them. With an integer field id at index 0 and a string field nombre at index 1, that text
// gives field 0 descending and field 1 with case ignored. An empty text is valid and means no
// sort.
std::optional<std::vector<SortKey>> ParseSort(const std::vector<Def>& defs,
                                              const std::string& names) {
  std::vector<SortKey> sort;
  if (names.empty()) return sort;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = names.find(';', start);
    // For the last item `end` is npos, and the oversized length makes substr stop at the end of
    // the text.
    const std::string item = names.substr(start, end - start);
    const std::size_t colon = item.find(':');
    const std::string name = item.substr(0, colon);
    const auto def =
        std::ranges::find_if(defs, [&](const Def& d) { return SameName(d.name, name); });
    // An empty item fails here, so a leading, doubled or trailing semicolon is refused: "id;"
    // yields a second item with no name.
    if (name.empty() || def == defs.end()) return std::nullopt;
    SortKey key{static_cast<int>(def - defs.begin()), false, false};
    // A colon with nothing after it adds no letters and is accepted; a letter given twice has no
    // further effect.
    for (const char letter : colon == std::string::npos ? "" : item.substr(colon + 1)) {
      if (letter == 'D' || letter == 'd') {
        key.descending = true;
      } else if ((letter == 'I' || letter == 'i') && def->type == platform::ftString) {
        key.ignore_case = true;
      } else {
        return std::nullopt;
      }
    }
    // Keys are compared by field index rather than by spelling, so "id;ID" counts as the same
    // field twice and is refused.
    if (std::ranges::any_of(sort, [&](const SortKey& k) { return k.field == key.field; })) {
      return std::nullopt;
    }
    sort.push_back(key);
    if (end == std::string::npos) return sort;
    start = end + 1;
  }
}

namespace {}  // namespace

// The world starts with both objects of each kind in place, not yet connected or opened. Setting
// FUZZ_TRACE to anything, even an empty value, turns the trace on.
World::World() : trace_(std::getenv("FUZZ_TRACE") != nullptr) {
  for (const Kind kind : kKinds) {
    for (int i = 0; i < 2; ++i) CreateObject(kind, i);
  }
}

// Followers go before what they follow: grids, then data sources, then tables. The heard grid's
// handler refers to this World, so the grids must be gone before the members it uses.
World::~World() {
  for (auto& grid : grids_) grid.reset();
  for (auto& source : sources_) source.reset();
  for (auto& table : tables_) table.reset();
}

// Each step consumes at least four bytes while the input lasts, and the step limit bounds the time
// a long input can take, since a step walks the whole world several times.
void World::Run(Input& input) {
  for (int step = 0; !input.Done() && step < 2000; ++step) {
    // Taken before every operation, because a refusal is not known until the operation has run.
    const std::vector<std::string> before = Fingerprint();
    const Operation& operation = kOperations[input.Below(std::size(kOperations))];
    // An operation's parameters come from the three bytes after its code, read here in order
    // (the order in which a call's arguments are evaluated is unspecified, and an input must
    // mean the same to every compiler), and from bytes it reads itself.
    const OperationBytes bytes{input.Byte(), input.Byte(), input.Byte()};
    if (trace_) {
      std::fprintf(stderr, "%d: %s %d %d %d\n", step, operation.name, bytes.first, bytes.second,
                   bytes.third);
    }
    bool refused = false;
    // A platform::Exception is an ordinary refusal. A ModelViolation matches neither handler and
    // leaves Run, ending the input at the first discrepancy.
    try {
      operation.run(*this, bytes, input);
    } catch (const platform::Exception&) {
      refused = true;
    } catch (const std::bad_alloc&) {
      // Running out of memory counts as a refusal just when an injected allocation failure really
      // happened.
      Expect(test_support::AllocationFailed(), "std::bad_alloc with memory to spare");
      refused = true;
    }
    if (refused) {
      // A refused operation must leave no trace: whatever it threw, the layer's objects must read
      // as before. A method whose refusal may rightly change something, such as a move that first
      // posts an edit, catches the exception itself and returns normally, and so avoids this
      // comparison.
      Expect(Fingerprint() == before, std::string("a refused ") + operation.name + " changed " +
                                          Difference(before, Fingerprint()));
    }
    // Must come before Check: this is where the model empties a grid's selection after its source,
    // table or opening has changed. The operations themselves record just the new links.
    UpdateBindings();
    if (trace_) {
      for (const std::string& line : Fingerprint()) std::fprintf(stderr, "  %s\n", line.c_str());
    }
    Check();
  }
}

void World::AddFieldDef(int t, Input& in) {
  if (!tables_[t]) return;
  // The list mixes good names with ones to be refused: an empty one, one holding the separator of
  // sort names, and spellings that differ only in case and so collide.
  static const char* const kNames[] = {"id", "nombre", "ID", "n", "", "a;b", "x\ny", "Nombre"};
  static const int kSizes[] = {0, 1, 2, 5, 50, 8192, 8193, -1};
  const std::string name = kNames[in.Below(8)];
  const int type_code = in.Below(5);  // mostly the two types, sometimes one outside the list
  // Codes 0 to 3 give the values 0 and 1 by their parity, and 4 gives 7, so one code in five names
  // a type outside the list.
  const auto given = static_cast<platform::TFieldType>(type_code == 4 ? 7 : type_code % 2);
  const int size = kSizes[in.Below(8)];
  const bool required = in.Byte() % 4 == 0;
  TableModel& m = models_[t];
  const bool duplicate =
      std::ranges::any_of(m.defs, [&](const Def& d) { return SameName(d.name, name); });
  // An integer field takes size 0 alone, and a string field 1 to 8192, so 8192 passes and 8193 is
  // refused. A type outside the list fails both branches whatever its size.
  const bool size_ok = given == platform::ftInteger
                           ? size == 0
                           : given == platform::ftString && size >= 1 && size <= 8192;
  const bool accepted =
      !m.open && !name.empty() && name.find(';') == std::string::npos && !duplicate && size_ok;
  Layer([&] { tables_[t]->FieldDefs().Add(name, given, size, required); });
  Expect(accepted, "FieldDefs.Add took a definition it should refuse: " + name);
  m.defs.push_back({name, given, size, required});
}

void World::CreateDataSet(int t) {
  if (!tables_[t]) return;
  TableModel& m = models_[t];
  // Parsed against the definitions as they stand now: the sort names may have been set before
  // fields were added, and the field indexes in the keys must fit the table being opened.
  const std::optional<std::vector<SortKey>> sort = ParseSort(m.defs, m.sort_names);
  Layer([&] { tables_[t]->CreateDataSet(); });
  Expect(!m.open && !m.defs.empty() && sort, "CreateDataSet opened a table it should refuse");
  m.Closed();
  m.open = true;
  m.sort = *sort;
  // A new number for each opening makes bookmarks saved in an earlier one unacceptable, even
  // though the table object is the same.
  ++m.opening;
}

void World::Close(int t) {
  if (!tables_[t]) return;
  Layer([&] { tables_[t]->Close(); });
  models_[t].Closed();  // an edit in progress is dropped
}

// Makes a value of one of seven kinds: null, a 32-bit integer, a wider integer, UTF-16 text,
// narrow text, text that resembles a number, or a value taken from a stored record. Edge values
// are common, so that conversions are tried at their limits.
Variant World::MakeValue(Input& in) {
  static const std::int64_t kIntegers[] = {0,
                                           1,
                                           2,
                                           -1,
                                           INT32_MAX,
                                           INT32_MIN,
                                           std::int64_t{INT32_MAX} + 1,
                                           std::int64_t{INT32_MIN} - 1,
                                           INT64_MAX,
                                           42};
  switch (in.Below(7)) {
    case 0:
      return Variant();
    case 1: {
      const std::int64_t base = kIntegers[in.Below(6)];
      // The sum is formed in 64 bits and then narrowed, so it cannot overflow but may wrap:
      // INT32_MAX plus 1 becomes INT32_MIN.
      return static_cast<std::int32_t>(base + in.Below(3));
    }
    case 2:
      return kIntegers[in.Below(10)];
    case 3: {  // UTF-16 with arbitrary code units, lone surrogates included
      std::u16string text;
      for (int n = in.Below(8); n > 0; --n) {
        const std::uint8_t kind = in.Byte();
        // Kinds below 200 give characters from 'A' up to '|', kinds 200 to 229 give units from
        // 0xC8 to 0xE5, and the rest take any unit from four more bytes. Kind 200 gives 0xC0 + 200
        // % 64 = 0xC8.
        text += kind < 200   ? static_cast<char16_t>('A' + kind % 60)
                : kind < 230 ? static_cast<char16_t>(0xC0 + kind % 64)
                             : static_cast<char16_t>(in.Word() & 0xFFFF);
      }
      return text;
    }
    case 4: {  // narrow text, arbitrary bytes
      std::string text;
      for (int n = in.Below(8); n > 0; --n) text += static_cast<char>(in.Byte());
      return text;
    }
    case 5: {  // decimal texts
      static const char* const kTexts[] = {
          "7", "+3", "-0", "+-1", "", " 1", "99999999999999999999", "2147483648"};
      return std::string(kTexts[in.Below(8)]);
    }
    default: {  // a value already stored, so searches find something
      const TableModel& m = models_[in.Below(kTables)];
      // Without this test the remainders below would divide by zero on a table with no records.
      if (m.rows.empty() || m.rows[0].empty()) return 1;
      const Record& r = m.rows[in.Byte() % m.rows.size()];
      const Stored& s = r[in.Byte() % r.size()];
      if (const auto* i = std::get_if<std::int32_t>(&s)) return *i;
      if (const auto* text = std::get_if<std::string>(&s)) {
        std::u16string wide;
        for (const char c : *text) {
          auto unit = static_cast<unsigned char>(c);
          // About one character in three changes case, so that matching with and without case give
          // different results. Stored text is Latin-1, so each byte widens to exactly one UTF-16
          // unit.
          if (in.Byte() % 3 == 0) unit = SwapCase(unit);
          wide += static_cast<char16_t>(unit);
        }
        // The new length is strictly smaller, leaving a prefix for partial-key searches to find:
        // "Belen" with byte 7 keeps 7 % 5 = 2 characters, "Be".
        if (in.Bool() && !wide.empty()) wide.resize(in.Byte() % wide.size());
        return wide;
      }
      return Variant();
    }
  }
}

void World::AppendRecord(int t, Input& in) {
  if (!tables_[t]) return;
  TableModel& m = models_[t];
  std::vector<Variant> values;
  for (int n = in.Below(5); n > 0; --n) values.push_back(MakeValue(in));
  // Keeps the model small enough to sort and compare at every step. A closed table is not held
  // back here, so the refusal of an append to it is still tried.
  if (m.open && m.rows.size() >= kMaxRecords) return;
  // The two loops below add the other reasons to refuse: a value its field cannot take, or a
  // required field left without one. More values than fields must stop the first loop from
  // running, as it indexes the definitions by value.
  bool must_refuse = !m.open || values.size() > m.defs.size();
  std::vector<Prediction> predicted;
  for (std::size_t i = 0; i < values.size() && !must_refuse; ++i) {
    predicted.push_back(PredictValue(m.defs[i], values[i]));
    must_refuse = predicted.back().kind == Prediction::kRefused;
  }
  for (std::size_t i = values.size(); i < m.defs.size() && !must_refuse; ++i) {
    must_refuse = m.defs[i].required;  // fields left over are null
  }
  // Emptied just before the call, so that the first entry afterwards is the record this append
  // asked the filter about.
  asked_[t].clear();
  Layer([&] { tables_[t]->AppendRecord(values); });
  Expect(!must_refuse, "AppendRecord took a record it should refuse");
  // Appending posts an edit in progress. The model has to do so before the new row is added, while
  // `current` still means the edited record.
  m.Post();
  // A record the filter hides is not current: its values are those the handler was asked
  // about first.
  Expect(!m.filtered || !asked_[t].empty(), "an append to a filtered table asked no one");
  m.rows.push_back(m.filtered ? asked_[t].front() : ReadCurrent(t));
  // Finds the new record's number by asking the layer's view: starting after the last number
  // known, it passes over those no record has. If the model's last is 3 and the new record got 5,
  // number 4 leaves the count unchanged and is skipped. The loop relies on the record existing,
  // which the successful call ensures. Numbers are added in ascending order.
  std::int64_t order = m.orders.empty() ? 0 : m.orders.back() + 1;
  while (tables_[t]->View().RecordsBefore(order + 1) == tables_[t]->View().RecordsBefore(order))
    ++order;
  m.orders.push_back(order);
  m.shown.push_back(m.Accepts(m.rows.back()));
  m.current = static_cast<int>(m.rows.size()) - 1;
  m.eof = m.bof = false;
  // The appended row is made current first even if the filter hides it, so that Settle looks for a
  // neighbour from its place.
  if (!m.Shows(m.current)) m.Settle();
  for (std::size_t i = 0; i < predicted.size(); ++i) {
    // Just the values that could be foretold are compared; for the others the model has adopted
    // what the layer stored.
    if (predicted[i].kind == Prediction::kValue) {
      Expect(m.rows.back()[i] == predicted[i].value, "AppendRecord stored another value");
    }
  }
  for (std::size_t i = values.size(); i < m.defs.size(); ++i) {
    Expect(std::holds_alternative<std::monostate>(m.rows.back()[i]),
           "a left-over field is not null");
  }
}

void World::First(int t, bool next) {
  if (!tables_[t]) return;
  TableModel& m = models_[t];
  Layer([&] { next ? tables_[t]->Next() : tables_[t]->First(); });
  Expect(m.open, "First or Next on a closed table");
  m.Post();
  const std::vector<int> view = m.View();
  // First aims at place 0, and so does Next without a current record. Otherwise Next aims one
  // further: in the view 2, 0, 3 with row 0 current, the target is place 2, row 3. A second Next
  // aims at place 3, past the end, so the record stays and Eof is set. First on an empty view
  // changes nothing.
  const int to = next && m.current >= 0 ? m.ViewIndex(m.current) + 1 : 0;
  if (to < static_cast<int>(view.size())) {
    m.current = view[static_cast<std::size_t>(to)];
    m.eof = m.bof = false;
  } else if (next) {
    m.eof = true;
  }
}

void World::Last(int t, bool prior) {
  if (!tables_[t]) return;
  TableModel& m = models_[t];
  Layer([&] { prior ? tables_[t]->Prior() : tables_[t]->Last(); });
  Expect(m.open, "Last or Prior on a closed table");
  m.Post();
  const std::vector<int> view = m.View();
  const int last = static_cast<int>(view.size()) - 1;
  // Prior without a current record aims at the last row, as Last does. The target is -1 when Prior
  // starts from the first row or the view is empty, and then Prior sets Bof and the record stays.
  const int to = !prior ? last : m.current < 0 ? last : m.ViewIndex(m.current) - 1;
  if (to >= 0) {
    m.current = view[static_cast<std::size_t>(to)];
    m.eof = m.bof = false;
  } else if (prior) {
    m.bof = true;
  }
}

void World::Delete(int t) {
  if (!tables_[t]) return;
  TableModel& m = models_[t];
  // Read before the call, because the record's number is needed afterwards to take it out of the
  // selections.
  const std::int64_t order = m.current >= 0 ? m.orders[static_cast<std::size_t>(m.current)] : -1;
  Layer([&] { tables_[t]->Delete(); });
  Expect(m.open && m.current >= 0, "Delete took a table with no current record");
  // The row after it in the view becomes current, else the one before.
  const std::vector<int> view = m.View();
  // The place comes from the rows before the erase and without posting: an edit in progress on the
  // deleted record is dropped with it.
  const auto place = static_cast<std::size_t>(m.ViewIndex(m.current));
  int next = place + 1 < view.size() ? view[place + 1] : place > 0 ? view[place - 1] : -1;
  const auto at = static_cast<std::size_t>(m.current);
  m.rows.erase(m.rows.begin() + static_cast<std::ptrdiff_t>(at));
  m.orders.erase(m.orders.begin() + static_cast<std::ptrdiff_t>(at));
  m.shown.erase(m.shown.begin() + static_cast<std::ptrdiff_t>(at));
  m.editing = false;
  // Rows behind the erased one move down by one: deleting row 2 with row 4 chosen next makes that
  // row 3, while a chosen row 1 keeps its index.
  if (next > m.current) --next;
  m.current = next;
  m.eof = m.bof = m.current < 0;
  // A deleted record leaves every selection of its table at once.
  for (int g = 0; g < kGrids; ++g) {
    if (GridTable(g) == t) grid_models_[g].selected.erase(order);
  }
}

void World::Edit(int t) {
  if (!tables_[t]) return;
  TableModel& m = models_[t];
  Layer([&] { tables_[t]->Edit(); });
  Expect(m.open && m.current >= 0, "Edit took a table with no current record");
  // A second Edit must not copy the row again, which would lose the fields already set in the
  // buffer.
  if (m.editing) return;
  m.editing = true;
  m.buffer = m.rows[static_cast<std::size_t>(m.current)];
}

void World::SetField(int t, Input& in) {
  if (!tables_[t]) return;
  TableModel& m = models_[t];
  // One value past the last field is possible and means no field; the method then returns without
  // a call. All the bytes have been read by that time.
  const int field = in.Below(static_cast<int>(m.defs.size()) + 1);
  const int how = in.Below(3);
  const Variant value = how == 0   ? Variant(static_cast<std::int32_t>(in.Below(5) - 1))
                        : how == 1 ? MakeValue(in)
                                   : Variant();
  const platform::TVarType type = value.VarType();
  const bool settable = type == platform::TVarType::varInteger ||
                        type == platform::TVarType::varString ||
                        type == platform::TVarType::varNull;
  if (!m.open || field >= static_cast<int>(m.defs.size()) || !settable) return;
  platform::TField& target = tables_[t]->FieldByName(m.defs[static_cast<std::size_t>(field)].name);
  // SetAsString takes UTF-8 text; other values go as integers or null.
  const std::optional<std::string> text = value.VarType() == platform::TVarType::varString
                                              ? std::optional(std::get<std::string>(value.Value()))
                                              : std::nullopt;
  Layer([&] {
    if (text) return target.SetAsString(*text);
    if (type == platform::TVarType::varInteger) {
      return target.SetAsInteger(std::get<std::int32_t>(value.Value()));
    }
    return target.Clear();
  });
  Expect(m.editing, "a field took a value while the table was not editing");
  const Prediction predicted =
      PredictValue(m.defs[static_cast<std::size_t>(field)], text ? Variant(*text) : value);
  Expect(predicted.kind != Prediction::kRefused, "a field took a value it should refuse");
  // The buffer takes what the field reads back, so that a value which could not be foretold is
  // still tracked from here on. A foretold one must equal it.
  m.buffer[static_cast<std::size_t>(field)] = ReadCurrent(t)[static_cast<std::size_t>(field)];
  if (predicted.kind == Prediction::kValue) {
    Expect(m.buffer[static_cast<std::size_t>(field)] == predicted.value,
           "a field set holds another value");
  }
}

void World::Post(int t) {
  if (!tables_[t]) return;
  TableModel& m = models_[t];
  Layer([&] { tables_[t]->Post(); });
  Expect(m.editing, "Post took a table that was not editing");
  m.Post();
}

void World::Cancel(int t) {
  if (!tables_[t]) return;
  Layer([&] { tables_[t]->Cancel(); });
  // Clearing the flag is enough: the row was never touched, and the next Edit fills the buffer
  // afresh. Cancel without an edit is accepted and changes nothing.
  models_[t].editing = false;
}

// Reads a search from the input and works out what it must do: whether it has to be refused,
// whether it can match at all, and whether its matches can be foretold. With `keys_of_row` the
// keys come from that row of the table. Locate and SelectWhere share it, so both are held to the
// same rules.
World::Search World::ReadSearch(const TableModel& m, Input& in,
                                std::optional<std::size_t> keys_of_row) {
  Search search;
  const int count = 1 + in.Below(3);
  for (int i = 0; i < count; ++i) {
    // One value past the last field yields the name "nope", recorded as -1, which makes the search
    // one to refuse.
    const int pick = in.Below(static_cast<int>(m.defs.size()) + 1);
    std::string name = pick < static_cast<int>(m.defs.size())
                           ? m.defs[static_cast<std::size_t>(pick)].name
                           : "nope";
    if (in.Byte() % 5 == 0 && !name.empty())
      name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    if (i > 0) search.names += ';';
    search.names += name;
    search.fields.push_back(pick < static_cast<int>(m.defs.size()) ? pick : -1);
  }
  // One time in eight the number of keys may miss the number of fields by one either way: with one
  // field there are 0, 1 or 2 keys.
  const int key_count = in.Byte() % 8 == 0 ? count + in.Below(3) - 1 : count;
  for (int i = 0; i < key_count; ++i) {
    const int field = i < count ? search.fields[static_cast<std::size_t>(i)] : -1;
    if (keys_of_row && field >= 0) {
      // A value the row holds, so that the search has something to find.
      search.keys.push_back(KeyOf(m.rows[*keys_of_row][static_cast<std::size_t>(field)]));
    } else {
      search.keys.push_back(MakeValue(in));
    }
  }
  const std::uint8_t bits = in.Byte();
  if (bits & 1)
    search.options = search.options + platform::TLocateOptions{platform::loCaseInsensitive};
  if (bits & 2) search.options = search.options + platform::TLocateOptions{platform::loPartialKey};

  // These reasons are settled before the loop, which stops on `must_refuse` and so never uses a
  // field index of -1 or reads past the keys.
  search.must_refuse = !m.open || std::ranges::count(search.fields, -1) > 0 ||
                       search.keys.size() != search.fields.size();
  search.wanted.resize(search.fields.size());
  for (std::size_t i = 0; i < search.fields.size() && !search.must_refuse; ++i) {
    const Prediction p =
        PredictKey(m.defs[static_cast<std::size_t>(search.fields[i])], search.keys[i]);
    search.must_refuse = p.kind == Prediction::kRefused;
    // One key that can match nothing rules out the whole search, because a record must match in
    // every field.
    search.can_match = search.can_match && p.kind != Prediction::kNoMatch;
    search.known = search.known && p.kind != Prediction::kUnknown;
    search.wanted[i] = p.value;
  }
  return search;
}

// Gives matching rows in append order, hidden ones included. The callers apply the view
// themselves: Locate needs the first in view order, SelectWhere the shown ones.
std::vector<int> World::Matches(const TableModel& m, const Search& search) {
  std::vector<int> rows;
  if (!search.can_match) return rows;
  for (std::size_t r = 0; r < m.rows.size(); ++r) {
    bool all = true;
    for (std::size_t i = 0; i < search.fields.size(); ++i) {
      all = all && KeyMatches(m.rows[r][static_cast<std::size_t>(search.fields[i])],
                              search.wanted[i], search.options);
    }
    if (all) rows.push_back(static_cast<int>(r));
  }
  return rows;
}

void World::Locate(int t, Input& in) {
  if (!tables_[t]) return;
  TableModel& m = models_[t];
  const Search search = ReadSearch(m, in, std::nullopt);
  const std::string& names = search.names;
  const bool must_refuse = search.must_refuse;
  const bool can_match = search.can_match;
  const bool known = search.known;
  const bool found = Layer([&] { return tables_[t]->Locate(names, search.keys, search.options); });
  Expect(!must_refuse, "Locate took keys it should refuse: " + names);
  m.Post();  // once the keys are checked, whether or not they match
  // Taken after the post, which may itself move the current record when the filter rejects the
  // edited values.
  const int was = m.current;
  // The first match in the view's order, of the rows it shows.
  int first = -1;
  if (known) {
    const std::vector<int> rows = Matches(m, search);
    for (const int row : m.View()) {
      if (first < 0 && std::ranges::find(rows, row) != rows.end()) first = row;
    }
  }
  const std::vector<int> view = m.View();
  const int at = tables_[t]->RecNo() - 1;
  // RecNo counts from 1 and is 0 without a current record, so `at` is -1 then and must not index
  // the view.
  const int now = at < 0 ? -1 : view[static_cast<std::size_t>(at)];
  if (!found) {
    Expect(now == was, "a Locate that found nothing moved the current record");
    // Where a key's effect could not be foretold, `first` stays -1 for want of knowledge, so it
    // says nothing about a miss.
    Expect(!known || first < 0, "Locate missed a matching record");
    return;
  }
  Expect(can_match, "Locate matched a key that can match nothing");
  if (known) Expect(now == first, "Locate did not make the first match current");
  m.current = now;
  m.eof = m.bof = false;
}

void World::SaveBookmark(int t, int s) {
  if (!tables_[t]) return;
  const TableModel& m = models_[t];
  Slot slot;
  slot.bookmark = Layer([&] { return tables_[t]->GetBookmark(); });
  Expect(slot.bookmark.Empty() == (m.current < 0),
         "GetBookmark empty exactly without a current record");
  // What is stored beside the bookmark lets Accepts judge it later: the table's serial, its
  // opening and the record's order. If any of them no longer fits, the table must refuse the
  // bookmark.
  slot.known = true;
  slot.table_serial = Serial(Kind::kTable, t);
  slot.opening = m.opening;
  slot.order = m.current < 0 ? -1 : m.orders[static_cast<std::size_t>(m.current)];
  slots_[s] = slot;
}

void World::AlterBookmark(int s, Input& in) {
  std::vector<std::byte> bytes(slots_[s].bookmark.Bytes().begin(),
                               slots_[s].bookmark.Bytes().end());
  switch (in.Below(4)) {
    case 0:
      if (!bytes.empty()) {
        // One byte is combined by exclusive or with an input byte; an input byte of 0 leaves the
        // bookmark unchanged.
        const std::size_t at = in.Byte() % bytes.size();
        bytes[at] ^= std::byte{in.Byte()};
      }
      break;
    case 1:
      if (!bytes.empty()) bytes.resize(in.Byte() % bytes.size());
      break;
    case 2:
      bytes.push_back(std::byte{in.Byte()});
      break;
    default:
      bytes.resize(in.Below(20));
      for (std::byte& b : bytes) b = std::byte{in.Byte()};
      break;
  }
  // More than 16 bytes raises, and the slot stays as it was.
  const TBookmark altered = Layer([&] { return TBookmark(bytes); });
  Expect(bytes.size() <= TBookmark::kCapacity, "a bookmark took more than its capacity");
  slots_[s].bookmark = altered;
  // Altered bytes may still name a real record, so the model claims nothing about them: Accepts
  // gives nullopt, and the checks that need its answer are passed over.
  slots_[s].known = false;
}

// The layer may refuse the move in two ways: changing nothing, or after posting an edit that hides
// the very record asked for. Both arrive as EDatabaseError, so the exception is caught here and
// sorted by what was foretold before the call.
void World::GotoBookmark(int t, int s) {
  if (!tables_[t]) return;
  TableModel& m = models_[t];
  const TBookmark& bookmark = slots_[s].bookmark;
  const bool valid = tables_[t]->BookmarkValid(bookmark);
  const std::optional<bool> accepts = Accepts(t, s);
  if (accepts) Expect(valid == *accepts, "BookmarkValid disagrees with the model");
  // A record the filter hides is refused; the current one, hidden by the post a move makes
  // first, too, then with the post made.
  const bool hidden = accepts.value_or(false) && !m.Shows(m.RowOf(slots_[s].order));
  const bool hidden_by_post = accepts.value_or(false) && m.PostHides(slots_[s].order);
  bool raised = false;
  std::exception_ptr refusal;
  try {
    Layer([&] { tables_[t]->GotoBookmark(bookmark); });
  } catch (const platform::EDatabaseError&) {
    raised = true;
    refusal = std::current_exception();
  }
  if (bookmark.Empty()) {
    // An empty bookmark returns before the model posts anything, so an edit in progress must
    // survive it.
    Expect(!raised && !valid, "an empty bookmark is no record and does nothing");
    return;
  }
  if (hidden_by_post && !hidden) {
    Expect(raised, "GotoBookmark went to a record its post hid");
    m.Post();
    return;
  }
  if (accepts) Expect(raised == (!valid || hidden), "GotoBookmark took a record it must refuse");
  if (raised) {
    // Rethrown so that Run makes its check that nothing changed, which a plain return would
    // bypass.
    if (accepts) std::rethrow_exception(refusal);  // a refusal known: it must change nothing
    return;
  }
  m.Post();
  const std::vector<int> view = m.View();
  const int at = tables_[t]->RecNo() - 1;
  Expect(at >= 0 && at < static_cast<int>(view.size()), "GotoBookmark went off the records");
  // The model takes the position from the layer, because an altered bookmark may name any record.
  // For a known slot the order is then checked against the one saved.
  const int now = view[static_cast<std::size_t>(at)];
  if (accepts) {
    Expect(m.orders[static_cast<std::size_t>(now)] == slots_[s].order,
           "GotoBookmark went to another record");
  }
  m.current = now;
  m.eof = m.bof = false;
}

void World::CompareBookmarks(int t, int a, int b) {
  if (!tables_[t]) return;
  const TBookmark& x = slots_[a].bookmark;
  const TBookmark& y = slots_[b].bookmark;
  // Either bookmark is enough to refuse the call, but an empty one is accepted.
  const bool refuses = (!x.Empty() && !tables_[t]->BookmarkValid(x)) ||
                       (!y.Empty() && !tables_[t]->BookmarkValid(y));
  int order = 0;
  try {
    order = Layer([&] { return tables_[t]->CompareBookmarks(x, y); });
  } catch (const platform::EDatabaseError&) {
    Expect(refuses, "CompareBookmarks refused bookmarks the table accepts");
    return;
  }
  Expect(!refuses, "CompareBookmarks took a bookmark the table refuses");
  const std::optional<bool> ka = Accepts(t, a);
  const std::optional<bool> kb = Accepts(t, b);
  if (ka && kb) {
    // By their places in the view's order, shown or hidden.
    const TableModel& m = models_[t];
    // Sorted is used rather than View, because records the filter hides can still be compared.
    const std::vector<int> sorted = m.Sorted();
    const auto place = [&](std::int64_t o) {
      return std::ranges::find(sorted, m.RowOf(o)) - sorted.begin();
    };
    const auto ra = place(slots_[a].order);
    const auto rb = place(slots_[b].order);
    // Just the sign and equality with zero are compared; the size of the result carries no
    // promise.
    Expect((order < 0) == (ra < rb) && (order == 0) == (ra == rb),
           "CompareBookmarks out of the view's order");
  }
  if (x.Empty() || y.Empty()) {
    Expect((order < 0) == (x.Empty() && !y.Empty()) && (order == 0) == (x.Empty() && y.Empty()),
           "an empty bookmark does not come first");
  }
}

void World::Mark(int g, bool selected) {
  if (!grids_[g]) return;
  Layer([&] { grids_[g]->SelectedRows().SetCurrentRowSelected(selected); });
  // On an inactive grid, marking must be refused, while unmarking is accepted and does nothing.
  Expect(GridActive(g) || !selected, "marking a row of an inactive grid was not refused");
  if (!GridActive(g)) return;
  const TableModel& m = models_[GridTable(g)];
  if (m.current < 0) return;
  const std::int64_t order = m.orders[static_cast<std::size_t>(m.current)];
  if (selected) {
    grid_models_[g].selected.insert(order);
  } else {
    grid_models_[g].selected.erase(order);
  }
  Expect(grids_[g]->SelectedRows().CurrentRowSelected() == selected,
         "CurrentRowSelected disagrees");
}

void World::Items(int g, int index) {
  if (!grids_[g]) return;
  // The grid's walk by range-for goes on `index` steps, whatever changed since it began, which
  // it must survive (what it shows after a change is unspecified); at its end it begins again.
  std::optional<platform::TBookmarkList::Iterator>& walk = walks_[g];
  if (!walk || *walk == std::default_sentinel) {
    walk.emplace(grids_[g]->SelectedRows().begin());
  } else {
    // A negative index, which the table of operations can pass down to -2, makes no step here and
    // must be refused by Items below.
    for (int step = 0; step < index && *walk != std::default_sentinel; ++step) ++*walk;
  }
  const int count = grids_[g]->SelectedRows().Count();
  const TBookmark item = Layer([&] { return grids_[g]->SelectedRows().Items(index); });
  Expect(index >= 0 && index < count, "Items took an index out of range");
  static_cast<void>(item);
}

void World::GotoItem(int g, int index) {
  const int t = GridTable(g);
  if (!grids_[g] || t < 0 || index >= grids_[g]->SelectedRows().Count()) return;
  const TBookmark item = grids_[g]->SelectedRows()[index];
  TableModel& m = models_[t];
  // The item, if it is the record being edited, may be hidden by the post a move makes first:
  // then it is refused, with the post made.
  const bool hidden_by_post = m.PostHides(tables_[t]->BookmarkOrder(item));
  try {
    Layer([&] { tables_[t]->GotoBookmark(item); });
  } catch (const platform::EDatabaseError&) {
    // A refusal that the post does not explain goes on to Run, which then requires that nothing
    // changed.
    if (!hidden_by_post) throw;
    m.Post();
    return;
  }
  Expect(!hidden_by_post, "GotoBookmark went to a record its post hid");
  m.Post();
  // The post may have reordered or shortened the view, so it is computed again here: RecNo 3 means
  // place 2 of the new view.
  m.current = m.View()[static_cast<std::size_t>(tables_[t]->RecNo() - 1)];
  m.eof = m.bof = false;
}

void World::ClearSelection(int g) {
  if (!grids_[g]) return;
  Layer([&] { grids_[g]->SelectedRows().Clear(); });
  // The records the view hides stay selected.
  const int t = GridTable(g);
  std::erase_if(grid_models_[g].selected, [&](std::int64_t order) {
    return t < 0 || models_[t].Shows(models_[t].RowOf(order));
  });
}

void World::ClearAll(int g) {
  if (!grids_[g]) return;
  Layer([&] { grids_[g]->SelectedRows().ClearAll(); });
  grid_models_[g].selected.clear();
}

void World::SelectionOperation(int g, int kind, int a, int b, bool selected) {
  if (!grids_[g]) return;
  platform::TBookmarkList& list = grids_[g]->SelectedRows();
  const int t = GridTable(g);
  // The orders of the two bookmarks, asked before the call, while their records exist.
  std::int64_t from = -1;
  std::int64_t to = -1;
  // Kind 2 alone uses the slots. Both orders are set together or not at all, so `from` of -1 means
  // that at least one end was not accepted.
  if (kind == 2 && t >= 0 && tables_[t]->BookmarkValid(slots_[a].bookmark) &&
      tables_[t]->BookmarkValid(slots_[b].bookmark)) {
    from = tables_[t]->BookmarkOrder(slots_[a].bookmark);
    to = tables_[t]->BookmarkOrder(slots_[b].bookmark);
  }
  const bool hidden_end = from >= 0 && (!models_[t].Shows(models_[t].RowOf(from)) ||
                                        !models_[t].Shows(models_[t].RowOf(to)));
  Layer([&] {
    switch (kind) {
      case 0:
        list.SelectAll();
        return;
      case 1:
        list.Invert();
        return;
      case 2:
        list.SelectRange(slots_[a].bookmark, slots_[b].bookmark, selected);
        return;
      default:
        list.Delete();
        return;
    }
  });
  Expect(GridActive(g), "a selection operation of an inactive grid was not refused");
  TableModel& m = models_[t];
  std::set<std::int64_t>& chosen = grid_models_[g].selected;
  // Each reaches the rows the view shows.
  const std::vector<int> view = m.View();
  switch (kind) {
    case 0:
      for (const int row : view) chosen.insert(m.orders[static_cast<std::size_t>(row)]);
      return;
    case 1:
      for (const int row : view) {
        const std::int64_t order = m.orders[static_cast<std::size_t>(row)];
        // A count of 0 from erase means the row was not selected, so it is added: with rows 0, 1
        // and 2 shown and row 1 selected, rows 0 and 2 end up selected. Hidden rows are not
        // visited and keep their state.
        if (!chosen.erase(order)) chosen.insert(order);
      }
      return;
    case 2: {
      Expect(from >= 0 && to >= 0, "SelectRange took a bookmark its table does not accept");
      Expect(!hidden_end, "SelectRange took a record the view hides");
      const auto pa = static_cast<std::size_t>(m.ViewIndex(m.RowOf(from)));
      const auto pb = static_cast<std::size_t>(m.ViewIndex(m.RowOf(to)));
      // The ends may come in either order: places 3 and 1 cover 1 to 3, both included.
      for (std::size_t p = std::min(pa, pb); p <= std::max(pa, pb); ++p) {
        const std::int64_t order = m.orders[static_cast<std::size_t>(view[p])];
        if (selected) {
          chosen.insert(order);
        } else {
          chosen.erase(order);
        }
      }
      return;
    }
    default: {
      std::set<std::int64_t> listed;
      for (const std::int64_t order : chosen) {
        // Selected records that the filter hides are neither deleted nor unselected.
        if (m.Shows(m.RowOf(order))) listed.insert(order);
      }
      DeleteSelected(t, listed);
      return;
    }
  }
}

void World::SelectWhere(int g, Input& in) {
  if (!grids_[g]) return;
  const int t = GridTable(g);
  // Stands in for a grid that follows no table: it is closed and has no fields, so ReadSearch
  // still reads its bytes and marks the search as one to refuse.
  static const TableModel kNoTable;
  const TableModel& followed = t >= 0 ? models_[t] : kNoTable;
  const std::uint8_t row = in.Byte();
  // An even byte asks for keys from an existing row, so that the search is likely to match: with
  // two rows, byte 6 gives 6 / 2 % 2 = row 1.
  const std::optional<std::size_t> keys_of_row =
      row % 2 == 0 && !followed.rows.empty()
          ? std::optional<std::size_t>(row / 2 % followed.rows.size())
          : std::nullopt;
  const Search search = ReadSearch(followed, in, keys_of_row);
  const int added = Layer([&] {
    return grids_[g]->SelectedRows().SelectWhere(search.names, search.keys, search.options);
  });
  Expect(GridActive(g), "SelectWhere of an inactive grid was not refused");
  Expect(!search.must_refuse, "SelectWhere took keys it should refuse: " + search.names);
  TableModel& m = models_[t];
  m.Post();  // as Locate does
  std::set<std::int64_t>& chosen = grid_models_[g].selected;
  if (!search.known) {
    // What matches is not foretold: what is listed may only have grown, by what it reports;
    // the records the view hides stay as they were.
    const std::vector<std::int64_t> now = SelectedRecords(g);
    std::set<std::int64_t> after(now.begin(), now.end());
    const std::vector<std::int64_t> listed = Listed(g);
    Expect(std::ranges::includes(after, std::set<std::int64_t>(listed.begin(), listed.end())),
           "SelectWhere unselected a record");
    Expect(after.size() - listed.size() == static_cast<std::size_t>(added),
           "SelectWhere miscounted the records it selected");
    for (const std::int64_t order : chosen) {
      if (!m.Shows(m.RowOf(order))) after.insert(order);
    }
    // The model adopts what the layer lists, joined with the hidden selected records gathered
    // above, which SelectedRecords does not report.
    chosen = after;
    return;
  }
  int expected = 0;
  for (const int r : Matches(m, search)) {
    // A record counts when it is shown and was not selected before; insert reports that in its
    // second member.
    if (m.Shows(r) && chosen.insert(m.orders[static_cast<std::size_t>(r)]).second) ++expected;
  }
  Expect(added == expected, "SelectWhere miscounted the records it selected");
}

// Removes a set of records at once and chooses the current record as one delete of the whole set
// would. Repeating Delete record by record could end on a different one.
void World::DeleteSelected(int t, std::set<std::int64_t> doomed_orders) {
  if (doomed_orders.empty()) return;
  TableModel& m = models_[t];
  std::vector<bool> doomed(m.orders.size());
  for (std::size_t i = 0; i < m.orders.size(); ++i) doomed[i] = doomed_orders.contains(m.orders[i]);
  const bool current_goes = m.current >= 0 && doomed[static_cast<std::size_t>(m.current)];
  // An edit on a record being deleted is dropped; on one that stays it is posted first.
  if (current_goes) {
    m.editing = false;
  } else {
    m.Post();
  }
  // The record that becomes current, by its row before the delete: the first the view shows
  // after the last deleted in its order, else the last shown that stays.
  int now = m.current;
  if (current_goes) {
    // With rows 0 to 4 in order, all shown, deleting 1 and 3 leaves the last deleted at place 3,
    // so row 4 becomes current. Deleting 1 and 4 leaves nothing after place 4, so the search back
    // from the end gives row 3.
    const std::vector<int> sorted = m.Sorted();
    std::size_t last = 0;
    for (std::size_t p = 0; p < sorted.size(); ++p) {
      if (doomed[static_cast<std::size_t>(sorted[p])]) last = p;
    }
    now = -1;
    for (std::size_t p = last + 1; p < sorted.size() && now < 0; ++p) {
      if (m.Shows(sorted[p])) now = sorted[p];
    }
    const std::vector<int> view = m.View();
    for (auto at = view.rbegin(); at != view.rend() && now < 0; ++at) {
      if (!doomed[static_cast<std::size_t>(*at)]) now = *at;
    }
  }
  int kept = 0;
  int current = -1;
  for (std::size_t i = 0; i < m.rows.size(); ++i) {
    // The new index of the chosen row is the number of rows kept before it: with 1 and 3 deleted
    // and row 4 chosen, rows 0 and 2 were kept, so it becomes 2.
    if (static_cast<int>(i) == now) current = kept;
    if (doomed[i]) continue;
    m.rows[static_cast<std::size_t>(kept)] = m.rows[i];
    m.orders[static_cast<std::size_t>(kept)] = m.orders[i];
    m.shown[static_cast<std::size_t>(kept)] = m.shown[i];
    ++kept;
  }
  // The three vectors run in parallel by row and must be cut to the same length.
  m.rows.resize(static_cast<std::size_t>(kept));
  m.orders.resize(static_cast<std::size_t>(kept));
  m.shown.resize(static_cast<std::size_t>(kept));
  m.current = current;
  if (current_goes) m.eof = m.bof = m.current < 0;
  // The deleted records leave every selection of their table.
  for (int g = 0; g < kGrids; ++g) {
    if (GridTable(g) != t) continue;
    for (const std::int64_t order : doomed_orders) grid_models_[g].selected.erase(order);
  }
}

void World::SetOptions(int g, std::uint32_t bits) {
  if (!grids_[g]) return;
  platform::TDBGridOptions options;
  for (int i = 0; i <= platform::dgMultiSelect; ++i) {
    if ((bits >> i) & 1)
      options = options + platform::TDBGridOptions{static_cast<platform::TDBGridOption>(i)};
  }
  Layer([&] { grids_[g]->SetOptions(options); });
  GridModel& m = grid_models_[g];
  // Turning multiple selection off empties the whole selection, hidden records included. Setting
  // options that leave it off or on does not.
  if (m.options.Contains(platform::dgMultiSelect) && !options.Contains(platform::dgMultiSelect))
    m.selected.clear();
  if (!options.Contains(platform::dgMultiSelect)) m.anchor.reset();
  m.options = options;
}

void World::SetGridDataSource(int g, int s) {
  if (!grids_[g]) return;
  if (s >= 0 && !sources_[s]) s = -1;
  Layer([&] { grids_[g]->SetDataSource(s < 0 ? nullptr : sources_[s].get()); });
  // Setting the source the grid already has must keep its selection.
  if (grid_models_[g].source != s) grid_models_[g].selected.clear();
  grid_models_[g].source = s;
}

void World::SetSourceDataSet(int s, int t) {
  if (!sources_[s]) return;
  if (t >= 0 && !tables_[t]) t = -1;
  Layer([&] { sources_[s]->SetDataSet(t < 0 ? nullptr : tables_[t].get()); });
  // Recording the link is enough: UpdateBindings sees that the table behind the grids has changed
  // and empties their selections.
  source_tables_[s] = t;
}

void World::Controls(int t, bool disable) {
  if (!tables_[t]) return;
  TableModel& m = models_[t];
  if (disable) {
    Layer([&] { tables_[t]->DisableControls(); });
    ++m.disabled;
  } else {
    Layer([&] { tables_[t]->EnableControls(); });
    // Disabling nests: two disables and one enable leave the controls suspended. An enable without
    // a matching disable is accepted and does not take the count below zero.
    if (m.disabled > 0) --m.disabled;
  }
}

void World::FreeObject(Kind kind, int i) {
  switch (kind) {
    case Kind::kTable:
      if (!tables_[i]) return;
      Layer([&] { platform::Free(tables_[i]); });
      // The whole model goes back to its initial state, opening number included; the new serial
      // given by CreateObject keeps old bookmarks from matching a later table in this place.
      models_[i] = TableModel{};
      for (int s = 0; s < kSources; ++s) {
        // A data source outlives its table and from then on serves none, so its record must not
        // keep pointing at the freed place.
        if (source_tables_[s] == i) source_tables_[s] = -1;
      }
      return;
    case Kind::kSource:
      if (!sources_[i]) return;
      Layer([&] { platform::Free(sources_[i]); });
      source_tables_[i] = -1;
      for (GridModel& g : grid_models_) {
        if (g.source == i) g.source = -1;
      }
      return;
    case Kind::kGrid:
      if (!grids_[i]) return;
      // The walk is an iterator into this grid's selection, so it is dropped before the grid is.
      walks_[i].reset();
      Layer([&] { platform::Free(grids_[i]); });
      grid_models_[i] = GridModel{};
      return;
  }
}

void World::CreateObject(Kind kind, int i) {
  switch (kind) {
    case Kind::kTable:
      if (tables_[i]) return;
      tables_[i] = Layer([] { return std::make_unique<TMemTable>(); });
      // Set at creation, so that the filter's questions are answered by the model from the first
      // time the filter is turned on.
      tables_[i]->SetOnFilterRecord(FilterHandler(i));
      break;
    case Kind::kSource:
      if (sources_[i]) return;
      sources_[i] = Layer([] { return std::make_unique<platform::TDataSource>(); });
      break;
    case Kind::kGrid:
      if (grids_[i]) return;
      grids_[i] = Layer([] { return std::make_unique<platform::TDBGrid>(); });
      if (i == kHeardGrid) {
        grids_[i]->SetOnSelectionChange(
            [this, i](platform::TDBGrid&, const platform::TSelectionChange& change) {
              Hear(i, change);
            });
      }
      break;
  }
  // Reached only when an object was really created. A fresh serial tells it from an earlier object
  // in the same place, for saved bookmarks and for the grids' bindings alike.
  Serial(kind, i) = ++next_serial_;
}

void World::Find(int g, int s) {
  if (!grids_[g]) return;
  const int t = GridTable(g);
  const TBookmark& bookmark = slots_[s].bookmark;
  // A grid that follows no table, or an empty bookmark, gives no ground for refusal.
  const bool refuses = t >= 0 && !bookmark.Empty() && !tables_[t]->BookmarkValid(bookmark);
  int index = -1;
  bool found = false;
  try {
    found = Layer([&] { return grids_[g]->SelectedRows().Find(bookmark, index); });
  } catch (const platform::EDatabaseError&) {
    Expect(refuses, "Find refused a bookmark its data set accepts");
    return;
  }
  Expect(!refuses, "Find took a bookmark its data set refuses");
  // The index may equal Count, one past the last item, so it must not be used to read an item
  // unless the bookmark was found.
  Expect(index >= 0 && index <= grids_[g]->SelectedRows().Count(),
         "Find gave an index out of range");
  if (t >= 0 && Accepts(t, s).value_or(false)) {
    const TableModel& m = models_[t];
    Expect(found == (grid_models_[g].selected.contains(slots_[s].order) &&
                     m.Shows(m.RowOf(slots_[s].order))),
           "Find disagrees with the model");
  }
}

void World::SetIndexFieldNames(int t, Input& in) {
  if (!tables_[t]) return;
  TableModel& m = models_[t];
  static const char* const kLetters[] = {"", "", ":D", ":I", ":DI", ":id", ":X", ":"};
  std::string names;
  for (int n = in.Below(4); n > 0; --n) {
    const int pick = in.Below(static_cast<int>(m.defs.size()) + 1);
    // A first name gets a semicolon in front one time in eight, which must be refused. Later names
    // always get one, and then no byte is read for the choice.
    if (!names.empty() || in.Byte() % 8 == 0) names += ';';
    names += pick < static_cast<int>(m.defs.size()) ? m.defs[static_cast<std::size_t>(pick)].name
                                                    : "nope";
    names += kLetters[in.Below(8)];
  }
  const std::optional<std::vector<SortKey>> sort = ParseSort(m.defs, names);
  if (trace_) std::fprintf(stderr, "  names '%s'\n", names.c_str());
  Layer([&] { tables_[t]->SetIndexFieldNames(names); });
  Expect(sort.has_value(), "SetIndexFieldNames took names it should refuse: " + names);
  // Kept even while the table is closed, for CreateDataSet to parse when it opens.
  m.sort_names = names;
  // Different spellings can mean the same sort, as "id" and "ID" do. An edit in progress is then
  // not posted and the end flags stay.
  if (!m.open || *sort == m.sort) return;  // the sort in force: nothing happens
  // The order matters: the edit is posted, the new sort takes force, and then Settle runs once
  // over the final view.
  m.PostWithTheView();
  m.sort = *sort;
  m.Settle();
}

void World::SetFiltered(int t, bool filtered) {
  if (!tables_[t]) return;
  TableModel& m = models_[t];
  Layer([&] { tables_[t]->SetFiltered(filtered); });
  // Setting the value already in force does nothing, so an edit in progress stays open.
  if (filtered == m.filtered) return;
  m.filtered = filtered;
  if (!m.open) return;
  m.PostWithTheView();
  // Comes after the post, so that the edited record is judged by its new values.
  if (filtered) m.AskAll();
  m.Settle();
}

void World::SetFilterRule(int t, bool nulls) {
  if (!tables_[t]) return;
  TableModel& m = models_[t];
  const bool was = m.filter_nulls;
  // Changed before the call, because the layer may ask the handler during it, and the handler
  // reads its rule from the model.
  m.filter_nulls = nulls;  // as the handler set anew reads it
  try {
    Layer([&] { tables_[t]->SetOnFilterRecord(FilterHandler(t)); });
  } catch (...) {
    // If the call fails, the handler set earlier remains, and it reads this same flag, so the old
    // rule must be put back for it to answer as before.
    m.filter_nulls = was;
    throw;
  }
  if (!m.open || !m.filtered) return;
  m.PostWithTheView();
  m.AskAll();
  m.Settle();
}

void World::Refresh(int t) {
  if (!tables_[t]) return;
  TableModel& m = models_[t];
  Layer([&] { tables_[t]->Refresh(); });
  Expect(m.open, "Refresh of a closed table");
  // Without a filter there is nothing to ask again: the model posts nothing, and an edit in
  // progress goes on.
  if (!m.filtered) return;
  m.PostWithTheView();
  m.AskAll();
  m.Settle();
}

platform::TFilterRecordEvent World::FilterHandler(int t) {
  return [this, t](platform::TDataSet&, bool& accept) {
    // Each record asked about is kept, since AppendRecord needs the values of one that the filter
    // may hide at once. The answer comes from the model's rule, so layer and model filter alike.
    asked_[t].push_back(ReadCurrent(t));
    accept = models_[t].Accepts(asked_[t].back());
  };
}

void RunLayerOperations(std::span<const std::uint8_t> input) {
  // A fresh world for each input, so that a result depends on the input's bytes and not on earlier
  // runs. The world is destroyed even when a ModelViolation passes through.
  World world;
  Input in(input);
  world.Run(in);
}

}  // namespace fuzz
