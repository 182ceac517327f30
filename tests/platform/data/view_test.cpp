// The table under a view: sorted by fields, filtered by a handler, with navigation, positions,
// searches, bookmarks and the current record following the view, checked against a model.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/data/internal/view_order.h"
#include "platform/data/mem_table.h"
#include "tests/support/expect_raise.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/tables.h"

namespace {

using platform::TBookmark;
using platform::TDataSet;
using platform::TMemTable;
using platform::Variant;

std::unique_ptr<TMemTable> Table(const std::vector<std::pair<int, std::u16string>>& rows) {
  return test_support::MakeTable(rows);
}

// The ids in view order, as First/Next walk them, and back to the record that was current.
std::vector<int> Ids(TMemTable& table) {
  std::vector<int> ids;
  // The walk below moves the current record, so its bookmark is taken first and gone back to at
  // the end. Callers count on this: they check CurrentId right after Ids.
  const TBookmark current = table.GetBookmark();
  for (table.First(); !table.Eof(); table.Next())
    ids.push_back(table.FieldByName("id").AsInteger());
  table.GotoBookmark(current);
  return ids;
}

int CurrentId(const TMemTable& table) { return table.FieldByName("id").AsInteger(); }

// --- Sorting -------------------------------------------------------------------------------

TEST(Sort, OrdersByEachOptionWithNullsAndTiesInRecordOrder) {
  // Ids 1 to 5 have names that differ by case alone in places, so byte order and case-ignoring
  // order give different answers. In bytes it runs null (6), Alpha (2), Beta (4), alpha (3), alpha
  // (0), beta (1), gamma (5); ignoring case, the three alphas tie and so do the two betas.
  auto table = Table({{1, u"beta"}, {2, u"Alpha"}, {3, u"alpha"}, {4, u"Beta"}, {5, u"gamma"}});
  table->AppendRecord({6, Variant()});         // a null name
  table->AppendRecord({Variant(), u"alpha"});  // a null id, shown as 0
  struct Case {
    const char* names;
    std::vector<int> ids;
  };
  const Case cases[] = {
      {"", {1, 2, 3, 4, 5, 6, 0}},
      {"nombre", {6, 2, 4, 3, 0, 1, 5}},         // bytes: upper case first, null first
      {"nombre:D", {5, 1, 3, 0, 4, 2, 6}},       // null last; ties keep record order
      {"nombre:I", {6, 2, 3, 0, 1, 4, 5}},       // Alpha, alpha, alpha tie: record order
      {"nombre:DI;id", {5, 1, 4, 0, 2, 3, 6}},   // then by id, the null id first
      {"nombre:i;id:d", {6, 3, 2, 0, 4, 1, 5}},  // letters of either case
      {"id:D", {6, 5, 4, 3, 2, 1, 0}},
      {"ID", {0, 1, 2, 3, 4, 5, 6}},  // field names ignore case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    table->SetIndexFieldNames(c.names);
    // The names come back as they were spelled, such as "nombre:i;id:d" or "ID", not rewritten to
    // the field's own case.
    EXPECT_EQ(table->IndexFieldNames(), c.names);
    EXPECT_EQ(Ids(*table), c.ids);
    // Records with a null in a sorted field are placed, not dropped, so all seven stay in the
    // count.
    EXPECT_EQ(table->RecordCount(), 7);
  }
}

// Sorts of tables large enough for every digit of the radix sort: keys spread over all 32 bits,
// nulls, keys that tie by the thousand (ordered by the next field or by record), and records
// deleted between them; each against std::stable_sort of the rows the table holds.
TEST(Sort, AtSizeAgreesWithAStableSortOfTheRows) {
  struct Row {
    std::optional<int> id;
    std::string name;
  };
  struct Case {
    const char* names;
    int id_modulus;  // 0: ids at random over every 32-bit value
  };
  const Case cases[] = {{"id", 0},        {"id:D", 0},          {"id", 7},
                        {"id;nombre", 3}, {"id:D;nombre:D", 3}, {"nombre:I;id", 0},
                        {"nombre", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    // The seed is the same for each case, and the draws do not depend on the modulus, so the cases
    // sort the same names and the same raw values and differ only in how the ids are reduced.
    std::mt19937 random(11);
    auto table = Table({});
    std::vector<Row> rows;
    for (int r = 0; r < 20'000; ++r) {
      Row row;
      // The cast lets the upper half of the 32-bit range become negative, so the sort has to order
      // signed ids. The remainder keeps the sign: a modulus of 7 gives ids from -6 to 6, thirteen
      // values over some twenty thousand rows, hence long ties. A modulus of 1 makes each id 0 or
      // null.
      const auto value = static_cast<int>(random());
      if (r % 97 != 0) row.id = c.id_modulus == 0 ? value : value % c.id_modulus;
      row.name = std::string(1 + random() % 9, 'a');  // shared first bytes, ties in them
      // In bytes 'B' comes before 'a', while ignoring case 'a' comes before 'b'. A sort that mixed
      // up the two comparisons would therefore give a different order.
      for (char& letter : row.name) letter = static_cast<char>(random() % 2 == 0 ? 'a' : 'B');
      table->AppendRecord({row.id ? Variant(*row.id) : Variant(),
                           std::u16string(row.name.begin(), row.name.end())});
      rows.push_back(row);
    }
    // Every fifth record deleted, so that the records are not every order below the limit.
    std::vector<Row> kept;
    table->First();
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // Delete leaves the following record current, so Next is called only for a row that is kept;
      // calling it after a Delete too would skip a row and put the walk out of step with r. The
      // last row, 19,999, leaves 4 when divided by 5, so the final record is never the one
      // deleted.
      if (r % 5 == 2) {
        table->Delete();
      } else {
        kept.push_back(rows[r]);
        table->Next();
      }
    }
    const std::string names = c.names;
    const auto folded = [](std::string text) {
      for (char& letter : text) letter = static_cast<char>(std::tolower(letter));
      return text;
    };
    std::vector<std::size_t> expected(kept.size());
    // What gets sorted is indexes into kept, which start in record order. Since the sort is
    // stable, rows with equal keys stay in that order, as the table's ties must.
    for (std::size_t r = 0; r < expected.size(); ++r) expected[r] = r;
    std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
      const Row& x = kept[a];
      const Row& y = kept[b];
      // The text cases come first: "nombre" compares bytes and has no second key, while
      // "nombre:I;id" compares folded names and then ids.
      if (names.starts_with("nombre")) {
        const std::string p = names == "nombre" ? x.name : folded(x.name);
        const std::string q = names == "nombre" ? y.name : folded(y.name);
        if (p != q) return p < q;
        if (names == "nombre") return false;
        return x.id < y.id;  // a null id first
      }
      const bool down = names.starts_with("id:D");
      // Descending swaps the operands instead of negating the result, so equal keys still compare
      // as neither less and keep record order. An empty optional is less than any value, which
      // puts null ids first going up and last going down.
      if (x.id != y.id) return down ? y.id < x.id : x.id < y.id;
      // Without "nombre" among the names, equal ids are a tie. Where it is there, the one flag
      // down serves both fields, since the cases are either "id;nombre" or "id:D;nombre:D".
      if (names.find("nombre") == std::string::npos || x.name == y.name) return false;
      return down ? y.name < x.name : x.name < y.name;
    });
    table->SetIndexFieldNames(c.names);
    ASSERT_EQ(static_cast<std::size_t>(table->RecordCount()), kept.size());
    std::size_t place = 0;
    for (table->First(); !table->Eof(); table->Next(), ++place) {
      // The place-th record of the view is matched to the row the model puts there: expected gives
      // the index, kept the row.
      const Row& row = kept[expected[place]];
      const platform::TField& id = table->FieldByName("id");
      ASSERT_EQ(id.IsNull() ? std::nullopt : std::optional(id.AsInteger()), row.id) << place;
      ASSERT_EQ(table->FieldByName("nombre").AsString(), row.name) << place;
    }
  }
}

