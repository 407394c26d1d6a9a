// The demo restaurant: seed data on top of the schema (halls, tables,
// employees and their rights, dishes with prices, a set meal, payment modes,
// the counter computer, printers, switches, id rules, handsets). For the
// demo program and for tests; one thread.
#pragma once

#include <string>

#include "platform/db/connection.h"

namespace db {

struct DemoOptions {
  // The Computer_Name of counter 1 (H_S_CounterComputer): the computer that
  // runs the checkout and the back-end. Counter 2 ("POS2") borrows its printer.
  std::string counter_name = "POS1";
};

// Writes the demo restaurant into a database made by CreateSchema, in one
// transaction. Throws platform::db::DbError (nothing written) on failure.
void SeedDemo(platform::db::Connection& connection,
              const DemoOptions& options = {});

// Adds table "A0012" (大厅12号, hall 1): a desk number longer than the
// handhelds' four columns that begins with another desk's, for tests of wide
// desks. Throws DbError.
void AddWideDemoTable(platform::db::Connection& connection);

// CreateSchema, then SeedDemo.
void MakeDemoDatabase(platform::db::Connection& connection,
                      const DemoOptions& options = {});

}  // namespace db
