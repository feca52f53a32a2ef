#include "workbench/database/writeback_vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <new>

namespace veltora::workbench::database {

namespace {

// How much of a journal is written before its write-out is started.
constexpr sqlite3_int64 kWritebackStep = sqlite3_int64{2} << 20;

sqlite3_vfs* root() {
  static sqlite3_vfs* const vfs = sqlite3_vfs_find(nullptr);
  return vfs;
}

// A rollback journal: SQLite's own file (right after this header in the same block) and a
// descriptor of our own on it, through which its write-out is started. A journal holds no locks, so
// closing that descriptor costs the process none.
struct Journal {
  sqlite3_file base;  // pMethods = kJournalMethods
  int fd;             // -1: the write-out is left to the flush
  sqlite3_int64 pending, low, high;  // the bytes written since the write-out was last started, and where
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

Journal* journalOf(sqlite3_file* file) { return reinterpret_cast<Journal*>(file); }
sqlite3_file* realOf(sqlite3_file* file) { return journalOf(file)->real(); }
const sqlite3_io_methods& methodsOf(sqlite3_file* file) { return *realOf(file)->pMethods; }

void resetJournal(Journal* file) { file->pending = file->low = file->high = 0; }

int journalClose(sqlite3_file* file) {
  Journal* journal = journalOf(file);
  const int rc = methodsOf(file).xClose(journal->real());
  if (journal->fd >= 0) ::close(journal->fd);
  journal->fd = -1;
  return rc;
}

int journalRead(sqlite3_file* file, void* into, int amount, sqlite3_int64 offset) {
  return methodsOf(file).xRead(realOf(file), into, amount, offset);
}

int journalWrite(sqlite3_file* file, const void* from, int amount, sqlite3_int64 offset) {
  const int rc = methodsOf(file).xWrite(realOf(file), from, amount, offset);
  Journal* journal = journalOf(file);
  if (rc != SQLITE_OK || journal->fd < 0) return rc;
  if (journal->pending == 0) journal->low = journal->high = offset;
  journal->low = std::min(journal->low, offset);
  journal->high = std::max(journal->high, offset + amount);
  journal->pending += amount;
  if (journal->pending >= kWritebackStep) {
    // Only a request: a failure here is met again, and reported, by the flush SQLite asks for.
    ::sync_file_range(journal->fd, journal->low, journal->high - journal->low, SYNC_FILE_RANGE_WRITE);
    resetJournal(journal);
  }
  return rc;
}

int journalTruncate(sqlite3_file* file, sqlite3_int64 size) {
  resetJournal(journalOf(file));
  return methodsOf(file).xTruncate(realOf(file), size);
}

int journalSync(sqlite3_file* file, int flags) {
  resetJournal(journalOf(file));
  return methodsOf(file).xSync(realOf(file), flags);
}

int journalFileSize(sqlite3_file* file, sqlite3_int64* size) { return methodsOf(file).xFileSize(realOf(file), size); }
int journalLock(sqlite3_file* file, int lock) { return methodsOf(file).xLock(realOf(file), lock); }
int journalUnlock(sqlite3_file* file, int lock) { return methodsOf(file).xUnlock(realOf(file), lock); }
int journalCheckReservedLock(sqlite3_file* file, int* out) {
  return methodsOf(file).xCheckReservedLock(realOf(file), out);
}
int journalFileControl(sqlite3_file* file, int op, void* arg) {
  return methodsOf(file).xFileControl(realOf(file), op, arg);
}
int journalSectorSize(sqlite3_file* file) { return methodsOf(file).xSectorSize(realOf(file)); }
int journalDeviceCharacteristics(sqlite3_file* file) { return methodsOf(file).xDeviceCharacteristics(realOf(file)); }

// A journal is no shared-memory file and is not mapped; these are there for a file that offers
// them all the same.
int journalShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  if (methodsOf(file).iVersion < 2) return SQLITE_IOERR_SHMMAP;
  return methodsOf(file).xShmMap(realOf(file), region, size, extend, out);
}
int journalShmLock(sqlite3_file* file, int offset, int n, int flags) {
  if (methodsOf(file).iVersion < 2) return SQLITE_IOERR_SHMLOCK;
  return methodsOf(file).xShmLock(realOf(file), offset, n, flags);
}
void journalShmBarrier(sqlite3_file* file) {
  if (methodsOf(file).iVersion >= 2) methodsOf(file).xShmBarrier(realOf(file));
}
int journalShmUnmap(sqlite3_file* file, int remove) {
  if (methodsOf(file).iVersion < 2) return SQLITE_OK;
  return methodsOf(file).xShmUnmap(realOf(file), remove);
}
int journalFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  if (methodsOf(file).iVersion < 3) {
    *out = nullptr;
    return SQLITE_OK;
  }
  return methodsOf(file).xFetch(realOf(file), offset, amount, out);
}
int journalUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  if (methodsOf(file).iVersion < 3) return SQLITE_OK;
  return methodsOf(file).xUnfetch(realOf(file), offset, page);
}