// Each refused name is tried with a sort already in force and the current record on the view's
// last place, so that a partial change to the names, the order or the position would show. Id 2 is
// last by id though it was the first record added.
TEST(Sort, RefusesBadNamesNamingWhatIsWrongAndChangesNothing) {
  auto table = Table({{2, u"b"}, {1, u"a"}});
  table->SetIndexFieldNames("id");
  table->Last();
  struct Case {
    const char* names;
    const char* message;
  };
  const Case cases[] = {
      {"precio", "Field 'precio' not found"},
      {"id;", "Index field names 'id;' list an empty field name"},
      {":D", "Index field names ':D' list an empty field name"},
      {"id:X", "Unknown index option 'X' for field 'id' (D: descending, I: ignoring case)"},
      {"id;nombre;ID", "Field 'id' is listed twice in the index field names"},
      {"id:I", "Field 'id' is an integer field, which cannot be compared ignoring case"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    EXPECT_RAISE(table->SetIndexFieldNames(c.names), EDatabaseError, c.message);
    EXPECT_EQ(table->IndexFieldNames(), "id");
    EXPECT_EQ(Ids(*table), (std::vector<int>{1, 2}));
    EXPECT_EQ(CurrentId(*table), 2);
  }
}

// With the table still closed, names are checked against the field definitions: "nombre" is
// refused because only "id" was defined. The refusal leaves "id:D" standing, so records appended
// as 2, 3, 1 come out as 3, 2, 1, and closing does not clear it.
TEST(Sort, KeptWhileClosedAndInForceOnOpening) {
  TMemTable table;
  table.FieldDefs().Add("id", platform::ftInteger);
  table.SetIndexFieldNames("id:D");
  EXPECT_RAISE(table.SetIndexFieldNames("nombre"), EDatabaseError, "Field 'nombre' not found");
  table.CreateDataSet();
  for (int id : {2, 3, 1}) table.AppendRecord({id});
  EXPECT_EQ(Ids(table), (std::vector<int>{3, 2, 1}));
  table.Close();
  EXPECT_EQ(table.IndexFieldNames(), "id:D");
}

TEST(Sort, KeepsTheCurrentRecordAndBookmarksAndBookmarkOrdersNameTheRecord) {
  auto table = Table({{3, u"c"}, {1, u"a"}, {2, u"b"}});
  table->First();  // 3
  const TBookmark three = table->GetBookmark();
  // BookmarkOrder identifies the record itself, so it must not vary with the sort, unlike
  // CompareBookmarks, whose sign turns round below: 3 stands before 1 in record order and after it
  // by id.
  const std::int64_t order = table->BookmarkOrder(three);
  table->Next();
  const TBookmark one = table->GetBookmark();
  EXPECT_LT(table->CompareBookmarks(three, one), 0);
  table->SetIndexFieldNames("id");
  EXPECT_EQ(CurrentId(*table), 1);
  EXPECT_EQ(table->RecNo(), 1);
  EXPECT_GT(table->CompareBookmarks(three, one), 0);  // by the view now
  EXPECT_EQ(table->BookmarkOrder(three), order);      // still the record
  table->GotoBookmark(three);
  EXPECT_EQ(table->RecNo(), 3);
  // OrderAt counts places from 0 and RecNo from 1, so place 2 is the record whose RecNo is 3.
  EXPECT_EQ(table->View().OrderAt(2), order);
}

// A post under a sort places its record anew, as a move to it: Bof() left true by a Prior on
// the first record would claim a record that is not the first any more (a walk back by Prior
// would then stop early).
TEST(Sort, APostPlacesItsRecordAsAMoveDoesPastNeitherEnd) {
  auto table = Table({{1, u"a"}, {2, u"b"}});
  table->SetIndexFieldNames("nombre");
  table->First();
  // A Prior on the first record does not move but sets Bof, which is the flag the post has to
  // clear.
  table->Prior();
  ASSERT_TRUE(table->Bof());
  table->Edit();
  table->FieldByName("nombre").SetAsString("c");  // now after b
  table->Post();
  EXPECT_FALSE(table->Bof());
  // The record is now the view's last, yet Eof stays false: being on the last record is not the
  // same as having tried to move past it.
  EXPECT_FALSE(table->Eof());
  EXPECT_EQ(table->RecNo(), 2);
  table->Prior();
  EXPECT_EQ(CurrentId(*table), 2);
}

TEST(Sort, SettingTheSortInForceTellsNoOne) {
  auto table = Table({{1, u"a"}});
  table->SetIndexFieldNames("nombre");
  int told = 0;
  // A local class cannot use the enclosing function's variables, so the counter is handed in as a
  // pointer. The link counts both kinds of notice in the one number.
  struct Counting : platform::TDataLink {
    int* told;
    explicit Counting(int* t) : told(t) {}
    void DataSetChanged() override { ++*told; }
    void ViewChanged(bool) override { ++*told; }
  } link(&told);
  platform::TDataSource source;
  // The link is attached after the first sort is set, so that change is not counted and told is
  // still 0 when the same sort is set again.
  source.SetDataSet(table.get());
  link.SetDataSource(&source);
  // The same sort in another spelling: field names ignore case, so nothing changes and no notice
  // goes out.
  table->SetIndexFieldNames("NOMBRE");
  EXPECT_EQ(told, 0);
  table->SetIndexFieldNames("nombre:D");
  EXPECT_EQ(told, 2);  // once: the view changed, then the data did
}

// --- Filtering -----------------------------------------------------------------------------

TEST(Filter, ShowsWhatTheHandlerAcceptsAndAsksAgainOnRefresh) {
  auto table = Table({{1, u"a"}, {2, u"b"}, {3, u"c"}, {4, u"d"}});
  // The handler captures modulus by reference, so the test can change its answer without the table
  // knowing. The view keeps the old answers until Refresh asks again.
  int modulus = 2;
  // The field is looked up once and read inside the handler, where it gives the value of the
  // record being asked about, not that of the current record.
  platform::TField* id = &table->FieldByName("id");
  table->SetOnFilterRecord(
      [&](TDataSet&, bool& accept) { accept = id->AsInteger() % modulus == 0; });
  EXPECT_EQ(Ids(*table), (std::vector<int>{1, 2, 3, 4}));  // not yet filtered
  table->First();
  table->SetFiltered(true);
  EXPECT_TRUE(table->Filtered());
  EXPECT_EQ(Ids(*table), (std::vector<int>{2, 4}));
  EXPECT_EQ(table->RecordCount(), 2);
  EXPECT_EQ(CurrentId(*table), 2);  // 1 was hidden: the one after it
  modulus = 3;
  EXPECT_EQ(Ids(*table), (std::vector<int>{2, 4}));  // until asked again
  // With modulus 3 the current record, 2, becomes hidden and the next one shown is 3. Refresh
  // settles the position by the same rule as turning the filter on.
  table->Refresh();
  EXPECT_EQ(Ids(*table), (std::vector<int>{3}));
  EXPECT_EQ(CurrentId(*table), 3);
  table->AppendRecord({6, u"f"});
  table->AppendRecord({7, u"g"});  // hidden: never current, none after it, so the last shown
  EXPECT_EQ(Ids(*table), (std::vector<int>{3, 6}));
  EXPECT_EQ(CurrentId(*table), 6);
  // Taking the filter off hides nothing, so the current record stays 6 while 1, 2, 4 and 7 come
  // back around it.
  table->SetFiltered(false);
  EXPECT_EQ(Ids(*table), (std::vector<int>{1, 2, 3, 4, 6, 7}));
  EXPECT_EQ(CurrentId(*table), 6);
  EXPECT_TRUE(table->View().IsRecordOrder());  // no sort, no filter: no view kept
}

TEST(Filter, AHiddenRecordCannotBeGoneToButItsBookmarkStaysValid) {
  auto table = Table({{1, u"a"}, {2, u"b"}, {3, u"c"}});
  table->First();
  const TBookmark one = table->GetBookmark();
  table->Last();
  const TBookmark three = table->GetBookmark();
  table->SetOnFilterRecord(
      [](TDataSet& d, bool& accept) { accept = d.FieldByName("id").AsInteger() != 1; });
  table->SetFiltered(true);
  EXPECT_TRUE(table->BookmarkValid(one));
  EXPECT_RAISE(table->GotoBookmark(one), EDatabaseError,
               "The record is hidden by the data set's filter");
  EXPECT_EQ(CurrentId(*table), 3);
  // A hidden record still has a place among the others, so it can be compared with a shown one
  // although it cannot be gone to.
  EXPECT_LT(table->CompareBookmarks(one, three), 0);
  EXPECT_FALSE(table->Locate("id", 1, {}));
  // The keys are passed as a pointer and a count, so the value needs a name and must outlive the
  // call.
  const Variant a(u"a");
  EXPECT_TRUE(table->LocateAll("nombre", {&a, 1}, {}).empty());
}

TEST(Filter, AnEditThatHidesItsRecordMovesToTheNextAndOneThatShowsItTakesItsPlace) {
  auto table = Table({{1, u"a"}, {2, u"b"}, {3, u"c"}});
  table->SetIndexFieldNames("nombre:D");
  table->SetOnFilterRecord(
      [](TDataSet& d, bool& accept) { accept = d.FieldByName("nombre").AsString() != "x"; });
  table->SetFiltered(true);
  table->First();  // c
  table->Edit();
  table->FieldByName("nombre").SetAsString("x");
  // Descending, x sorts ahead of b and a, so the hidden record holds the first place and the next
  // one shown after it is 2.
  table->Post();
  EXPECT_EQ(Ids(*table), (std::vector<int>{2, 1}));
  EXPECT_EQ(CurrentId(*table), 2);  // after x's place, in the view
  table->Edit();
  table->FieldByName("nombre").SetAsString("z");
  table->Post();
  EXPECT_EQ(Ids(*table), (std::vector<int>{2, 1}));
  EXPECT_EQ(CurrentId(*table), 2);
  // The order is now z (2), x (3, hidden), a (1). RecNo counts shown records only, so 2 is at 1,
  // as it was when the hidden x stood before it.
  EXPECT_EQ(table->RecNo(), 1);
}

TEST(Filter, AHandlerThatRaisesOrChangesTheDataSetChangesNothing) {
  auto table = Table({{1, u"a"}, {2, u"b"}, {3, u"c"}});
  table->Last();
  const auto before = test_support::Snapshot(*table);
  // Only record 3 raises. The others leave accept untouched, which counts as a yes, so the change
  // fails on one record among acceptable ones and must be undone as a whole.
  table->SetOnFilterRecord([](TDataSet& d, bool&) {
    if (d.FieldByName("id").AsInteger() == 3) throw platform::EDatabaseError("no");
  });
  EXPECT_RAISE(table->SetFiltered(true), EDatabaseError, "no");
  EXPECT_FALSE(table->Filtered());
  EXPECT_EQ(test_support::Snapshot(*table), before);
  for (const auto& [change, message] :
       std::vector<std::pair<std::function<void(TDataSet&)>, const char*>>{
           {[](TDataSet& d) { d.First(); }, "Cannot move while the data set's filter handler runs"},
           {[](TDataSet& d) { d.AppendRecord({9}); },
            "Cannot append while the data set's filter handler runs"},
           {[](TDataSet& d) { d.Edit(); }, "Cannot edit while the data set's filter handler runs"},
           {[](TDataSet& d) { d.Delete(); },
            "Cannot delete while the data set's filter handler runs"},
           {[](TDataSet& d) { d.Refresh(); },
            "Cannot refresh while the data set's filter handler runs"},
           {[](TDataSet& d) { d.Close(); },
            "Cannot close while the data set's filter handler runs"},
       }) {
    const std::function<void(TDataSet&)>& action = change;  // a lambda cannot capture a binding
    // The handler refers to an element of the vector the loop runs over, which is gone after the
    // loop. It is replaced there before the filter is turned on again.
    table->SetOnFilterRecord([&action](TDataSet& d, bool&) { action(d); });
    EXPECT_RAISE(table->SetFiltered(true), EDatabaseError, message);
    EXPECT_EQ(test_support::Snapshot(*table), before);
  }
  // Filtered, an append or a post the handler refuses changes nothing either.
  table->SetOnFilterRecord([](TDataSet& d, bool&) {
    if (d.FieldByName("id").AsInteger() > 5) throw platform::EDatabaseError("too big");
  });
  table->SetFiltered(true);
  EXPECT_RAISE(table->AppendRecord({6, u"f"}), EDatabaseError, "too big");
  table->Edit();
  table->FieldByName("id").SetAsInteger(7);
  EXPECT_RAISE(table->Post(), EDatabaseError, "too big");
  // The refused post leaves the record in edit with the 7 still pending; Cancel is what drops it,
  // after which the table must match the first snapshot.
  EXPECT_EQ(table->State(), platform::dsEdit);
  table->Cancel();
  EXPECT_EQ(test_support::Snapshot(*table), before);
}

TEST(Filter, AViewChangeRefusedWhileEditingLeavesTheEditUnposted) {
  auto table = Table({{1, u"a"}, {2, u"b"}});
  table->First();
  table->Edit();
  table->FieldByName("nombre").SetAsString("z");
  // The handler raises whatever the record, so the change of view is bound to fail while the name
  // "z" is still unposted.
  table->SetOnFilterRecord([](TDataSet&, bool&) { throw platform::EDatabaseError("no"); });
  EXPECT_RAISE(table->SetFiltered(true), EDatabaseError, "no");
  EXPECT_EQ(table->State(), platform::dsEdit);
  EXPECT_EQ(table->FieldByName("nombre").AsString(), "z");
  table->Cancel();
  EXPECT_EQ(table->FieldByName("nombre").AsString(), "a");
  // Accepted, the change posts the edit with it, and the view sees its values.
  table->Edit();
  table->FieldByName("nombre").SetAsString("z");
  // The raising handler is still set, but the filter was never turned on, so this sort does not
  // run it. The edit is posted first and z is placed after b, giving 2, 1.
  table->SetIndexFieldNames("nombre");
  EXPECT_EQ(table->State(), platform::dsBrowse);
  EXPECT_EQ(Ids(*table), (std::vector<int>{2, 1}));
}

TEST(Filter, ALocateUnderAViewThatRunsOutOfMemoryWhileEditingLeavesTheEdit) {
  test_support::ForEachFailingAllocation([](std::size_t nth) {
    // The table is built anew for each failing allocation, since a run that gets through posts the
    // edit and would leave a different start for the next.
    auto table = Table({{3, u"c"}, {1, u"a"}, {2, u"b"}});
    table->SetIndexFieldNames("nombre");
    table->First();
    table->Edit();
    table->FieldByName("nombre").SetAsString("z");
    bool found = false;
    const auto run =
        test_support::RunFailingAllocation(nth, [&] { found = table->Locate("id", 2, {}); });
    // A raised failure must leave the edit as it was. Otherwise, even if an allocation failed and
    // was coped with, the search must have done its whole work: the edit posted, the record found
    // and the view reordered to b (2), c (3), z (1).
    if (run.raised) {
      EXPECT_EQ(table->State(), platform::dsEdit);
      EXPECT_EQ(table->FieldByName("nombre").AsString(), "z");
    } else {
      EXPECT_TRUE(found);
      EXPECT_EQ(CurrentId(*table), 2);
      EXPECT_EQ(Ids(*table), (std::vector<int>{2, 3, 1}));  // a moved to the end as z
    }
    return run.failed;
  });
}

TEST(Filter, AnAllocationFailureInASortOrAFilterChangesNothing) {
  // Builds the same starting table on each call, so it serves both as the table to change and as
  // the picture of one left unchanged. The handler is set but the filter is off.
  const auto fresh = [](bool sorted) {
    auto table = Table({{3, u"c"}, {1, u"a"}, {2, u"b"}, {4, u"d"}});
    table->Last();
    table->SetOnFilterRecord(
        [](TDataSet& d, bool& accept) { accept = d.FieldByName("id").AsInteger() != 4; });
    if (sorted) table->SetIndexFieldNames("id");  // a view to change
    return table;
  };
  for (const auto& change : std::vector<std::function<void(TMemTable&)>>{
           [](TMemTable& t) { t.SetIndexFieldNames("nombre:D;id"); },
           [](TMemTable& t) { t.SetFiltered(true); },
           [](TMemTable& t) {
             t.AppendRecord({5, u"e"});
           },
       }) {
    for (const bool sorted : {false, true}) {
      // The result with no allocation failing, which is what a run must match when no error comes
      // out of it.
      auto spared = fresh(sorted);
      change(*spared);
      test_support::ForEachFailingAllocation([&](std::size_t nth) {
        auto table = fresh(sorted);
        const auto run = test_support::RunFailingAllocation(nth, [&] { change(*table); });
        EXPECT_EQ(test_support::Snapshot(*table),
                  test_support::Snapshot(run.raised ? *fresh(sorted) : *spared));
        return run.failed;
      });
    }
  }
}

// --- Against a model -------------------------------------------------------------------------

struct ModelRecord {
  // Numbered from 0 in the order of appending and not given out again after a delete, to match the
  // numbers the table uses.
  std::int64_t order;
  std::optional<int> id;
  std::optional<std::string> name;
  // The handler's last answer for this record. It is kept while the filter is off but counts only
  // while it is on; see Shown.
  bool shown = true;
};

// One sort written twice: the text given to the table and the same keys in the form Compare reads.
// The two must say the same, or the model tests a different sort.
struct SortSpec {
  const char* names;
  // (field 0 id / 1 nombre, descending, ignore case)
  std::vector<std::tuple<int, bool, bool>> fields;
};

// The entry for no sort must stay first, because a new ViewModel starts from it.
const SortSpec kSorts[] = {
    {"", {}},
    {"id", {{0, false, false}}},
    {"nombre", {{1, false, false}}},
    {"nombre:D", {{1, true, false}}},
    {"nombre:I", {{1, false, true}}},
    {"nombre:DI;id", {{1, true, true}, {0, false, false}}},
    {"id:D;nombre:I", {{0, true, false}, {1, false, true}}},
};

// Gives -1, 0 or 1 for one sort field. A null is less than any value and equal to another null;
// descending negates the result, so null against 5 gives -1 going up and 1 going down, which puts
// nulls last.
int Compare(const ModelRecord& a, const ModelRecord& b, const std::tuple<int, bool, bool>& f) {
  const auto [field, descending, ignore_case] = f;
  int c = 0;
  if (field == 0) {
    c = a.id == b.id ? 0 : (!a.id ? -1 : (!b.id ? 1 : (*a.id < *b.id ? -1 : 1)));
  } else if (a.name != b.name) {
    if (!a.name || !b.name) {
      c = !a.name ? -1 : 1;
    } else {
      std::string x = *a.name;
      std::string y = *b.name;
      if (ignore_case) {
        for (char& ch : x) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (char& ch : y) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      }
      c = x.compare(y);
      // string::compare may return any number of the right sign; cutting it to one step keeps the
      // results uniform and the negation below free of overflow.
      c = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
  }
  return descending ? -c : c;
}

// The plain reference the table is checked against. It stores no view: each question sorts the
// records again and filters the result, which is slow but leaves no stored order to go stale. The
// test changes its fields directly, then calls Settle where the change may have moved or hidden
// the current record.
class ViewModel {
 public:
  std::vector<ModelRecord> records;  // record order
  const SortSpec* sort = &kSorts[0];
  bool filtered = false;
  // Held as an order and not a pointer, since the vector moves its records when it grows or loses
  // one. Empty when the view shows nothing.
  std::optional<std::int64_t> current;

  // Every record, in the view's order.
  std::vector<const ModelRecord*> Sorted() const {
    std::vector<const ModelRecord*> sorted;
    for (const ModelRecord& r : records) sorted.push_back(&r);
    // The first field that differs decides. If none does, the stable sort leaves the two in record
    // order, which is also the whole order when there are no fields.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const ModelRecord* a, const ModelRecord* b) {
      for (const auto& f : sort->fields) {
        if (const int c = Compare(*a, *b, f); c != 0) return c < 0;
      }
      return false;
    });
    return sorted;
  }
  bool Shown(const ModelRecord& r) const { return !filtered || r.shown; }
  std::vector<std::int64_t> View() const {
    std::vector<std::int64_t> view;
    for (const ModelRecord* r : Sorted()) {
      if (Shown(*r)) view.push_back(r->order);
    }
    return view;
  }
  // The pointer is good only until records gains or loses an element.
  ModelRecord* Find(std::int64_t order) {
    for (ModelRecord& r : records) {
      if (r.order == order) return &r;
    }
    return nullptr;
  }
  // The current record where the view puts it after a change that may have hidden it.
  void Settle() {
    // Hidden records are included, because the current one may just have been hidden and its place
    // is where the search for a neighbour starts.
    const std::vector<const ModelRecord*> sorted = Sorted();
    if (!current) {
      const std::vector<std::int64_t> view = View();
      if (!view.empty()) current = view.front();
      return;
    }
    // A current order must name a record that still exists, or the dereference below would read
    // past the end. The delete step therefore sets the next current record itself instead of
    // calling Settle.
    const auto at = std::find_if(sorted.begin(), sorted.end(),
                                 [&](const ModelRecord* r) { return r->order == *current; });
    if (Shown(**at)) return;
    // The nearest shown record after the hidden one takes over; if there is none, the view's last
    // does. With 3 and 6 shown, a hidden 7 added at the end leaves 6 current.
    for (auto it = at + 1; it != sorted.end(); ++it) {
      if (Shown(**it)) {
        current = (*it)->order;
        return;
      }
    }
    const std::vector<std::int64_t> view = View();
    current = view.empty() ? std::nullopt : std::optional(view.back());
  }
};

