// What a save leaves when a file step fails, once or from then on, and when the process dies at
// any step, or at a random moment, with what was not synced lost: the path holds the old file or
// the complete new one, and a later save removes whatever the failed one left.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/sqlite/internal/file_steps.h"
#include "platform/sqlite/table_file.h"
#include "tests/platform/sqlite/sqlite_fixture.h"
#include "tests/support/tables.h"

namespace {
namespace table_file_crash {  // apart from the other tests of the binary, built as one unit

namespace steps = platform::sqlite::file_steps;
using platform::TMemTable;
using sqlite_test::Folder;
using sqlite_test::Grid;
using Step = steps::Step;

// Installs a hook for as long as it lives.
class Hooked {
 public:
  explicit Hooked(steps::Hook hook) { steps::SetHook(std::move(hook)); }
  Hooked(const Hooked&) = delete;
  Hooked& operator=(const Hooked&) = delete;
  ~Hooked() { steps::SetHook({}); }
};

// A table of `records` records whose names are long enough to fill several pages, the records
// whose id `every` divides selected.
struct Content {
  int records;
  int every;
};

struct Saved {
  std::unique_ptr<TMemTable> table;
  std::unique_ptr<Grid> grid;
};

Saved Make(Content content) {
  Saved saved;
  saved.table = test_support::MakeTable({}, 200);
  for (int id = 1; id <= content.records; ++id) {
    saved.table->AppendRecord(
        {id, std::u16string(100 + id % 50, static_cast<char16_t>(u'a' + id % 26))});
  }
  saved.grid = std::make_unique<Grid>(*saved.table);
  for (int id = content.every; content.every > 0 && id <= content.records; id += content.every) {
    saved.table->Locate("id", id, {});
    saved.grid->Selection().SetCurrentRowSelected(true);
  }
  return saved;
}

void Save(const std::string& path, Content content, bool with_selection) {
  Saved saved = Make(content);
  platform::SaveToFile(*saved.table, path, with_selection ? &saved.grid->Selection() : nullptr);
}

// What the file at `path` loads to: the table's lines and the selected ids; nullopt when it
// does not load.
std::optional<std::vector<std::string>> Loads(const std::string& path) {
  TMemTable table;
  Grid grid(table);
  try {
    platform::LoadFromFile(table, path, &grid.Selection());
  } catch (const platform::EDatabaseError&) {
    return std::nullopt;
  }
  std::vector<std::string> seen = test_support::Snapshot(table);
  for (const std::string& id : grid.Selected("id")) seen.push_back("selected " + id);
  return seen;
}

struct Scenario {
  const char* name;
  std::optional<Content> old;  // what the path holds before the save, if anything
  Content saved;
  bool with_selection;
};

const Scenario kScenarios[] = {
    {"first save", std::nullopt, {60, 0}, false},
    {"overwrite", Content{3, 0}, {60, 0}, false},
    {"overwrite with a selection", Content{3, 2}, {60, 7}, true},
};

// The folder and what the path held before and after a clean save of the scenario.
struct Prepared {
  Folder folder;
  std::string path = folder / "t.db";
  std::optional<std::vector<std::string>> old;
  std::optional<std::vector<std::string>> saved;
};

std::unique_ptr<Prepared> Prepare(const Scenario& scenario) {
  auto prepared = std::make_unique<Prepared>();
  if (scenario.old) Save(prepared->path, *scenario.old, scenario.with_selection);
  prepared->old = Loads(prepared->path);
  return prepared;
}

// The steps a clean save of the scenario makes.
std::vector<Step> StepsOf(const Scenario& scenario,
                          std::optional<std::vector<std::string>>* saved) {
  std::unique_ptr<Prepared> prepared = Prepare(scenario);
  std::vector<Step> seen;
  {
    Hooked hook([&](Step step, std::string_view) {
      seen.push_back(step);
      return 0;
    });
    Save(prepared->path, scenario.saved, scenario.with_selection);
  }
  *saved = Loads(prepared->path);
  return seen;
}

std::vector<std::string> Expected(const Prepared& prepared) {
  return prepared.old ? std::vector<std::string>{"t.db"} : std::vector<std::string>{};
}

// A later save succeeds and leaves the path alone in the folder.
void ExpectASaveRecovers(const Prepared& prepared) {
  Save(prepared.path, {5, 1}, true);
  EXPECT_EQ(prepared.folder.Names(), std::vector<std::string>{"t.db"});
  EXPECT_EQ(Loads(prepared.path)->size(), 3u + 5u + 5u);
}

// Every step of the layer's own passes the seam, so that the tables below fail each: the file
// written first created, locked, emptied, given the old file's mode and synced through the
// descriptor held, the rename, the directory's sync (and, as a failure cleans up, the removal).
TEST(TableFileCrash, EveryFileStepOfASavePassesTheSeam) {
  std::optional<std::vector<std::string>> saved;
  const std::vector<Step> seen = StepsOf(kScenarios[1], &saved);  // an overwrite
  const std::vector<Step> own(seen.begin(), seen.begin() + 4);
  EXPECT_EQ(own, (std::vector<Step>{Step::kOpen, Step::kLock, Step::kTruncate, Step::kMode}));
  const std::vector<Step> last(seen.end() - 3, seen.end());
  EXPECT_EQ(last, (std::vector<Step>{Step::kSync, Step::kRename, Step::kSyncDirectory}));
}

TEST(TableFileCrash, AFailedStepRaisesItsReasonAndLeavesTheOldFileAlone) {
  for (const Scenario& scenario : kScenarios) {
    std::optional<std::vector<std::string>> saved;
    const std::vector<Step> seen = StepsOf(scenario, &saved);
    ASSERT_GT(seen.size(), 5u);
    for (std::size_t at = 0; at < seen.size(); ++at) {
      for (const int error : {EIO, ENOSPC}) {
        for (const bool persistent : {false, true}) {
          SCOPED_TRACE(std::string(scenario.name) + ", step " + std::to_string(at) + " of " +
                       std::to_string(seen.size()) + ", " + std::strerror(error) +
                       (persistent ? ", from then on" : ", once"));
          std::unique_ptr<Prepared> prepared = Prepare(scenario);
          std::size_t count = 0;
          std::string message;
          {
            Hooked hook([&](Step, std::string_view) {
              const std::size_t step = count++;
              return step == at || (persistent && step > at) ? error : 0;
            });
            try {
              Save(prepared->path, scenario.saved, scenario.with_selection);
            } catch (const platform::EDatabaseError& failure) {
              message = failure.Message();
            }
          }
          EXPECT_NE(message.find(std::strerror(error)), std::string::npos) << message;
          if (seen[at] == Step::kSyncDirectory) {
            // The new file is in place; the error says it may not be durable.
            EXPECT_NE(message.find("may not survive a power loss"), std::string::npos);
            EXPECT_EQ(Loads(prepared->path), saved);
          } else {
            EXPECT_EQ(Loads(prepared->path), prepared->old);
            // Failing from then on, the removal of the file written first fails too (Remove):
            // it is left, for the next save to take over.
            std::vector<std::string> names = prepared->folder.Names();
            if (persistent) std::erase(names, "t.db-saving");
            EXPECT_EQ(names, Expected(*prepared));
          }
          ExpectASaveRecovers(*prepared);
        }
      }
    }
  }
}

// Runs the save of `scenario` in a child process that dies just before step `at` (none: never),
// copying each file it syncs, as the sync makes it, into `images`.
void SaveInAChildThatDies(const Prepared& prepared, const Scenario& scenario, std::size_t at,
                          const std::string& images) {
  const int status = sqlite_test::StatusOfChild([&] {
    std::size_t count = 0;
    steps::SetHook([&](Step step, std::string_view path) {
      if (count++ == at) _exit(0);
      if (step == Step::kSync) {
        std::filesystem::copy_file(path,
                                   images + "/" + std::filesystem::path(path).filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
      }
      return 0;
    });
    Save(prepared.path, scenario.saved, scenario.with_selection);
    return 0;
  });
  ASSERT_EQ(status, 0);
}

// After the crash, what was not synced is lost: each file of the folder goes back to its content
// as last synced, and one never synced goes (the target as it was, when it was not rewritten).
void DropWhatWasNotSynced(const Prepared& prepared, const std::string& images,
                          const std::string& old_target) {
  for (const std::string& name : prepared.folder.Names()) {
    const std::string path = prepared.folder / name;
    const std::string image = images + "/" + name;
    if (std::filesystem::exists(image)) {
      std::filesystem::copy_file(image, path, std::filesystem::copy_options::overwrite_existing);
    } else if (path == prepared.path && !old_target.empty()) {
      sqlite_test::WriteBytes(path, old_target);
    } else {
      std::filesystem::remove(path);
    }
  }
}

TEST(TableFileCrash, ACrashAtAnyStepLeavesTheOldFileOrTheNewOne) {
  for (const Scenario& scenario : kScenarios) {
    std::optional<std::vector<std::string>> saved;
    const std::vector<Step> seen = StepsOf(scenario, &saved);
    std::size_t renamed_at = 0;
    while (seen[renamed_at] != Step::kRename) ++renamed_at;
    for (std::size_t at = 0; at <= seen.size(); ++at) {
      // A crash after the rename but before the directory is synced may lose the rename.
      for (const bool rename_lost : {false, true}) {
        if (rename_lost && (at <= renamed_at || at == seen.size())) continue;
        SCOPED_TRACE(std::string(scenario.name) + ", crash before step " + std::to_string(at) +
                     (rename_lost ? ", the rename lost" : ""));
        std::unique_ptr<Prepared> prepared = Prepare(scenario);
        Folder images;
        const std::string old_target =
            prepared->old ? sqlite_test::ReadBytes(prepared->path) : std::string();
        SaveInAChildThatDies(*prepared, scenario, at, images.Path());
        if (rename_lost) {
          std::filesystem::rename(prepared->path, prepared->path + "-saving");
          if (prepared->old) sqlite_test::WriteBytes(prepared->path, old_target);
        } else if (at > renamed_at) {
          // The rename survived: the target is the file synced before it.
          std::filesystem::copy_file(images / "t.db-saving", images / "t.db");
        }
        DropWhatWasNotSynced(*prepared, images.Path(), old_target);
        const std::optional<std::vector<std::string>> after = Loads(prepared->path);
        EXPECT_TRUE(after == prepared->old || after == saved);
        if (at == seen.size()) {
          EXPECT_EQ(after, saved);
        }
        ExpectASaveRecovers(*prepared);
      }
    }
  }
}

TEST(TableFileCrash, AProcessKilledAtRandomDuringSavesLeavesOneWholeFile) {
  Folder folder;
  const std::string path = folder / "t.db";
  const Content a{20000, 3};
  const Content b{15000, 5};
  Save(path, a, true);
  const std::optional<std::vector<std::string>> loads_a = Loads(path);
  Save(path, b, true);
  const std::optional<std::vector<std::string>> loads_b = Loads(path);
  std::mt19937 random(7);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      Saved saved_a = Make(a);
      Saved saved_b = Make(b);
      for (int save = 0;; ++save) {
        const Saved& saved = save % 2 == 0 ? saved_a : saved_b;
        platform::SaveToFile(*saved.table, path, &saved.grid->Selection());
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 400));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::optional<std::vector<std::string>> after = Loads(path);
    EXPECT_TRUE(after == loads_a || after == loads_b);
  }
  Save(path, a, true);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"t.db"});
}