const sqlite3_io_methods kJournalMethods = {
    3,
    journalClose,
    journalRead,
    journalWrite,
    journalTruncate,
    journalSync,
    journalFileSize,
    journalLock,
    journalUnlock,
    journalCheckReservedLock,
    journalFileControl,
    journalSectorSize,
    journalDeviceCharacteristics,
    journalShmMap,
    journalShmLock,
    journalShmBarrier,
    journalShmUnmap,
    journalFetch,
    journalUnfetch,
};

// A rollback journal gets the early write-out; every other file (the database, WAL, temporary
// files, statement journals) is SQLite's own, opened in place, whose methods SQLite then calls
// directly.
int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  if ((flags & SQLITE_OPEN_MAIN_JOURNAL) == 0 || name == nullptr) return root()->xOpen(root(), name, file, flags, outFlags);
  Journal* journal = new (file) Journal{{nullptr}, -1, 0, 0, 0};
  const int rc = root()->xOpen(root(), name, journal->real(), flags, outFlags);
  if (journal->real()->pMethods == nullptr) return rc;
  journal->base.pMethods = &kJournalMethods;
  if (rc == SQLITE_OK) journal->fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  return rc;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDir) { return root()->xDelete(root(), name, syncDir); }
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return root()->xAccess(root(), name, flags, out); }
int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return root()->xFullPathname(root(), name, size, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) { return root()->xDlOpen(root(), name); }
void vfsDlError(sqlite3_vfs*, int size, char* out) { root()->xDlError(root(), size, out); }
void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return root()->xDlSym(root(), handle, symbol); }
void vfsDlClose(sqlite3_vfs*, void* handle) { root()->xDlClose(root(), handle); }
int vfsRandomness(sqlite3_vfs*, int size, char* out) { return root()->xRandomness(root(), size, out); }
int vfsSleep(sqlite3_vfs*, int microseconds) { return root()->xSleep(root(), microseconds); }
int vfsCurrentTime(sqlite3_vfs*, double* out) { return root()->xCurrentTime(root(), out); }
int vfsLastError(sqlite3_vfs*, int size, char* out) { return root()->xGetLastError(root(), size, out); }
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) {
  if (root()->iVersion >= 2 && root()->xCurrentTimeInt64 != nullptr) return root()->xCurrentTimeInt64(root(), out);
  double days = 0;
  const int rc = root()->xCurrentTime(root(), &days);
  *out = static_cast<sqlite3_int64>(days * 86'400'000.0);
  return rc;
}

}  // namespace

const char* writebackVfs() {
  static constexpr const char* kName = "veltora-writeback";
  static std::once_flag registered;
  std::call_once(registered, [] {
    static sqlite3_vfs vfs{};
    sqlite3_vfs* base = root();
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(Journal)) + base->szOsFile;
    vfs.mxPathname = base->mxPathname;
    vfs.zName = kName;
    vfs.xOpen = vfsOpen;
    vfs.xDelete = vfsDelete;
    vfs.xAccess = vfsAccess;
    vfs.xFullPathname = vfsFullPathname;
    vfs.xDlOpen = vfsDlOpen;
    vfs.xDlError = vfsDlError;
    vfs.xDlSym = vfsDlSym;
    vfs.xDlClose = vfsDlClose;
    vfs.xRandomness = vfsRandomness;
    vfs.xSleep = vfsSleep;
    vfs.xCurrentTime = vfsCurrentTime;
    vfs.xGetLastError = vfsLastError;
    vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    sqlite3_vfs_register(&vfs, 0);
  });
  return kName;
}

}  // namespace veltora::workbench::database
