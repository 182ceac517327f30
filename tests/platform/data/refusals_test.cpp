// What a table refuses: each refusal raises EDatabaseError with a message naming the cause, and
// leaves the table exactly as it was.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "platform/data/internal/columns.h"
#include "platform/data/mem_table.h"
#include "platform/runtime/exception.h"
#include "tests/support/expect_raise.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/tables.h"

namespace {

using platform::TMemTable;
using platform::Variant;

// A closed table with field definitions id and nombre(5).
std::unique_ptr<TMemTable> ClosedTable() {
  auto table = std::make_unique<TMemTable>();
  table->FieldDefs().Add("id", platform::ftInteger);
  table->FieldDefs().Add("nombre", platform::ftString, 5);
  return table;
}

// The same, open, holding 1 Ana and 2 Bo, with Ana current.
std::unique_ptr<TMemTable> OpenTable() {
  auto table = test_support::MakeTable({{1, u"Ana"}, {2, u"Bo"}}, 5);
  table->First();
  return table;
}

std::unique_ptr<TMemTable> TableWithRequiredField() {
  auto table = std::make_unique<TMemTable>();
  table->FieldDefs().Add("id", platform::ftInteger, 0, true);
  table->CreateDataSet();
  return table;
}

void Append(TMemTable& table, std::initializer_list<Variant> values) { table.AppendRecord(values); }

TEST(TableRefusals, RaiseEDatabaseErrorNamingTheCauseAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TMemTable>()> make;
    std::function<void(TMemTable&)> refused;
    const char* message;
  };
  const Case cases[] = {
      {"a definition added while open", OpenTable,
       [](TMemTable& t) { t.FieldDefs().Add("extra", platform::ftInteger); },
       "Cannot add field definition 'extra': the data set is open"},
      {"a duplicate name, in another case", ClosedTable,
       [](TMemTable& t) { t.FieldDefs().Add("NOMBRE", platform::ftString, 5); },
       "Duplicate field name 'NOMBRE'"},
      {"an empty name", ClosedTable,
       [](TMemTable& t) { t.FieldDefs().Add("", platform::ftInteger); },
       "A field name must not be empty"},
      {"a name with the key separator", ClosedTable,
       [](TMemTable& t) { t.FieldDefs().Add("a;b", platform::ftInteger); },
       "Field name 'a;b' must not contain ';', which separates key fields"},
      {"a string size of 0", ClosedTable,
       [](TMemTable& t) { t.FieldDefs().Add("x", platform::ftString, 0); },
       "Invalid size 0 for field 'x': a string field takes 1 to 8192"},
      {"a string size over the limit", ClosedTable,
       [](TMemTable& t) { t.FieldDefs().Add("x", platform::ftString, 8193); },
       "Invalid size 8193 for field 'x': a string field takes 1 to 8192"},
      {"an integer with a size", ClosedTable,
       [](TMemTable& t) { t.FieldDefs().Add("n", platform::ftInteger, 4); },
       "Invalid size 4 for field 'n': an integer field takes size 0"},
      {"an unknown field type", ClosedTable,
       [](TMemTable& t) { t.FieldDefs().Add("x", static_cast<platform::TFieldType>(42)); },
       "Field 'x' has an unsupported field type"},
      {"CreateDataSet on an open table", OpenTable, [](TMemTable& t) { t.CreateDataSet(); },
       "Cannot create the data set: it is already open"},
      {"CreateDataSet with no definitions", [] { return std::make_unique<TMemTable>(); },
       [](TMemTable& t) { t.CreateDataSet(); },
       "Cannot create the data set: it has no field definitions"},
      {"AppendRecord on a closed table", ClosedTable,
       [](TMemTable& t) {
         Append(t, {3, u"Cy"});
       },
       "Cannot perform this operation on a closed data set"},
      {"a text longer than the field", OpenTable,
       [](TMemTable& t) {
         Append(t, {3, u"Carlos"});
       },
       "Value of field 'nombre' is 6 characters long; the field holds at most 5"},
      {"a narrow text longer than the field", OpenTable,
       [](TMemTable& t) {
         Append(t, {3, "Carlos"});
       },
       "Value of field 'nombre' is 6 characters long; the field holds at most 5"},
      {"a character a single-byte field cannot hold", OpenTable,
       [](TMemTable& t) {
         Append(t, {3, u"\u0100na"});
       },
       "Field 'nombre' cannot hold the character U+0100: it holds single-byte (ISO 8859-1) text"},
      {"a character beyond the basic plane", OpenTable,
       [](TMemTable& t) {
         Append(t, {3, "a\U0001F600"});
       },
       "Field 'nombre' cannot hold the character U+1F600: it holds single-byte (ISO 8859-1) text"},
      {"a UTF-16 surrogate pair beyond the basic plane", OpenTable,
       [](TMemTable& t) {
         Append(t, {3, u"a\U0001F600"});
       },
       "Field 'nombre' cannot hold the character U+1F600: it holds single-byte (ISO 8859-1) text"},
      {"malformed UTF-8", OpenTable,
       [](TMemTable& t) {
         Append(t, {3, "\xC3"});
       },
       "Value of field 'nombre' is not well-formed Unicode text"},
      {"an unpaired UTF-16 surrogate", OpenTable,
       [](TMemTable& t) {
         Append(t, {3, std::u16string(1, u'\xD800')});
       },
       "Value of field 'nombre' is not well-formed Unicode text"},
      {"a text that is not an integer", OpenTable,
       [](TMemTable& t) {
         Append(t, {u"3x", u"Cy"});
       },
       "Value '3x' of field 'id' is not a decimal integer"},
      {"an empty text for an integer", OpenTable,
       [](TMemTable& t) {
         Append(t, {"", u"Cy"});
       },
       "Value '' of field 'id' is not a decimal integer"},
      {"a padded integer text", OpenTable,
       [](TMemTable& t) {
         Append(t, {" 3", u"Cy"});
       },
       "Value ' 3' of field 'id' is not a decimal integer"},
      {"a text with a line break, shown escaped so the message stays one line", OpenTable,
       [](TMemTable& t) {
         Append(t, {"1\n2", u"Cy"});
       },
       "Value '1\\x0A2' of field 'id' is not a decimal integer"},
      {"two signs", OpenTable,
       [](TMemTable& t) {
         Append(t, {"+-3", u"Cy"});
       },
       "Value '+-3' of field 'id' is not a decimal integer"},
      {"an integer above 32 bits", OpenTable,
       [](TMemTable& t) {
         Append(t, {std::int64_t{2147483648}, u"Cy"});
       },
       "Value 2147483648 of field 'id' is outside the 32-bit integer range"},
      {"an integer below 32 bits", OpenTable,
       [](TMemTable& t) {
         Append(t, {std::int64_t{-2147483649}, u"Cy"});
       },
       "Value -2147483649 of field 'id' is outside the 32-bit integer range"},
      {"an unsigned 32-bit integer above the range", OpenTable,
       [](TMemTable& t) {
         Append(t, {std::uint32_t{4000000000}, u"Cy"});
       },
       "Value 4000000000 of field 'id' is outside the 32-bit integer range"},
      {"an integer text beyond 64 bits", OpenTable,
       [](TMemTable& t) {
         Append(t, {"99999999999999999999", u"Cy"});
       },
       "Value 99999999999999999999 of field 'id' is outside the 32-bit integer range"},
      {"more values than fields", OpenTable,
       [](TMemTable& t) {
         Append(t, {3, u"Cy", 7});
       },
       "Too many values: 3 given for 2 fields"},
      {"null in a required field", TableWithRequiredField,
       [](TMemTable& t) { Append(t, {nullptr}); }, "Field 'id' must have a value"},
      {"nothing for a required field", TableWithRequiredField, [](TMemTable& t) { Append(t, {}); },
       "Field 'id' must have a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto table = c.make();
    const auto before = test_support::Snapshot(*table);
    EXPECT_RAISE(c.refused(*table), EDatabaseError, c.message);
    EXPECT_EQ(test_support::Snapshot(*table), before);
  }
}

// A text is converted straight into its column, so a refused one has put bytes there; they go
// with the refusal, and the next record reads as its own, within a block and at a block's start.
TEST(TableRefusals, ARefusedTextLeavesNothingForTheNextRecord) {
  const std::u16string refused[] = {u"Carlos", u"ab\u0100", std::u16string(u"ab") + u'\xD800'};
  for (const std::size_t rows : {std::size_t{2}, platform::columns::kBlockRecords}) {
    for (const std::u16string& text : refused) {
      SCOPED_TRACE(std::to_string(rows) + " rows");
      std::vector<std::pair<int, std::u16string>> kept(rows, {1, u"Ana"});
      const auto table = test_support::MakeTable(kept, 5);
      EXPECT_THROW(Append(*table, {2, text}), platform::EDatabaseError);
      Append(*table, {3, u"Cy"});
      kept.emplace_back(3, u"Cy");
      EXPECT_EQ(test_support::Snapshot(*table), test_support::Snapshot(*[&] {
                  auto expected = test_support::MakeTable(kept, 5);
                  expected->Last();
                  return expected;
                }()));
    }
  }
}

// An allocation failing anywhere inside AppendRecord, storage included, leaves the table exactly
// as it was; the first run in which no allocation fails appends the record. The storage keeps
// records in blocks of kBlockRecords, with 2-byte text ends while a block's text fits in 65535
// bytes, so the record goes in the middle of a block, at the start of a new one, or where its
// block's ends must widen.
TEST(TableRefusals, AnAppendThatRunsOutOfMemoryPartWayChangesNothing) {
  struct Case {
    const char* what;
    std::size_t rows;
    std::size_t name_length;
    int allocations;  // at least: the ones named
  };
  const Case kCases[] = {
      {"within a block", 2, 3, 2},  // the value's text, the block's text
      {"starting a block", platform::columns::kBlockRecords, 3, 4},  // and a new block of each
      {"widening its block's ends", 10, 6553,  // 65530 bytes of text before the record
       2},                                     // the block's text, its long ends
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<int, std::u16string>> rows;
    for (std::size_t i = 0; i < c.rows; ++i) {
      rows.emplace_back(static_cast<int>(i), std::u16string(c.name_length, u'a'));
    }
    const auto table = test_support::MakeTable(rows, platform::kMaxStringFieldSize);
    int failures = 0;
    test_support::ForEachFailingAllocation([&](std::size_t nth) {
      const auto before = test_support::Snapshot(*table);
      const int id = 100 + static_cast<int>(nth);  // each try's own, so no leftover passes unseen
      // A text longer than any small-string buffer, so the value and the column allocate.
      const bool raised = test_support::RunFailingAllocation(nth, [&] {
                            Append(*table, {id, u"Carlota de la Fuente"});
                          }).raised;
      if (!raised) {
        auto expected = before;
        expected.back()[0] = ' ';  // the appended record becomes the current one
        expected.push_back("* " + std::to_string(id) + " Carlota de la Fuente");
        EXPECT_EQ(test_support::Snapshot(*table), expected);
        return false;
      }
      ++failures;
      EXPECT_EQ(test_support::Snapshot(*table), before);
      return test_support::Snapshot(*table) == before;
    });
    EXPECT_GE(failures, c.allocations);
  }
}

}  // namespace

