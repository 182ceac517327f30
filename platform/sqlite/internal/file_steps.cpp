#include "platform/sqlite/internal/file_steps.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/runtime/exception.h"

namespace platform::sqlite::file_steps {
namespace {

Hook& TheHook() {
  static Hook hook;
  return hook;
}

// The errno the hook fails `step` on `path` with, or 0.
int Fault(Step step, const char* path) {
  const Hook& hook = TheHook();
  return hook ? hook(step, path == nullptr ? std::string_view() : std::string_view(path)) : 0;
}

[[noreturn]] void RaiseSystem(std::string_view doing, const std::string& path, int error) {
  throw EDatabaseError(std::string(doing) + " " + path + ": " + std::strerror(error));
}

// --- The VFS -----------------------------------------------------------------------------

sqlite3_vfs* Real(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// A file opened through the VFS: the default VFS's file follows it in the same allocation.
struct File {
  sqlite3_file base;
  sqlite3_file* real;
  const char* path;  // SQLite keeps a main file's name until it closes it
};

sqlite3_file* RealOf(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }
const char* PathOf(sqlite3_file* file) { return reinterpret_cast<File*>(file)->path; }

int last_error = 0;  // see TakeLastError

// Fails with SQLite's code `code` for the system's `error`.
int Failed(int error, int code) {
  last_error = error;
  errno = error;
  return error == ENOSPC ? SQLITE_FULL : code;
}

// The default VFS's `result`, noting the system's reason when it failed.
int Noted(int result) {
  if (result != SQLITE_OK && result != SQLITE_IOERR_SHORT_READ && errno != 0) last_error = errno;
  return result;
}

int Close(sqlite3_file* file) { return RealOf(file)->pMethods->xClose(RealOf(file)); }
int Read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  if (const int error = Fault(Step::kRead, PathOf(file))) return Failed(error, SQLITE_IOERR_READ);
  return Noted(RealOf(file)->pMethods->xRead(RealOf(file), buffer, amount, offset));
}
int Write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  if (const int error = Fault(Step::kWrite, PathOf(file))) return Failed(error, SQLITE_IOERR_WRITE);
  return Noted(RealOf(file)->pMethods->xWrite(RealOf(file), buffer, amount, offset));
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (const int error = Fault(Step::kTruncate, PathOf(file))) {
    return Failed(error, SQLITE_IOERR_TRUNCATE);
  }
  return Noted(RealOf(file)->pMethods->xTruncate(RealOf(file), size));
}
int SyncFile(sqlite3_file* file, int flags) {
  if (const int error = Fault(Step::kSync, PathOf(file))) return Failed(error, SQLITE_IOERR_FSYNC);
  return Noted(RealOf(file)->pMethods->xSync(RealOf(file), flags));
}
int FileSize(sqlite3_file* file, sqlite3_int64* size) {
  return RealOf(file)->pMethods->xFileSize(RealOf(file), size);
}
int Lock(sqlite3_file* file, int level) {
  return RealOf(file)->pMethods->xLock(RealOf(file), level);
}
int Unlock(sqlite3_file* file, int level) {
  return RealOf(file)->pMethods->xUnlock(RealOf(file), level);
}
int CheckReservedLock(sqlite3_file* file, int* out) {
  return RealOf(file)->pMethods->xCheckReservedLock(RealOf(file), out);
}
int FileControl(sqlite3_file* file, int op, void* arg) {
  return RealOf(file)->pMethods->xFileControl(RealOf(file), op, arg);
}
int SectorSize(sqlite3_file* file) { return RealOf(file)->pMethods->xSectorSize(RealOf(file)); }
int DeviceCharacteristics(sqlite3_file* file) {
  return RealOf(file)->pMethods->xDeviceCharacteristics(RealOf(file));
}

// Version 1 of the methods: no shared memory (a table file is never in WAL mode) and no memory
// mapping, so that every read passes the hook.
const sqlite3_io_methods kMethods = {
    .iVersion = 1,
    .xClose = Close,
    .xRead = Read,
    .xWrite = Write,
    .xTruncate = Truncate,
    .xSync = SyncFile,
    .xFileSize = FileSize,
    .xLock = Lock,
    .xUnlock = Unlock,
    .xCheckReservedLock = CheckReservedLock,
    .xFileControl = FileControl,
    .xSectorSize = SectorSize,
    .xDeviceCharacteristics = DeviceCharacteristics,
    .xShmMap = nullptr,
    .xShmLock = nullptr,
    .xShmBarrier = nullptr,
    .xShmUnmap = nullptr,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

int Open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  auto* shim = reinterpret_cast<File*>(file);
  shim->base.pMethods = nullptr;
  shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
  shim->path = name;
  if (const int error = Fault(Step::kOpen, name)) return Failed(error, SQLITE_CANTOPEN);
  const int result = Noted(Real(vfs)->xOpen(Real(vfs), name, shim->real, flags, out_flags));
  if (shim->real->pMethods != nullptr) shim->base.pMethods = &kMethods;
  return result;
}
int Delete(sqlite3_vfs* vfs, const char* name, int sync_dir) {
  return Real(vfs)->xDelete(Real(vfs), name, sync_dir);
}
int Access(sqlite3_vfs* vfs, const char* name, int flags, int* out) {
  return Real(vfs)->xAccess(Real(vfs), name, flags, out);
}
int FullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
  return Real(vfs)->xFullPathname(Real(vfs), name, size, out);
}
int Randomness(sqlite3_vfs* vfs, int size, char* out) {
  return Real(vfs)->xRandomness(Real(vfs), size, out);
}
int Sleep(sqlite3_vfs* vfs, int microseconds) { return Real(vfs)->xSleep(Real(vfs), microseconds); }
int CurrentTime(sqlite3_vfs* vfs, double* out) { return Real(vfs)->xCurrentTime(Real(vfs), out); }
int GetLastError(sqlite3_vfs* vfs, int size, char* out) {
  return Real(vfs)->xGetLastError(Real(vfs), size, out);
}