std::optional<std::string> RandomName(std::mt19937& random) {
  if (random() % 8 == 0) return std::nullopt;
  std::string name;
  // Lengths of 0 to 2 over three letters in both cases give many ties and names that differ by
  // case alone. An empty name is a value and sorts after null.
  const std::size_t length = random() % 3;
  for (std::size_t i = 0; i < length; ++i) {
    name += static_cast<char>((random() % 2 ? 'a' : 'A') + static_cast<int>(random() % 3));
  }
  return name;
}

Variant AsVariant(const std::optional<int>& id) { return id ? Variant(*id) : Variant(); }
Variant AsVariant(const std::optional<std::string>& name) {
  return name ? Variant(std::u16string(name->begin(), name->end())) : Variant();
}

TEST(ViewModel, AgreesWithASortedFilteredVectorThroughEveryChange) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto table = Table({});
    ViewModel model;
    int modulus = 2;
    // Appends are counted here the way the table numbers them; deletes do not turn the count back.
    std::int64_t next_order = 0;
    platform::TField* id_field = &table->FieldByName("id");
    const auto accepts = [&](const std::optional<int>& id) { return !id || *id % modulus != 0; };
    table->SetOnFilterRecord([&](TDataSet&, bool& accept) {
      accept = id_field->IsNull() || id_field->AsInteger() % modulus != 0;
    });
    // Asks again about each record, and is called just where the table does so: on turning the
    // filter on and on a Refresh while filtered. Anywhere else it would hide answers the table
    // rightly keeps.
    const auto all_asked = [&] {
      for (ModelRecord& r : model.records) r.shown = accepts(r.id);
    };
    for (int step = 0; step < 150; ++step) {
      // 3 to 5 append, 6 and 7 edit, 8 deletes. With no current record, 6 to 8 fall through to the
      // last branch, which goes to the first record.
      const unsigned what = random() % 12;
      if (what == 0) {
        const SortSpec& sort = kSorts[random() % std::size(kSorts)];
        table->SetIndexFieldNames(sort.names);
        model.sort = &sort;
        model.Settle();
      } else if (what == 1) {
        const bool filtered = !model.filtered;
        table->SetFiltered(filtered);
        if (filtered) all_asked();
        model.filtered = filtered;
        model.Settle();
      } else if (what == 2) {
        modulus = 2 + static_cast<int>(random() % 3);
        table->Refresh();
        if (model.filtered) {
          all_asked();
          model.Settle();
        }
      } else if (what <= 5) {
        // Values in braces are worked out from left to right, so the draws for the id and the name
        // come in a fixed order and a seed repeats the same run.
        ModelRecord r{0,
                      random() % 8 ? std::optional(static_cast<int>(random() % 20)) : std::nullopt,
                      RandomName(random)};
        table->AppendRecord({AsVariant(r.id), AsVariant(r.name)});
        r.order = next_order++;
        r.shown = accepts(r.id);
        model.records.push_back(r);
        // An appended record becomes current first; Settle then moves off it if the filter hides
        // it.
        model.current = r.order;
        model.Settle();
      } else if (what <= 7 && model.current) {
        ModelRecord& r = *model.Find(*model.current);
        table->Edit();
        if (random() % 2) {
          r.id = static_cast<int>(random() % 20);
          table->FieldByName("id").SetAsInteger(*r.id);
        } else {
          r.name = RandomName(random);
          if (r.name) {
            // An empty name is set as text and a missing one is cleared, so the table must keep
            // the two apart.
            table->FieldByName("nombre").SetAsString(*r.name);
          } else {
            table->FieldByName("nombre").Clear();
          }
        }
        table->Post();
        r.shown = accepts(r.id);
        model.Settle();
      } else if (what == 8 && model.current) {
        // The neighbour is worked out before the delete, while the current record still has a
        // place in the view: the next one shown, else the one before, else none.
        const std::vector<std::int64_t> view = model.View();
        const auto at = std::find(view.begin(), view.end(), *model.current);
        const std::optional<std::int64_t> next =
            at + 1 != view.end() ? std::optional(*(at + 1))
                                 : (at != view.begin() ? std::optional(*(at - 1)) : std::nullopt);
        table->Delete();
        // The record has to go before current is changed, because the condition reads current to
        // know which one to erase.
        std::erase_if(model.records,
                      [&](const ModelRecord& r) { return r.order == *model.current; });
        model.current = next;
      } else if (what == 9) {
        const std::vector<std::int64_t> view = model.View();
        // Nothing has changed in either the table or the model, so the checks at the end of the
        // step can be skipped.
        if (view.empty()) continue;
        const std::size_t at = random() % view.size();
        const int moves = static_cast<int>(random() % 3);
        table->GotoBookmark(table->BookmarkAt(view[at]));
        std::size_t expected = at;
        for (int m = 0; m < moves; ++m) {
          if (random() % 2) {
            table->Next();
            // Next on the last record and Prior on the first stay where they are, so the expected
            // place is held within the view.
            expected = std::min(expected + 1, view.size() - 1);
          } else {
            table->Prior();
            expected = expected == 0 ? 0 : expected - 1;
          }
        }
        model.current = view[expected];
      } else if (what == 10) {
        const int key = static_cast<int>(random() % 20);
        std::optional<std::int64_t> found;
        // Locate gives the first match in view order, while LocateAll, checked further down, lists
        // the shown matches in record order. Under a sort the two can begin with different
        // records.
        for (const std::int64_t order : model.View()) {
          if (model.Find(order)->id == key) {
            found = order;
            break;
          }
        }
        EXPECT_EQ(table->Locate("id", key, {}), found.has_value());
        if (found) model.current = found;
        std::vector<std::int64_t> all;
        for (const ModelRecord& r : model.records) {
          if (r.id == key && model.Shown(r)) all.push_back(r.order);
        }
        const Variant key_value(key);
        EXPECT_EQ(table->LocateAll("id", {&key_value, 1}, {}), all);
      } else {
        table->First();
        const std::vector<std::int64_t> view = model.View();
        model.current = view.empty() ? std::nullopt : std::optional(view.front());
      }
      // The view, the count, the current record and its place.
      const std::vector<std::int64_t> view = model.View();
      ASSERT_EQ(table->RecordCount(), static_cast<int>(view.size())) << "step " << step;
      for (std::size_t i = 0; i < view.size(); ++i)
        ASSERT_EQ(table->View().OrderAt(static_cast<int>(i)), view[i]);
      // Compared after each step, so a search that finds nothing, or a LocateAll, is also shown
      // not to move the current record.
      ASSERT_EQ(table->CurrentOrder(), model.current) << "step " << step;
      if (model.current) {
        const auto at = std::find(view.begin(), view.end(), *model.current);
        ASSERT_NE(at, view.end());
        EXPECT_EQ(table->RecNo(), static_cast<int>(at - view.begin()) + 1);
      } else {
        EXPECT_EQ(table->RecNo(), 0);
      }
    }
    // Every record's place and every pair's comparison.
    const std::vector<const ModelRecord*> sorted = model.Sorted();
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      // A place's rank counts hidden records too, so it is compared with the position among all
      // records sorted, not with the position in the view.
      const platform::TViewPlace place = table->View().PlaceOf(sorted[i]->order);
      EXPECT_EQ(place.rank, static_cast<std::int64_t>(i));
      EXPECT_EQ(place.shown, model.Shown(*sorted[i]));
      if (i > 0) {
        // Strictly less even where all sort keys tie, since record order then separates the two.
        EXPECT_LT(table->CompareBookmarks(table->BookmarkAt(sorted[i - 1]->order),
                                          table->BookmarkAt(sorted[i]->order)),
                  0);
      }
    }
  }
}

}  // namespace

