#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/data/data_source.h"
#include "platform/runtime/exception.h"

// A data grid's columns: which field each shows, under what title, how wide and aligned how.
//
// With none added, a grid shows the default columns: one for each field of its data set, in
// field order (none while its link is inactive), each DefaultColumn of its field. Once the host
// adds one, the columns are the host's own, kept as added whatever the data set does, until
// Clear gives the default ones back. A column whose field the data set does not have shows empty
// cells: that is not a failure, as a host may add columns before it opens the data set.

namespace platform {

class TField;

enum TAlignment { taLeftJustify, taRightJustify };

// A column of a grid. Widths count characters (Unicode code points), as the grid draws them.
struct TColumn {
  std::string FieldName;
  std::string Title;
  int Width = 0;
  TAlignment Alignment = taLeftJustify;
  friend bool operator==(const TColumn&, const TColumn&) = default;
};

class TDBGridColumns {
 public:
  // The widest a text field's default column is.
  static constexpr int kMaxDefaultWidth = 40;
  // An integer field's default width: "-2147483648".
  static constexpr int kIntegerWidth = 11;

  // The columns of the data set `link` follows; the link must outlive them.
  explicit TDBGridColumns(const TDataLink& link) noexcept : link_(link) {}

  // Whether the columns are the host's own.
  bool Custom() const noexcept { return !own_.empty(); }
  int Count() const noexcept;
  // The column at `index`, counted from 0. Raises EListError out of range.
  TColumn Items(int index) const;
  TColumn operator[](int index) const { return Items(index); }
  // Every column, in order. Raises std::bad_alloc.
  std::vector<TColumn> All() const;

  // Adds a column for field `field_name` after the host's others (the first makes the columns
  // the host's own): its title is the name; its width and alignment are those of the field's
  // DefaultColumn when the data set has the field now, else the title's width and left. Returns
  // it, for the host to change, until the next Add or Clear. Raises std::bad_alloc.
  TColumn& Add(std::string_view field_name);
  // Gives the default columns back.
  void Clear() noexcept { own_.clear(); }

  // A field's column: its name as the title; an integer field kIntegerWidth wide, aligned right;
  // a text field as wide as its size, at most kMaxDefaultWidth (at least 1), aligned left.
  static TColumn DefaultColumn(const TField& field);

 private:
  const TDataLink& link_;
  std::vector<TColumn> own_;
};

// The number of characters (code points) of UTF-8 text `text`.
int CharacterCount(std::string_view text) noexcept;

}  // namespace platform
