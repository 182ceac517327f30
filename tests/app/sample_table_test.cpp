// The sample table the run builds.

#include "app/sample_table.h"

#include <gtest/gtest.h>

#include "tests/support/tables.h"

namespace {

// The whole snapshot is compared as one vector, so a missing, extra or reordered line fails, as
// does the star moving off David's row.
TEST(SampleTable, IsOpenWithItsTwoFieldsAndFourRowsInOrder) {
  platform::TMemTable table;
  app::SetUpSampleTable(table);
  EXPECT_EQ(test_support::Snapshot(table),
            (std::vector<std::string>{"open", "def id 0 0", "def nombre 1 50", "  1 Ana",
                                      "  2 Belen", "  3 Carlos", "* 4 David"}));
}

}  // namespace