// --- The view's blocks, at a size that splits and drops them --------------------------------

TEST(ViewOrderModel, AgreesWithAVectorThroughInsertsErasesAndShowsAcrossBlocks) {
  using platform::view::Order;
  using platform::view::ViewOrder;
  std::mt19937 random(7);
  constexpr Order kLimit = 12000;
  std::vector<std::uint32_t> key(kLimit);
  for (std::uint32_t& k : key) k = static_cast<std::uint32_t>(random() % 500);
  // Ties on the key are settled by the order itself, so no two records compare equal and an insert
  // has exactly one right place. With 500 keys for 12,000 orders, ties are common.
  const auto less = [&](Order a, Order b) { return key[a] != key[b] ? key[a] < key[b] : a < b; };
  std::vector<Order> orders(kLimit / 2);
  // Only even orders are in the view at first, so the odd ones are there to be inserted later.
  for (Order o = 0; o < orders.size(); ++o) orders[o] = o * 2;
  std::sort(orders.begin(), orders.end(), less);
  std::vector<std::uint8_t> shows(kLimit, 1);
  // The marks are indexed by order, not by place in the view. Of the 6,000 even orders, the 2,000
  // that are multiples of 6 start hidden.
  for (Order o = 0; o < kLimit; o += 3) shows[o] = 0;
  ViewOrder view = ViewOrder::Build(orders, shows, kLimit);
  std::vector<std::pair<Order, bool>> model;  // view order
  for (const Order o : orders) model.emplace_back(o, shows[o] != 0);
  // Walks the model once, gathering the shown orders as it goes, so that the size of shown is at
  // each point the number of shown records before the one being checked. The later loops take
  // samples at steps of 97 and 89 to keep repeated checks cheap.
  const auto check = [&] {
    ASSERT_EQ(view.Size(), model.size());
    std::vector<Order> shown;
    for (std::size_t i = 0; i < model.size(); ++i) {
      const auto [order, is_shown] = model[i];
      const ViewOrder::Place place = view.PlaceOf(order);
      ASSERT_EQ(place.rank, i);
      ASSERT_EQ(place.shown, is_shown);
      ASSERT_EQ(place.shown_before, shown.size());
      if (is_shown) shown.push_back(order);
    }
    ASSERT_EQ(view.ShownCount(), shown.size());
    for (std::size_t i = 0; i < shown.size(); i += 97) ASSERT_EQ(view.ShownAt(i), shown[i]);
    ASSERT_EQ(view.FirstShown(), shown.empty() ? std::nullopt : std::optional(shown.front()));
    ASSERT_EQ(view.LastShown(), shown.empty() ? std::nullopt : std::optional(shown.back()));
    for (std::size_t i = 0; i + 1 < shown.size(); i += 89) {
      ASSERT_EQ(view.NextShown(shown[i]), shown[i + 1]);
      ASSERT_EQ(view.PriorShown(shown[i + 1]), shown[i]);
    }
  };
  check();
  for (int round = 0; round < 30; ++round) {
    for (int step = 0; step < 400; ++step) {
      const Order order = static_cast<Order>(random() % kLimit);
      const bool in = view.Contains(order);
      const auto at =
          std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == order; });
      ASSERT_EQ(in, at != model.end());
      // An absent order is inserted two times in three, and a present one is erased one time in
      // two, so the view drifts from half the orders towards four sevenths of them, with erases
      // and inserts mixed throughout.
      if (!in && random() % 3 != 0) {
        const bool shown = random() % 2 == 0;
        view.Reserve(1, kLimit);
        view.Insert(order, shown, less);
        // The model is kept sorted, so the first entry that comes after the new order marks its
        // place. If there is none, it goes at the end.
        const auto place = std::find_if(model.begin(), model.end(),
                                        [&](const auto& e) { return less(order, e.first); });
        model.insert(place, {order, shown});
      } else if (in && random() % 2 == 0) {
        view.Erase(order);
        model.erase(at);
      } else if (in) {
        const bool shown = random() % 2 == 0;
        // Changes the mark alone; the record keeps its rank, but the counts of shown records after
        // it shift.
        view.SetShown(order, shown);
        at->second = shown;
      }
    }
    check();
    if (round == 20) {
      // Every record erased but a few: the emptied blocks go.
      while (model.size() > 5) {
        // Erasing from the back empties the view from its far end down to five records. The nine
        // rounds that follow then make it grow again from almost nothing.
        view.Erase(model.back().first);
        model.pop_back();
      }
      check();
    }
  }
}

// Checks the memory of a view straight from Build, before any insert: 300,000 records may take at
// most 3,600,000 bytes.
TEST(ViewOrderModel, AViewAsBuiltHoldsAtMostTwelveBytesARecord) {
  using platform::view::Order;
  using platform::view::ViewOrder;
  constexpr Order kRecords = 300'000;
  std::vector<Order> orders(kRecords);
  // 7919 shares no factor with 300,000, so each order appears exactly once. The largest product,
  // 299,999 * 7919 = 2,375,692,081, stays under 2 to the 32nd.
  for (Order o = 0; o < kRecords; ++o) orders[o] = (o * 7919) % kRecords;  // a shuffled order
  const ViewOrder view = ViewOrder::Build(orders, {}, kRecords);
  EXPECT_LE(view.HeapBytes(), std::size_t{12} * kRecords);
  // Build takes the orders as already sorted, so an order's rank is its index in the vector. Here
  // order 248,064, the remainder of 123,456 * 7919, must have rank 123,456.
  EXPECT_EQ(view.PlaceOf(orders[123'456]).rank, 123'456u);
}
