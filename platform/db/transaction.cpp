#include "platform/db/transaction.h"

namespace platform::db {

Transaction::Transaction(Connection& connection) : connection_(connection) {
  connection_.Begin();
}

Transaction::~Transaction() {
  if (!active_) return;
  try {
    connection_.Rollback();
  } catch (...) {
    // Nothing to report from a destructor; the connection is rolled back or
    // gone.
  }
}

void Transaction::Commit() {
  if (!active_) throw DbError("the transaction has already ended");
  active_ = false;
  connection_.Commit();
}

void Transaction::Rollback() {
  if (!active_) throw DbError("the transaction has already ended");
  active_ = false;
  connection_.Rollback();
}

}  // namespace platform::db