// The file a save writes first belongs to the save that holds its lock: a second save of the
// path refuses while one is under way, and takes over a file a crashed save left.
TEST(TableFileCrash, ASecondSaveRefusesWhileOneIsUnderWayAndTakesOverWhatACrashLeft) {
  Folder folder;
  const std::string path = folder / "t.db";
  Save(path, {3, 1}, true);
  const std::optional<std::vector<std::string>> old = Loads(path);
  const std::string saving = path + "-saving";
  {
    const int other = ::open(saving.c_str(), O_RDWR | O_CREAT, 0644);  // another save's
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::string message;
    try {
      Save(path, {5, 1}, true);
    } catch (const platform::EDatabaseError& failure) {
      message = failure.Message();
    }
    EXPECT_EQ(message, "Cannot save table file " + path +
                           ": another save of it is under way, writing " + saving);
    EXPECT_EQ(Loads(path), old);
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"t.db", "t.db-saving"}));
    ::close(other);
  }
  sqlite_test::WriteBytes(saving, std::string(5000, 'x'));  // as a crash might leave it
  Save(path, {4, 2}, true);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"t.db"});
  EXPECT_EQ(Loads(path)->size(), 3u + 4u + 2u);
}

// A file size limit reached mid-save (with SIGXFSZ ignored, as a program that handles it has it):
// the save raises the system's reason and leaves the old file.
TEST(TableFileCrash, AFileSizeLimitRaisesAndLeavesTheOldFile) {
  Folder folder;
  const std::string path = folder / "t.db";
  Save(path, {3, 1}, true);
  const std::optional<std::vector<std::string>> old = Loads(path);
  const int status = sqlite_test::StatusOfChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      Save(path, {5000, 3}, true);
    } catch (const platform::EDatabaseError& failure) {
      return failure.Message().find(std::strerror(EFBIG)) != std::string::npos ? 0 : 3;
    }
    return 4;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Loads(path), old);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"t.db"});
}

}  // namespace table_file_crash
}  // namespace
