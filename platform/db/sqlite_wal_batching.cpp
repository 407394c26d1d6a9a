#include "platform/db/sqlite_wal_batching.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/db/db_error.h"

namespace platform::db::internal {
namespace {

// The most a WAL file holds back before it writes (the frames of a commit
// are a few pages; a bulk load writes as it goes).
constexpr std::size_t kMaxHeldBytes = std::size_t{1} << 20;
// The most one write to the system's file carries: its writes are never
// larger than a frame of the largest page (64 KiB and a header), and it
// takes no more.
constexpr std::size_t kMostPerWrite = std::size_t{64} << 10;

constexpr const char* kVfsName = "qv-wal-batching";

std::atomic<std::uint64_t> gathered{0};
std::atomic<std::uint64_t> issued{0};

// One open file: ours in front (what SQLite holds), the system's file right
// behind it in the same allocation.
struct File {
  sqlite3_file base;  // pMethods: kMethods
  sqlite3_file* real;
  bool wal = false;
  // A WAL file: the database file it belongs to; a database file: its open
  // WAL file, whose writes go out before the shared index is touched.
  File* database = nullptr;
  File* wal_file = nullptr;
  // The bytes held back and where they go: one run that follows on.
  std::vector<char>* held = nullptr;
  sqlite3_int64 held_at = 0;
  // A write that failed on the way out fails every later write and sync of
  // its transaction, so that no commit stands on it; the next transaction
  // starts clean.
  int failure = SQLITE_OK;
};

sqlite3_vfs vfs{};
sqlite3_vfs* system_vfs = nullptr;

File* Of(sqlite3_file* file) { return reinterpret_cast<File*>(file); }

const sqlite3_io_methods* Real(const File* file) {
  return file->real->pMethods;
}

// Writes what `file` holds back. Returns an SQLite result code.
int Flush(File* file) {
  if (file->held == nullptr || file->held->empty()) return file->failure;
  int rc = SQLITE_OK;
  const std::vector<char>& held = *file->held;
  for (std::size_t done = 0; done < held.size() && rc == SQLITE_OK;) {
    const std::size_t part = std::min(kMostPerWrite, held.size() - done);
    rc = Real(file)->xWrite(file->real, held.data() + done,
                            static_cast<int>(part),
                            file->held_at + static_cast<sqlite3_int64>(done));
    issued.fetch_add(1, std::memory_order_relaxed);
    done += part;
  }
  file->held->clear();
  if (rc != SQLITE_OK && file->failure == SQLITE_OK) file->failure = rc;
  return rc != SQLITE_OK ? rc : file->failure;
}

// The WAL of a database file, flushed (its index is about to change).
void FlushWalOf(File* file) {
  if (file->wal_file != nullptr) (void)Flush(file->wal_file);
}

int Close(sqlite3_file* handle) {
  File* file = Of(handle);
  const int flushed = Flush(file);
  const int rc = Real(file)->xClose(file->real);
  if (file->database != nullptr) file->database->wal_file = nullptr;
  if (file->wal_file != nullptr) file->wal_file->database = nullptr;
  delete file->held;
  file->held = nullptr;
  return rc != SQLITE_OK ? rc : (flushed == SQLITE_OK ? SQLITE_OK : flushed);
}

int Read(sqlite3_file* handle, void* into, int amount, sqlite3_int64 offset) {
  File* file = Of(handle);
  if (const int rc = Flush(file); rc != SQLITE_OK) return rc;
  return Real(file)->xRead(file->real, into, amount, offset);
}

int Write(sqlite3_file* handle, const void* bytes, int amount,
          sqlite3_int64 offset) {
  File* file = Of(handle);
  if (!file->wal) return Real(file)->xWrite(file->real, bytes, amount, offset);
  gathered.fetch_add(1, std::memory_order_relaxed);
  if (file->failure != SQLITE_OK) return file->failure;
  std::vector<char>& held = *file->held;
  const auto size = static_cast<std::size_t>(amount);
  const bool follows =
      !held.empty() &&
      offset == file->held_at + static_cast<sqlite3_int64>(held.size());
  if (!follows || held.size() + size > kMaxHeldBytes) {
    if (const int rc = Flush(file); rc != SQLITE_OK) return rc;
    if (size > kMostPerWrite) {
      issued.fetch_add(1, std::memory_order_relaxed);
      return Real(file)->xWrite(file->real, bytes, amount, offset);
    }
    file->held_at = offset;
  }
  const auto* first = static_cast<const char*>(bytes);
  held.insert(held.end(), first, first + size);
  return SQLITE_OK;
}

int Truncate(sqlite3_file* handle, sqlite3_int64 size) {
  File* file = Of(handle);
  if (const int rc = Flush(file); rc != SQLITE_OK) return rc;
  return Real(file)->xTruncate(file->real, size);
}

int Sync(sqlite3_file* handle, int flags) {
  File* file = Of(handle);
  if (const int rc = Flush(file); rc != SQLITE_OK) return rc;
  return Real(file)->xSync(file->real, flags);
}

int FileSize(sqlite3_file* handle, sqlite3_int64* size) {
  File* file = Of(handle);
  if (const int rc = Flush(file); rc != SQLITE_OK) return rc;
  return Real(file)->xFileSize(file->real, size);
}

int Lock(sqlite3_file* handle, int level) {
  File* file = Of(handle);
  if (const int rc = Flush(file); rc != SQLITE_OK) return rc;
  return Real(file)->xLock(file->real, level);
}

int Unlock(sqlite3_file* handle, int level) {
  File* file = Of(handle);
  FlushWalOf(file);
  (void)Flush(file);
  return Real(file)->xUnlock(file->real, level);
}

int CheckReservedLock(sqlite3_file* handle, int* reserved) {
  File* file = Of(handle);
  return Real(file)->xCheckReservedLock(file->real, reserved);
}

int FileControl(sqlite3_file* handle, int op, void* arg) {
  File* file = Of(handle);
  if (const int rc = Flush(file); rc != SQLITE_OK) return rc;
  return Real(file)->xFileControl(file->real, op, arg);
}

int SectorSize(sqlite3_file* handle) {
  File* file = Of(handle);
  return Real(file)->xSectorSize(file->real);
}

int DeviceCharacteristics(sqlite3_file* handle) {
  File* file = Of(handle);
  return Real(file)->xDeviceCharacteristics(file->real);
}

// The shared index lives beside the database file: a WAL's frames are out
// before its index says they are there.
int ShmMap(sqlite3_file* handle, int region, int size, int extend,
           void volatile** mapped) {
  File* file = Of(handle);
  FlushWalOf(file);
  return Real(file)->xShmMap(file->real, region, size, extend, mapped);
}

int ShmLock(sqlite3_file* handle, int offset, int count, int flags) {
  File* file = Of(handle);
  FlushWalOf(file);
  // The write lock given back: the transaction a failed write belonged to
  // has failed and ended, and the next writes the log from its last commit.
  constexpr int kWriteLock = 0;
  if (offset == kWriteLock && flags == (SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE) &&
      file->wal_file != nullptr) {
    file->wal_file->failure = SQLITE_OK;
  }
  return Real(file)->xShmLock(file->real, offset, count, flags);
}

void ShmBarrier(sqlite3_file* handle) {
  File* file = Of(handle);
  FlushWalOf(file);
  Real(file)->xShmBarrier(file->real);
}

int ShmUnmap(sqlite3_file* handle, int remove) {
  File* file = Of(handle);
  FlushWalOf(file);
  return Real(file)->xShmUnmap(file->real, remove);
}

int Fetch(sqlite3_file* handle, sqlite3_int64 offset, int amount,
          void** pages) {
  File* file = Of(handle);
  if (const int rc = Flush(file); rc != SQLITE_OK) return rc;
  return Real(file)->xFetch(file->real, offset, amount, pages);
}

int Unfetch(sqlite3_file* handle, sqlite3_int64 offset, void* pages) {
  File* file = Of(handle);
  return Real(file)->xUnfetch(file->real, offset, pages);
}

const sqlite3_io_methods kMethods = {3,
                                     Close,
                                     Read,
                                     Write,
                                     Truncate,
                                     Sync,
                                     FileSize,
                                     Lock,
                                     Unlock,
                                     CheckReservedLock,
                                     FileControl,
                                     SectorSize,
                                     DeviceCharacteristics,
                                     ShmMap,
                                     ShmLock,
                                     ShmBarrier,
                                     ShmUnmap,
                                     Fetch,
                                     Unfetch};

constexpr std::size_t RealOffset() {
  return (sizeof(File) + alignof(std::max_align_t) - 1) /
         alignof(std::max_align_t) * alignof(std::max_align_t);
}

int Open(sqlite3_vfs* /*self*/, const char* name, sqlite3_file* handle,
         int flags, int* out_flags) {
  File* file = new (handle) File{};
  file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(handle) +
                                               RealOffset());
  file->real->pMethods = nullptr;
  const int rc =
      system_vfs->xOpen(system_vfs, name, file->real, flags, out_flags);
  if (rc != SQLITE_OK || file->real->pMethods == nullptr) {
    // Closed by the system's VFS when it set its methods; never by SQLite.
    if (file->real->pMethods != nullptr)
      file->real->pMethods->xClose(file->real);
    file->base.pMethods = nullptr;
    return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
  }
  file->base.pMethods = &kMethods;
  if ((flags & SQLITE_OPEN_WAL) != 0 && name != nullptr) {
    file->wal = true;
    file->held = new (std::nothrow) std::vector<char>();
    if (file->held == nullptr) {
      file->wal = false;  // written as it comes
    } else {
      file->held->reserve(64 * 1024);
    }
    sqlite3_file* database = sqlite3_database_file_object(name);
    if (database != nullptr && database->pMethods == &kMethods) {
      file->database = Of(database);
      file->database->wal_file = file;
    }
  }
  return SQLITE_OK;
}

}  // namespace

