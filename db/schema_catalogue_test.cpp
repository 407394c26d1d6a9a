/*
 * Checks the compiled-in catalogue against tables and columns other code relies on, the SQL it
 * writes for each backend, and how CopyRecordFields picks and types a row's values. Lookups use
 * names in a case other than the catalogue's, so the tests also exercise the case-insensitive
 * matching throughout.
 */
#include "db/schema_catalogue.h"

#include <gtest/gtest.h>

namespace db {
namespace {

using platform::db::Backend;

TEST(CatalogueTest, HoldsTheColumnsTheModulesRelyOn) {
  struct Case {
    const char* table;
    const char* column;  // in another case than the catalogue on purpose
    ColumnType type;
  };
  // Each case names a table, a column and the type the catalogue must give it. A missing table or
  // column ends the whole test at its ASSERT, so the later cases go unchecked.
  const Case cases[] = {
      {"H_C_BillInfo", "bill_id", ColumnType::kText},
      {"H_C_BillInfo", "CURRENTSTATUS", ColumnType::kInt},
      {"H_C_BillInfo", "PayingCounterID", ColumnType::kInt},
      {"H_C_BillInfo", "bill_guidcode", ColumnType::kText},
      {"H_C_BillInfo", "IfBillChecked", ColumnType::kBool},
      {"H_C_BillInfo", "TotalMealMoney", ColumnType::kMoney},
      {"H_C_BillDetail", "ID", ColumnType::kIdentity},
      {"H_C_BillDetail", "Dish_Amount", ColumnType::kMoney},
      {"H_C_BillDetail", "Dish_IfEstimateChanged", ColumnType::kBool},
      {"H_C_BillDetail", "NumUnitAmount", ColumnType::kFloat},
      // member lines: the bill-line columns with their own entry number
      {"H_C_BillGroupDetail", "Dish_SubTotal", ColumnType::kMoney},
      {"H_C_BillGroupDetail", "ID", ColumnType::kIdentity},
      {"H_C_BillGroupDetail", "ParentDish_OrderID", ColumnType::kInt},
      // copies of lines keep the line's number, not a new one
      {"H_C_PrintDishDetail", "ID", ColumnType::kDec0},
      {"H_C_PrintDishDetail", "ParentDish_ID", ColumnType::kText},
      {"H_C_PrintDishDetail", "PrintType", ColumnType::kInt},
      {"H_C_CancelDishDetail", "CancelDishTime", ColumnType::kDateTime},
      {"H_C_MergeChangeTableDishDetail", "OldTable_ID", ColumnType::kText},
      {"H_C_BillPayment", "pan", ColumnType::kText},
      {"H_S_Privilege", "Pr_J", ColumnType::kInt},
      {"H_S_Character", "Selected", ColumnType::kBool},
      {"H_S_HandPad", "PayBillComputer", ColumnType::kInt},
      {"H_S_MaxIDRule", "BillID", ColumnType::kInt},
      {"H_S_VipInf", "AllUseVipPrice", ColumnType::kBool},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + "." + c.column);
    const Table* table = FindTable(c.table);
    ASSERT_NE(table, nullptr);
    const Column* column = table->FindColumn(c.column);
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->type, c.type);
  }
  // Both spellings have to return the same pointer, the single entry in the shared catalogue.
  EXPECT_EQ(FindTable("h_c_billinfo"), FindTable("H_C_BillInfo"));
  EXPECT_EQ(FindTable("H_X_Nothing"), nullptr);
  // "the first column" of H_S_CheckPrecision is the precision mode.
  EXPECT_EQ(FindTable("H_S_CheckPrecision")->columns.front().name,
            "PrecisionNum");
  // The key keeps the schema's spelling, "Bill_ID", even though the lookups above used "bill_id".
  EXPECT_EQ(FindTable("H_C_BillInfo")->primary_key,
            std::vector<std::string>{"Bill_ID"});
}

