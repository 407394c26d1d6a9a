// The SQLite files of this process through a VFS of our own over the
// system's ("unix"): the writes of a WAL file that follow one another (the
// frames of a commit, each a header and a page) are gathered and reach the
// file as one write, before the file is synced, read, sized, cut, locked or
// closed and before the database's shared index is touched, so SQLite sees
// the same file at every step it can look (a crash before the sync loses
// what it would have lost anyway: the commit is the sync). Every other file
// and call goes to the system's VFS as it is. Internal to platform/db; any
// thread (a file is used by one connection at a time).
#pragma once

#include <cstdint>

namespace platform::db::internal {

// Makes the VFS the process's default, once (later calls do nothing), and,
// when SQLite has not started yet, leaves the locking of a connection to its
// user (one thread at a time, as every connection here is used) and keeps
// no memory statistics. Throws DbError when SQLite refuses the VFS.
void UseWalBatchingVfs();

// What the WAL files of this process were given and what reached them, for
// tests and benchmarks.
struct WalWriteCounts {
  std::uint64_t gathered = 0;  // writes SQLite made
  std::uint64_t issued = 0;    // writes that went to the system
};
WalWriteCounts WalWrites();

}  // namespace platform::db::internal
