// Records that change: deletes, edits with post and cancel, and moves both ways, with bookmarks,
// positions and searches kept true through them.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/data/internal/columns.h"
#include "platform/data/mem_table.h"
#include "tests/support/expect_raise.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/tables.h"

namespace {

using platform::TBookmark;
using platform::TMemTable;
using platform::Variant;

std::unique_ptr<TMemTable> Names(std::initializer_list<const char16_t*> names) {
  std::vector<std::pair<int, std::u16string>> rows;
  int id = 0;
  for (const char16_t* name : names) rows.emplace_back(++id, name);
  return test_support::MakeTable(rows);
}

std::string Name(const TMemTable& table) { return table.FieldByName("nombre").AsString(); }

TEST(Delete, TheNextRecordBecomesCurrentOrTheLastOneAndAnEmptiedTableHasNone) {
  auto table = Names({u"Ana", u"Belen", u"Carlos"});
  table->First();
  table->Next();
  table->Delete();  // Belen: Carlos follows
  EXPECT_EQ(Name(*table), "Carlos");
  EXPECT_EQ(table->RecNo(), 2);
  EXPECT_EQ(table->RecordCount(), 2);
  table->Delete();  // Carlos, the last: Ana before it
  EXPECT_EQ(Name(*table), "Ana");
  EXPECT_FALSE(table->Eof());
  table->Delete();
  EXPECT_EQ(table->RecordCount(), 0);
  EXPECT_EQ(table->RecNo(), 0);
  EXPECT_TRUE(table->Eof());
  EXPECT_TRUE(table->Bof());
  EXPECT_RAISE(table->Delete(), EDatabaseError,
               "Cannot delete: the data set has no current record");
  table->Close();
  EXPECT_RAISE(table->Delete(), EDatabaseError,
               "Cannot perform this operation on a closed data set");
}

TEST(Delete, ABookmarkNamesItsRecordThroughDeletesAndIsRefusedOnceItsOwnGoes) {
  auto table = Names({u"Ana", u"Belen", u"Carlos", u"David"});
  std::vector<TBookmark> marks;
  for (table->First(); !table->Eof(); table->Next()) marks.push_back(table->GetBookmark());
  table->GotoBookmark(marks[1]);
  table->Delete();
  EXPECT_FALSE(table->BookmarkValid(marks[1]));
  EXPECT_RAISE(table->GotoBookmark(marks[1]), EDatabaseError,
               "Invalid bookmark: it names no record of this data set");
  EXPECT_THROW(table->CompareBookmarks(marks[1], marks[0]), platform::EDatabaseError);
  EXPECT_THROW(table->BookmarkOrder(marks[1]), platform::EDatabaseError);
  // Records appended later get bookmarks of their own; the deleted one's stays refused.
  table->AppendRecord({5, u"Elena"});
  EXPECT_FALSE(table->BookmarkValid(marks[1]));
  EXPECT_NE(table->GetBookmark(), marks[1]);
  table->GotoBookmark(marks[3]);
  EXPECT_EQ(Name(*table), "David");
  EXPECT_EQ(table->RecNo(), 3);
  EXPECT_LT(table->CompareBookmarks(marks[0], marks[3]), 0);
  EXPECT_LT(table->BookmarkOrder(marks[2]), table->BookmarkOrder(marks[3]));
}

TEST(Navigation, PriorAndLastMirrorNextAndFirst) {
  auto table = Names({u"Ana", u"Belen"});
  std::vector<std::string> seen;
  for (table->Last(); !table->Bof(); table->Prior()) seen.push_back(Name(*table));
  EXPECT_EQ(seen, (std::vector<std::string>{"Belen", "Ana"}));
  EXPECT_EQ(table->RecNo(), 1);  // Prior on the first sets Bof without moving
  table->Next();
  EXPECT_FALSE(table->Bof());
  EXPECT_EQ(table->RecNo(), 2);
  auto empty = Names({});
  empty->Last();
  empty->Prior();
  EXPECT_TRUE(empty->Bof() && empty->Eof());
  empty->Close();
  EXPECT_THROW(empty->Prior(), platform::EDatabaseError);
  EXPECT_THROW(empty->Last(), platform::EDatabaseError);
}

TEST(Edit, SettersChangeTheBufferAndPostWritesItAllAtOnce) {
  auto table = Names({u"Ana", u"Belen"});
  platform::TField& id = table->FieldByName("id");
  platform::TField& name = table->FieldByName("nombre");
  table->First();
  EXPECT_RAISE(name.SetAsString("Eva"), EDatabaseError,
               "Cannot set Field 'nombre': the data set is not in edit mode");
  table->Edit();
  EXPECT_EQ(table->State(), platform::dsEdit);
  name.SetAsString("Ángela");
  id.SetAsInteger(10);
  EXPECT_EQ(name.AsString(), "Ángela");  // the fields read the buffer
  // A value the field cannot hold is refused and leaves the buffer as it was.
  EXPECT_RAISE(name.SetAsString(std::string(51, 'x')), EDatabaseError,
               "Value of field 'nombre' is 51 characters long; the field holds at most 50");
  EXPECT_RAISE(name.SetAsString("\xE2\x82\xAC"), EDatabaseError,
               "Field 'nombre' cannot hold the character U+20AC: it holds single-byte (ISO 8859-1) "
               "text");
  EXPECT_RAISE(id.SetAsString("ten"), EDatabaseError,
               "Value 'ten' of field 'id' is not a decimal integer");
  EXPECT_EQ(name.AsString(), "Ángela");
  EXPECT_EQ(id.AsInteger(), 10);
  table->Post();
  EXPECT_EQ(table->State(), platform::dsBrowse);
  EXPECT_EQ(test_support::Snapshot(*table),
            (std::vector<std::string>{"open", "def id 0 0", "def nombre 1 50", "* 10 Ángela",
                                      "  2 Belen"}));
  EXPECT_RAISE(table->Post(), EDatabaseError, "Cannot post: the data set is not in edit mode");
}

TEST(Edit, CancelAndCloseDropTheBufferAndMovesPostItFirst) {
  auto table = Names({u"Ana", u"Belen", u"Carlos"});
  platform::TField& name = table->FieldByName("nombre");
  table->First();
  table->Edit();
  name.SetAsString("Eva");
  table->Cancel();
  EXPECT_EQ(name.AsString(), "Ana");
  table->Cancel();  // not editing: nothing

  // Each move posts first.
  struct Move {
    const char* what;
    void (*move)(TMemTable&);
  };
  const Move kMoves[] = {
      {"Next", [](TMemTable& t) { t.Next(); }},
      {"Prior", [](TMemTable& t) { t.Prior(); }},
      {"First", [](TMemTable& t) { t.First(); }},
      {"Last", [](TMemTable& t) { t.Last(); }},
      {"Locate", [](TMemTable& t) { t.Locate("id", 3, {}); }},
      {"AppendRecord",
       [](TMemTable& t) {
         t.AppendRecord({9, u"Nueva"});
       }},
  };
  for (const Move& m : kMoves) {
    SCOPED_TRACE(m.what);
    table->GotoBookmark(table->BookmarkAt(1));  // Belen, or what it became
    table->Edit();
    name.SetAsString(std::string("after ") + m.what);
    m.move(*table);
    EXPECT_EQ(table->State(), platform::dsBrowse);
    table->GotoBookmark(table->BookmarkAt(1));
    EXPECT_EQ(name.AsString(), std::string("after ") + m.what);
  }

  table->Edit();
  name.SetAsString("lost");
  table->Close();
  EXPECT_EQ(table->State(), platform::dsInactive);

  auto other = Names({u"Ana", u"Belen"});
  other->First();
  other->Edit();
  other->FieldByName("nombre").SetAsString("dropped with its record");
  other->Delete();
  EXPECT_EQ(other->State(), platform::dsBrowse);
  EXPECT_EQ(Name(*other), "Belen");
  EXPECT_EQ(other->RecordCount(), 1);
}

TEST(Edit, ClearSetsNullUnlessTheFieldIsRequired) {
  auto table = std::make_unique<TMemTable>();
  table->FieldDefs().Add("id", platform::ftInteger, 0, true);
  table->FieldDefs().Add("nombre", platform::ftString, 10);
  table->CreateDataSet();
  table->AppendRecord({1, u"Ana"});
  table->Edit();
  table->FieldByName("nombre").Clear();
  EXPECT_RAISE(table->FieldByName("id").Clear(), EDatabaseError, "Field 'id' must have a value");
  table->Post();
  EXPECT_TRUE(table->FieldByName("nombre").IsNull());
  EXPECT_EQ(table->FieldByName("id").AsInteger(), 1);
  table->Close();
  EXPECT_RAISE(table->Edit(), EDatabaseError, "Cannot perform this operation on a closed data set");
  auto empty = Names({});
  EXPECT_RAISE(empty->Edit(), EDatabaseError, "Cannot edit: the data set has no current record");
}

// After the first of two equal keys is deleted or edited away, Locate finds the second; an
// edited key is found under its new value and not under its old one. Every search runs often
// enough that the later ones go through the index.
TEST(Locate, FollowsDeletesAndEditsThroughTheIndex) {
  std::vector<std::pair<int, std::u16string>> rows;
  for (int r = 0; r < 3000; ++r)
    rows.emplace_back(r % 1000, u"n" + std::u16string(1, u'a' + r % 7));
  auto table = test_support::MakeTable(rows);
  const auto find = [&](const char* field, const Variant& key) {
    for (int pass = 0; pass < 8; ++pass) table->Locate(field, key, {});
    return table->Locate(field, key, {}) ? table->RecNo() : 0;
  };
  ASSERT_EQ(find("id", 5), 6);
  table->Delete();  // the first id 5: the second is 1000 records on
  EXPECT_EQ(find("id", 5), 1005);
  table->Edit();
  table->FieldByName("id").SetAsInteger(-1);
  table->Post();  // the second edited away: the third
  EXPECT_EQ(find("id", 5), 2005);
  EXPECT_EQ(find("id", -1), 1005);
  // A key no other record holds: deleted, it is found no more.
  table->Locate("id", -1, {});
  table->Delete();
  EXPECT_EQ(find("id", -1), 0);
  EXPECT_EQ(find("nombre", u"nb"), 2);
}

// A model of the table, a vector of the records that exist with their bookmarks, against random
// appends, deletes, edits posted and cancelled, and moves both ways. Enough records and deletes
// that blocks are compacted. Replayable from the seed in the trace.
TEST(RecordChangesModel, MatchesAVectorOfRecords) {
  struct Row {
    TBookmark mark;
    int id;
    std::string name;
  };
  for (const unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t n) {
      return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    auto table = test_support::MakeTable({});
    std::vector<Row> model;
    std::vector<TBookmark> gone;
    std::ptrdiff_t current = -1;  // from 0; -1 for none
    for (int step = 0; step < 12000; ++step) {
      const std::size_t op = pick(100);
      if (op < 45 || model.empty()) {
        const int id = static_cast<int>(pick(50));
        const std::string name(pick(12), static_cast<char>('a' + pick(26)));
        table->AppendRecord({id, std::u16string(name.begin(), name.end())});
        model.push_back({table->GetBookmark(), id, name});
        current = static_cast<std::ptrdiff_t>(model.size()) - 1;
      } else if (op < 75) {
        table->GotoBookmark(model[pick(model.size())].mark);
        const auto at = static_cast<std::size_t>(table->RecNo() - 1);
        gone.push_back(model[at].mark);
        table->Delete();
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        current = std::min(static_cast<std::ptrdiff_t>(at),
                           static_cast<std::ptrdiff_t>(model.size()) - 1);
      } else if (op < 88) {
        const std::size_t at = pick(model.size());
        table->GotoBookmark(model[at].mark);
        table->Edit();
        const std::string name(pick(40), static_cast<char>('A' + pick(26)));
        table->FieldByName("nombre").SetAsString(name);
        if (pick(4) == 0) {
          table->Cancel();
        } else {
          table->Post();
          model[at].name = name;
        }
        current = static_cast<std::ptrdiff_t>(at);
      } else if (op < 94) {
        if (pick(2) == 0) {
          table->Next();
          if (current >= 0 && current + 1 < static_cast<std::ptrdiff_t>(model.size())) ++current;
        } else {
          table->Prior();
          if (current > 0) --current;
        }
      } else if (op < 97) {
        const int id = static_cast<int>(pick(50));
        const auto first = std::ranges::find(model, id, &Row::id);
        // Every match, in record order: once searches by id have scanned enough, through the
        // index and the links of the records that share a key, across appends and deletes.
        std::vector<std::int64_t> matches;
        for (const Row& row : model) {
          if (row.id == id) matches.push_back(table->BookmarkOrder(row.mark));
        }
        const Variant key(id);
        ASSERT_EQ(table->LocateAll("id", {&key, 1}, {}), matches);
        const bool found = table->Locate("id", id, {});
        ASSERT_EQ(found, first != model.end());
        if (found) current = first - model.begin();
      } else {
        // By a name some record holds, or held before an edit: the texts of edited records are
        // searched wherever they lie.
        const std::string name = model[pick(model.size())].name;
        const auto first = std::ranges::find(model, name, &Row::name);
        ASSERT_TRUE(table->Locate("nombre", name, {}));
        current = first - model.begin();
      }
      ASSERT_EQ(table->RecordCount(), static_cast<int>(model.size()));
      ASSERT_EQ(table->RecNo(), static_cast<int>(current) + 1);
      if (step % 500 == 0 || step == 11999) {
        std::size_t r = 0;
        for (table->First(); !table->Eof(); table->Next(), ++r) {
          ASSERT_LT(r, model.size());
          ASSERT_EQ(table->GetBookmark(), model[r].mark);
          ASSERT_EQ(table->FieldByName("id").AsInteger(), model[r].id);
          ASSERT_EQ(Name(*table), model[r].name);
          ASSERT_EQ(table->RecNo(), static_cast<int>(r) + 1);
        }
        ASSERT_EQ(r, model.size());
        for (const TBookmark& mark : gone) ASSERT_FALSE(table->BookmarkValid(mark));
        for (std::size_t i = 0; i + 1 < model.size(); i += 97) {
          ASSERT_LT(table->CompareBookmarks(model[i].mark, model[i + 1].mark), 0);
        }
        if (!model.empty()) table->GotoBookmark(model.back().mark);
        current = static_cast<std::ptrdiff_t>(model.size()) - 1;
      }
    }
  }
}

// An allocation failing anywhere inside Delete or Post leaves the table exactly as it was; the
// first run in which no allocation fails does the operation. The deletes fall in a block with
// no map yet, in one due to be compacted (where the compaction's own allocations failing leave
// the delete done, the block to be compacted by a later delete), and on the last record; the
// posts change a text's length, and a value to null; an append while editing posts the edit
// with it.
TEST(RecordChangeRefusals, RunningOutOfMemoryPartWayChangesNothing) {
  constexpr int kBlock = static_cast<int>(platform::columns::kBlockRecords);
  struct Case {
    const char* what;
    int record;          // from 0, in the table as made
    int deletes_before;  // records of the same block deleted first
    int failures;        // at least this many allocations fail the change
    void (*change)(TMemTable&);
  };
  const Case kCases[] = {
      {"a first delete in a block", 5, 0, 1, [](TMemTable& t) { t.Delete(); }},
      {"a delete that compacts its block", kBlock + 40, 15, 0, [](TMemTable& t) { t.Delete(); }},
      {"a delete of the last record", 2 * kBlock + 9, 0, 1, [](TMemTable& t) { t.Delete(); }},
      {"a post of a longer text", 7, 0, 1,
       [](TMemTable& t) {
         t.Edit();
         t.FieldByName("nombre").SetAsString(std::string(40, 'z'));
         t.Post();
       }},
      {"an append that posts an edit", 2 * kBlock + 2, 0, 1,
       [](TMemTable& t) {
         t.Edit();
         t.FieldByName("nombre").SetAsString(std::string(30, 'y'));
         t.AppendRecord({-1, u"appended"});
       }},
      {"a post of a null", kBlock + 3, 3, 1,
       [](TMemTable& t) {
         t.Edit();
         t.FieldByName("id").Clear();
         t.Post();
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<int, std::u16string>> rows;
    for (int r = 0; r < 2 * kBlock + 10; ++r)
      rows.emplace_back(r, u"name " + std::u16string(1, u'a' + r % 20));
    auto table = test_support::MakeTable(rows);
    for (int d = 0; d < c.deletes_before; ++d) {
      table->GotoBookmark(table->BookmarkAt(c.record - 1 - d));
      table->Delete();
    }
    int failures = 0;
    test_support::ForEachFailingAllocation([&](std::size_t nth) {
      table->GotoBookmark(table->BookmarkAt(c.record));
      const auto before = test_support::Snapshot(*table);
      if (!test_support::RunFailingAllocation(nth, [&] { c.change(*table); }).raised) return false;
      ++failures;
      if (table->State() == platform::dsEdit) table->Cancel();  // a post that failed edits on
      EXPECT_EQ(test_support::Snapshot(*table), before);
      return test_support::Snapshot(*table) == before;
    });
    EXPECT_GE(failures, c.failures);
  }
}

}  // namespace
