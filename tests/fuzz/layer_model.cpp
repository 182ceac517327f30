/*
 * Runs an input as a sequence of operations on tables, data sources and grids, and compares them
 * after each step with a simple model kept beside them. World::Run picks an operation, Do decodes
 * its parameters, and the chosen method calls the layer through Layer and then updates the model.
 * An exception from that call leaves the model as it was, so Run can demand an unchanged
 * Fingerprint. UpdateBindings must come before Check, because it drops the model's selections that
 * a changed source, table or opening ends. Objects sit in fixed slots that may be empty; serials
 * tell successive objects in a slot apart.
 */
#include "tests/fuzz/layer_model.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/controls/db_grid.h"
#include "platform/data/mem_table.h"
#include "platform/runtime/exception.h"
#include "tests/support/failing_allocator.h"

namespace fuzz {
namespace {

using platform::TBookmark;
using platform::TMemTable;
using platform::Variant;

// Input bytes are reduced modulo these counts, so changing one changes what an input means. The
// constructor, the choices of FreeObject and CreateObject in Do, and serials_ count two objects of
// each kind by themselves and must change along with them.
constexpr int kTables = 2;
constexpr int kSources = 2;
constexpr int kGrids = 2;
constexpr int kSlots = 4;
constexpr std::size_t kMaxRecords = 200;  // keeps the checks after each operation cheap

[[noreturn]] void Violation(const std::string& what) { throw ModelViolation(what); }

void Expect(bool holds, const std::string& what) {
  if (!holds) Violation(what);
}

// The input, read a byte at a time; past its end every read gives 0.
class Input {
 public:
  // Keeps a view, not a copy: the bytes must outlive the Input.
  explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Done() const { return next_ >= bytes_.size(); }
  std::uint8_t Byte() { return next_ < bytes_.size() ? bytes_[next_++] : 0; }
  // `n` must be above 0, and above 256 the higher results cannot come up. The spread is slightly
  // uneven: for n = 22, 256 = 11 * 22 + 14, so 0 to 13 have one more byte each than 14 to 21.
  int Below(int n) { return Byte() % n; }
  bool Bool() { return (Byte() & 1) != 0; }
  std::uint32_t Word() {
    std::uint32_t word = 0;
    // The first byte is the highest: 0x12, 0x34, 0x56, 0x78 give 0x12345678.
    for (int i = 0; i < 4; ++i) word = (word << 8) | Byte();
    return word;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
};

// A stored value as the model keeps it: null, an integer, or single-byte (ISO 8859-1) text.
using Stored = std::variant<std::monostate, std::int32_t, std::string>;
using Record = std::vector<Stored>;

// Brings the UTF-8 text of AsString to one byte a character, the form in which the model keeps and
// compares texts.
std::string Latin1FromUtf8(const std::string& utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      bytes += static_cast<char>(lead);
    } else {
      // A lead of three or more bytes, a stray continuation byte and a lead at the very end of the
      // text are violations. The length test must come before the read of the next byte.
      Expect((lead & 0xE0) == 0xC0 && i + 1 < utf8.size(), "AsString gave text beyond Latin-1");
      const auto next = static_cast<unsigned char>(utf8[++i]);
      // For 0xC3 0xA9 this is (3 << 6) | 0x29 = 0xE9, the Latin-1 code of an e with an acute
      // accent.
      bytes += static_cast<char>(((lead & 0x1F) << 6) | (next & 0x3F));
    }
  }
  return bytes;
}

// In Latin-1 a capital lies 0x20 below its small letter. 0xD7 is left out because it is the
// multiplication sign, and 0xDF and 0xFF have no capital in the set, so they fold to themselves.
unsigned char Fold(unsigned char c) {
  const bool upper = (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
  return upper ? static_cast<unsigned char>(c + 0x20) : c;
}

// The other case of a single-byte letter; other characters as they are.
unsigned char SwapCase(unsigned char c) {
  if (Fold(c) != c) return Fold(c);
  const auto upper = static_cast<unsigned char>(c - 0x20);
  // 'a' is 0x61, its candidate 0x41 folds back to it, and so 'A' is given. 0xF7 stays, since its
  // candidate 0xD7 does not fold. The lower bound keeps out small codes, whose subtraction wraps
  // round.
  return c >= 0x60 && Fold(upper) == c ? upper : c;
}

// A text read as a decimal integer the way fields read it: an optional '+', then what
// std::from_chars takes, and nothing else. nullopt when it is not one; `beyond` when it is one
// outside 64 bits.
std::optional<std::int64_t> Decimal(std::string_view text, bool& beyond) {
  beyond = false;
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // std::from_chars takes a '-' by itself, so without this "+-1" would be read as -1.
    if (text.starts_with('-')) return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must have been taken, which refuses "12x". A number too big for 64 bits is also
  // taken whole and passes here, to be told by its error code below.
  if (text.empty() || end != text.data() + text.size() || error == std::errc::invalid_argument) {
    return std::nullopt;
  }
  // std::from_chars leaves `value` unmodified when out of range, so the result is then 0 and means
  // nothing: callers must look at `beyond` as well.
  beyond = error == std::errc::result_out_of_range;
  return value;
}

bool Fits32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// What the model predicts of a key or value handed to a field.
struct Prediction {
  // kRefused means the layer has to throw; kNoMatch, that the key is legal but no stored value can
  // equal it; kValue, that `value` is what is sought or stored. kUnknown makes no forecast, and
  // being the default it is what `return {}` gives.
  enum Kind { kUnknown, kRefused, kNoMatch, kValue } kind = kUnknown;
  Stored value;
};

// An ASCII text as the model can reason about it; nullopt for anything else.
std::optional<std::string> AsciiText(const Variant& v) {
  std::string text;
  if (const auto* narrow = std::get_if<std::string>(&v.Value())) {
    text = *narrow;
  } else if (const auto* wide = std::get_if<std::u16string>(&v.Value())) {
    for (const char16_t unit : *wide) {
      // Tested before the cast, which would cut 0x0141 down to 0x41 and let it pass as 'A'.
      if (unit >= 0x80) return std::nullopt;
      text += static_cast<char>(unit);
    }
  } else {
    return std::nullopt;
  }
  if (std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return std::nullopt;
  }
  return text;
}

// Both integer widths come out as 64 bits, so that range is judged in one place. Texts give
// nullopt even when they hold digits.
std::optional<std::int64_t> IntegerOf(const Variant& v) {
  if (const auto* i32 = std::get_if<std::int32_t>(&v.Value())) return *i32;
  if (const auto* i64 = std::get_if<std::int64_t>(&v.Value())) return *i64;
  return std::nullopt;
}

// One definition the table accepted. Its place in TableModel::defs is also the place of its value
// in a Record.
struct Def {
  std::string name;
  platform::TFieldType type;
  int size;
  bool required;
};

// A key for a search of a field of type `def`.
Prediction PredictKey(const Def& def, const Variant& key) {
  // A null key is legal for both field types and looks for null values, see KeyMatches.
  if (key.IsNull()) return {Prediction::kValue, std::monostate{}};
  if (def.type == platform::ftInteger) {
    std::optional<std::int64_t> value = IntegerOf(key);
    if (!value) {
      const std::optional<std::string> text = AsciiText(key);
      if (!text) {
        // A text with anything beyond ASCII holds no decimal integer; narrow bytes beyond
        // ASCII may not even be UTF-8. Either way it is refused.
        return {Prediction::kRefused, {}};
      }
      bool beyond = false;
      value = Decimal(*text, beyond);
      if (!value) return {Prediction::kRefused, {}};
      // Too big a number is still a number: "99999999999999999999" finds nothing, whereas "+-1" is
      // refused.
      if (beyond) return {Prediction::kNoMatch, {}};
    }
    // The same for a number that fits 64 bits but not the field, such as 2147483648, whether it
    // came as an integer or as text.
    if (!Fits32(*value)) return {Prediction::kNoMatch, {}};
    return {Prediction::kValue, static_cast<std::int32_t>(*value)};
  }
  // In a text field an integer looks for its decimal digits: the key 42 looks for "42".
  if (const std::optional<std::int64_t> value = IntegerOf(key)) {
    return {Prediction::kValue, std::to_string(*value)};
  }
  if (const auto* wide = std::get_if<std::u16string>(&key.Value())) {
    std::string bytes;
    for (const char16_t unit : *wide) {
      if (unit > 0xFF) return {Prediction::kNoMatch, {}};  // unfit, or a surrogate
      // Codes up to 0xFF are the same in UTF-16 and Latin-1, so the unit is the byte.
      bytes += static_cast<char>(unit);
    }
    return {Prediction::kValue, bytes};
  }
  // Narrow text is predicted when it is plain ASCII; with any other byte the outcome stays
  // kUnknown.
  if (const std::optional<std::string> text = AsciiText(key)) return {Prediction::kValue, *text};
  return {};
}

// A value appended to a field of type `def`.
Prediction PredictValue(const Def& def, const Variant& value) {
  if (value.IsNull()) {
    if (def.required) return {Prediction::kRefused, {}};
    return {Prediction::kValue, std::monostate{}};
  }
  const bool text = value.VarType() == platform::TVarType::varString ||
                    value.VarType() == platform::TVarType::varUString;
  if (def.type == platform::ftInteger && text) return {};  // decimal texts: read back
  if (def.type == platform::ftString && value.VarType() == platform::TVarType::varString) {
    return {};
  }
  Prediction key = PredictKey(def, value);
  // Otherwise a value converts as a key does, but what no stored value can equal cannot be stored
  // either: 2147483648 for an integer field is kNoMatch as a key and a refusal as a value.
  if (key.kind == Prediction::kNoMatch) return {Prediction::kRefused, {}};
  if (const auto* bytes = std::get_if<std::string>(&key.value)) {
    // The size counts bytes, which here are characters. Digits made from an integer count too: 100
    // does not fit a text field of size 2.
    if (bytes->size() > static_cast<std::size_t>(def.size)) return {Prediction::kRefused, {}};
  }
  return key;
}

// Unless one of them is null, `stored` and `key` must hold the same type, since std::get throws on
// another. PredictKey sees to that by converting the key to the field's type.
bool KeyMatches(const Stored& stored, const Stored& key, platform::TLocateOptions options) {
  if (std::holds_alternative<std::monostate>(key) ||
      std::holds_alternative<std::monostate>(stored)) {
    // Null matches null and nothing else, whatever the options.
    return key.index() == stored.index();
  }
  if (const auto* i = std::get_if<std::int32_t>(&key)) return std::get<std::int32_t>(stored) == *i;
  const std::string& want = std::get<std::string>(key);
  const std::string& have = std::get<std::string>(stored);
  const bool partial = options.Contains(platform::loPartialKey);
  // Lengths must be equal unless loPartialKey allows a longer stored text. An empty partial key
  // therefore matches any text, though not null.
  if (have.size() != want.size() && !(partial && have.size() > want.size())) return false;
  for (std::size_t i = 0; i < want.size(); ++i) {
    auto a = static_cast<unsigned char>(have[i]);
    auto b = static_cast<unsigned char>(want[i]);
    if (options.Contains(platform::loCaseInsensitive)) a = Fold(a), b = Fold(b);
    if (a != b) return false;
  }
  return true;
}

// `current` counts from 0 with -1 for no record, while RecNo counts from 1 with 0 for none. `eof`
// starts true because a closed or empty table stands at its end. `disabled` counts nested
// DisableControls calls.
struct TableModel {
  std::vector<Def> defs;
  bool open = false;
  std::vector<Record> rows;
  int current = -1;
  bool eof = true;
  int disabled = 0;
  int opening = 0;  // counts the openings of this slot's table
};

// A saved bookmark and what the model knows of it.
struct Slot {
  TBookmark bookmark;
  bool known = false;  // made by a table as it stands, not altered since
  // With `opening` it names the table and the opening the bookmark was made in. The slot number
  // alone would not do: the table may have been freed and replaced, or closed and opened again.
  int table_serial = 0;
  int opening = 0;
  // Stays right throughout an opening, because the operations here append records and neither
  // remove nor reorder them.
  int record = -1;
};

struct GridModel {
  int source = -1;  // slot of the data source followed, or -1
  platform::TDBGridOptions options = platform::kDefaultGridOptions;
  // The set's ascending order is the order Check expects of the grid's own list.
  std::set<int> selected;  // record indices
  // The chain as UpdateBindings last saw it: source serial, table serial, opening and whether the
  // grid is active.
  std::array<int, 4> binding{};
};

class World {
 public:
  // Starts with every slot filled, so that operations have something to work on from the first
  // byte. Nothing is linked yet: grids follow no source and sources serve no table.
  World() {
    for (int kind = 0; kind < 3; ++kind) {
      for (int i = 0; i < 2; ++i) CreateObject(kind, i);
    }
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  // What follows goes before what is followed: grids, then sources, then tables. Other orders are
  // tried through FreeObject.
  ~World() {
    for (auto& grid : grids_) grid.reset();
    for (auto& source : sources_) source.reset();
    for (auto& table : tables_) table.reset();
  }

  void Run(Input& input) {
    // The limit bounds the time a long input takes. While bytes last, a step uses at least four:
    // one for the operation and three in Do.
    for (int step = 0; !input.Done() && step < 2000; ++step) {
      // Taken outside Layer, so a pending allocation failure is not spent on the model's own
      // reading.
      const std::vector<std::string> before = Fingerprint();
      const int op = input.Below(22);
      bool refused = false;
      try {
        Do(op, input);
      } catch (const platform::Exception&) {
        refused = true;
      } catch (const std::bad_alloc&) {
        // Running out of memory counts as a refusal only if the failure that was armed really
        // happened.
        Expect(test_support::AllocationFailed(), "std::bad_alloc with memory to spare");
        refused = true;
      }
      if (refused) {
        Expect(Fingerprint() == before, "a refused operation " + std::to_string(op) + " changed " +
                                            Difference(before, Fingerprint()));
      }
      UpdateBindings();
      Check();
    }
  }

 private:
  // --- The operations ----------------------------------------------------------------

  // Calls into the layer, with the allocation failure asked for, if any, armed for this call
  // alone, so that the model's own work around it never fails.
  template <typename Call>
  auto Layer(Call call) {
    // The request is cleared before the call, so it serves one call even when that call throws.
    // The guard lasts until the call returns or throws.
    test_support::ScopedAllocationFailure failure(std::exchange(pending_failure_, 0));
    return call();
  }

  // Parameters are read one statement at a time: the order in which a call's arguments are
  // evaluated is unspecified, and an input must mean the same to every compiler.
  void Do(int op, Input& in) {
    // Three bytes are read whatever the operation, so the further bytes an operation reads begin
    // at the same distance from its number.
    const int first = in.Byte();
    const int second = in.Byte();
    const int third = in.Byte();
    switch (op) {
      case 0:
        return AddFieldDef(first % kTables, in);
      case 1:
        return CreateDataSet(first % kTables);
      case 2:
        return Close(first % kTables);
      case 3:
        return AppendRecord(first % kTables, in);
      case 4:
        return First(first % kTables, (second & 1) != 0);
      case 5:
        return Locate(first % kTables, in);
      case 6:
        return SaveBookmark(first % kTables, second % kSlots);
      case 7:
        return AlterBookmark(first % kSlots, in);
      case 8:
        return GotoBookmark(first % kTables, second % kSlots);
      case 9:
        return CompareBookmarks(first % kTables, second % kSlots, third % kSlots);
      case 10:
        // Marks three times in four and unmarks otherwise, so that selections grow.
        return Mark(first % kGrids, second % 4 != 0);
      case 11:
        // From -2 to 253, so indices on both sides of the list are asked for.
        return Items(first % kGrids, second - 2);
      case 12:
        return ClearSelection(first % kGrids);
      case 13:
        return SetOptions(first % kGrids, static_cast<std::uint32_t>(second << 8 | third));
      case 14:
        // second % 3 - 1 gives -1, 0 or 1, where -1 takes the data source away.
        return SetGridDataSource(first % kGrids, second % (kSources + 1) - 1);
      case 15:
        return SetSourceDataSet(first % kSources, second % (kTables + 1) - 1);
      case 16:
        return Controls(first % kTables, (second & 1) != 0);
      case 17:
        return FreeObject(first % 3, second % 2);
      case 18:
        return CreateObject(first % 3, second % 2);
      case 19:
        return Find(first % kGrids, second % kSlots);
      case 20:
        // Makes no call itself: it arms the failure of the 1st to the 48th allocation for the next
        // call through Layer. The request stays pending over operations that return before
        // calling.
        pending_failure_ = 1 + static_cast<std::size_t>(first % 48);
        return;
      default:
        return GotoItem(first % kGrids, second % 4);
    }
  }

  void AddFieldDef(int t, Input& in) {
    if (!tables_[t]) return;
    // "id" and "ID", and "nombre" and "Nombre", clash when case is ignored. The empty name and the
    // one with ';', which separates names in Locate, are to be refused.
    static const char* const kNames[] = {"id", "nombre", "ID", "n", "", "a;b", "x\ny", "Nombre"};
    // Stands on both sides of the limits: 1 to 8192 for text, and exactly 0 for integers.
    static const int kSizes[] = {0, 1, 2, 5, 50, 8192, 8193, -1};
    const std::string name = kNames[in.Below(8)];
    const int type_code = in.Below(5);  // mostly the two types, sometimes one outside the list
    const auto given = static_cast<platform::TFieldType>(type_code == 4 ? 7 : type_code % 2);
    const int size = kSizes[in.Below(8)];
    const bool required = in.Byte() % 4 == 0;
    TableModel& m = models_[t];
    const bool duplicate = std::ranges::any_of(m.defs, [&](const Def& d) {
      return std::ranges::equal(d.name, name, [](char a, char b) {
        // The casts are needed: std::tolower is undefined for a negative char other than EOF.
        return std::tolower(static_cast<unsigned char>(a)) ==
               std::tolower(static_cast<unsigned char>(b));
      });
    });
    const bool size_ok = given == platform::ftInteger
                             ? size == 0
                             : given == platform::ftString && size >= 1 && size <= 8192;
    const bool accepted =
        !m.open && !name.empty() && name.find(';') == std::string::npos && !duplicate && size_ok;
    Layer([&] { tables_[t]->FieldDefs().Add(name, given, size, required); });
    // Reached only when Add returned, that is, took the definition. A throw goes to Run, which
    // checks that nothing changed.
    Expect(accepted, "FieldDefs.Add took a definition it should refuse: " + name);
    m.defs.push_back({name, given, size, required});
  }

  void CreateDataSet(int t) {
    if (!tables_[t]) return;
    TableModel& m = models_[t];
    Layer([&] { tables_[t]->CreateDataSet(); });
    // The model still stands as before the call, so this says that a table opens only when it was
    // closed and has a field definition.
    Expect(!m.open && !m.defs.empty(), "CreateDataSet opened a table it should refuse");
    m.open = true;
    m.rows.clear();
    m.current = -1;
    m.eof = true;
    // Ends the bookmarks and selections of earlier openings: Accepts and UpdateBindings compare
    // this count.
    ++m.opening;
  }

  // A table already closed may be closed again. The definitions outlive the opening, so `defs` is
  // left alone.
  void Close(int t) {
    if (!tables_[t]) return;
    Layer([&] { tables_[t]->Close(); });
    TableModel& m = models_[t];
    m.open = false;
    m.rows.clear();
    m.current = -1;
    m.eof = true;
  }

  // Draws one of seven sorts of value. The last one reuses stored values, because random keys
  // would seldom match a record.
  Variant MakeValue(Input& in) {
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
        // The sum is made in 64 bits and then cut to 32, so INT32_MAX + 1 becomes INT32_MIN
        // instead of overflowing.
        return static_cast<std::int32_t>(base + in.Below(3));
      }
      case 2:
        // Takes in the last four as well, so numbers outside 32 bits reach fields and searches.
        return kIntegers[in.Below(10)];
      case 3: {  // UTF-16 with arbitrary code units, lone surrogates included
        std::u16string text;
        for (int n = in.Below(8); n > 0; --n) {
          const std::uint8_t kind = in.Byte();
          // Below 200 gives 'A' to '|'; 200 to 229 gives 0xC8 to 0xE5, capitals and small letters
          // of Latin-1 with 0xD7 among them (from 215). The rest spend four more bytes on any
          // 16-bit unit.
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
        // Some that Decimal takes ("+3", "-0"), some it refuses ("+-1", "", " 1"), and one each
        // beyond 64 and beyond 32 bits.
        static const char* const kTexts[] = {
            "7", "+3", "-0", "+-1", "", " 1", "99999999999999999999", "2147483648"};
        return std::string(kTexts[in.Below(8)]);
      }
      default: {  // a value already stored, so searches find something
        const TableModel& m = models_[in.Below(kTables)];
        // The remainders below need a size above 0. Looking at the first record is enough, as all
        // records of a table have the same number of fields.
        if (m.rows.empty() || m.rows[0].empty()) return 1;
        const Record& r = m.rows[in.Byte() % m.rows.size()];
        const Stored& s = r[in.Byte() % r.size()];
        if (const auto* i = std::get_if<std::int32_t>(&s)) return *i;
        if (const auto* text = std::get_if<std::string>(&s)) {
          std::u16string wide;
          for (const char c : *text) {
            auto unit = static_cast<unsigned char>(c);
            // Changes the case of about a third of the letters, so that some keys match only with
            // loCaseInsensitive.
            if (in.Byte() % 3 == 0) unit = SwapCase(unit);
            wide += static_cast<char16_t>(unit);
          }
          // Cuts the text to a proper beginning, from empty to one character short, the kind of
          // key loPartialKey is for.
          if (in.Bool() && !wide.empty()) wide.resize(in.Byte() % wide.size());
          return wide;
        }
        return Variant();
      }
    }
  }

  void AppendRecord(int t, Input& in) {
    if (!tables_[t]) return;
    TableModel& m = models_[t];
    std::vector<Variant> values;
    for (int n = in.Below(5); n > 0; --n) values.push_back(MakeValue(in));
    // Tested after the values are drawn, so the same bytes are used whether or not the table is
    // full.
    if (m.open && m.rows.size() >= kMaxRecords) return;
    bool must_refuse = !m.open || values.size() > m.defs.size();
    std::vector<Prediction> predicted;
    // Stopping at a refusal also keeps m.defs[i] in range, since too many values count as one from
    // the start.
    for (std::size_t i = 0; i < values.size() && !must_refuse; ++i) {
      predicted.push_back(PredictValue(m.defs[i], values[i]));
      must_refuse = predicted.back().kind == Prediction::kRefused;
    }
    for (std::size_t i = values.size(); i < m.defs.size() && !must_refuse; ++i) {
      must_refuse = m.defs[i].required;  // fields left over are null
    }
    Layer([&] { tables_[t]->AppendRecord(values); });
    Expect(!must_refuse, "AppendRecord took a record it should refuse");
    // The record is read back, not built from the predictions, because some texts are kUnknown.
    // This relies on AppendRecord leaving the new record current; what was predicted is compared
    // below.
    m.rows.push_back(ReadCurrent(t));
    m.current = static_cast<int>(m.rows.size()) - 1;
    m.eof = false;
    for (std::size_t i = 0; i < predicted.size(); ++i) {
      if (predicted[i].kind == Prediction::kValue) {
        Expect(m.rows.back()[i] == predicted[i].value, "AppendRecord stored another value");
      }
    }
    for (std::size_t i = values.size(); i < m.defs.size(); ++i) {
      Expect(std::holds_alternative<std::monostate>(m.rows.back()[i]),
             "a left-over field is not null");
    }
  }

  void First(int t, bool next) {
    if (!tables_[t]) return;
    TableModel& m = models_[t];
    if (next) {
      Layer([&] { tables_[t]->Next(); });
      Expect(m.open, "Next on a closed table");
      // On the last record Next sets eof and stays: with 3 rows and current 2, 3 >= 3. An empty
      // table has current -1, and 0 >= 0 gives the same.
      m.eof = m.current + 1 >= static_cast<int>(m.rows.size());
      if (!m.eof) ++m.current;
    } else {
      Layer([&] { tables_[t]->First(); });
      Expect(m.open, "First on a closed table");
      // Without records, current stays -1 and eof stays true.
      if (!m.rows.empty()) m.current = 0, m.eof = false;
    }
  }

  void Locate(int t, Input& in) {
    if (!tables_[t]) return;
    TableModel& m = models_[t];
    std::string names;
    std::vector<int> fields;  // def index, or -1 for a name that is not a field
    const int count = 1 + in.Below(3);
    for (int i = 0; i < count; ++i) {
      // One choice past the last definition stands for a name that is no field. It also keeps the
      // argument of Below above 0 when there are no definitions.
      const int pick = in.Below(static_cast<int>(m.defs.size()) + 1);
      std::string name = pick < static_cast<int>(m.defs.size())
                             ? m.defs[static_cast<std::size_t>(pick)].name
                             : "nope";
      // The choice in `fields` is not changed by this: names are expected to be found whatever
      // their case.
      if (in.Byte() % 5 == 0 && !name.empty())
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      if (i > 0) names += ';';
      names += name;
      fields.push_back(pick < static_cast<int>(m.defs.size()) ? pick : -1);
    }
    std::vector<Variant> keys;
    // One time in eight the number of keys is drawn from count - 1 to count + 1, so too few, even
    // none, and too many are tried.
    const int key_count = in.Byte() % 8 == 0 ? count + in.Below(3) - 1 : count;
    for (int i = 0; i < key_count; ++i) keys.push_back(MakeValue(in));
    platform::TLocateOptions options;
    const std::uint8_t bits = in.Byte();
    if (bits & 1) options = options + platform::TLocateOptions{platform::loCaseInsensitive};
    if (bits & 2) options = options + platform::TLocateOptions{platform::loPartialKey};

    bool must_refuse =
        !m.open || std::ranges::count(fields, -1) > 0 || keys.size() != fields.size();
    bool can_match = true;
    bool known = true;
    std::vector<Stored> wanted(fields.size());
    // must_refuse also guards the indexing: an unknown field has index -1, and keys may be fewer
    // than fields.
    for (std::size_t i = 0; i < fields.size() && !must_refuse; ++i) {
      const Prediction p = PredictKey(m.defs[static_cast<std::size_t>(fields[i])], keys[i]);
      must_refuse = p.kind == Prediction::kRefused;
      // One key that can match nothing settles the search. One that is unknown merely leaves the
      // result open, so the two are kept apart.
      can_match = can_match && p.kind != Prediction::kNoMatch;
      known = known && p.kind != Prediction::kUnknown;
      wanted[i] = p.value;
    }
    const int was = m.current;
    const bool found = Layer([&] { return tables_[t]->Locate(names, keys, options); });
    Expect(!must_refuse, "Locate took keys it should refuse: " + names);
    int first = -1;
    // A plain scan from the first record, wherever the table stands: Locate is expected to find
    // the first match in record order.
    if (can_match && known) {
      for (std::size_t r = 0; r < m.rows.size() && first < 0; ++r) {
        bool all = true;
        for (std::size_t i = 0; i < fields.size(); ++i) {
          all =
              all && KeyMatches(m.rows[r][static_cast<std::size_t>(fields[i])], wanted[i], options);
        }
        if (all) first = static_cast<int>(r);
      }
    }
    const int now = tables_[t]->RecNo() - 1;
    if (!found) {
      Expect(now == was, "a Locate that found nothing moved the current record");
      // With an unknown key there is no forecast, so finding nothing is then accepted.
      Expect(!known || first < 0, "Locate missed a matching record");
      return;
    }
    Expect(can_match, "Locate matched a key that can match nothing");
    if (known) Expect(now == first, "Locate did not make the first match current");
    // Taken from the table, since with an unknown key the model has no match of its own to go by.
    m.current = now;
    m.eof = false;
  }

  void SaveBookmark(int t, int s) {
    if (!tables_[t]) return;
    const TableModel& m = models_[t];
    Slot slot;
    slot.bookmark = Layer([&] { return tables_[t]->GetBookmark(); });
    Expect(slot.bookmark.Empty() == (m.current < 0),
           "GetBookmark empty exactly without a current record");
    slot.known = true;
    slot.table_serial = serials_[0][t];
    slot.opening = m.opening;
    slot.record = m.current;
    // The slot is filled after the call has succeeded, so a refused GetBookmark leaves the
    // bookmark it held.
    slots_[s] = slot;
  }

  void AlterBookmark(int s, Input& in) {
    std::vector<std::byte> bytes(slots_[s].bookmark.Bytes().begin(),
                                 slots_[s].bookmark.Bytes().end());
    switch (in.Below(4)) {
      case 0:
        if (!bytes.empty()) {
          const std::size_t at = in.Byte() % bytes.size();
          bytes[at] ^= std::byte{in.Byte()};
        }
        break;
      case 1:
        // The new length is below the old one, so a bookmark cut short, possibly to nothing, is
        // tried.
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
    // Set even if the bytes came out the same. From here GotoBookmark checks that BookmarkValid
    // and the call agree, without naming the record to expect.
    slots_[s].known = false;
  }

  // Whether the model knows that table `t` accepts slot `s`'s bookmark: nullopt when unknown.
  std::optional<bool> Accepts(int t, int s) const {
    const Slot& slot = slots_[s];
    // An empty bookmark gives no answer here because it names no record in any table; callers
    // treat it apart.
    if (!tables_[t] || !slot.known || slot.bookmark.Empty()) return std::nullopt;
    return models_[t].open && slot.table_serial == serials_[0][t] &&
           slot.opening == models_[t].opening;
  }

  void GotoBookmark(int t, int s) {
    if (!tables_[t]) return;
    TableModel& m = models_[t];
    const TBookmark& bookmark = slots_[s].bookmark;
    // Asked outside Layer, so an armed allocation failure falls on GotoBookmark and not on this
    // question.
    const bool valid = tables_[t]->BookmarkValid(bookmark);
    if (const std::optional<bool> accepts = Accepts(t, s)) {
      Expect(valid == *accepts, "BookmarkValid disagrees with the model");
    }
    bool raised = false;
    try {
      Layer([&] { tables_[t]->GotoBookmark(bookmark); });
    } catch (const platform::EDatabaseError&) {
      raised = true;
    }
    if (bookmark.Empty()) {
      Expect(!raised && !valid, "an empty bookmark is no record and does nothing");
      return;
    }
    Expect(raised == !valid, "BookmarkValid is not whether GotoBookmark accepts the bookmark");
    if (raised) return;
    const int now = tables_[t]->RecNo() - 1;
    Expect(now >= 0 && now < static_cast<int>(m.rows.size()), "GotoBookmark went off the records");
    if (Accepts(t, s)) Expect(now == slots_[s].record, "GotoBookmark went to another record");
    // Read from the table, because an altered bookmark that is still accepted may name a record
    // the model cannot foretell.
    m.current = now;
    m.eof = false;
  }

  void CompareBookmarks(int t, int a, int b) {
    if (!tables_[t]) return;
    const TBookmark& x = slots_[a].bookmark;
    const TBookmark& y = slots_[b].bookmark;
    // An empty bookmark is legal in a comparison although BookmarkValid says no to it, so it is
    // not asked about.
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
      const int ra = slots_[a].record;
      const int rb = slots_[b].record;
      // Only the sign counts, not the size: records 2 and 5 must give a negative number, and equal
      // records 0.
      Expect((order < 0) == (ra < rb) && (order == 0) == (ra == rb),
             "CompareBookmarks out of record order");
    }
    if (x.Empty() || y.Empty()) {
      // Two empty bookmarks are equal. With one empty, it must come before the other, whichever
      // side it is on.
      Expect((order < 0) == (x.Empty() && !y.Empty()) && (order == 0) == (x.Empty() && y.Empty()),
             "an empty bookmark does not come first");
    }
  }

  // The table slot the grid `g` follows through its data source, or -1.
  int GridTable(int g) const {
    const int s = grid_models_[g].source;
    // A source that serves no table has -1 here too, so one test of the result covers both gaps in
    // the chain.
    return s < 0 ? -1 : source_tables_[s];
  }
  bool GridActive(int g) const {
    const int t = GridTable(g);
    return t >= 0 && models_[t].open;
  }

  void Mark(int g, bool selected) {
    if (!grids_[g]) return;
    Layer([&] { grids_[g]->SelectedRows().SetCurrentRowSelected(selected); });
    // Unmarking on an inactive grid is accepted and does nothing; marking has to throw and so must
    // not get this far.
    Expect(GridActive(g) || !selected, "marking a row of an inactive grid was not refused");
    if (!GridActive(g)) return;
    const int current = models_[GridTable(g)].current;
    // An active grid over an empty table has no row to mark, and the call changes nothing.
    if (current < 0) return;
    if (selected) {
      grid_models_[g].selected.insert(current);
    } else {
      grid_models_[g].selected.erase(current);
    }
    Expect(grids_[g]->SelectedRows().CurrentRowSelected() == selected,
           "CurrentRowSelected disagrees");
  }

  void Items(int g, int index) {
    if (!grids_[g]) return;
    const int count = grids_[g]->SelectedRows().Count();
    const TBookmark item = Layer([&] { return grids_[g]->SelectedRows().Items(index); });
    // Reached only when Items returned, so any index outside the list must have thrown.
    Expect(index >= 0 && index < count, "Items took an index out of range");
    static_cast<void>(item);
  }

  void GotoItem(int g, int index) {
    const int t = GridTable(g);
    if (!grids_[g] || t < 0 || index >= grids_[g]->SelectedRows().Count()) return;
    const TBookmark item = grids_[g]->SelectedRows()[index];
    // No record is forecast: the one reached is read back into the model. That the list names the
    // right records is checked by SelectedRecords in Check.
    Layer([&] { tables_[t]->GotoBookmark(item); });
    models_[t].current = tables_[t]->RecNo() - 1;
    models_[t].eof = false;
  }

  void ClearSelection(int g) {
    if (!grids_[g]) return;
    Layer([&] { grids_[g]->SelectedRows().Clear(); });
    grid_models_[g].selected.clear();
  }

  void SetOptions(int g, std::uint32_t bits) {
    if (!grids_[g]) return;
    platform::TDBGridOptions options;
    // Bits above that of dgMultiSelect are ignored.
    for (int i = 0; i <= platform::dgMultiSelect; ++i) {
      if ((bits >> i) & 1)
        options = options + platform::TDBGridOptions{static_cast<platform::TDBGridOption>(i)};
    }
    Layer([&] { grids_[g]->SetOptions(options); });
    GridModel& m = grid_models_[g];
    // Giving up dgMultiSelect empties the selection. This needs the old options, so it must come
    // before they are replaced.
    if (m.options.Contains(platform::dgMultiSelect) && !options.Contains(platform::dgMultiSelect))
      m.selected.clear();
    m.options = options;
  }

  void SetGridDataSource(int g, int s) {
    if (!grids_[g]) return;
    // An empty slot is treated as no source, so the model does not record an object that is not
    // there.
    if (s >= 0 && !sources_[s]) s = -1;
    Layer([&] { grids_[g]->SetDataSource(s < 0 ? nullptr : sources_[s].get()); });
    // Setting the same source again keeps the selection.
    if (grid_models_[g].source != s) grid_models_[g].selected.clear();
    grid_models_[g].source = s;
  }

  void SetSourceDataSet(int s, int t) {
    if (!sources_[s]) return;
    if (t >= 0 && !tables_[t]) t = -1;
    Layer([&] { sources_[s]->SetDataSet(t < 0 ? nullptr : tables_[t].get()); });
    // The selections of grids behind this source are not touched here; UpdateBindings drops them
    // when it sees another table in the chain.
    source_tables_[s] = t;
  }

  void Controls(int t, bool disable) {
    if (!tables_[t]) return;
    TableModel& m = models_[t];
    if (disable) {
      Layer([&] { tables_[t]->DisableControls(); });
      ++m.disabled;
    } else {
      Layer([&] { tables_[t]->EnableControls(); });
      // A surplus EnableControls is accepted and changes nothing, so the count stops at 0.
      if (m.disabled > 0) --m.disabled;
    }
  }

  void FreeObject(int kind, int i) {
    switch (kind) {
      case 0:
        if (!tables_[i]) return;
        Layer([&] { platform::Free(tables_[i]); });
        // This puts `opening` back to 0 as well, so a later table can repeat an opening number.
        // Its new serial is what tells the two apart.
        models_[i] = TableModel{};
        // Sources must let go of a freed table by themselves: Check then expects their DataSet()
        // to be null.
        for (int s = 0; s < kSources; ++s) {
          if (source_tables_[s] == i) source_tables_[s] = -1;
        }
        return;
      case 1:
        if (!sources_[i]) return;
        Layer([&] { platform::Free(sources_[i]); });
        source_tables_[i] = -1;
        // Likewise, grids that followed the freed source are expected to follow none, which makes
        // them inactive.
        for (GridModel& g : grid_models_) {
          if (g.source == i) g.source = -1;
        }
        return;
      default:
        if (!grids_[i]) return;
        Layer([&] { platform::Free(grids_[i]); });
        grid_models_[i] = GridModel{};
        return;
    }
  }

  void CreateObject(int kind, int i) {
    switch (kind) {
      case 0:
        if (tables_[i]) return;
        // If the construction throws, the slot stays empty and no serial is used.
        tables_[i] = Layer([] { return std::make_unique<TMemTable>(); });
        serials_[0][i] = ++next_serial_;
        return;
      case 1:
        if (sources_[i]) return;
        sources_[i] = Layer([] { return std::make_unique<platform::TDataSource>(); });
        serials_[1][i] = ++next_serial_;
        return;
      default:
        if (grids_[i]) return;
        grids_[i] = Layer([] { return std::make_unique<platform::TDBGrid>(); });
        serials_[2][i] = ++next_serial_;
        return;
    }
  }

  void Find(int g, int s) {
    if (!grids_[g]) return;
    const int t = GridTable(g);
    const TBookmark& bookmark = slots_[s].bookmark;
    // With no table in the chain, or with an empty bookmark, Find has no ground to refuse, and an
    // EDatabaseError is then a violation.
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
    // Count() itself is allowed here, unlike in Items.
    Expect(index >= 0 && index <= grids_[g]->SelectedRows().Count(),
           "Find gave an index out of range");
    // Compared only for a bookmark known to be accepted; for others the slot's record says nothing
    // about this table.
    if (t >= 0 && Accepts(t, s).value_or(false)) {
      Expect(found == grid_models_[g].selected.contains(slots_[s].record),
             "Find disagrees with the model");
    }
  }

  // --- What the model checks ----------------------------------------------------------

  // The current record's values, read through its fields.
  Record ReadCurrent(int t) const {
    // The table must be open and stand on a record. Fields are taken by name in the order of the
    // model's definitions, so the records compare value by value.
    Record record;
    const TMemTable& table = *tables_[t];
    for (const Def& def : models_[t].defs) {
      const platform::TField& field = table.FieldByName(def.name);
      if (field.IsNull()) {
        record.emplace_back(std::monostate{});
      } else if (def.type == platform::ftInteger) {
        record.emplace_back(field.AsInteger());
      } else {
        record.emplace_back(Latin1FromUtf8(field.AsString()));
      }
    }
    return record;
  }

  // Every record's values, in record order; leaves the current record where it was.
  std::vector<Record> ReadAll(int t) const {
    // The method is const and yet moves the table: constness does not pass through the unique_ptr.
    // Hence the Save before the walk and the Restore after it.
    TMemTable& table = *tables_[t];
    const Position position = Save(table);
    std::vector<Record> rows;
    for (table.First(); !table.Eof(); table.Next()) rows.push_back(ReadCurrent(t));
    Restore(table, position);
    return rows;
  }

  // Where a table stands: its current record, and whether it is past the last one.
  struct Position {
    TBookmark current;
    bool eof;
  };
  static Position Save(const TMemTable& table) { return {table.GetBookmark(), table.Eof()}; }
  static void Restore(TMemTable& table, const Position& position) {
    // An empty bookmark means there was no current record to go back to.
    if (position.current.Empty()) return;
    table.GotoBookmark(position.current);
    if (position.eof) table.Next();  // on the last record: sets Eof without moving
  }

  int TableIndex(const platform::TDataSet* data_set) const {
    for (int t = 0; t < kTables; ++t) {
      // An empty slot holds a null pointer too, so without the null test "no data set" would be
      // taken for that slot.
      if (data_set != nullptr && tables_[t].get() == data_set) return t;
    }
    return -1;
  }
  int SourceIndex(const platform::TDataSource* source) const {
    for (int s = 0; s < kSources; ++s) {
      if (source != nullptr && sources_[s].get() == source) return s;
    }
    return -1;
  }

  // The record index each of grid `g`'s selected bookmarks names, in the list's order.
  std::vector<int> SelectedRecords(int g) const {
    std::vector<int> records;
    const platform::TBookmarkList& list = grids_[g]->SelectedRows();
    const platform::TDataSource* source = grids_[g]->DataSource();
    // Found through the grid's and source's own pointers, not the model's, so it tells what the
    // layer really follows.
    const int t = TableIndex(source == nullptr ? nullptr : source->DataSet());
    if (list.Count() == 0) return records;
    Expect(t >= 0, "a grid that follows no table keeps a selection");
    TMemTable& table = *tables_[t];
    const Position position = Save(table);
    for (int i = 0; i < list.Count(); ++i) {
      // A bookmark does not tell its record number, so the table is moved to each one and asked.
      // The position saved above is put back afterwards.
      table.GotoBookmark(list[i]);
      records.push_back(table.RecNo() - 1);
    }
    Restore(table, position);
    return records;
  }

  // Everything an operation could change, one line an object.
  std::vector<std::string> Fingerprint() const {
    std::vector<std::string> lines;
    for (int t = 0; t < kTables; ++t) {
      if (!tables_[t]) {
        lines.push_back("table none");
        continue;
      }
      const TMemTable& table = *tables_[t];
      std::string line = "table defs " + std::to_string(table.FieldDefs().Count()) + " open " +
                         std::to_string(table.Active()) + " disabled " +
                         std::to_string(table.ControlsDisabled());
      // A closed table has no records to walk, so its line ends with the definitions and the
      // disabled flag.
      if (table.Active()) {
        line += " records " + std::to_string(table.RecordCount()) + " at " +
                std::to_string(table.RecNo()) + " eof " + std::to_string(table.Eof());
        for (const Record& r : ReadAll(t)) {
          line += " |";
          for (const Stored& v : r) {
            line += std::holds_alternative<std::monostate>(v) ? " null"
                    : std::holds_alternative<std::int32_t>(v)
                        ? " " + std::to_string(std::get<std::int32_t>(v))
                        : " '" + std::get<std::string>(v) + "'";
          }
        }
      }
      lines.push_back(line);
    }
    for (int s = 0; s < kSources; ++s) {
      lines.push_back(!sources_[s]
                          ? "source none"
                          : "source serves " + std::to_string(TableIndex(sources_[s]->DataSet())));
    }
    for (int g = 0; g < kGrids; ++g) {
      if (!grids_[g]) {
        lines.push_back("grid none");
        continue;
      }
      // Of the options only dgMultiSelect is in the line; Check compares the whole set.
      std::string line =
          "grid follows " + std::to_string(SourceIndex(grids_[g]->DataSource())) + " options " +
          std::to_string(grids_[g]->Options().Contains(platform::dgMultiSelect)) + " selected";
      for (const int r : SelectedRecords(g)) line += " " + std::to_string(r);
      lines.push_back(line);
    }
    return lines;
  }

  static std::string Difference(const std::vector<std::string>& a,
                                const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (a[i] != b[i]) return "[" + a[i] + "] to [" + b[i] + "]";
    }
    return "the number of objects";
  }

  // A grid's selection empties whenever what it follows changes or goes inactive: the model
  // follows the chain grid, data source, table and its opening.
  void UpdateBindings() {
    for (int g = 0; g < kGrids; ++g) {
      GridModel& m = grid_models_[g];
      const int s = m.source;
      const int t = GridTable(g);
      // Serials start at 1, so 0 stands for no object. A source freed and made again in the same
      // slot has another serial, and a table closed and reopened another opening, so both count as
      // changes.
      const std::array<int, 4> binding = {s < 0 ? 0 : serials_[1][s], t < 0 ? 0 : serials_[0][t],
                                          t < 0 ? 0 : models_[t].opening, GridActive(g)};
      if (binding != m.binding || !GridActive(g)) m.selected.clear();
      m.binding = binding;
    }
  }

  // Looks at the model from outside: no operation is made, though ReadAll and SelectedRecords move
  // a table and put it back.
  void Check() const {
    for (int t = 0; t < kTables; ++t) {
      if (!tables_[t]) continue;
      const TMemTable& table = *tables_[t];
      const TableModel& m = models_[t];
      Expect(table.Active() == m.open, "the table's open state disagrees with the model");
      Expect(table.FieldDefs().Count() == static_cast<int>(m.defs.size()),
             "field definitions disagree");
      Expect(table.ControlsDisabled() == (m.disabled > 0), "the suspension of controls disagrees");
      if (!m.open) {
        // Definitions and the suspension of controls are compared before this, because they hold
        // for a closed table too.
        Expect(table.RecordCount() == 0 && table.RecNo() == 0 && table.Eof(),
               "a closed table shows records");
        continue;
      }
      Expect(table.RecordCount() == static_cast<int>(m.rows.size()), "the record count disagrees");
      Expect(table.RecNo() == m.current + 1, "the current record disagrees");
      Expect(table.Eof() == m.eof, "Eof disagrees");
      // Reading all records after each step is costly, so from 16 records on only the count, the
      // current record and Eof are compared.
      if (m.rows.size() < 16)
        Expect(ReadAll(t) == m.rows, "the records' values disagree with the model");
    }
    for (int s = 0; s < kSources; ++s) {
      if (!sources_[s]) continue;
      const int t = source_tables_[s];
      Expect(sources_[s]->DataSet() == (t < 0 ? nullptr : tables_[t].get()),
             "a data source serves another data set");
    }
    for (int g = 0; g < kGrids; ++g) {
      if (!grids_[g]) continue;
      const GridModel& m = grid_models_[g];
      const platform::TBookmarkList& list = grids_[g]->SelectedRows();
      Expect(grids_[g]->DataSource() == (m.source < 0 ? nullptr : sources_[m.source].get()),
             "a grid follows another data source");
      Expect(grids_[g]->Options() == m.options, "the grid's options disagree");
      if (!GridActive(g)) {
        Expect(list.Count() == 0, "an inactive grid keeps a selection");
        continue;
      }
      const TMemTable& table = *tables_[GridTable(g)];
      for (int i = 1; i < list.Count(); ++i) {
        // Below 0, not equal to it, so a record listed twice is caught as well as one out of
        // order.
        Expect(table.CompareBookmarks(list[i - 1], list[i]) < 0,
               "the selection is not strictly ascending");
      }
      const std::vector<int> records = SelectedRecords(g);
      // The set is walked in ascending order, so this compares the order as well as the records.
      Expect(records == std::vector<int>(m.selected.begin(), m.selected.end()),
             "the selection disagrees with the model");
    }
  }

  std::array<std::unique_ptr<TMemTable>, kTables> tables_;
  std::array<std::unique_ptr<platform::TDataSource>, kSources> sources_;
  std::array<std::unique_ptr<platform::TDBGrid>, kGrids> grids_;
  std::array<TableModel, kTables> models_;
  // The table slot each source serves, or -1 for none.
  std::array<int, kSources> source_tables_{-1, -1};
  std::array<GridModel, kGrids> grid_models_;
  std::array<Slot, kSlots> slots_;
  std::array<std::array<int, 2>, 3> serials_{};  // per kind (table, source, grid) and slot
  // Shared by the three kinds and counted upwards only, so a serial names one object for the whole
  // run.
  int next_serial_ = 0;
  std::size_t pending_failure_ = 0;  // the allocation to fail in the next call into the layer
};

}  // namespace

// Each input gets a World of its own, so nothing carries over from one run to the next. A
// ModelViolation passes through to the caller.
void RunLayerOperations(std::span<const std::uint8_t> input) {
  World world;
  Input in(input);
  world.Run(in);
}

}  // namespace fuzz
