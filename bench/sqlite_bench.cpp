// The SQLite layer at scale: a table file saved and loaded, a SQLite table opened as a data set,
// single durable posts and a delete of a selection. Each benchmark runs the layer's operation
// and, in the same process, a raw baseline written with the standard library, POSIX and the
// SQLite C interface alone, and reports `ratio`: the layer's time over the baseline's. Files go
// to a folder of the benchmark's own under the system's temporary folder.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "bench/bench_support.h"
#include "platform/controls/db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/mem_table.h"
#include "platform/sqlite/sqlite_table.h"
#include "platform/sqlite/table_file.h"

namespace {

using bench_support::Compare;
using bench_support::RawColumns;
using bench_support::Seconds;
using platform::TMemTable;

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes (at exit, for a static one).
class TemporaryFolder {
 public:
  TemporaryFolder()
      : path_((std::filesystem::temp_directory_path() / "sqlite_bench.XXXXXX").string()) {
    if (mkdtemp(path_.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& Path() const noexcept { return path_; }

 private:
  std::string path_;
};

// The benchmark's folder, removed at exit.
const std::string& Folder() {
  static const TemporaryFolder folder;
  return folder.Path();
}

std::string PathOf(const std::string& name) { return Folder() + "/" + name; }

// Gives the heap's free memory back to the system, so that what a side fills is fresh memory, as
// in a process that has just started, whichever side ran before it (the baselines' reads are
// otherwise a few times faster into memory the other side has just freed).
void FreshHeap() { malloc_trim(0); }

// The raw columns and the table holding them, made once for each size.
struct Fixture {
  RawColumns raw;
  std::unique_ptr<TMemTable> table;
};

const Fixture& FixtureOf(std::int64_t records) {
  static std::map<std::int64_t, Fixture> made;
  auto [found, fresh] = made.try_emplace(records);
  if (fresh) {
    found->second.raw = bench_support::RandomColumns(records, 11);
    found->second.table = bench_support::TableOf(found->second.raw);
  }
  return found->second;
}

// Three iterations of a few seconds at most each, timed by the benchmark itself.
void ThreeTimedRuns(benchmark::internal::Benchmark* benchmark) {
  benchmark->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// --- The packed file: the baseline of the table file --------------------------------------

void WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written <= 0) throw std::runtime_error("write failed");
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

void SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("sync failed");
  ::close(fd);
}

// The columns packed in a fresh file beside the path, synced, renamed over it, the folder synced:
// the steps a save takes, without SQLite.
void SavePacked(const RawColumns& raw, const std::string& path) {
  const std::string fresh = path + "-saving";
  const int fd = ::open(fresh.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  if (fd < 0) throw std::runtime_error("open failed");
  const std::uint64_t count = raw.ids.size();
  WriteAll(fd, &count, sizeof count);
  WriteAll(fd, raw.ids.data(), raw.ids.size() * sizeof(std::int32_t));
  WriteAll(fd, raw.ends.data(), raw.ends.size() * sizeof(std::uint32_t));
  WriteAll(fd, raw.text.data(), raw.text.size());
  if (::fsync(fd) != 0) throw std::runtime_error("fsync failed");
  ::close(fd);
  if (std::rename(fresh.c_str(), path.c_str()) != 0) throw std::runtime_error("rename failed");
  SyncPath(Folder(), O_RDONLY | O_DIRECTORY);
}

void ReadAll(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t read = ::read(fd, bytes, size);
    if (read <= 0) throw std::runtime_error("read failed");
    bytes += read;
    size -= static_cast<std::size_t>(read);
  }
}

RawColumns LoadPacked(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("open failed");
  RawColumns raw;
  std::uint64_t count = 0;
  ReadAll(fd, &count, sizeof count);
  raw.ids.resize(count);
  raw.ends.resize(count);
  ReadAll(fd, raw.ids.data(), count * sizeof(std::int32_t));
  ReadAll(fd, raw.ends.data(), count * sizeof(std::uint32_t));
  raw.text.resize(count == 0 ? 0 : raw.ends.back());
  ReadAll(fd, raw.text.data(), raw.text.size());
  ::close(fd);
  return raw;
}

void BM_SaveToFile(benchmark::State& state) {
  const Fixture& fixture = FixtureOf(state.range(0));
  Compare(
      state, [&] { return Seconds([&] { platform::SaveToFile(*fixture.table, PathOf("t.db")); }); },
      [&] { return Seconds([&] { SavePacked(fixture.raw, PathOf("t.packed")); }); });
}
BENCHMARK(BM_SaveToFile)->Apply(ThreeTimedRuns)->Arg(10000)->Arg(1000000)->Arg(10000000);

void BM_LoadFromFile(benchmark::State& state) {
  const Fixture& fixture = FixtureOf(state.range(0));
  platform::SaveToFile(*fixture.table, PathOf("load.db"));
  SavePacked(fixture.raw, PathOf("load.packed"));
  Compare(
      state,
      [&] {
        FreshHeap();
        TMemTable table;
        return Seconds([&] { platform::LoadFromFile(table, PathOf("load.db")); });
      },
      [&] {
        FreshHeap();
        RawColumns raw;
        const double seconds = Seconds([&] { raw = LoadPacked(PathOf("load.packed")); });
        benchmark::DoNotOptimize(raw.ids.data());
        return seconds;
      });
}
BENCHMARK(BM_LoadFromFile)->Apply(ThreeTimedRuns)->Arg(10000)->Arg(1000000)->Arg(10000000);

// --- A SQLite table ----------------------------------------------------------------------

sqlite3* OpenRaw(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("open failed");
  sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL", nullptr, nullptr,
               nullptr);
  return db;
}

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
}

// A database holding table t (id INTEGER, nombre TEXT) of the fixture's records, made once for
// each size and copied for each use that changes it.
const std::string& DatabaseOf(std::int64_t records) {
  static std::map<std::int64_t, std::string> made;
  auto [found, fresh] =
      made.try_emplace(records, PathOf("t" + std::to_string(records) + ".sqlite"));
  if (fresh) {
    const RawColumns& raw = FixtureOf(records).raw;
    sqlite3* db = OpenRaw(found->second);
    Exec(db, "CREATE TABLE t (id INTEGER, nombre VARCHAR(12)); BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr);
    for (std::size_t r = 0; r < raw.ids.size(); ++r) {
      const std::string_view name = raw.Name(r);
      sqlite3_bind_int(insert, 1, raw.ids[r]);
      sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)");
    sqlite3_close(db);
  }
  return found->second;
}

std::string Copy(const std::string& from, const std::string& name) {
  const std::string to = PathOf(name);
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(to + "-wal");
  std::filesystem::remove(to + "-shm");
  return to;
}

std::unique_ptr<platform::TSQLiteTable> OpenTable(const std::string& path) {
  auto data_set = std::make_unique<platform::TSQLiteTable>();
  data_set->SetDatabaseName(path);
  data_set->SetTableName("t");
  data_set->Open();
  return data_set;
}

void BM_SQLiteTableOpen(benchmark::State& state) {
  const std::string& path = DatabaseOf(state.range(0));
  Compare(
      state,
      [&] {
        FreshHeap();
        platform::TSQLiteTable data_set;
        data_set.SetDatabaseName(path);
        data_set.SetTableName("t");
        return Seconds([&] { data_set.Open(); });
      },
      [&] {
        FreshHeap();
        RawColumns raw;
        return Seconds([&] {
          sqlite3* db = OpenRaw(path);
          sqlite3_stmt* select = nullptr;
          sqlite3_prepare_v2(db, "SELECT id, nombre FROM t ORDER BY rowid", -1, &select, nullptr);
          while (sqlite3_step(select) == SQLITE_ROW) {
            raw.ids.push_back(sqlite3_column_int(select, 0));
            raw.text.append(reinterpret_cast<const char*>(sqlite3_column_text(select, 1)),
                            static_cast<std::size_t>(sqlite3_column_bytes(select, 1)));
            raw.ends.push_back(static_cast<std::uint32_t>(raw.text.size()));
          }
          sqlite3_finalize(select);
          sqlite3_close(db);
        });
      });
}
BENCHMARK(BM_SQLiteTableOpen)->Apply(ThreeTimedRuns)->Arg(10000)->Arg(1000000);

// `posts` single posts, each its own durable transaction, of the names of the first records.
void BM_SQLiteTablePosts(benchmark::State& state) {
  const std::string& source = DatabaseOf(10000);
  const auto posts = static_cast<int>(state.range(0));
  Compare(
      state,
      [&] {
        auto data_set = OpenTable(Copy(source, "posts.sqlite"));
        platform::TField& name = data_set->FieldByName("nombre");
        return Seconds([&] {
          data_set->First();
          for (int p = 0; p < posts; ++p, data_set->Next()) {
            data_set->Edit();
            name.SetAsString("changed");
            data_set->Post();
          }
        });
      },
      [&] {
        sqlite3* db = OpenRaw(Copy(source, "posts-raw.sqlite"));
        const double seconds = Seconds([&] {
          sqlite3_stmt* update = nullptr;
          sqlite3_prepare_v2(db, "UPDATE t SET nombre = ? WHERE rowid = ?", -1, &update, nullptr);
          for (int p = 0; p < posts; ++p) {
            Exec(db, "BEGIN IMMEDIATE");
            sqlite3_bind_text(update, 1, "changed", -1, SQLITE_STATIC);
            sqlite3_bind_int(update, 2, p + 1);
            sqlite3_step(update);
            sqlite3_reset(update);
            Exec(db, "COMMIT");
          }
          sqlite3_finalize(update);
        });
        sqlite3_close(db);
        return seconds;
      });
}
BENCHMARK(BM_SQLiteTablePosts)->Apply(ThreeTimedRuns)->Arg(100)->Arg(1000);

// A grid's selection of `selected` records, every tenth, deleted in one transaction.
void BM_SQLiteTableDeleteSelection(benchmark::State& state) {
  const auto selected = static_cast<int>(state.range(0));
  const std::string& source = DatabaseOf(10 * selected);
  Compare(
      state,
      [&] {
        auto data_set = OpenTable(Copy(source, "delete.sqlite"));
        platform::TDataSource data_source;
        data_source.SetDataSet(data_set.get());
        platform::TDBGrid grid;
        grid.SetDataSource(&data_source);
        grid.SetOptions(grid.Options() + platform::TDBGridOptions{platform::dgMultiSelect});
        std::vector<std::int64_t> orders;
        for (int r = 0; r < selected; ++r) orders.push_back(10 * r);
        grid.SelectedRows().SelectOrders(orders);
        return Seconds([&] { grid.SelectedRows().Delete(); });
      },
      [&] {
        sqlite3* db = OpenRaw(Copy(source, "delete-raw.sqlite"));
        const double seconds = Seconds([&] {
          sqlite3_stmt* remove = nullptr;
          sqlite3_prepare_v2(db, "DELETE FROM t WHERE rowid = ?", -1, &remove, nullptr);
          Exec(db, "BEGIN IMMEDIATE");
          for (int r = 0; r < selected; ++r) {
            sqlite3_bind_int(remove, 1, 10 * r + 1);
            sqlite3_step(remove);
            sqlite3_reset(remove);
          }
          Exec(db, "COMMIT");
          sqlite3_finalize(remove);
        });
        sqlite3_close(db);
        return seconds;
      });
}
BENCHMARK(BM_SQLiteTableDeleteSelection)->Apply(ThreeTimedRuns)->Arg(1000)->Arg(10000);

}  // namespace
