#pragma once

#include <functional>
#include <string>
#include <string_view>

// Internal to the SQLite layer (never installed).
//
// The file operations a table file's save and load make, each through one seam, so that a test
// can fail any of them as the system would (no space, an I/O error) and see what the save
// leaves. SQLite's own operations come through a VFS that forwards to SQLite's default one; the
// layer's own (creating, locking, emptying, giving its mode to, syncing and removing the file a
// save writes first, the rename, syncing the directory) are the functions here. Each failure is
// raised as an EDatabaseError carrying the system's reason.

namespace platform::sqlite::file_steps {

enum class Step {
  kOpen,           // a file is opened (created if need be): by SQLite, or by SavingFile
  kLock,           // SavingFile locks its file
  kTruncate,       // a file is truncated: by SQLite, or by SavingFile
  kMode,           // SavingFile gives its file the mode it is to have
  kRead,           // SQLite reads from a file
  kWrite,          // SQLite writes to a file
  kSync,           // a file is synced: by SQLite, or by SavingFile::Sync
  kRename,         // Rename
  kSyncDirectory,  // SyncDirectory
  kRemove,         // Remove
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

// The file a path names once every symbolic link on its last part is followed (the path
// itself when it is none), so that a save replaces the file a link points to and leaves the link.
// Raises EDatabaseError with the system's reason when a link cannot be read, or for a loop.
std::string FollowLinks(const std::string& path);
// Renames `from` to `to`, replacing it.
void Rename(const std::string& from, const std::string& to);
// Syncs the directory `directory`, so that a rename in it is on the storage.
void SyncDirectory(const std::string& directory);
// Removes the file at `path` if there is one; a failure other than its absence is ignored, as a
// file left over is removed again by the next save.
void Remove(const std::string& path) noexcept;

// The file a save writes first, `path`, held for as long as the save runs: created (or, left by a
// save that crashed, emptied) and locked, so that a second save of the same path refuses rather
// than write into it; it takes the permission bits of `replaced`, the file it is to replace,
// when that exists, and a new file's (0666 less the umask) when not. The lock goes with the
// process, so a crash leaves none. Raises EDatabaseError with the system's reason, or saying that
// another save is under way; a file it created goes again.
class SavingFile {
 public:
  SavingFile(const std::string& path, const std::string& replaced);
  SavingFile(const SavingFile&) = delete;
  SavingFile& operator=(const SavingFile&) = delete;
  ~SavingFile();

  // Syncs the file to the storage through the descriptor held, whatever has written it since.
  void Sync() const;

 private:
  // Whether the file locked is the one at the path; if so, empties it. Raises as the
  // constructor does.
  bool Take();
  // Gives the file the mode it is to have. Raises as the constructor does.
  void GiveMode(const std::string& replaced, bool created) const;

  std::string path_;
  int fd_ = -1;
};

}  // namespace platform::sqlite::file_steps
