#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/data/internal/progress_meter.h"
#include "platform/data/internal/view_order.h"

// Internal to the data layer (used by it and the layers above it; never installed).
//
// How a view orders records: by a list of fields, each ascending or descending, texts by their
// stored bytes or, ignoring case, by their bytes folded as searches fold them; a null before
// every value ascending (after every value descending); records equal on every field in record
// order. So the order is total, and a sort of any records by it is the same whatever order they
// come in.

namespace platform::view {

// A stored value as the sort reads it: null, an integer, or a text's stored bytes (the form a
// data set's fields read, FieldData).
using Value = std::variant<std::monostate, std::int32_t, std::string_view>;

struct SortField {
  std::size_t field;  // index in field order
  bool descending = false;
  bool ignore_case = false;
  bool text = false;  // a string field's, else an integer field's
  friend bool operator==(const SortField&, const SortField&) = default;
};
using SortFields = std::vector<SortField>;

// Negative, zero or positive as `a` comes before, with, or after `b` on the field, ascending.
int CompareValues(const Value& a, const Value& b, bool ignore_case) noexcept;

// Reads record `order`'s value of field `field`; never raises, though std::function's call
// operator may be declared to.
using ReadField = std::function<Value(std::uint32_t order, std::size_t field)>;

// Whether record `a` comes before record `b` in the order `fields` give.
class RecordLess {
 public:
  RecordLess(const SortFields& fields, const ReadField& read) noexcept
      : fields_(fields), read_(read) {}
  bool operator()(std::uint32_t a, std::uint32_t b) const;

 private:
  const SortFields& fields_;
  const ReadField& read_;
};

// Gives the records to sort, one order each call.
using NextOrder = std::function<Order()>;

// The view (as ViewOrder::Build makes it, each record shown as `shows` says) of the `count`
// records that `next` gives (each once, below `limit`), sorted by `fields`, read through
// `read`: keyed by the first field's value, or its text's first eight bytes, sorted by radix in
// place, and the records whose keys tie put in order by every field. An integer's key and its
// record take one 8-byte word, sorted in the room the view is then built in, so that the sort
// touches no fresh memory but the view's; a text's take 16 bytes, given back before the view is
// built. `meter` is told of kSortUnits units a record as the sort goes (reading the keys,
// ordering them, breaking their ties). Raises std::bad_alloc and what `meter`'s handler raises.
inline constexpr std::int64_t kSortUnits = 3;
ViewOrder SortedView(std::size_t count, const NextOrder& next, const SortFields& fields,
                     const ReadField& read, std::span<const std::uint8_t> shows, Order limit,
                     ProgressMeter& meter);

}  // namespace platform::view