namespace {

// An append taken back after its record is stored (here the filter handler refuses it) leaves
// nothing of its values: the next append reads as its own, in every column, within a view in
// record order or a sorted one.
TEST(TableRefusals, AnAppendTakenBackLeavesNoValueForTheNext) {
  for (const bool sorted : {false, true}) {
    SCOPED_TRACE(sorted ? "sorted" : "in record order");
    const auto table = OpenTable();
    platform::TField& id = table->FieldByName("id");
    if (sorted) table->SetIndexFieldNames("nombre");
    table->SetOnFilterRecord([&id](platform::TDataSet&, bool&) {
      if (id.AsInteger() == 9) throw platform::EDatabaseError("not nine");
    });
    table->SetFiltered(true);
    EXPECT_THROW(Append(*table, {9, u"Zed"}), platform::EDatabaseError);
    Append(*table, {3, nullptr});
    EXPECT_THROW(Append(*table, {9, u"Zed"}), platform::EDatabaseError);
    Append(*table, {nullptr, u"Cy"});
    const std::vector<std::string> seen = test_support::Snapshot(*table);
    const std::vector<std::string> records(seen.begin() + 3, seen.begin() + 7);
    EXPECT_EQ(records, (std::vector<std::string>{"  1 Ana", "  2 Bo", "  3 null", "* null Cy"}));
  }
}

}  // namespace
