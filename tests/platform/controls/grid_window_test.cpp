// The grid's window of visible rows: scrolling and clamping, the least scroll of a move, what a
// change of the view or a delete does to it, and the rows and text it gives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"
#include "tests/platform/controls/grid_fixture.h"
#include "tests/support/expect_raise.h"
#include "tests/support/tables.h"

namespace {
namespace grid_window {  // apart from the other tests of the binary, built as one unit

using grid_fixture::Grid;
using grid_fixture::Ids;
using platform::gkDown;
using platform::gkPageDown;
using platform::gkPageUp;

// The window as (top row, current record's row, current id).
struct At {
  int top;
  int row;
  int current;
  friend bool operator==(const At&, const At&) = default;
  friend std::ostream& operator<<(std::ostream& out, const At& at) {
    return out << "top " << at.top << " row " << at.row << " current " << at.current;
  }
};
At Where(Grid& g) { return {g.G().TopRow(), g.G().Row(), g.Current()}; }

TEST(GridWindow, ScrollingIsClampedAndMovesNothingElse) {
  Grid g(10, 4);
  g.Go(2);
  g.G().SetTopRow(100);
  EXPECT_EQ(Where(g), (At{6, -1, 2}));
  g.G().SetTopRow(-5);
  EXPECT_EQ(Where(g), (At{0, 1, 2}));
  g.G().ScrollBy(3);
  EXPECT_EQ(Where(g), (At{3, -1, 2}));
  g.G().ScrollBy(-10);
  EXPECT_EQ(Where(g), (At{0, 1, 2}));
  g.G().ScrollBy(2'000'000'000);
  g.G().ScrollBy(2'000'000'000);
  EXPECT_EQ(Where(g), (At{6, -1, 2}));
}

TEST(GridWindow, AMoveScrollsTheLeastThatShowsTheCurrentRecord) {
  Grid g(10, 4);
  g.Go(1);
  g.Go(8);  // by code
  EXPECT_EQ(Where(g), (At{4, 3, 8}));
  g.Go(6);
  EXPECT_EQ(Where(g), (At{4, 1, 6}));
  g.Table().First();
  EXPECT_EQ(Where(g), (At{0, 0, 1}));
  g.G().SetTopRow(6);
  g.G().KeyDown(gkDown, {});  // a gesture from outside the window
  EXPECT_EQ(Where(g), (At{1, 0, 2}));
  g.Table().AppendRecord({11, u"new"});
  EXPECT_EQ(Where(g), (At{7, 3, 11}));
}

TEST(GridWindow, PageKeysGoToTheWindowsEdgeThenAPageFurther) {
  Grid g(20, 4);
  g.Go(1);
  g.G().KeyDown(gkPageDown, {});
  EXPECT_EQ(Where(g), (At{0, 3, 4}));
  g.G().KeyDown(gkPageDown, {});
  EXPECT_EQ(Where(g), (At{3, 3, 7}));
  g.G().KeyDown(gkPageUp, {});
  EXPECT_EQ(Where(g), (At{3, 0, 4}));
  g.G().KeyDown(gkPageUp, {});
  EXPECT_EQ(Where(g), (At{0, 0, 1}));
  // From outside the window, the current record is brought into view first.
  g.G().SetTopRow(10);
  g.G().KeyDown(gkPageDown, {});
  EXPECT_EQ(Where(g), (At{0, 3, 4}));
  g.G().SetTopRow(10);
  g.Go(17);
  g.G().SetTopRow(0);
  g.G().KeyDown(gkPageUp, {});  // 17 brought to the window's last row, then its top row
  EXPECT_EQ(Where(g), (At{13, 0, 14}));
  g.Table().Last();
  g.G().KeyDown(gkPageDown, {});
  EXPECT_EQ(Where(g), (At{16, 3, 20}));
}

TEST(GridWindow, AChangeOfTheViewKeepsTheCurrentRecordsRow) {
  Grid g(20, 4);
  g.Go(10);
  EXPECT_EQ(Where(g), (At{6, 3, 10}));
  g.SortByName();  // 20, 19, ..., 1: 10 at place 10
  EXPECT_EQ(Where(g), (At{7, 3, 10}));
  g.Filter({15, 16, 17, 18, 19, 20});  // 10 at place 4
  EXPECT_EQ(Where(g), (At{1, 3, 10}));
  g.Filter({15, 16, 17, 18, 19, 20, 9, 8, 7, 6, 5, 4, 3, 2, 1});  // 10 at place 4 of 5
  EXPECT_EQ(Where(g), (At{1, 3, 10}));
  g.Filter({14, 13, 12, 11});  // at place 6 of 16
  EXPECT_EQ(Where(g), (At{3, 3, 10}));
  g.G().ScrollBy(-5);  // the current record outside: the top keeps its place, then shows it
  g.Table().SetIndexFieldNames("");
  g.Table().SetFiltered(false);
  EXPECT_EQ(Where(g), (At{6, 3, 10}));
  // Hidden, the current record gives way to the next: the top keeps its place.
  g.Go(8);
  EXPECT_EQ(Where(g), (At{6, 1, 8}));
  g.Filter({8});
  EXPECT_EQ(Where(g), (At{6, 1, 9}));
}

TEST(GridWindow, ADeleteKeepsTheCurrentRecordsRowOrShowsTheNext) {
  Grid g(20, 4);
  g.Go(10);
  EXPECT_EQ(Where(g), (At{6, 3, 10}));
  g.Table().DeleteRecords(std::vector<std::int64_t>{Grid::OrderOf(1), Grid::OrderOf(2)});
  EXPECT_EQ(Where(g), (At{4, 3, 10}));
  g.Table().Delete();  // 11 becomes current, at place 7
  EXPECT_EQ(Where(g), (At{4, 3, 11}));
  g.G().SelectedRows().SelectOrders(
      std::vector<std::int64_t>{Grid::OrderOf(18), Grid::OrderOf(19), Grid::OrderOf(20)});
  g.Go(19);
  EXPECT_EQ(Where(g), (At{12, 3, 19}));
  g.G().SelectedRows().Delete();  // 17 becomes current, the last record: the top is clamped
  EXPECT_EQ(Where(g), (At{10, 3, 17}));
}

TEST(GridWindow, AWindowLargerThanTheRecordsShowsThemAll) {
  Grid g(3, 10);
  g.Go(3);
  g.G().SetTopRow(2);
  EXPECT_EQ(Where(g), (At{0, 2, 3}));
  EXPECT_EQ(g.G().VisibleRows().size(), 3u);
  g.G().KeyDown(gkPageUp, {});
  EXPECT_EQ(Where(g), (At{0, 0, 1}));
  g.G().SetVisibleRowCount(0);  // no rows: nothing shows, and pages are of one row
  EXPECT_EQ(g.G().Row(), -1);
  EXPECT_TRUE(g.G().VisibleRows().empty());
  g.G().KeyDown(gkPageDown, {});
  EXPECT_EQ(g.Current(), 2);
  EXPECT_RAISE(g.G().SetVisibleRowCount(-1), EListError,
               "A grid cannot show -1 rows: it shows 0 or more");
}

TEST(GridWindow, VisibleRowsReadTheWindowInTheViewsOrder) {
  Grid g(10, 3);
  g.SortByName();
  g.Start(9, 0, {8, 3});
  g.G().SetTopRow(1);
  const std::vector<platform::TGridRow> rows = g.G().VisibleRows();
  ASSERT_EQ(rows.size(), 3u);
  const int ids[] = {9, 8, 7};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(g.IdOf(rows[i].bookmark), ids[i]);
    EXPECT_EQ(rows[i].current, ids[i] == 9);
    EXPECT_EQ(rows[i].selected, ids[i] == 8);
    EXPECT_EQ(rows[i].cells, (std::vector<std::string>{std::to_string(ids[i]),
                                                       "r" + std::to_string(1000 - ids[i])}));
  }
  // The record being edited shows its edit; rows kept are read into anew.
  std::vector<platform::TGridRow> again = rows;
  g.Table().Edit();
  g.Table().FieldByName("nombre").SetAsString("edited");
  g.G().VisibleRows(again);
  EXPECT_EQ(again[0].cells[1], "edited");
  EXPECT_EQ(again[1].cells, rows[1].cells);
}

// A grid over a table of three records with fields id and nombre (of `name_size`).
class TextGrid {
 public:
  explicit TextGrid(const std::vector<std::pair<int, std::u16string>>& rows, int name_size)
      : table_(test_support::MakeTable(rows, name_size)) {
    source_.SetDataSet(table_.get());
    grid_.SetDataSource(&source_);
    grid_.SetOptions(grid_.Options() + platform::TDBGridOptions{platform::dgMultiSelect});
    grid_.SetVisibleRowCount(5);
    table_->First();
  }
  platform::TMemTable& Table() { return *table_; }
  platform::TDBGrid& G() { return grid_; }

 private:
  std::unique_ptr<platform::TMemTable> table_;
  platform::TDataSource source_;
  platform::TDBGrid grid_;
};

TEST(GridText, DefaultColumnsAreTheFieldsWithTheirWidthsAndAlignments) {
  TextGrid t({{1, u"Ana"}, {22, u"Bernar"}, {-2147483647 - 1, u"\u00d1and\u00fa"}}, 6);
  t.Table().AppendRecord({3});  // a null name
  t.Table().First();
  t.G().SelectedRows().SetCurrentRowSelected(true);
  t.G().KeyDown(platform::gkDown, {platform::ssCtrl});
  const std::vector<platform::TColumn> columns = t.G().Columns().All();
  EXPECT_EQ(columns,
            (std::vector<platform::TColumn>{{"id", "id", 11, platform::taRightJustify},
                                            {"nombre", "nombre", 6, platform::taLeftJustify}}));
  EXPECT_EQ(t.G().RenderText(),
            "            id nombre\n"
            " *           1 Ana\n"
            ">           22 Bernar\n"
            "   -2147483648 \u00d1and\u00fa\n"
            "             3\n");
}

TEST(GridText, TheHostsColumnsCutControlsAndShowMissingFieldsEmpty) {
  TextGrid t({{1, u"a\tb"}, {2, u"\u00e9t\u00e9"}, {3, u"\u00d1and\u00fa largo"}}, 40);
  platform::TDBGridColumns& columns = t.G().Columns();
  columns.Add("nombre").Width = 4;
  platform::TColumn& missing = columns.Add("missing");
  missing.Alignment = platform::taRightJustify;
  columns.Add("id").Width = 0;
  EXPECT_TRUE(columns.Custom());
  EXPECT_EQ(columns.Items(1).Width, 7);
  EXPECT_EQ(t.G().RenderText(),
            "   nom~ missing\n"
            ">  a?b\n"
            "   \u00e9t\u00e9\n"
            "   \u00d1an~\n");
  columns.Clear();
  EXPECT_EQ(columns.Count(), 2);
  EXPECT_RAISE(columns.Items(2), EListError,
               "List index out of bounds (2); the list holds 2 items");
}

}  // namespace grid_window
}  // namespace