void UseWalBatchingVfs() {
  static std::once_flag once;
  static int result = SQLITE_OK;
  std::call_once(once, [] {
    // Each connection is used by one thread at a time (a pool hands it
    // out whole): SQLite need not lock a connection around every call. Only
    // possible before SQLite starts; later it stays as it was.
    (void)sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
    // Nor keep counts of its memory (nothing reads them): counting takes a
    // lock of the whole process around every allocation, which connections
    // of two threads (the order path and the kitchen printer) then take
    // turns at.
    (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    system_vfs = sqlite3_vfs_find("unix");
    if (system_vfs == nullptr) {
      result = SQLITE_ERROR;
      return;
    }
    vfs = *system_vfs;
    vfs.pNext = nullptr;
    vfs.zName = kVfsName;
    vfs.szOsFile = static_cast<int>(RealOffset()) + system_vfs->szOsFile;
    vfs.xOpen = Open;
    result = sqlite3_vfs_register(&vfs, 1);
  });
  if (result != SQLITE_OK) {
    throw DbError(std::string("cannot set up SQLite's file access: ") +
                  sqlite3_errstr(result));
  }
}

WalWriteCounts WalWrites() {
  return {gathered.load(std::memory_order_relaxed),
          issued.load(std::memory_order_relaxed)};
}

}  // namespace platform::db::internal
