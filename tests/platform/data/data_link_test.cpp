// Data sources and data links: when a link is active, what it is told, and how controls are
// suspended and resumed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"
#include "tests/support/expect_raise.h"
#include "tests/support/journal.h"
#include "tests/support/tables.h"

namespace {

using test_support::Journal;
using test_support::JournalingLink;
using Events = std::vector<std::string>;

class DataLinkTest : public testing::Test {
 protected:
  DataLinkTest() : table_(test_support::MakeTable({{1, u"Ana"}, {2, u"Belen"}})), link_(journal_) {
    source_.SetDataSet(table_.get());
    link_.SetDataSource(&source_);
  }

  // The events since the last call.
  Events Heard() {
    Events events(journal_.Events().begin() + static_cast<std::ptrdiff_t>(seen_),
                  journal_.Events().end());
    seen_ = journal_.Events().size();
    return events;
  }

  Journal journal_;
  std::size_t seen_ = 0;
  std::unique_ptr<platform::TMemTable> table_;
  platform::TDataSource source_;
  JournalingLink link_;
};

TEST_F(DataLinkTest, IsActiveWhileItsDataSourceServesAnOpenDataSet) {
  EXPECT_TRUE(link_.Active());
  EXPECT_EQ(link_.DataSet(), table_.get());
  EXPECT_EQ(Heard(), Events{"link active"});

  table_->Close();
  EXPECT_FALSE(link_.Active());
  table_->CreateDataSet();
  EXPECT_TRUE(link_.Active());
  source_.SetDataSet(nullptr);
  EXPECT_FALSE(link_.Active());
  source_.SetDataSet(table_.get());
  link_.SetDataSource(nullptr);
  EXPECT_FALSE(link_.Active());
  EXPECT_EQ(link_.DataSet(), nullptr);
  EXPECT_EQ(Heard(), Events({"link inactive", "link active", "link inactive", "link active",
                             "link inactive"}));
}

TEST_F(DataLinkTest, IsToldOfRecordMovesAndDataChanges) {
  Heard();
  table_->First();
  table_->Next();
  table_->Locate("id", 1, {});
  table_->GotoBookmark(table_->GetBookmark());
  EXPECT_EQ(Heard(), Events(4, "link scrolled"));
  table_->AppendRecord({3, u"Carlos"});
  EXPECT_EQ(Heard(), Events{"link changed"});
  table_->Locate("id", 99, {});  // no match, no move
  EXPECT_EQ(Heard(), Events{});
}

// A delete, a post and a cancel each tell the links once that the data changed; a delete also
// tells them which record went, controls disabled or not, so that none keeps its bookmark.
TEST_F(DataLinkTest, IsToldOnceOfEachDeletePostAndCancel) {
  table_->First();
  Heard();
  table_->Edit();
  table_->FieldByName("nombre").SetAsString("Eva");
  EXPECT_EQ(Heard(), Events{});
  table_->Post();
  EXPECT_EQ(Heard(), Events{"link changed"});
  table_->Edit();
  table_->Cancel();
  EXPECT_EQ(Heard(), Events{"link changed"});
  table_->Delete();
  EXPECT_EQ(Heard(), (Events{"link deleted 1", "link changed"}));
  table_->DisableControls();
  table_->Delete();
  EXPECT_EQ(Heard(), Events{"link deleted 1"});
  table_->EnableControls();
  EXPECT_EQ(Heard(), Events{"link changed"});
}

TEST_F(DataLinkTest, EveryLinkOfEveryDataSourceIsTold) {
  platform::TDataSource second_source;
  second_source.SetDataSet(table_.get());
  JournalingLink second(journal_), third(journal_);
  second.SetDataSource(&source_);
  third.SetDataSource(&second_source);
  Heard();
  table_->First();
  EXPECT_EQ(Heard(), Events(3, "link scrolled"));
}

TEST_F(DataLinkTest, SuspendedControlsHearNothingUntilTheLastEnableThenRefreshOnce) {
  Heard();
  table_->DisableControls();
  table_->DisableControls();
  table_->First();
  table_->AppendRecord({3, u"Carlos"});
  table_->EnableControls();
  EXPECT_TRUE(table_->ControlsDisabled());
  EXPECT_EQ(Heard(), Events{});
  table_->EnableControls();
  EXPECT_FALSE(table_->ControlsDisabled());
  EXPECT_EQ(Heard(), Events{"link changed"});

  table_->EnableControls();  // one too many: changes nothing
  EXPECT_EQ(Heard(), Events{});
  table_->DisableControls();
  EXPECT_TRUE(table_->ControlsDisabled());  // the count did not go below zero
  table_->EnableControls();
  EXPECT_EQ(Heard(), Events{"link changed"});
}

TEST_F(DataLinkTest, ClosingIsHeardEvenWhileControlsAreSuspended) {
  Heard();
  table_->DisableControls();
  table_->Close();
  EXPECT_FALSE(link_.Active());
  EXPECT_EQ(Heard(), Events{"link inactive"});
  table_->EnableControls();  // an inactive link is not told to refresh
  EXPECT_EQ(Heard(), Events{});
}

TEST_F(DataLinkTest, FreeingTheDataSetOrTheDataSourceMakesTheLinkInactive) {
  Heard();
  platform::Free(table_);
  EXPECT_FALSE(link_.Active());
  EXPECT_EQ(source_.DataSet(), nullptr);
  EXPECT_EQ(Heard(), Events{"link inactive"});

  auto other_source = std::make_unique<platform::TDataSource>();
  auto other_table = test_support::MakeTable({{1, u"Ana"}});
  other_source->SetDataSet(other_table.get());
  link_.SetDataSource(other_source.get());
  EXPECT_TRUE(link_.Active());
  other_source.reset();
  EXPECT_FALSE(link_.Active());
  EXPECT_EQ(link_.DataSource(), nullptr);
}

TEST_F(DataLinkTest, ServingAnotherDataSetIsHeardAsTheOldGoingAndTheNewComing) {
  auto other = test_support::MakeTable({{7, u"Otra"}});
  Heard();
  source_.SetDataSet(table_.get());  // the same: nothing happens
  link_.SetDataSource(&source_);
  EXPECT_EQ(Heard(), Events{});
  source_.SetDataSet(other.get());
  EXPECT_EQ(Heard(), Events({"link inactive", "link active"}));
  EXPECT_EQ(link_.DataSet(), other.get());
  other->Close();
  Heard();
  source_.SetDataSet(table_.get());  // closed to open
  EXPECT_EQ(Heard(), Events{"link active"});
  source_.SetDataSet(other.get());  // open to closed
  EXPECT_EQ(Heard(), Events{"link inactive"});

  // Likewise when the link itself follows another data source that serves an open data set.
  platform::TDataSource second_source;
  second_source.SetDataSet(table_.get());
  source_.SetDataSet(table_.get());
  Heard();
  link_.SetDataSource(&second_source);
  EXPECT_EQ(Heard(), Events({"link inactive", "link active"}));
}

// A link whose handlers do what a control naturally does, read the current record, and so can
// raise: here AsInteger on a text that is not a number.
class ReadingLink final : public platform::TDataLink {
 public:
  explicit ReadingLink(Journal& journal) : journal_(journal) {}

