// The in-memory table as a data set: values it takes, navigation, fields, bookmarks, closing and
// freeing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

#include "platform/data/mem_table.h"
#include "platform/runtime/exception.h"
#include "tests/support/expect_raise.h"
#include "tests/support/tables.h"

namespace {

using platform::TBookmark;
using platform::TMemTable;
using platform::Variant;
using test_support::MakeTable;

// Drops the lines of the snapshot that come before the records: one line, then one for each field
// definition. For the two-field tables used here that is three lines. What remains is one line per
// record, "* 1 Ana" for the current one and "  1 Ana" for another. The closed state keeps its
// definitions, so the count skipped stays right there too.
std::vector<std::string> Rows(TMemTable& table) {
  auto lines = test_support::Snapshot(table);
  return {lines.begin() + 1 + table.FieldDefs().Count(), lines.end()};
}

// The tag follows the type of the argument, not its value: 1 is tagged varInteger or varInt64
// depending on the type that carries it, and the same text is varUString or varString by the width
// of its characters.
TEST(Variant, IsTaggedByWhatItHolds) {
  using platform::TVarType;
  EXPECT_EQ(Variant().VarType(), TVarType::varNull);
  EXPECT_EQ(Variant(nullptr).VarType(), TVarType::varNull);
  EXPECT_EQ(Variant(1).VarType(), TVarType::varInteger);
  EXPECT_EQ(Variant(std::int16_t{1}).VarType(), TVarType::varInteger);
  EXPECT_EQ(Variant(std::uint16_t{1}).VarType(), TVarType::varInteger);
  // An unsigned 32-bit value can reach 4294967295, past the signed 32-bit maximum of 2147483647,
  // so it takes the 64-bit tag even when it holds 1. The unsigned 16-bit type above fits whole in
  // 32 bits and stays varInteger.
  EXPECT_EQ(Variant(std::uint32_t{1}).VarType(), TVarType::varInt64);
  EXPECT_EQ(Variant(std::int64_t{1}).VarType(), TVarType::varInt64);
  EXPECT_EQ(Variant(u"Ana").VarType(), TVarType::varUString);
  EXPECT_EQ(Variant(std::u16string(u"Ana")).VarType(), TVarType::varUString);
  EXPECT_EQ(Variant("Ana").VarType(), TVarType::varString);
  EXPECT_EQ(Variant(std::string_view("Ana")).VarType(), TVarType::varString);
}

// Values are converted to the type of the field that receives them, not kept in the form they were
// passed. The integer field parses text, so "+12" reads back as 12 and "-0" as 0, while the text
// field keeps "007" with its zeros and turns the integer 42 into "42".
TEST(MemTable, TakesValuesInTheFormsACallerWouldPass) {
  struct Case {
    const char* name;
    Variant id;
    Variant nombre;
    std::string id_text;
    std::string nombre_text;
  };
  const Case cases[] = {
      {"an integer and a UTF-16 text", 7, u"Ana", "7", "Ana"},
      {"the 32-bit limits", std::numeric_limits<std::int32_t>::min(), u"", "-2147483648", ""},
      {"", std::numeric_limits<std::int32_t>::max(), u"x", "2147483647", "x"},
      {"a 64-bit integer in range", std::int64_t{-5}, "Bo", "-5", "Bo"},
      {"decimal texts", u"+12", "007", "12", "007"},
      {"a narrow text of Latin-1 letters", "-0", "Zoë", "0", "Zoë"},
      {"a UTF-16 text of Latin-1 letters", 1, u"Ñandú", "1", "Ñandú"},
      {"an integer for a text field", 1, 42, "1", "42"},
      {"nulls", nullptr, Variant(), "null", "null"},
      {"exactly the field's size", 1, std::string(50, 'z'), "1", std::string(50, 'z')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new table for each case makes the appended record the only one, and so the current one,
    // which is why the expected line starts with "* ".
    auto table = MakeTable({});
    table->AppendRecord({c.id, c.nombre});
    EXPECT_EQ(Rows(*table), std::vector<std::string>{"* " + c.id_text + " " + c.nombre_text});
  }
}

// Text is checked for ASCII in words, with the tail read as words that overlap; a letter
// beyond ASCII must be seen at any place in text of any length around the word sizes.
TEST(MemTable, ALatinLetterAnywhereInTheTextReadsBackAsWritten) {
  auto table = MakeTable({});
  const platform::TField& nombre = table->FieldByName("nombre");
  // Lengths 1 to 20 with the letter at each place give 210 texts, each appended once as UTF-16 and
  // once as UTF-8.
  for (std::size_t length = 1; length <= 20; ++length) {
    for (std::size_t at = 0; at < length; ++at) {
      std::u16string wide(length, u'a');
      wide[at] = u'\u00E9';
      // The accented letter is one UTF-16 unit but two bytes of UTF-8, so this string is one byte
      // longer than the wide one. With length 3 and at 1, the wide text has 3 units and this one 4
      // bytes.
      std::string utf8 = std::string(at, 'a') + "\u00E9" + std::string(length - at - 1, 'a');
      SCOPED_TRACE(utf8);
      table->AppendRecord({1, wide});
      // The field reference was taken once, before there were records. It reads whichever record
      // is current, and an append makes the new record current, so no move is needed before
      // reading.
      EXPECT_EQ(nombre.AsString(), utf8);
      table->AppendRecord({1, utf8});
      EXPECT_EQ(nombre.AsString(), utf8);
    }
  }
}

// Values go to the fields in order, so a single value fills id and leaves nombre null. Reading a
// null does not raise; only IsNull tells it from a real empty text or a zero.
TEST(MemTable, FieldsLeftOverAreNullAndReadAsZeroAndEmpty) {
  auto table = MakeTable({});
  table->AppendRecord({5});
  const platform::TField& nombre = table->FieldByName("nombre");
  EXPECT_TRUE(nombre.IsNull());
  EXPECT_EQ(nombre.AsString(), "");
  EXPECT_EQ(nombre.AsInteger(), 0);
}

TEST(MemTable, ATextFieldReadsAsAnIntegerOnlyWhenItIsOne) {
  // The third text is a well-formed number, but 3000000000 is above the 32-bit maximum of
  // 2147483647, so AsInteger refuses it just as it refuses "Ana".
  auto table = MakeTable({{1, u"12"}, {2, u"Ana"}, {3, u"3000000000"}});
  const platform::TField& nombre = table->FieldByName("nombre");
  table->First();
  EXPECT_EQ(nombre.AsInteger(), 12);
  table->Next();
  EXPECT_THROW(nombre.AsInteger(), platform::EDatabaseError);
  table->Next();
  EXPECT_THROW(nombre.AsInteger(), platform::EDatabaseError);
}

TEST(MemTable, AppendedRecordsKeepTheirOrderAndTheLastBecomesCurrent) {
  auto table = MakeTable({{1, u"Ana"}, {2, u"Belen"}, {3, u"Carlos"}});
  EXPECT_EQ(table->RecordCount(), 3);
  EXPECT_EQ(table->RecNo(), 3);
  EXPECT_EQ(Rows(*table), (std::vector<std::string>{"  1 Ana", "  2 Belen", "* 3 Carlos"}));
}

// An open table without records is at Eof with RecNo 0, and First leaves it so. Its fields still
// exist and can be looked up; they read as null.
TEST(MemTable, NavigatesInRecordOrder) {
  auto table = MakeTable({});
  EXPECT_TRUE(table->Eof());
  EXPECT_EQ(table->RecNo(), 0);
  table->First();
  EXPECT_TRUE(table->Eof());
  EXPECT_TRUE(table->FieldByName("id").IsNull());  // no current record

  table->AppendRecord({1, u"Ana"});
  table->AppendRecord({2, u"Belen"});
  table->First();
  EXPECT_EQ(table->RecNo(), 1);
  EXPECT_FALSE(table->Eof());
  table->Next();
  EXPECT_EQ(table->FieldByName("nombre").AsString(), "Belen");
  table->Next();
  EXPECT_TRUE(table->Eof());
  EXPECT_EQ(table->RecNo(), 2);  // Eof stays on the last record
}

TEST(MemTable, FindsFieldsByNameWithoutRegardToCase) {
  auto table = MakeTable({{1, u"Ana"}});
  // The addresses are compared: both lookups must give the same field object. They differ when the
  // name is unknown, where FindField returns null and FieldByName raises.
  EXPECT_EQ(&table->FieldByName("NOMBRE"), table->FindField("nombre"));
  EXPECT_EQ(table->FieldByName("id").Index(), 0);
  EXPECT_EQ(table->FieldByName("id").DataType(), platform::ftInteger);
  EXPECT_EQ(table->FieldByName("nombre").Size(), 50);
  EXPECT_EQ(table->FindField("missing"), nullptr);
  EXPECT_EQ(table->FieldDefs()[1].Name, "nombre");
  // The two definitions have indexes 0 and 1, so these are the nearest refused values on either
  // side.
  for (const int index : {-1, 2}) {
    EXPECT_RAISE(
        static_cast<void>(table->FieldDefs()[index]), EListError,
        "List index out of bounds (" + std::to_string(index) + "); the list holds 2 items");
  }
  EXPECT_RAISE(table->FieldByName("missing"), EDatabaseError, "Field 'missing' not found");
}

TEST(MemTable, ClosingDiscardsRecordsAndFieldsAndKeepsTheDefinitions) {
  auto table = MakeTable({{1, u"Ana"}});
  const TBookmark before = table->GetBookmark();
  table->Close();
  EXPECT_FALSE(table->Active());
  EXPECT_EQ(table->State(), platform::dsInactive);
  EXPECT_EQ(table->FieldCount(), 0);
  EXPECT_EQ(table->RecordCount(), 0);
  EXPECT_EQ(table->FieldDefs().Count(), 2);
  const std::string closed = "Cannot perform this operation on a closed data set";
  // The bookmark was good when it was taken, yet GotoBookmark must report the closed data set, not
  // an invalid bookmark: the check for being open comes first.
  for (const auto& refused : std::vector<std::function<void()>>{
           [&] { table->First(); },
           [&] { table->Next(); },
           [&] { table->Locate("id", 1, {}); },
           [&] { table->GotoBookmark(before); },
           [&] {
             table->AppendRecord({2, u"Bo"});
           },
       }) {
    EXPECT_RAISE(refused(), EDatabaseError, closed);
  }
  EXPECT_EQ(table->RecNo(), 0);
  table->Close();  // closing again changes nothing

  // The definitions that survived the close are enough to open the table again, now without
  // records.
  table->CreateDataSet();
  EXPECT_EQ(table->State(), platform::dsBrowse);
  EXPECT_EQ(table->RecordCount(), 0);
  table->AppendRecord({9, u"Nueva"});
  // A bookmark from before the table was closed names nothing now, even at the same position.
  EXPECT_FALSE(table->BookmarkValid(before));
  EXPECT_THROW(table->GotoBookmark(before), platform::EDatabaseError);
}

TEST(MemTable, BookmarksNameRecordsInRecordOrder) {
  auto table = MakeTable({{1, u"Ana"}, {2, u"Belen"}, {3, u"Carlos"}});
  std::vector<TBookmark> marks;
  // Next on the last record sets Eof without moving, so this loop visits each record once and ends
  // with Carlos current. marks[0] is the bookmark of RecNo 1.
  for (table->First(); !table->Eof(); table->Next()) marks.push_back(table->GetBookmark());

  table->GotoBookmark(marks[1]);
  EXPECT_EQ(table->FieldByName("nombre").AsString(), "Belen");
  table->GotoBookmark(TBookmark());  // empty: does nothing
  EXPECT_EQ(table->RecNo(), 2);

  // Only the sign of the result is checked. An empty bookmark sorts before that of a record and
  // equals another empty one.
  EXPECT_LT(table->CompareBookmarks(marks[0], marks[2]), 0);
  EXPECT_GT(table->CompareBookmarks(marks[2], marks[1]), 0);
  EXPECT_EQ(table->CompareBookmarks(marks[1], marks[1]), 0);
  EXPECT_LT(table->CompareBookmarks(TBookmark(), marks[0]), 0);
  EXPECT_GT(table->CompareBookmarks(marks[0], TBookmark()), 0);
  EXPECT_EQ(table->CompareBookmarks(TBookmark(), TBookmark()), 0);
  EXPECT_TRUE(table->BookmarkValid(marks[2]));
  EXPECT_FALSE(table->BookmarkValid(TBookmark()));
  // Without a current record there is nothing to name, so the bookmark is empty and no error is
  // raised.
  EXPECT_TRUE(MakeTable({})->GetBookmark().Empty());
}

// A bookmark's order gives back the same bookmark, and only an order some record has makes one:
// beyond either end, past 32 bits, or on a closed table it is refused.
TEST(MemTable, MakesBookmarksFromOrdersOnlyForRecordsThatExist) {
  auto table = MakeTable({{1, u"Ana"}, {2, u"Belen"}});
  for (table->First(); !table->Eof(); table->Next()) {
    const TBookmark mark = table->GetBookmark();
    EXPECT_EQ(table->BookmarkAt(table->BookmarkOrder(mark)), mark);
  }
  // Orders count from zero, so two records have 0 and 1, and -1 and 2 lie just outside. Cut to 32
  // bits, 1 << 32 would become 0 and wrongly name Ana; the range must be checked on the full 64
  // bits.
  for (const std::int64_t order : {std::int64_t{-1}, std::int64_t{2}, std::int64_t{1} << 32}) {
    SCOPED_TRACE(order);
    EXPECT_RAISE(table->BookmarkAt(order), EDatabaseError,
                 "No record of this data set has the bookmark order " + std::to_string(order));
  }
  table->Close();
  EXPECT_RAISE(table->BookmarkAt(0), EDatabaseError,
               "Cannot perform this operation on a closed data set");
}

TEST(MemTable, GoesToARecordByItsOrderAsByItsBookmark) {
  auto table = MakeTable({{1, u"Ana"}, {2, u"Belen"}, {3, u"Carlos"}});
  // Order 2 is the third record, whose RecNo is 3.
  table->GotoOrder(2);
  EXPECT_EQ(table->FieldByName("nombre").AsString(), "Carlos");
  EXPECT_RAISE(table->GotoOrder(7), EDatabaseError,
               "No record of this data set has the bookmark order 7");
  table->SetOnFilterRecord(
      [](platform::TDataSet& d, bool& accept) { accept = d.FieldByName("id").AsInteger() != 1; });
  table->SetFiltered(true);
  // Order 0 belongs to Ana, who exists but is filtered out. The refusal leaves the current record
  // as it was.
  EXPECT_THROW(table->GotoOrder(0), platform::EDatabaseError);  // hidden by the filter
  EXPECT_EQ(table->FieldByName("nombre").AsString(), "Carlos");
  table->Close();
  EXPECT_RAISE(table->GotoOrder(0), EDatabaseError,
               "Cannot perform this operation on a closed data set");
}

TEST(MemTable, RefusesBookmarksItDidNotMakeAndStaysWhereItWas) {
  auto table = MakeTable({{1, u"Ana"}, {2, u"Belen"}});
  auto other = MakeTable({{1, u"Ana"}, {2, u"Belen"}});
  const TBookmark good = table->GetBookmark();
  // Both tables hold equal records and stand on the last one, so only the identity of the table
  // within the bookmark can tell this one from a good one.
  const TBookmark foreign = other->GetBookmark();
  // The same bytes as a good bookmark, with the record's position made out of range.
  std::vector<std::byte> bytes(good.Bytes().begin(), good.Bytes().end());
  // The record's position is the first four bytes, least significant first.
  bytes[3] = std::byte{0x7F};
  // The good bookmark names position 1, so with the top byte changed the position reads
  // 0x7F000001, or 2130706433.
  const TBookmark unknown_record(bytes);
  const TBookmark short_one(std::span<const std::byte>(bytes).first(3));
  // Only the four position bytes are rewritten; the rest still match this table, so the refusal
  // must come from the position. It becomes 2, where the two records have 0 and 1.
  std::fill(bytes.begin(), bytes.begin() + 4, std::byte{0});
  bytes[0] = std::byte{2};  // one past the last
  const TBookmark past_the_last(bytes);

  struct Case {
    const char* name;
    TBookmark bookmark;
    const char* message;
  };
  const Case cases[] = {
      {"wrong length", short_one, "Invalid bookmark: 3 bytes long where this data set's are 12"},
      {"another table's", foreign,
       "Invalid bookmark: it belongs to another data set or to an earlier opening of this one"},
      {"an unknown record", unknown_record,
       "Invalid bookmark: it names no record of this data set"},
      {"the record just past the last", past_the_last,
       "Invalid bookmark: it names no record of this data set"},
  };
  // The good bookmark names record 2, so starting from record 1 lets RecNo show that a refused
  // bookmark moved nothing.
  table->First();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(table->BookmarkValid(c.bookmark));
    EXPECT_RAISE(table->GotoBookmark(c.bookmark), EDatabaseError, c.message);
    // One bad bookmark is enough for the comparison to raise, even beside a good one.
    // BookmarkValid is the call that answers without raising.
    EXPECT_THROW(table->CompareBookmarks(c.bookmark, good), platform::EDatabaseError);
    EXPECT_EQ(table->RecNo(), 1);
  }
}

TEST(TBookmark, HoldsAtMostItsCapacity) {
  const std::vector<std::byte> too_long(TBookmark::kCapacity + 1);
  EXPECT_RAISE(static_cast<void>(TBookmark{too_long}), EDatabaseError,
               "Invalid bookmark: 17 bytes long where a bookmark holds at most 16");
  const std::vector<std::byte> full(TBookmark::kCapacity, std::byte{1});
  EXPECT_EQ(TBookmark(full).Bytes().size(), TBookmark::kCapacity);
}

// A component whose freeing fails part-way.
class StubbornTable final : public TMemTable {
 public:
  // The flag is held by reference because it is read after the table is gone; it must outlive the
  // table, whose destructor writes to it.
  explicit StubbornTable(bool& destroyed) : destroyed_(destroyed) {}
  ~StubbornTable() override { destroyed_ = true; }
  void BeforeDestruction() override { throw platform::EDatabaseError("busy"); }

 private:
  bool& destroyed_;
};

TEST(Free, DestroysTheComponentEvenWhenFreeingRaises) {
  bool destroyed = false;
  std::unique_ptr<TMemTable> table = std::make_unique<StubbornTable>(destroyed);
  // The exception thrown by BeforeDestruction reaches the caller, but only after the object has
  // been destroyed and the caller's pointer set to null.
  EXPECT_THROW(platform::Free(table), platform::EDatabaseError);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(table, nullptr);
  EXPECT_NO_THROW(platform::Free(table));  // an empty pointer is left as it is
}

TEST(Free, ClosesATableBeforeDestroyingIt) {
  auto table = MakeTable({{1, u"Ana"}});
  // Called directly, the hook closes the table but does not destroy it, so Active can still be
  // asked. The later destruction finds it already closed, and closing twice changes nothing.
  table->BeforeDestruction();
  EXPECT_FALSE(table->Active());
}

}  // namespace
