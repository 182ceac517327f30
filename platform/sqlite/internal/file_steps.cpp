#include "platform/sqlite/internal/file_steps.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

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

// The mode a new file gets: 0666 less the umask, read without changing it (umask(2) would
// change it for every thread meanwhile); nullopt when the system does not say.
std::optional<mode_t> NewFileMode() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    constexpr std::string_view kUmask = "Umask:";
    if (!line.starts_with(kUmask)) continue;
    const std::size_t digits = line.find_first_not_of(" \t", kUmask.size());
    unsigned umask = 0;
    if (digits == std::string::npos ||
        std::from_chars(line.data() + digits, line.data() + line.size(), umask, 8).ec !=
            std::errc()) {
      return std::nullopt;
    }
    return static_cast<mode_t>(0666 & ~umask);
  }
  return std::nullopt;
}

}  // namespace

void SetHook(Hook hook) { TheHook() = std::move(hook); }

int TakeLastError() noexcept { return std::exchange(last_error, 0); }

const char* VfsName() {
  static const sqlite3_vfs* vfs = MakeVfs();
  return vfs->zName;
}

std::string FollowLinks(const std::string& path) {
  std::string at = path;
  // As many links as the system itself follows before it calls it a loop.
  for (int links = 0; links < 40; ++links) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::vector<char> target(PATH_MAX);
    const ssize_t size = ::readlink(at.c_str(), target.data(), target.size());
    if (size < 0) RaiseSystem("cannot read the link", at, errno);
    if (static_cast<std::size_t>(size) == target.size())
      RaiseSystem("cannot read the link", at, ENAMETOOLONG);
    const std::string_view link(target.data(), static_cast<std::size_t>(size));
    const std::size_t slash = at.rfind('/');
    at = link.starts_with('/') || slash == std::string::npos
             ? std::string(link)
             : at.substr(0, slash + 1) + std::string(link);
  }
  RaiseSystem("cannot follow the links of", path, ELOOP);
}

void Rename(const std::string& from, const std::string& to) {
  int error = Fault(Step::kRename, from.c_str());
  if (error == 0 && std::rename(from.c_str(), to.c_str()) != 0) error = errno;
  if (error != 0) RaiseSystem("cannot rename " + from + " to", to, error);
}

void SyncDirectory(const std::string& directory) {
  const Descriptor fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0) RaiseSystem("cannot open directory", directory, errno);
  int error = Fault(Step::kSyncDirectory, directory.c_str());
  if (error == 0 && ::fsync(fd.Get()) != 0) error = errno;
  if (error != 0) RaiseSystem("cannot sync directory", directory, error);
}

void Remove(const std::string& path) noexcept {
  if (Fault(Step::kRemove, path.c_str()) == 0) ::unlink(path.c_str());
}

SavingFile::SavingFile(const std::string& path, const std::string& replaced) : path_(path) {
  for (;;) {
    // Created here, or left by a save that crashed (or held by one under way: see the lock).
    int error = Fault(Step::kOpen, path_.c_str());
    bool created = false;
    if (error == 0) {
      fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      created = fd_ >= 0;
      if (fd_ < 0 && errno == EEXIST) fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
      if (fd_ < 0) error = errno;
    }
    if (error != 0) RaiseSystem("cannot create", path_, error);
    try {
      error = Fault(Step::kLock, path_.c_str());
      if (error == 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) error = errno;
      if (error == EWOULDBLOCK) {
        throw EDatabaseError("another save of it is under way, writing " + path_);
      }
      if (error != 0) RaiseSystem("cannot lock", path_, error);
      if (Take()) {
        GiveMode(replaced, created);
        return;
      }
    } catch (...) {
      ::close(fd_);
      // A file another save holds is not this one's to remove; one it made itself is.
      if (created) Remove(path_);
      throw;
    }
    ::close(fd_);
  }
}

bool SavingFile::Take() {
  // The file locked may have been renamed into place by the save that held it, just before:
  // then it is that save's result, not ours, and the name is free again.
  struct stat held {};
  struct stat named {};
  if (::fstat(fd_, &held) != 0 || ::stat(path_.c_str(), &named) != 0 ||
      held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
    return false;
  }
  // What a crashed save left there goes.
  int error = Fault(Step::kTruncate, path_.c_str());
  if (error == 0 && ::ftruncate(fd_, 0) != 0) error = errno;
  if (error != 0) RaiseSystem("cannot empty", path_, error);
  return true;
}

void SavingFile::GiveMode(const std::string& replaced, bool created) const {
  std::optional<mode_t> mode;
  struct stat st {};
  if (::stat(replaced.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;  // the file it replaces keeps its permissions
  } else if (!created) {
    mode = NewFileMode();  // a file a crash left, which the open did not make
  }
  if (!mode) return;  // made by the open, as any new file is
  int error = Fault(Step::kMode, path_.c_str());
  if (error == 0 && ::fchmod(fd_, *mode) != 0) error = errno;
  if (error != 0) RaiseSystem("cannot set the mode of", path_, error);
}

void SavingFile::Sync() const {
  int error = Fault(Step::kSync, path_.c_str());
  if (error == 0 && ::fsync(fd_) != 0) error = errno;
  if (error != 0) RaiseSystem("cannot sync file", path_, error);
}

SavingFile::~SavingFile() { ::close(fd_); }

}  // namespace platform::sqlite::file_steps