 protected:
  void ActiveChanged() override { Read("active changed"); }
  void DataSetScrolled() override { Read("scrolled"); }
  void DataSetChanged() override { Read("changed"); }

 private:
  void Read(const char* event) {
    journal_.Add(std::string("reader ") + event);
    if (DataSet() != nullptr && DataSet()->Active()) DataSet()->FieldByName("nombre").AsInteger();
    throw platform::EDatabaseError("no record to read");
  }
  Journal& journal_;
};

TEST_F(DataLinkTest, AFailingHandlerLetsEveryLinkHearThenReachesTheCaller) {
  ReadingLink reader(journal_);
  JournalingLink after(journal_);
  EXPECT_THROW(reader.SetDataSource(&source_), platform::EDatabaseError);
  EXPECT_TRUE(reader.Active());
  after.SetDataSource(&source_);
  Heard();

  const auto expect_raise_after_all_heard = [&](const char* name, const std::function<void()>& act,
                                                const char* read, const Events& heard) {
    SCOPED_TRACE(name);
    EXPECT_RAISE(act(), EDatabaseError,
                 "Value '" + std::string(read) + "' of field 'nombre' is not a decimal integer");
    EXPECT_EQ(Heard(), heard);
  };
  expect_raise_after_all_heard("a move", [&] { table_->First(); }, "Ana",
                               {"link scrolled", "reader scrolled", "link scrolled"});
  EXPECT_EQ(table_->RecNo(), 1);  // the move itself was made
  expect_raise_after_all_heard("an append",
                               [&] {
                                 table_->AppendRecord({3, u"Carlos"});
                               },
                               "Carlos", {"link changed", "reader changed", "link changed"});
  EXPECT_EQ(table_->RecordCount(), 3);
  table_->DisableControls();
  table_->First();
  expect_raise_after_all_heard("the last enable", [&] { table_->EnableControls(); }, "Ana",
                               {"link changed", "reader changed", "link changed"});
  EXPECT_FALSE(table_->ControlsDisabled());

  EXPECT_RAISE(table_->Close(), EDatabaseError, "no record to read");
  EXPECT_FALSE(table_->Active());
  EXPECT_FALSE(after.Active());
}

TEST_F(DataLinkTest, AFailingHandlerIsDroppedWhenTheDataSetOrTheDataSourceIsDestroyed) {
  ReadingLink reader(journal_);
  EXPECT_THROW(reader.SetDataSource(&source_), platform::EDatabaseError);
  table_.reset();  // the destructor closes the table: the handler raises, and it is dropped
  EXPECT_FALSE(reader.Active());

  auto source = std::make_unique<platform::TDataSource>();
  auto table = test_support::MakeTable({{1, u"Ana"}});
  source->SetDataSet(table.get());
  EXPECT_THROW(reader.SetDataSource(source.get()), platform::EDatabaseError);
  source.reset();
  EXPECT_FALSE(reader.Active());
  EXPECT_EQ(reader.DataSource(), nullptr);

  // Freed through Free, the table's closing is an operation: the failure travels on.
  source_.SetDataSet(table.get());
  EXPECT_THROW(reader.SetDataSource(&source_), platform::EDatabaseError);
  EXPECT_THROW(platform::Free(table), platform::EDatabaseError);
  EXPECT_EQ(table, nullptr);
  EXPECT_FALSE(reader.Active());
}

}  // namespace

namespace {

// Hears each change of the view with what the view then shows.
class ViewReadingLink final : public platform::TDataLink {
 public:
  std::vector<std::int64_t> shown_at_change;

 protected:
  void ViewChanged(bool) override { shown_at_change.push_back(DataSet()->View().Count()); }
};

// An append while editing under a filter posts the edit too, hiding its record: the links hear
// of that change of the view once both records are in their places, the appended one shown.
TEST(DataLinkViewChange, AnAppendWhileEditingIsHeardWithBothRecordsInPlace) {
  auto table = test_support::MakeTable({{1, u"a"}, {2, u"b"}});
  platform::TField& name = table->FieldByName("nombre");
  table->SetOnFilterRecord([&name](platform::TDataSet&, bool& accept) {
    accept = name.AsString() != "x";
  });
  table->SetFiltered(true);
  platform::TDataSource source;
  source.SetDataSet(table.get());
  ViewReadingLink link;
  link.SetDataSource(&source);
  table->First();
  table->Edit();
  name.SetAsString("x");
  table->AppendRecord({3, u"c"});
  EXPECT_EQ(link.shown_at_change, std::vector<std::int64_t>{2});  // b and c
  EXPECT_EQ(table->RecordCount(), 2);
}

}  // namespace
