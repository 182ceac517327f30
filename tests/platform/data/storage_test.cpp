// The in-memory table's storage at more than a few records: values read back and searches
// answer the same wherever a record falls among the storage's blocks (kBlockRecords records
// each, with 2-byte text ends unless a block's text outgrows them).

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/data/internal/columns.h"
#include "platform/data/mem_table.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/tables.h"

namespace {

using platform::TLocateOptions;
using platform::Variant;

constexpr int kBlock = static_cast<int>(platform::columns::kBlockRecords);
constexpr int kRecords = 3 * kBlock + 7;

// Record r's values. Pairs of neighbours share a name, and names repeat every 1500 records
// where their padding agrees, so a search by name and id resumes its scan mid-block and passes
// matches in earlier blocks. The second block's names are long enough to widen its text ends.
// Some values are null.
std::optional<int> IdOf(int r) {
  if (r % 97 == 5) return std::nullopt;
  return r;
}
std::optional<std::u16string> NameOf(int r) {
  if (r % 89 == 7) return std::nullopt;
  const bool second_block = r >= kBlock && r < 2 * kBlock;
  const std::size_t pad = second_block ? 200 : static_cast<std::size_t>(r / 10 % 5);
  const std::string digits = std::to_string(r % 1500 / 2);
  return std::u16string(pad, u'x') + std::u16string(digits.begin(), digits.end());
}

Variant AsVariant(const auto& value) { return value ? Variant(*value) : Variant(); }

std::unique_ptr<platform::TMemTable> ManyRecords() {
  auto table = test_support::MakeTable({}, 300);
  for (int r = 0; r < kRecords; ++r)
    table->AppendRecord({AsVariant(IdOf(r)), AsVariant(NameOf(r))});
  return table;
}

TEST(Storage, ReadsBackEveryValueAcrossBlocks) {
  const auto table = ManyRecords();
  int r = 0;
  for (table->First(); !table->Eof(); table->Next(), ++r) {
    SCOPED_TRACE("record " + std::to_string(r));
    const platform::TField& id = table->FieldByName("id");
    const platform::TField& name = table->FieldByName("nombre");
    ASSERT_EQ(id.IsNull(), !IdOf(r));
    if (IdOf(r)) {
      ASSERT_EQ(id.AsInteger(), *IdOf(r));
    }
    const std::optional<std::u16string> expected = NameOf(r);
    ASSERT_EQ(name.IsNull(), !expected);
    if (expected) {
      ASSERT_EQ(name.AsString(), std::string(expected->begin(), expected->end()));
    }
  }
  EXPECT_EQ(r, kRecords);
}

// Deletes in two calls, the second's records lying between the first's, compact every block:
// with short text ends and long ones, with nulls, and with some rows given new texts (kept
// beside their block until it is packed anew) and none. Every record left reads back as before.
TEST(Storage, CompactedBlocksKeepTheValuesOfEveryRecordLeft) {
  const auto table = ManyRecords();
  std::vector<platform::TBookmark> marks;
  for (table->First(); !table->Eof(); table->Next()) marks.push_back(table->GetBookmark());
  std::vector<std::optional<std::u16string>> names;
  for (int r = 0; r < kRecords; ++r) names.push_back(NameOf(r));
  for (int r = 2 * kBlock; r < 2 * kBlock + 60; r += 3) {
    table->GotoBookmark(marks[static_cast<std::size_t>(r)]);
    table->Edit();
    const std::string edited = "edited " + std::to_string(r);
    table->FieldByName("nombre").SetAsString(edited);
    table->Post();
    names[static_cast<std::size_t>(r)] = std::u16string(edited.begin(), edited.end());
  }
  std::vector<bool> gone(kRecords);
  for (const int pass : {1, 0}) {
    std::vector<std::int64_t> orders;
    for (int r = pass; r < kRecords; r += 2) {
      if (r % 19 > 1) continue;
      orders.push_back(table->BookmarkOrder(marks[static_cast<std::size_t>(r)]));
      gone[static_cast<std::size_t>(r)] = true;
    }
    table->DeleteRecords(orders);
  }
  int r = 0;
  for (table->First(); !table->Eof(); table->Next(), ++r) {
    while (gone[static_cast<std::size_t>(r)]) ++r;
    SCOPED_TRACE("record " + std::to_string(r));
    ASSERT_EQ(table->GetBookmark(), marks[static_cast<std::size_t>(r)]);
    ASSERT_EQ(table->FieldByName("id").IsNull(), !IdOf(r));
    const std::optional<std::u16string>& expected = names[static_cast<std::size_t>(r)];
    const platform::TField& name = table->FieldByName("nombre");
    ASSERT_EQ(name.IsNull(), !expected);
    if (expected) {
      ASSERT_EQ(name.AsString(), std::string(expected->begin(), expected->end()));
    }
  }
  while (r < kRecords && gone[static_cast<std::size_t>(r)]) ++r;
  EXPECT_EQ(r, kRecords);
}

// Searches for the records at and around each block's ends, by each kind of key, against a
// scan of the model. Every search is repeated, so that the later ones go through the index.
TEST(Storage, LocateFindsTheFirstMatchWhereverItFalls) {
  const auto table = ManyRecords();
  // Records 5 and 7 hold the first null id and name; 2054 a null name two blocks on.
  const int kProbes[] = {
      0,          1,    5,    7,    kBlock - 1,  kBlock, kBlock + 1, 1500, 2 * kBlock - 1,
      2 * kBlock, 2054, 2100, 2523, kRecords - 1};
  const auto upper = [](std::u16string text) {
    std::ranges::transform(text, text.begin(), [](char16_t c) { return c == u'x' ? u'X' : c; });
    return text;
  };
  struct Search {
    const char* what;
    const char* fields;
    TLocateOptions options;
    std::vector<Variant> (*keys)(int r);
    bool (*matches)(int record, int r);
  };
  const Search kSearches[] = {
      {"id",
       "id",
       {},
       [](int r) { return std::vector<Variant>{AsVariant(IdOf(r))}; },
       [](int record, int r) { return IdOf(record) == IdOf(r); }},
      {"name",
       "nombre",
       {},
       [](int r) { return std::vector<Variant>{AsVariant(NameOf(r))}; },
       [](int record, int r) { return NameOf(record) == NameOf(r); }},
      {"name and id",
       "nombre;id",
       {},
       [](int r) {
         return std::vector<Variant>{AsVariant(NameOf(r)), AsVariant(IdOf(r))};
       },
       [](int record, int r) { return NameOf(record) == NameOf(r) && IdOf(record) == IdOf(r); }},
      {"name's start",
       "nombre",
       {platform::loPartialKey},
       [](int r) {
         std::optional<std::u16string> name = NameOf(r);
         if (name && !name->empty()) name->pop_back();
         return std::vector<Variant>{AsVariant(name)};
       },
       [](int record, int r) {
         std::optional<std::u16string> name = NameOf(r);
         if (!name || !NameOf(record)) return !name && !NameOf(record);
         name->pop_back();
         return NameOf(record)->starts_with(*name);
       }},
  };
  for (int pass = 0; pass < 6; ++pass) {
    for (const Search& search : kSearches) {
      for (const int r : kProbes) {
        SCOPED_TRACE(std::string(search.what) + " of record " + std::to_string(r) + ", pass " +
                     std::to_string(pass));
        int expected = 0;
        while (!search.matches(expected, r)) ++expected;
        table->First();
        ASSERT_TRUE(table->Locate(search.fields, search.keys(r), search.options));
        ASSERT_EQ(table->RecNo(), expected + 1);
      }
    }
    // Without case, an upper-cased name finds the same record as the name itself.
    for (const int r : kProbes) {
      if (!NameOf(r)) continue;
      SCOPED_TRACE("name without case of record " + std::to_string(r));
      int expected = 0;
      while (NameOf(expected) != NameOf(r)) ++expected;
      table->First();
      ASSERT_TRUE(table->Locate("nombre", upper(*NameOf(r)), {platform::loCaseInsensitive}));
      ASSERT_EQ(table->RecNo(), expected + 1);
    }
  }
}

// A search by several fields checks the later keys only where the first one matches, and resumes
// the first key's column after each candidate that fails them. Here every block holds each
// first key once, at the same place, so the candidates that fail lie in earlier blocks and the
// scan resumes across block edges, for either kind of column first. Each search runs again
// until the index answers it.
TEST(Storage, ASearchBySeveralFieldsResumesAcrossBlocks) {
  constexpr int kBlocks = 3;
  auto table = test_support::MakeTable({});
  const auto text = [](int n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
  };
  // Record r: id r % kBlock (each id once a block), name its block's number; and a second
  // run of blocks the other way round: name r % kBlock, id its block's number.
  for (int r = 0; r < kBlocks * kBlock; ++r) table->AppendRecord({r % kBlock, text(r / kBlock)});
  for (int r = 0; r < kBlocks * kBlock; ++r) {
    table->AppendRecord({100 + r / kBlock, text(1000 + r % kBlock)});
  }
  struct Case {
    const char* what;
    const char* fields;
    std::vector<Variant> keys;
    int record;  // the match, from 0
  };
  const Case kCases[] = {
      {"an integer first, its block's first record", "id;nombre", {0, u"2"}, 2 * kBlock},
      {"an integer first, a block's last record", "id;nombre", {kBlock - 1, u"1"}, 2 * kBlock - 1},
      {"an integer first, past every block", "id;nombre", {1, u"7"}, -1},
      {"a text first, its block's first record",
       "nombre;id",
       {text(1000), 102},
       kBlocks * kBlock + 2 * kBlock},
      {"a text first, a block's last record",
       "nombre;id",
       {text(1000 + kBlock - 1), 101},
       kBlocks * kBlock + 2 * kBlock - 1},
  };
  for (int pass = 0; pass < 8; ++pass) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.what) + ", pass " + std::to_string(pass));
      table->First();
      ASSERT_EQ(table->Locate(c.fields, c.keys, {}), c.record >= 0);
      ASSERT_EQ(table->RecNo(), c.record >= 0 ? c.record + 1 : 1);
    }
  }
}

// A null in one block only: searching for null passes the blocks without one. A null taken
// back when an append runs out of memory part-way does not stay behind for the next record.
TEST(Storage, NullsAreFoundInTheBlockThatHoldsThem) {
  auto table = test_support::MakeTable({}, 300);
  for (int r = 0; r < 3000; ++r) {
    table->AppendRecord({r == 2500 ? Variant() : Variant(r), u"x"});
  }
  ASSERT_TRUE(table->Locate("id", Variant(), {}));
  EXPECT_EQ(table->RecNo(), 2501);

  test_support::ForEachFailingAllocation([&](std::size_t nth) {
    // More text than the block has room for, so that the text column fails after the id column
    // has taken the null.
    const bool raised = test_support::RunFailingAllocation(nth, [&] {
                          table->AppendRecord({Variant(), std::u16string(200, u'a')});
                        }).raised;
    if (!raised) return false;
    table->AppendRecord({static_cast<int>(nth), u"x"});  // where the null was taken back
    EXPECT_FALSE(table->FieldByName("id").IsNull());
    return !table->FieldByName("id").IsNull();
  });
  table->First();
  ASSERT_TRUE(table->Locate("id", Variant(), {}));
  EXPECT_EQ(table->RecNo(), 2501);
}

}  // namespace
