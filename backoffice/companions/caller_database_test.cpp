/*
 * Tests how CallerConnectionSpec reads the caller's arguments and that OpenCallerDatabase opens a
 * real demo database. It also checks that refused arguments never echo the password, neither in
 * the failure reason nor in the exception message.
 */
#include "backoffice/companions/caller_database.h"

#include <gtest/gtest.h>

#include "backoffice/companions/companion_test_site.h"
#include "platform/db/db_error.h"

namespace backoffice::companions {
namespace {

namespace db = platform::db;

TEST(CallerConnectionSpecTest, ServerBeginningWithProviderIsACompleteString) {
  // Leading blanks, upper case, and blanks around '=' and after ';' must all still be recognized
  // and parsed.
  const char* servers[] = {"Provider=SQLite;Data Source=/srv/qv/qv.db",
                           "  provider=SQLite;Data Source=/srv/qv/qv.db",
                           "PROVIDER=SQLite; Data Source = /srv/qv/qv.db"};
  for (const char* server : servers) {
    SCOPED_TRACE(server);
    const auto spec = CallerConnectionSpec({"sa", "secret", "PXCY", server});
    ASSERT_TRUE(spec.ok()) << spec.reason();
    EXPECT_EQ(spec->backend, db::Backend::kSqlite);
    EXPECT_EQ(spec->data_source, "/srv/qv/qv.db");
    // An empty password shows that the "secret" argument was ignored.
    EXPECT_EQ(spec->password, "");  // the other arguments are not used
  }
}

TEST(CallerConnectionSpecTest, PartsMakeTheSqlServerConnectionAsValues) {
  // A ";" in the password stays in the password: nothing is spliced.
  const auto spec =
      CallerConnectionSpec({"sa", "pa;Provider=SQLite", "", "POS1\\SQL"});
  ASSERT_TRUE(spec.ok()) << spec.reason();
  EXPECT_EQ(spec->backend, db::Backend::kSqlServer);
  EXPECT_EQ(spec->provider, "SQLOLEDB.1");
  EXPECT_EQ(spec->data_source, "POS1\\SQL");
  EXPECT_EQ(spec->initial_catalog, "PXCY");  // the default catalog
  EXPECT_EQ(spec->user_id, "sa");
  EXPECT_EQ(spec->password, "pa;Provider=SQLite");

  // A bare "." server is kept as the data source; only an empty catalog is replaced by the
  // default.
  const auto named = CallerConnectionSpec({"sa", "x", "SHOP2", "."});
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named->initial_catalog, "SHOP2");
}

TEST(CallerConnectionSpecTest, RefusesWhatLeadsNowhereWithoutThePassword) {
  // The first two leave no server after trimming; the last two are provider strings expected not
  // to parse, and both carry the password inside the string itself.
  const CallerDatabase refused[] = {
      {"sa", "topsecret", "PXCY", ""},
      {"sa", "topsecret", "PXCY", "   "},
      {"sa", "topsecret", "PXCY", "Provider=Nothing;password=topsecret"},
      {"sa", "topsecret", "PXCY", "Provider=SQLite;password=topsecret"},
  };
  for (const CallerDatabase& database : refused) {
    SCOPED_TRACE(database.server);
    const auto spec = CallerConnectionSpec(database);
    ASSERT_FALSE(spec.ok());
    EXPECT_EQ(spec.reason().find("topsecret"), std::string::npos);
    // OpenCallerDatabase must throw DbError for the same arguments; reaching the next line fails
    // the test.
    try {
      OpenCallerDatabase(database);
      ADD_FAILURE() << "opened";
    } catch (const db::DbError& error) {
      EXPECT_EQ(std::string(error.what()).find("topsecret"), std::string::npos);
    }
  }
}

TEST(OpenCallerDatabaseTest, OpensTheDemoDatabaseNamedByTheServerArgument) {
  const TestSite site;
  // Only the server argument is filled, with the test site's connection string; the other three
  // are empty and unused.
  db::Connection conn =
      OpenCallerDatabase({"", "", "", site.connection_string()});
  const auto row = conn.QueryFirst(
      "SELECT Emp_Name FROM H_B_Employee WHERE Emp_id=?", {"9999"});
  ASSERT_TRUE(row.has_value());
  EXPECT_EQ(row->AsText("Emp_Name"), "店长");
}

}  // namespace
}  // namespace backoffice::companions
