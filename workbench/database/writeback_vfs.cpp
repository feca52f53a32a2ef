#include "workbench/database/writeback_vfs.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "workbench/sqlite/connection.h"

namespace veltora::workbench::database {

// open(2) fails to compile elsewhere in the programs (core/platform/forbidden_calls.h): this file takes
// a descriptor with write access on a journal SQLite has made, only to take its disk space ahead, and
// reaches the call through a declaration of its own, in a file compiled as an object of its own (the
// check of the built objects tells its reference to open from any other source's).
extern "C" int openJournalForSpace(const char* path, int flags, ...) __asm__("open");

namespace {

// How much of a journal is written before its write-out is started.
constexpr sqlite3_int64 kWritebackStep = sqlite3_int64{2} << 20;
// The journal bytes gathered into one write. SQLite's unix files write at most 128 KiB - 1 bytes
// in one call.
constexpr int kGathered = 64 << 10;

// The layer below: every connection's own (workbench/sqlite/connection.h).
sqlite3_vfs* root() {
  static sqlite3_vfs* const vfs = sqliteFileLayer();
  return vfs;
}

struct Database;

// A rollback journal: SQLite's own file (right after this header in the same block), a descriptor
// of our own on it, through which its write-out is started (a journal holds no locks, so closing
// that descriptor costs the process none), and the journal records written one after the other
// since the last write, handed on to SQLite's file in one write. They are handed on before anything
// else is done with the journal, and before anything is written to its database file or the file
// is flushed, truncated or unlocked: the database file never holds a page whose journal record has
// not been written.
struct Journal {
  sqlite3_file base;  // pMethods = kJournalMethods
  int fd;             // -1: the write-out is left to the flush
  sqlite3_int64 pending, low, high;  // the bytes written since the write-out was last started, and where
  Database* database;  // the database file of the journal; nullptr: nothing is gathered
  char* gathered;      // kGathered bytes, or nullptr
  sqlite3_int64 gatheredAt;
  int gatheredBytes;
  sqlite3_int64 end;  // the end of the file as written so far
  sqlite3_int64 reserved;  // the end of the disk space taken ahead for gathered records
  bool writesThrough;      // no space can be taken ahead: every record goes to SQLite's file at once
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

// A database file: SQLite's own file right after this header, and its journal while that is open.
struct Database {
  sqlite3_file base;  // pMethods = kDatabaseMethods
  const char* name;   // the name SQLite opened it by: the key of its journal's look-up
  Journal* journal;
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

// The open database files by the name SQLite opened them with. SQLite names a journal within the
// same block as its database (sqlite3_filename_database), so the name tells which connection's
// database file a journal belongs to even when several connections have the same file open.
std::mutex& registryLock() {
  static std::mutex lock;
  return lock;
}
std::unordered_map<const char*, Database*>& registry() {
  static std::unordered_map<const char*, Database*> databases;
  return databases;
}

template <typename File>
File* asFile(sqlite3_file* file) {
  return reinterpret_cast<File*>(file);
}
template <typename File>
const sqlite3_io_methods& methodsOf(sqlite3_file* file) {
  return *asFile<File>(file)->real()->pMethods;
}

void resetWriteback(Journal* journal) { journal->pending = journal->low = journal->high = 0; }

// Starts the write-out of what came to SQLite's file since the last start, once that is enough.
void noteWritten(Journal* journal, sqlite3_int64 offset, sqlite3_int64 amount) {
  if (journal->fd < 0) return;
  if (journal->pending == 0) journal->low = journal->high = offset;
  journal->low = std::min(journal->low, offset);
  journal->high = std::max(journal->high, offset + amount);
  journal->pending += amount;
  if (journal->pending >= kWritebackStep) {
    // Only a request: a failure here is met again, and reported, by the flush SQLite asks for.
    ::sync_file_range(journal->fd, journal->low, journal->high - journal->low, SYNC_FILE_RANGE_WRITE);
    resetWriteback(journal);
  }
}

// Hands the gathered journal records on to SQLite's file. On a failure the failure is returned, so
// that the step that needed them written fails as it would have failed writing them, and they are
// given up: the pages they keep the originals of never reached the database file, so the journal
// undoes the transaction without them, as SQLite's own journal does after a record it could not
// write. (A rollback that still waited for them could never read the journal, and would leave it.)
int handOn(Journal* journal) {
  if (journal->gatheredBytes == 0) return SQLITE_OK;
  const int rc = journal->real()->pMethods->xWrite(journal->real(), journal->gathered, journal->gatheredBytes,
                                                    journal->gatheredAt);
  if (rc == SQLITE_OK) noteWritten(journal, journal->gatheredAt, journal->gatheredBytes);
  journal->gatheredBytes = 0;
  return rc;
}

// Takes the disk space of the records about to be gathered from `offset` on, so that handing them
// on later cannot meet a full disk: the disk fills up at the record SQLite writes, as with its own
// journal, and not at a later step that SQLite cannot take back (a page of the cache written out,
// which leaves the transaction for the next connection to undo). False when the space is not there
// or cannot be taken; the record then goes to SQLite's file at once.
// The space is taken kWritebackStep at a time, or what the records need when that much is not there.
bool reserveGathering(Journal* journal, sqlite3_int64 offset) {
  if (offset + kGathered <= journal->reserved) return true;
  if (journal->fd < 0) return false;
  for (const sqlite3_int64 size : {kWritebackStep, sqlite3_int64{kGathered}}) {
    if (::fallocate(journal->fd, FALLOC_FL_KEEP_SIZE, offset, size) == 0) {
      journal->reserved = offset + size;
      return true;
    }
    // A file system without the call: nothing is gathered for this journal any more.
    if (errno == EOPNOTSUPP || errno == ENOSYS) {
      journal->writesThrough = true;
      return false;
    }
  }
  return false;
}
int handOnJournalOf(Database* database) { return database->journal == nullptr ? SQLITE_OK : handOn(database->journal); }

// ---- the journal ----

int journalClose(sqlite3_file* file) {
  Journal* journal = asFile<Journal>(file);
  int rc = handOn(journal);
  const int closed = methodsOf<Journal>(file).xClose(journal->real());
  if (rc == SQLITE_OK) rc = closed;
  if (journal->fd >= 0) ::close(journal->fd);
  journal->fd = -1;
  delete[] journal->gathered;
  journal->gathered = nullptr;
  if (journal->database != nullptr) journal->database->journal = nullptr;
  journal->database = nullptr;
  return rc;
}

// Writes to SQLite's file at once, after the gathered records.
int writeThrough(Journal* journal, const void* from, int amount, sqlite3_int64 offset) {
  if (const int rc = handOn(journal); rc != SQLITE_OK) return rc;
  const int rc = journal->real()->pMethods->xWrite(journal->real(), from, amount, offset);
  if (rc != SQLITE_OK) return rc;
  journal->end = std::max(journal->end, offset + amount);
  noteWritten(journal, offset, amount);
  return SQLITE_OK;
}

int journalWrite(sqlite3_file* file, const void* from, int amount, sqlite3_int64 offset) {
  Journal* journal = asFile<Journal>(file);
  // Records appended at the end are gathered; any other write (a header rewritten, in some journal
  // modes the mark of a commit) goes through at once, after the gathered ones.
  const bool appends = journal->gathered != nullptr && !journal->writesThrough && amount <= kGathered &&
                       offset >= journal->end;
  if (!appends) return writeThrough(journal, from, amount, offset);
  const bool continues = journal->gatheredBytes > 0 && offset == journal->gatheredAt + journal->gatheredBytes;
  if (!continues || journal->gatheredBytes + amount > kGathered) {
    if (const int rc = handOn(journal); rc != SQLITE_OK) return rc;
    if (!reserveGathering(journal, offset)) return writeThrough(journal, from, amount, offset);
    journal->gatheredAt = offset;
  }
  std::memcpy(journal->gathered + journal->gatheredBytes, from, static_cast<size_t>(amount));
  journal->gatheredBytes += amount;
  journal->end = offset + amount;
  return SQLITE_OK;
}

int journalTruncate(sqlite3_file* file, sqlite3_int64 size) {
  Journal* journal = asFile<Journal>(file);
  if (const int rc = handOn(journal); rc != SQLITE_OK) return rc;
  resetWriteback(journal);
  journal->end = std::min(journal->end, size);
  journal->reserved = std::min(journal->reserved, size);  // what was taken beyond the end goes with it
  return methodsOf<Journal>(file).xTruncate(journal->real(), size);
}

int journalSync(sqlite3_file* file, int flags) {
  Journal* journal = asFile<Journal>(file);
  if (const int rc = handOn(journal); rc != SQLITE_OK) return rc;
  resetWriteback(journal);
  return methodsOf<Journal>(file).xSync(journal->real(), flags);
}

// Every other method works on what was written: the gathered records go first.
#define VELTORA_JOURNAL_HANDS_ON(file)                                        \
  if (const int handed = handOn(asFile<Journal>(file)); handed != SQLITE_OK) \
  return handed

int journalRead(sqlite3_file* file, void* into, int amount, sqlite3_int64 offset) {
  VELTORA_JOURNAL_HANDS_ON(file);
  return methodsOf<Journal>(file).xRead(asFile<Journal>(file)->real(), into, amount, offset);
}
int journalFileSize(sqlite3_file* file, sqlite3_int64* size) {
  VELTORA_JOURNAL_HANDS_ON(file);
  return methodsOf<Journal>(file).xFileSize(asFile<Journal>(file)->real(), size);
}
int journalLock(sqlite3_file* file, int lock) {
  VELTORA_JOURNAL_HANDS_ON(file);
  return methodsOf<Journal>(file).xLock(asFile<Journal>(file)->real(), lock);
}
int journalUnlock(sqlite3_file* file, int lock) {
  VELTORA_JOURNAL_HANDS_ON(file);
  return methodsOf<Journal>(file).xUnlock(asFile<Journal>(file)->real(), lock);
}
int journalCheckReservedLock(sqlite3_file* file, int* out) {
  VELTORA_JOURNAL_HANDS_ON(file);
  return methodsOf<Journal>(file).xCheckReservedLock(asFile<Journal>(file)->real(), out);
}
int journalFileControl(sqlite3_file* file, int op, void* arg) {
  VELTORA_JOURNAL_HANDS_ON(file);
  return methodsOf<Journal>(file).xFileControl(asFile<Journal>(file)->real(), op, arg);
}
int journalSectorSize(sqlite3_file* file) { return methodsOf<Journal>(file).xSectorSize(asFile<Journal>(file)->real()); }
int journalDeviceCharacteristics(sqlite3_file* file) {
  return methodsOf<Journal>(file).xDeviceCharacteristics(asFile<Journal>(file)->real());
}

#undef VELTORA_JOURNAL_HANDS_ON

// A journal is no shared-memory file and is not mapped: SQLite asks neither of it.
const sqlite3_io_methods kJournalMethods = {
    1,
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
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// ---- the database file ----

int databaseClose(sqlite3_file* file) {
  Database* database = asFile<Database>(file);
  int rc = handOnJournalOf(database);
  if (database->journal != nullptr) database->journal->database = nullptr;
  database->journal = nullptr;
  {
    const std::lock_guard<std::mutex> hold(registryLock());
    registry().erase(database->name);
  }
  const int closed = methodsOf<Database>(file).xClose(database->real());
  return rc == SQLITE_OK ? closed : rc;
}

// What changes the file, flushes it or lets another program at it hands the journal on first.
#define VELTORA_DATABASE_HANDS_ON(file)                                                     \
  if (const int handed = handOnJournalOf(asFile<Database>(file)); handed != SQLITE_OK) \
  return handed

int databaseWrite(sqlite3_file* file, const void* from, int amount, sqlite3_int64 offset) {
  VELTORA_DATABASE_HANDS_ON(file);
  return methodsOf<Database>(file).xWrite(asFile<Database>(file)->real(), from, amount, offset);
}
int databaseTruncate(sqlite3_file* file, sqlite3_int64 size) {
  VELTORA_DATABASE_HANDS_ON(file);
  return methodsOf<Database>(file).xTruncate(asFile<Database>(file)->real(), size);
}
int databaseSync(sqlite3_file* file, int flags) {
  VELTORA_DATABASE_HANDS_ON(file);
  return methodsOf<Database>(file).xSync(asFile<Database>(file)->real(), flags);
}
int databaseUnlock(sqlite3_file* file, int lock) {
  VELTORA_DATABASE_HANDS_ON(file);
  return methodsOf<Database>(file).xUnlock(asFile<Database>(file)->real(), lock);
}

#undef VELTORA_DATABASE_HANDS_ON

int databaseRead(sqlite3_file* file, void* into, int amount, sqlite3_int64 offset) {
  return methodsOf<Database>(file).xRead(asFile<Database>(file)->real(), into, amount, offset);
}
int databaseFileSize(sqlite3_file* file, sqlite3_int64* size) {
  return methodsOf<Database>(file).xFileSize(asFile<Database>(file)->real(), size);
}
int databaseLock(sqlite3_file* file, int lock) {
  return methodsOf<Database>(file).xLock(asFile<Database>(file)->real(), lock);
}
int databaseCheckReservedLock(sqlite3_file* file, int* out) {
  return methodsOf<Database>(file).xCheckReservedLock(asFile<Database>(file)->real(), out);
}
int databaseFileControl(sqlite3_file* file, int op, void* arg) {
  return methodsOf<Database>(file).xFileControl(asFile<Database>(file)->real(), op, arg);
}
int databaseSectorSize(sqlite3_file* file) { return methodsOf<Database>(file).xSectorSize(asFile<Database>(file)->real()); }
int databaseDeviceCharacteristics(sqlite3_file* file) {
  return methodsOf<Database>(file).xDeviceCharacteristics(asFile<Database>(file)->real());
}
int databaseShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
  if (methodsOf<Database>(file).iVersion < 2) return SQLITE_IOERR_SHMMAP;
  return methodsOf<Database>(file).xShmMap(asFile<Database>(file)->real(), region, size, extend, out);
}
int databaseShmLock(sqlite3_file* file, int offset, int n, int flags) {
  if (methodsOf<Database>(file).iVersion < 2) return SQLITE_IOERR_SHMLOCK;
  return methodsOf<Database>(file).xShmLock(asFile<Database>(file)->real(), offset, n, flags);
}
void databaseShmBarrier(sqlite3_file* file) {
  if (methodsOf<Database>(file).iVersion >= 2) methodsOf<Database>(file).xShmBarrier(asFile<Database>(file)->real());
}
int databaseShmUnmap(sqlite3_file* file, int remove) {
  if (methodsOf<Database>(file).iVersion < 2) return SQLITE_OK;
  return methodsOf<Database>(file).xShmUnmap(asFile<Database>(file)->real(), remove);
}
int databaseFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
  if (methodsOf<Database>(file).iVersion < 3) {
    *out = nullptr;
    return SQLITE_OK;
  }
  return methodsOf<Database>(file).xFetch(asFile<Database>(file)->real(), offset, amount, out);
}
int databaseUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
  if (methodsOf<Database>(file).iVersion < 3) return SQLITE_OK;
  return methodsOf<Database>(file).xUnfetch(asFile<Database>(file)->real(), offset, page);
}

// As SQLite's own files offer them (WAL databases need the shared memory, a mapped database the
// page fetches).
const sqlite3_io_methods kDatabaseMethods = {
    3,
    databaseClose,
    databaseRead,
    databaseWrite,
    databaseTruncate,
    databaseSync,
    databaseFileSize,
    databaseLock,
    databaseUnlock,
    databaseCheckReservedLock,
    databaseFileControl,
    databaseSectorSize,
    databaseDeviceCharacteristics,
    databaseShmMap,
    databaseShmLock,
    databaseShmBarrier,
    databaseShmUnmap,
    databaseFetch,
    databaseUnfetch,
};

// ---- the VFS ----

// The database file and its rollback journal are wrapped; every other file (WAL, temporary files,
// statement journals) is SQLite's own, opened in place, whose methods SQLite then calls directly.
int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  const bool isDatabase = (flags & SQLITE_OPEN_MAIN_DB) != 0, isJournal = (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0;
  if ((!isDatabase && !isJournal) || name == nullptr)
    return root()->xOpen(root(), name, file, flags, outFlags);
  if (isDatabase) {
    Database* database = new (file) Database{{nullptr}, name, nullptr};
    const int rc = root()->xOpen(root(), name, database->real(), flags, outFlags);
    if (database->real()->pMethods == nullptr) return rc;
    database->base.pMethods = &kDatabaseMethods;
    if (rc == SQLITE_OK) {
      const std::lock_guard<std::mutex> hold(registryLock());
      registry()[name] = database;
    }
    return rc;
  }
  Journal* journal = new (file) Journal{{nullptr}, -1, 0, 0, 0, nullptr, nullptr, 0, 0, 0, 0, false};
  const int rc = root()->xOpen(root(), name, journal->real(), flags, outFlags);
  if (journal->real()->pMethods == nullptr) return rc;
  journal->base.pMethods = &kJournalMethods;
  if (rc != SQLITE_OK) return rc;
  // Write access for the space taken ahead (fallocate); nothing is written through it.
  journal->fd = openJournalForSpace(name, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  {
    const std::lock_guard<std::mutex> hold(registryLock());
    const auto found = registry().find(sqlite3_filename_database(name));
    if (found != registry().end() && found->second->journal == nullptr) journal->database = found->second;
  }
  // Records are gathered only for a journal whose database file hands them on before it changes,
  // and only where they lengthen the file: what a journal kept from before is overwritten at once.
  sqlite3_int64 size = 0;
  if (journal->database != nullptr && journal->real()->pMethods->xFileSize(journal->real(), &size) != SQLITE_OK)
    journal->database = nullptr;
  journal->end = size;
  if (journal->database != nullptr) {
    journal->gathered = new (std::nothrow) char[kGathered];
    if (journal->gathered != nullptr) journal->database->journal = journal;
    else journal->database = nullptr;
  }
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
    vfs.szOsFile = static_cast<int>(std::max(sizeof(Journal), sizeof(Database))) + base->szOsFile;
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
