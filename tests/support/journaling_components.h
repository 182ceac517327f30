#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/program.h"
#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"
#include "tests/support/journal.h"

// Platform objects for tests of the program's run: each tells a shared journal when it is freed,
// and each can be made to fail at a chosen point.

namespace test_support {

class JournalingMemTable final : public platform::TMemTable {
 public:
  explicit JournalingMemTable(Journal& journal) : journal_(journal) {}
  ~JournalingMemTable() override { journal_.Add("freed MemTable"); }

  void BeforeDestruction() override {
    if (before_free) before_free();
    TMemTable::BeforeDestruction();
  }
  void GotoBookmark(const platform::TBookmark& bookmark) override {
    if (before_goto) before_goto(++gotos_);
    TMemTable::GotoBookmark(bookmark);
  }

  std::function<void()> before_free;
  std::function<void(int nth)> before_goto;
  std::function<void(int nth)> before_append;

 protected:
  RecordOrder InternalAppend(std::span<const platform::Variant> values) override {
    if (before_append) before_append(++appends_);
    return TMemTable::InternalAppend(values);
  }

 private:
  Journal& journal_;
  int gotos_ = 0;
  int appends_ = 0;
};

// A data source or grid that journals its freeing as "freed <name>".
template <typename Component>
class Journaling final : public Component {
 public:
  Journaling(Journal& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
  ~Journaling() override { journal_.Add("freed " + name_); }
  void BeforeDestruction() override {
    if (before_free) before_free();
    Component::BeforeDestruction();
  }
  std::function<void()> before_free;

 private:
  Journal& journal_;
  std::string name_;
};

using JournalingDataSource = Journaling<platform::TDataSource>;
using JournalingGrid = Journaling<platform::TDBGrid>;

// Makes journaling objects; `before_create` runs before each is made, and `configure_*` on each
// as it is made, to set its faults. The
// source gets a journaling link, so the journal shows what the grid's link is told.
class JournalingFactory final : public app::ComponentFactory {
 public:
  explicit JournalingFactory(Journal& journal) : journal_(journal), link_(journal) {}

  std::unique_ptr<platform::TMemTable> CreateMemTable() override {
    if (before_create) before_create("MemTable");
    auto table = std::make_unique<JournalingMemTable>(journal_);
    if (configure_table) configure_table(*table);
    return table;
  }
  std::unique_ptr<platform::TDataSource> CreateDataSource() override {
    if (before_create) before_create("Source");
    auto source = std::make_unique<JournalingDataSource>(journal_, "Source");
    if (configure_source) configure_source(*source);
    link_.SetDataSource(source.get());
    return source;
  }
  std::unique_ptr<platform::TDBGrid> CreateGrid() override {
    if (before_create) before_create("Grid");
    auto grid = std::make_unique<JournalingGrid>(journal_, "Grid");
    if (configure_grid) configure_grid(*grid);
    return grid;
  }

  std::function<void(std::string_view object)> before_create;  // may raise
  std::function<void(JournalingMemTable&)> configure_table;
  std::function<void(JournalingDataSource&)> configure_source;
  std::function<void(JournalingGrid&)> configure_grid;

 private:
  Journal& journal_;
  JournalingLink link_;
};

}  // namespace test_support