TEST(CreateTableSqlTest, KeepsMoneyExactAndFlagsSmallOnEveryBackend) {
  const Table& payment = *FindTable("H_C_BillPayment");
  // On SQLite the identity carries its primary key inline.
  EXPECT_NE(CreateTableSql(payment, Backend::kSqlite)
                .find("ID INTEGER PRIMARY KEY AUTOINCREMENT"),
            std::string::npos);
  for (Backend backend :
       {Backend::kSqlite, Backend::kPostgresql, Backend::kSqlServer}) {
    SCOPED_TRACE(static_cast<int>(backend));
    const std::string sql = CreateTableSql(payment, backend);
    // Money comes out as NUMERIC(19,4) with DEFAULT 0 on every backend, because it is numeric and
    // outside the key.
    EXPECT_NE(sql.find("PayAmount NUMERIC(19,4) DEFAULT 0"), std::string::npos)
        << sql;
    const std::string flags =
        CreateTableSql(*FindTable("H_S_Character"), backend);
    // A bool comes out as SMALLINT with DEFAULT 0 on all three backends.
    EXPECT_NE(flags.find("Selected SMALLINT DEFAULT 0"), std::string::npos)
        << flags;
    EXPECT_NE(
        flags.find("CONSTRAINT PK_H_S_Character PRIMARY KEY (Character_ID)"),
        std::string::npos);
  }
  const std::string sql_server =
      CreateTableSql(*FindTable("H_C_BillInfo"), Backend::kSqlServer);
  // Bill_ID is the key, so it is NOT NULL with no default, and its length 12 reaches SQL Server as
  // NVARCHAR(12).
  EXPECT_NE(sql_server.find("Bill_ID NVARCHAR(12) NOT NULL"),
            std::string::npos);
  EXPECT_NE(sql_server.find("MakeBillTime DATETIME"), std::string::npos);
  EXPECT_NE(CreateTableSql(payment, Backend::kSqlServer)
                .find("ID NUMERIC(19,0) IDENTITY(1,1) PRIMARY KEY"),
            std::string::npos);
  // The whole statement is compared. The key column gets NOT NULL and no default, and the flagged
  // PayBillComputer gets NOT NULL plus DEFAULT 0.
  EXPECT_EQ(
      CreateTableSql(*FindTable("H_S_HandPad"), Backend::kPostgresql),
      "CREATE TABLE H_S_HandPad (HandSet_ID INTEGER NOT NULL, PayBillComputer "
      "INTEGER NOT NULL DEFAULT 0, CONSTRAINT PK_H_S_HandPad PRIMARY KEY "
      "(HandSet_ID))");
  // A kitchen ticket's bytes have no fixed limit on any backend.
  const Table& jobs = *FindTable("H_C_KitchenTicketJob");
  // A text(max) column becomes NVARCHAR(MAX) on SQL Server and TEXT on PostgreSQL.
  EXPECT_NE(
      CreateTableSql(jobs, Backend::kSqlServer).find("Ticket NVARCHAR(MAX)"),
      std::string::npos);
  EXPECT_NE(CreateTableSql(jobs, Backend::kPostgresql).find("Ticket TEXT"),
            std::string::npos);
  // The first index is numbered 1, and its columns keep the schema's order.
  EXPECT_EQ(
      CreateIndexSql(*FindTable("H_C_BillInfo"), Backend::kSqlite).front(),
      "CREATE INDEX IX_H_C_BillInfo_1 ON H_C_BillInfo (Table_ID, "
      "CurrentStatus)");
}

}  // namespace
}  // namespace db

namespace db {
namespace {

TEST(CopyRecordFieldsTest, CopiesTheSharedWritableColumnsTyped) {
  // NotAColumn is not in the target table and has to be dropped.
  const auto columns = std::make_shared<const platform::db::Columns>(
      std::vector<std::string>{"ID", "bill_id", "Dish_Amount", "HurryDishTimes",
                               "Dish_OrderTime", "Dish_Name", "NotAColumn"});
  // Values are given as text, with std::nullopt as NULL.
  const platform::db::Row line(
      columns, {"7", "24050600001", "2.5000", std::nullopt,
                "2024-05-06 12:00:00", "宫保鸡丁", "x"});
  const auto values = CopyRecordFields(line, "H_C_MergeChangeTableDishDetail");
  std::vector<std::string> names;
  for (const auto& value : values) names.push_back(value.column);
  // The names are expected in the catalogue's order and spelling, not the row's.
  EXPECT_EQ(names,
            (std::vector<std::string>{"ID", "Bill_ID", "Dish_Name",
                                      "Dish_OrderTime", "HurryDishTimes",
                                      "Dish_Amount"}));
  for (const auto& value : values) {
    SCOPED_TRACE(value.column);
    const auto& v = value.value.variant();
    // ID is copied because the target's ID is not an identity, and like Dish_Amount it comes back
    // as Money.
    if (value.column == "Dish_Amount" || value.column == "ID") {
      EXPECT_TRUE(std::holds_alternative<platform::money::Money>(v));
    } else if (value.column == "HurryDishTimes") {
      // The NULL HurryDishTimes stays NULL instead of becoming a zero.
      EXPECT_TRUE(value.value.is_null());
    } else if (value.column == "Dish_OrderTime") {
      EXPECT_TRUE(std::holds_alternative<platform::db::DateTime>(v));
    } else {
      EXPECT_TRUE(std::holds_alternative<std::string>(v));
    }
  }
  // A table with an identity of its own takes no number from the line.
  EXPECT_EQ(CopyRecordFields(line, "H_C_BillGroupDetail").front().column,
            "Bill_ID");
  // An unknown target throws DbError, not logic_error.
  EXPECT_THROW(CopyRecordFields(line, "H_X_Missing"), platform::db::DbError);
}

}  // namespace
}  // namespace db