sqlite3_vfs* MakeVfs() {
  sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
  if (real == nullptr) throw EDatabaseError("SQLite has no file layer to save tables through");
  static sqlite3_vfs vfs{};
  vfs.iVersion = 1;
  vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
  vfs.mxPathname = real->mxPathname;
  vfs.zName = "selection_platform_table_file";
  vfs.pAppData = real;
  vfs.xOpen = Open;
  vfs.xDelete = Delete;
  vfs.xAccess = Access;
  vfs.xFullPathname = FullPathname;
  vfs.xRandomness = Randomness;
  vfs.xSleep = Sleep;
  vfs.xCurrentTime = CurrentTime;
  vfs.xGetLastError = GetLastError;
  if (const int result = sqlite3_vfs_register(&vfs, 0); result != SQLITE_OK) {
    throw EDatabaseError(std::string("Cannot register the table file layer: ") +
                         sqlite3_errstr(result));
  }
  return &vfs;
}

// Closes `fd` on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd) noexcept : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() const noexcept { return fd_; }

 private:
  int fd_;
};

void SyncPath(const std::string& path, int flags, Step step, std::string_view what) {
  const Descriptor fd(::open(path.c_str(), flags | O_CLOEXEC));
  if (fd.Get() < 0) RaiseSystem(std::string("cannot open ") + std::string(what), path, errno);
  int error = Fault(step, path.c_str());
  if (error == 0 && ::fsync(fd.Get()) != 0) error = errno;
  if (error != 0) RaiseSystem(std::string("cannot sync ") + std::string(what), path, error);
}

}  // namespace

void SetHook(Hook hook) { TheHook() = std::move(hook); }

int TakeLastError() noexcept { return std::exchange(last_error, 0); }

const char* VfsName() {
  static const sqlite3_vfs* vfs = MakeVfs();
  return vfs->zName;
}

void Sync(const std::string& path) { SyncPath(path, O_RDONLY, Step::kSync, "file"); }

void Rename(const std::string& from, const std::string& to) {
  int error = Fault(Step::kRename, from.c_str());
  if (error == 0 && std::rename(from.c_str(), to.c_str()) != 0) error = errno;
  if (error != 0) RaiseSystem("cannot rename " + from + " to", to, error);
}

void SyncDirectory(const std::string& directory) {
  SyncPath(directory, O_RDONLY | O_DIRECTORY, Step::kSyncDirectory, "directory");
}

void Remove(const std::string& path) noexcept { ::unlink(path.c_str()); }

SavingFile::SavingFile(const std::string& path) {
  for (;;) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) RaiseSystem("cannot create", path, errno);
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd_);
      if (error == EWOULDBLOCK) {
        throw EDatabaseError("another save of it is under way, writing " + path);
      }
      RaiseSystem("cannot lock", path, error);
    }
    // The file locked may have been renamed into place by the save that held it, just before:
    // then it is that save's result, not ours, and the name is free again.
    struct stat held {};
    struct stat named {};
    if (::fstat(fd_, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      break;
    }
    ::close(fd_);
  }
  // What a crashed save left there goes.
  if (::ftruncate(fd_, 0) != 0) {
    const int error = errno;
    ::close(fd_);
    RaiseSystem("cannot empty", path, error);
  }
}

SavingFile::~SavingFile() { ::close(fd_); }

}  // namespace platform::sqlite::file_steps
