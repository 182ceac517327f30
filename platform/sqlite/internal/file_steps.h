#pragma once

#include <functional>
#include <string>
#include <string_view>

// Internal to the SQLite layer (never installed).
//
// The file operations a table file's save and load make, each through one seam, so that a test
// can fail any of them as the system would (no space, an I/O error) and see what the save
// leaves. SQLite's own operations come through a VFS that forwards to SQLite's default one; the
// layer's own (syncing a closed file, the rename, syncing the directory) are the functions here.
// Each failure is raised as an EDatabaseError carrying the system's reason.

namespace platform::sqlite::file_steps {

enum class Step {
  kOpen,           // SQLite opens (creating) a file
  kRead,           // SQLite reads from a file
  kWrite,          // SQLite writes to a file
  kTruncate,       // SQLite truncates a file
  kSync,           // a file is synced: by SQLite, or by Sync below
  kRename,         // Rename
  kSyncDirectory,  // SyncDirectory
};

// Called before each step with the path of the file it is on; returns 0 to let the step run, or
// an errno value (ENOSPC, EIO, ...) to fail it with, the step then doing nothing. For tests; the
// empty hook, the default, lets every step run.
using Hook = std::function<int(Step step, std::string_view path)>;
void SetHook(Hook hook);

// The name of the VFS through which SQLite's file operations pass the hook; registered on the
// first call.
const char* VfsName();

// The errno of the last of SQLite's file operations through the VFS that failed (or the hook
// failed), and forgets it; 0 when none has failed since the last call. SQLite reports some
// failures (a full disk) without the system's reason; this gives it.
int TakeLastError() noexcept;

// Opens the file at `path`, syncs it to the storage and closes it.
void Sync(const std::string& path);
// Renames `from` to `to`, replacing it.
void Rename(const std::string& from, const std::string& to);
// Syncs the directory `directory`, so that a rename in it is on the storage.
void SyncDirectory(const std::string& directory);
// Removes the file at `path` if there is one; a failure other than its absence is ignored, as a
// file left over is removed again by the next save.
void Remove(const std::string& path) noexcept;

// The file a save writes first, `path`, held for as long as the save runs: created (or, left by a
// save that crashed, emptied) and locked, so that a second save of the same path refuses rather
// than write into it. The lock goes with the process, so a crash leaves none. Raises
// EDatabaseError with the system's reason, or saying that another save is under way.
class SavingFile {
 public:
  explicit SavingFile(const std::string& path);
  SavingFile(const SavingFile&) = delete;
  SavingFile& operator=(const SavingFile&) = delete;
  ~SavingFile();

 private:
  int fd_ = -1;
};

}  // namespace platform::sqlite::file_steps
