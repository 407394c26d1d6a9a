// Transaction: begins on construction, rolls back on destruction unless
// Commit() was called, so any exception on the way out undoes the work.
//   Transaction tx(conn);
//   conn.LockTableExclusive("H_C_BillInfo");
//   ... statements ...
//   tx.Commit();
// Same thread as its connection; `connection` must outlive the transaction.
#pragma once

#include "platform/db/connection.h"

namespace platform::db {

class Transaction {
 public:
  // Throws DbError when the connection already has a transaction open.
  explicit Transaction(Connection& connection);
  ~Transaction();  // rolls back when not committed; never throws
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Commits; throws DbError when the commit fails (the work is then rolled
  // back) or when already committed or rolled back.
  void Commit();
  // Rolls back now (a refusal); the destructor then does nothing.
  void Rollback();
  bool active() const { return active_; }

 private:
  Connection& connection_;
  bool active_ = true;
};

}  // namespace platform::db
