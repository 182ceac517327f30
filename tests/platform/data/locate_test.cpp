// Locate: the first match in record order becomes current; no match leaves the current record.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/data/mem_table.h"
#include "platform/runtime/exception.h"
#include "tests/support/expect_raise.h"
#include "tests/support/tables.h"

namespace {

using platform::loCaseInsensitive;
using platform::loPartialKey;
using platform::TLocateOptions;
using platform::Variant;

// Checks Locate by two results together, the value it returns and the record that is current
// afterwards. People supplies the fixed table for the listed cases: seven records with a repeated
// id 2, names that differ by case or share a prefix, and a last record of nulls. It leaves record
// 2 current, so a failed search can be seen to stay there and a match at record 1 shows that
// searching starts from the top. The random test instead keeps a vector of rows beside the table
// and compares each search with a plain scan of it.
std::unique_ptr<platform::TMemTable> People() {
  auto table = test_support::MakeTable(
      {{1, u"Ana"}, {2, u"Belen"}, {3, u"ana"}, {4, u"Anabel"}, {2, u"Bruno"}, {6, u"Élodie"}});
  table->AppendRecord({nullptr, nullptr});
  table->First();
  table->Next();
  return table;
}

// Must agree with the moves at the end of People. The case whose match is also record 2 is told
// from a failed search by Locate's return value alone.
constexpr int kBelen = 2;  // the current record before each search

TEST(Locate, FindsTheFirstMatchInRecordOrderOrLeavesTheCurrentRecord) {
  struct Case {
    const char* name;
    const char* fields;
    std::vector<Variant> keys;
    TLocateOptions options;
    int match;  // the record found, counted from 1; 0 for none
  };
  // The key (1 << 33) + 4 is 8589934596, whose low 32 bits are 4: narrowing it before comparing
  // would falsely find record 4. With two fields, one record must match both keys: 2 and "Bruno"
  // pass over record 2, which is Belen, and stop at 5. Null matches null, but neither 0 nor an
  // empty text.
  const Case cases[] = {
      {"an integer key", "id", {4}, {}, 4},
      {"the first of two equal keys", "id", {2}, {}, 2},
      {"a 64-bit key", "id", {std::int64_t{3}}, {}, 3},
      {"an integer key given as text", "id", {u"6"}, {}, 6},
      {"an integer key beyond 32 bits matches nothing", "id", {std::int64_t{1} << 33}, {}, 0},
      {"an integer key beyond 32 bits whose low 32 bits are a record's",
       "id",
       {(std::int64_t{1} << 33) + 4},
       {},
       0},
      {"an absent integer", "id", {99}, {}, 0},
      {"a text key is exact by default", "nombre", {u"ana"}, {}, 3},
      {"without case", "nombre", {u"ANA"}, {loCaseInsensitive}, 1},
      {"Latin-1 letters without case", "nombre", {u"éLODIE"}, {loCaseInsensitive}, 6},
      {"a prefix is no match without loPartialKey", "nombre", {u"Anab"}, {}, 0},
      {"a prefix", "nombre", {u"Anab"}, {loPartialKey}, 4},
      {"a prefix without case", "nombre", {"aNaB"}, {loPartialKey, loCaseInsensitive}, 4},
      {"an empty prefix matches the first text", "nombre", {""}, {loPartialKey}, 1},
      {"a key longer than the value", "nombre", {u"Belena"}, {loPartialKey}, 0},
      {"a key the field cannot hold matches nothing", "nombre", {u"\u0100"}, {}, 0},
      {"a null key finds the null record", "nombre", {Variant()}, {}, 7},
      {"two fields", "id;nombre", {2, u"Bruno"}, {}, 5},
      {"two fields, one not matching", "id;nombre", {2, u"Carlos"}, {}, 0},
      {"a text field first", "nombre;id", {u"Bruno", 2}, {}, 5},
      {"a text field first, matching where the integer does not", "nombre;id", {u"Ana", 3}, {}, 0},
      {"a prefix on the second key", "id;nombre", {4, u"Anab"}, {loPartialKey}, 4},
      {"a prefix on the second key, not matching", "id;nombre", {1, u"Anab"}, {loPartialKey}, 0},
      {"an integer key is no match for a null integer", "id", {0}, {}, 0},
      {"a null integer key finds the null record", "id", {Variant()}, {}, 7},
      {"null keys on both fields", "id;nombre", {Variant(), Variant()}, {}, 7},
      {"an empty text is no match for a null text", "nombre", {u""}, {}, 0},
      {"field names without case", "ID;Nombre", {1, u"ana"}, {loCaseInsensitive}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new table, since a match moves the current record and would spoil the
    // starting point of the next case.
    auto table = People();
    EXPECT_EQ(table->Locate(c.fields, c.keys, c.options), c.match != 0);
    EXPECT_EQ(table->RecNo(), c.match != 0 ? c.match : kBelen);
  }
}

TEST(Locate, RaisesForKeysThatCannotBeSearched) {
  struct Case {
    const char* name;
    const char* fields;
    std::vector<Variant> keys;
    const char* message;
  };
  // The field list "id;" counts as two names, the second empty, and gets two values so that the
  // count is not what fails. The value 2147483648 is one past the 32-bit limit: it is a valid key
  // that matches nothing, so it must not hide a malformed key beside it.
  const Case cases[] = {
      {"an unknown field", "edad", {3}, "Field 'edad' not found"},
      {"an empty field name", "id;", {3, 4}, "Field '' not found"},
      {"fewer values than fields",
       "id;nombre",
       {3},
       "Locate was given 1 key values for 2 key fields"},
      {"a text that is not an integer",
       "id",
       {u"tres"},
       "Value 'tres' of field 'id' is not a decimal integer"},
      // Every key is checked, whatever the order, before one that can match nothing counts.
      {"a bad key after one that can match nothing",
       "id;id",
       {std::int64_t{2147483648}, u""},
       "Value '' of field 'id' is not a decimal integer"},
      {"a bad key before one that can match nothing",
       "id;id",
       {u"", std::int64_t{2147483648}},
       "Value '' of field 'id' is not a decimal integer"},
      {"a bad key after a text the field cannot hold",
       "nombre;id",
       {u"\u0100", u"x"},
       "Value 'x' of field 'id' is not a decimal integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto table = People();
    EXPECT_RAISE(table->Locate(c.fields, c.keys, {}), EDatabaseError, c.message);
    // The keys are refused before the current record is touched, so it is still the one People
    // left.
    EXPECT_EQ(table->RecNo(), 2);
  }
  // The keys are well formed here, so the closed state is the one reason left to raise.
  auto closed = People();
  closed->Close();
  EXPECT_THROW(closed->Locate("id", 1, {}), platform::EDatabaseError);
}

// Case folding of single-byte text covers ASCII and the Latin-1 letters, and no other sign.
TEST(Locate, WithoutCaseFoldsExactlyTheSingleByteLetters) {
  struct Case {
    const char* name;
    std::u16string stored;
    std::u16string key;
    bool match;
  };
  // The characters of each pair lie 0x20 apart, the distance between capital and small letters:
  // 0x41 and 0x61 for A and a, but also 0x40 and 0x60 for the sign before A. Folding by adding
  // 0x20 without checking the range would match the pairs marked false.
  const Case cases[] = {
      {"the first ASCII letter", u"A", u"a", true},
      {"the last ASCII letter", u"Z", u"z", true},
      {"the sign before A is not a letter", u"@", u"`", false},
      {"the sign after Z is not a letter", u"[", u"{", false},
      {"the first Latin-1 letter", u"\u00C0", u"\u00E0", true},
      {"the last Latin-1 capital", u"\u00DE", u"\u00FE", true},
      {"the multiplication sign is no letter", u"\u00D7", u"\u00F7", false},
      {"the sharp s has no capital here", u"\u00DF", u"\u00FF", false},
      {"a capital key finds a small letter", u"\u00FE", u"\u00DE", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto table = test_support::MakeTable({{1, c.stored}});
    EXPECT_EQ(table->Locate("nombre", Variant(c.key), {loCaseInsensitive}), c.match);
    // The two texts differ in each case, so an exact search has to fail even where the search
    // without case succeeds.
    EXPECT_FALSE(c.stored != c.key && table->Locate("nombre", Variant(c.key), {}));
  }
}

// Many exact searches make the table answer through an index; the answers stay those of a plain
// scan of a model, across appends (which the index takes in) and a close and reopen (which
// drop it). Fixed seed.
TEST(Locate, RepeatedSearchesAnswerAsAScanWouldAcrossAppendsAndReopening) {
  constexpr unsigned kSeed = 20261216;
  // The generator's output is fixed by the C++ standard, and the picks use plain remainders rather
  // than a library distribution, so a failing step can be replayed from the seed.
  std::mt19937 random(kSeed);
  // An empty optional stands for null, which keeps a null name apart from the empty text in
  // kNames.
  struct Row {
    std::optional<int> id;
    std::optional<std::u16string> name;
  };
  // The names fall into groups equal without case, such as the three spellings of "ana", so the
  // case option often changes which record comes first.
  const std::u16string kNames[] = {u"ana", u"Ana",      u"ANA",      u"bo",
                                   u"Bo",  u"\u00C9lo", u"\u00E9lo", u""};
  // About one id in eight is null and the rest lie from 0 to 39. Among 200 records an id is
  // therefore usually repeated, and returning a match other than the first would be noticed.
  const auto pick_id = [&]() -> std::optional<int> {
    if (random() % 8 == 0) return std::nullopt;
    return static_cast<int>(random() % 40);
  };
  const auto pick_name = [&]() -> std::optional<std::u16string> {
    if (random() % 8 == 0) return std::nullopt;
    return kNames[random() % 8];
  };
  const auto as_variant = [](const auto& value) { return value ? Variant(*value) : Variant(); };
  // Follows the folding tested above: 0xC9 becomes 0xE9, while 0xD7, the multiplication sign
  // inside the capital range, stays as it is.
  const auto fold = [](char16_t c) {
    const bool upper = (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
    return upper ? static_cast<char16_t>(c + 0x20) : c;
  };
  const auto same_name = [&](const std::optional<std::u16string>& a,
                             const std::optional<std::u16string>& b, bool ignore_case) {
    // Two nulls are equal and a null never equals a text, the rule Locate keeps for null keys.
    if (!a || !b) return !a && !b;
    return ignore_case ? std::ranges::equal(*a, *b, {}, fold, fold) : *a == *b;
  };

  std::vector<Row> model;
  auto table = test_support::MakeTable({});
  const auto append = [&] {
    // Braces evaluate from left to right, so the id is drawn before the name and the random
    // sequence stays reproducible.
    const Row row{pick_id(), pick_name()};
    table->AppendRecord({as_variant(row.id), as_variant(row.name)});
    model.push_back(row);
  };
  for (int i = 0; i < 200; ++i) append();
  for (int step = 0; step < 6000; ++step) {
    SCOPED_TRACE("seed " + std::to_string(kSeed) + " step " + std::to_string(step));
    // Appends at steps 499, 999 and so on, between long runs of searches, so that a record arrives
    // when an index may already be in use.
    if (step % 500 == 499) append();
    // The model is emptied with the table, because closing discards the records, and both are
    // refilled through append to stay in step.
    if (step == 3000) {
      table->Close();
      table->CreateDataSet();
      model.clear();
      for (int i = 0; i < 200; ++i) append();
    }
    const Row key{pick_id(), pick_name()};
    const int which = static_cast<int>(random() % 3);
    const bool ignore_case = random() % 2 == 0;
    const TLocateOptions options =
        ignore_case ? TLocateOptions{loCaseInsensitive} : TLocateOptions{};
    // Counts from 0, with -1 for no match; the loop ends as soon as it is set, which makes it the
    // first match in record order.
    int expected = -1;
    for (std::size_t r = 0; r < model.size() && expected < 0; ++r) {
      // Comparing optionals makes two empty ones equal, so a null key matches a null id without a
      // special case.
      const bool id_matches = model[r].id == key.id;
      const bool name_matches = same_name(model[r].name, key.name, ignore_case);
      if ((which == 0 && id_matches) || (which == 1 && name_matches) ||
          (which == 2 && id_matches && name_matches)) {
        expected = static_cast<int>(r);
      }
    }
    // Gives each search a known start: after a miss RecNo must be 1, whatever the step before
    // found.
    table->First();
    bool found = false;
    if (which == 0) found = table->Locate("id", as_variant(key.id), options);
    if (which == 1) found = table->Locate("nombre", as_variant(key.name), options);
    if (which == 2) {
      // The values follow the order of the field names in the call below, name first and then id.
      const std::vector<Variant> keys = {as_variant(key.name), as_variant(key.id)};
      found = table->Locate("nombre;id", keys, options);
    }
    // A miss and a match on the first record both end at RecNo 1, so the returned value has to be
    // checked as well.
    ASSERT_EQ(found, expected >= 0);
    ASSERT_EQ(table->RecNo(), expected >= 0 ? expected + 1 : 1);
  }
}

TEST(Locate, OnAnEmptyTableFindsNothing) {
  auto table = test_support::MakeTable({});
  // Having no records is an ordinary miss: it returns false where a closed table would raise.
  EXPECT_FALSE(table->Locate("id", 1, {}));
  EXPECT_EQ(table->RecNo(), 0);
}

}  // namespace
