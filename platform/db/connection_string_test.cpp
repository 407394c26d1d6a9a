/*
 * Checks the connection-string functions against the strings the modules write and against strings
 * that must fail. Most tests run a table of cases, each under SCOPED_TRACE, so a failure names its
 * input. Round trips compare whole ConnectionSpecs, which includes provider, port and
 * busy_timeout_ms.
 */
#include "platform/db/connection_string.h"

#include <gtest/gtest.h>

namespace platform::db {
namespace {

TEST(ParseConnectionStringTest, ReadsTheFormsTheModulesWrite) {
  struct Case {
    const char* text;
    Backend backend;
    const char* server;
    const char* catalog;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      // The back-end's own form: blanks after the second, third and fourth ';'.
      {"Provider=SQLOLEDB.1;Persist Security Info=false; User ID=sa; "
       "password=pw1; Initial Catalog=PXCY;Data Source=.",
       Backend::kSqlServer, ".", "PXCY", "sa", "pw1"},
      // The Overview's form, without those blanks.
      {"Provider=SQLOLEDB.1;Persist Security Info=false;User ID=sa;password=x;"
       " Initial Catalog=PXCY;Data Source=SRV\\SQL2008",
       Backend::kSqlServer, "SRV\\SQL2008", "PXCY", "sa", "x"},
      // Keys in any case, synonyms, blanks around '=' and a trailing ';'.
      {"provider = sqloledb ; uid = boss ; PWD = a b ; database = D1 ; "
       "server = 10.0.0.5,1433 ;",
       Backend::kSqlServer, "10.0.0.5,1433", "D1", "boss", "a b"},
      // Quoted values keep ';', '=' and blanks; a doubled quote is one quote.
      {"Provider=SQLOLEDB.1;User ID=sa;Password=\"p;w=\"\"1\"\" \";"
       "Initial Catalog=PXCY;Data Source=.",
       Backend::kSqlServer, ".", "PXCY", "sa", "p;w=\"1\" "},
      {"Provider=SQLOLEDB.1;User ID='it''s';Password='';Data Source=h",
       Backend::kSqlServer, "h", "", "it's", ""},
      // A key given twice takes the last value.
      {"Provider=SQLOLEDB.1;Data Source=a;Data Source=b", Backend::kSqlServer,
       "b", "", "", ""},
      {"Provider=SQLite;Data Source=/var/qv/demo.db", Backend::kSqlite,
       "/var/qv/demo.db", "", "", ""},
      {"Provider=SQLite;Data Source=\"/tmp/my shop;1.db\"", Backend::kSqlite,
       "/tmp/my shop;1.db", "", "", ""},
      {"Provider=PostgreSQL;Data Source=/tmp/pg;Port=5433;Initial Catalog=pxcy;"
       "User ID=qv;Password=s3",
       Backend::kPostgresql, "/tmp/pg", "pxcy", "qv", "s3"},
  };
  // Each case must parse, and every field the table names is compared; the port is not in the
  // table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto spec = ParseConnectionString(c.text);
    ASSERT_TRUE(spec.ok()) << spec.reason();
    EXPECT_EQ(spec->backend, c.backend);
    EXPECT_EQ(spec->data_source, c.server);
    EXPECT_EQ(spec->initial_catalog, c.catalog);
    EXPECT_EQ(spec->user_id, c.user);
    EXPECT_EQ(spec->password, c.password);
  }
  // Port gets its own check. It also shows that PostgreSQL parses with no Data Source.
  EXPECT_EQ(ParseConnectionString("Provider=PostgreSQL;Port=5433")->port, 5433);
}

TEST(ParseConnectionStringTest, RefusesWithoutRepeatingThePassword) {
  // Every refused string but the last carries Secret9, and the reason must never contain it. The
  // empty string fails for lack of a Provider.
  const char* cases[] = {
      "User ID=sa;Password=Secret9",                      // no provider
      "Provider=MSDASQL;Password=Secret9",                // unknown provider
      "Provider=SQLOLEDB.1;Password=\"Secret9",           // unclosed quote
      "Provider=SQLOLEDB.1;Password=\"Secret9\" x",       // text after quote
      "Provider=SQLOLEDB.1;Secret9;Data Source=.",        // part without '='
      "Provider=PostgreSQL;Password=Secret9;Port=http",   // bad port
      "Provider=PostgreSQL;Password=Secret9;Port=70000",  // port too big
      "Provider=SQLite;Password=Secret9",                 // no file
      "",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    const auto spec = ParseConnectionString(text);
    ASSERT_FALSE(spec.ok());
    EXPECT_EQ(spec.reason().find("Secret9"), std::string::npos)
        << spec.reason();
  }
}

TEST(FormatConnectionStringTest, SqlServerUsesTheBackEndForm) {
  // provider is left empty, so Format writes the default "SQLOLEDB.1".
  ConnectionSpec spec;
  spec.backend = Backend::kSqlServer;
  spec.user_id = "sa";
  // From a std::string: at -O2 GCC 12 takes the copy of this short literal
  // for a read of uninitialised bytes.
  spec.password = std::string("pw");
  spec.initial_catalog = "PXCY";
  spec.data_source = ".";
  EXPECT_EQ(FormatConnectionString(spec),
            "Provider=SQLOLEDB.1;Persist Security Info=false; User ID=sa; "
            "password=pw; Initial Catalog=PXCY;Data Source=.");
  // Only the password differs between the plain and the redacted form.
  EXPECT_EQ(RedactedConnectionString(spec),
            "Provider=SQLOLEDB.1;Persist Security Info=false; User ID=sa; "
            "password=****; Initial Catalog=PXCY;Data Source=.");
}

TEST(FormatConnectionStringTest, ReadsBackToTheSameSpec) {
  // The leading blank in user_id and the ';' and both quote characters in password force QuoteAdo
  // to quote those values.
  ConnectionSpec tricky;  // a password that would end the pair if spliced
  tricky.backend = Backend::kSqlServer;
  // Providers are set explicitly: the parser stores the provider as written and == compares it. An
  // empty one would read back as "SQLOLEDB.1" and fail the comparison.
  tricky.provider = "SQLOLEDB.1";
  tricky.user_id = " sa";
  tricky.password = "x;Data Source=evil;\"'";
  tricky.initial_catalog = "PXCY";
  tricky.data_source = "srv\\inst";
  ConnectionSpec sqlite;
  sqlite.backend = Backend::kSqlite;
  sqlite.provider = "SQLite";
  // The blank and ';' in the path make this value quoted too.
  sqlite.data_source = "/tmp/a b;c.db";
  ConnectionSpec pg;
  pg.backend = Backend::kPostgresql;
  pg.provider = "PostgreSQL";
  pg.data_source = "/tmp/pg";
  pg.port = 5432;
  pg.initial_catalog = "qv_1";
  pg.user_id = "qv";
  pg.password = "p'w";
  for (const ConnectionSpec& spec : {tricky, sqlite, pg}) {
    const std::string text = FormatConnectionString(spec);
    SCOPED_TRACE(text);
    const auto back = ParseConnectionString(text);
    ASSERT_TRUE(back.ok()) << back.reason();
    // Whole-struct equality, so port and the default busy_timeout_ms must also come back
    // unchanged.
    EXPECT_EQ(back.value(), spec);
  }
}

TEST(RedactConnectionStringTest, HidesThePasswordAlsoOfBadStrings) {
  EXPECT_EQ(RedactConnectionString("Provider=SQLOLEDB.1;Persist Security "
                                   "Info=false; User ID=sa; password=Top;"
                                   " Initial Catalog=PXCY;Data Source=."),
            "Provider=SQLOLEDB.1;Persist Security Info=false; User ID=sa; "
            "password=****; Initial Catalog=PXCY;Data Source=.");
  // An unknown provider fails the parse, so only the fixed text is returned.
  EXPECT_EQ(RedactConnectionString("Provider=Nope;password=Top"),
            "(unreadable connection string)");
  // An empty password stays visibly empty.
  EXPECT_EQ(RedactConnectionString("Provider=SQLite;Data Source=a.db"),
            "Provider=SQLite;Data Source=a.db");
}

TEST(OdbcConnectionStringTest, MapsTheDataSourceForFreeTds) {
  struct Case {
    const char* data_source;
    const char* want_server_part;
  };
  // No spec.port is set, so each port comes from the comma, from the 1433 default, or is left out
  // for a named instance.
  const Case cases[] = {
      {".", "SERVER=localhost;PORT=1433"},  // the local default instance
      {"(local)", "SERVER=localhost;PORT=1433"},
      {"pos-1", "SERVER=pos-1;PORT=1433"},
      {"10.0.0.5,1500", "SERVER=10.0.0.5;PORT=1500"},
      {"tcp:10.0.0.5,1500", "SERVER=10.0.0.5;PORT=1500"},
      {"POS\\SQLEXPRESS", "SERVER=POS\\SQLEXPRESS"},  // port from the browser
      {".\\SQLEXPRESS", "SERVER=localhost\\SQLEXPRESS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data_source);
    ConnectionSpec spec;
    spec.backend = Backend::kSqlServer;
    spec.data_source = c.data_source;
    spec.initial_catalog = "PXCY";
    spec.user_id = "sa";
    spec.password = "pw";
    EXPECT_EQ(
        OdbcConnectionString(spec),
        std::string("DRIVER={FreeTDS};") + c.want_server_part +
            ";DATABASE=PXCY;UID=sa;PWD=pw;TDS_Version=7.3;ClientCharset=UTF-8");
  }
  // initial_catalog is empty here, so the expected string has no DATABASE part.
  ConnectionSpec braced;
  braced.backend = Backend::kSqlServer;
  braced.data_source = ".";
  braced.user_id = "sa";
  braced.password = "a;b}c";  // would end the attribute unbraced
  EXPECT_EQ(OdbcConnectionString(braced),
            "DRIVER={FreeTDS};SERVER=localhost;PORT=1433;UID=sa;PWD={a;b}}c};"
            "TDS_Version=7.3;ClientCharset=UTF-8");
}

TEST(LibpqConnectionStringTest, QuotesEveryValue) {
  ConnectionSpec spec;
  spec.backend = Backend::kPostgresql;
  spec.data_source = "/tmp/pg dir";
  spec.port = 5432;
  spec.initial_catalog = "pxcy";
  spec.user_id = "qv";
  // Its quote and backslash must each gain a backslash: 'it\'s\\x'.
  spec.password = "it's\\x";
  EXPECT_EQ(
      LibpqConnectionString(spec),
      "host='/tmp/pg dir' port='5432' dbname='pxcy' user='qv' "
      "password='it\\'s\\\\x' client_encoding='UTF8' connect_timeout='10'");
  // "." drops host, and the cleared password drops password, while the fixed encoding and time-out
  // remain.
  spec.data_source = ".";
  spec.password.clear();
  EXPECT_EQ(LibpqConnectionString(spec),
            "port='5432' dbname='pxcy' user='qv' client_encoding='UTF8' "
            "connect_timeout='10'");
}

TEST(ParseLibpqConnectionStringTest, ReadsTheTestServerVariable) {
  const auto spec = ParseLibpqConnectionString(
      "host=/tmp/qv-pg.x port=5432 user=qv dbname=postgres");
  ASSERT_TRUE(spec.ok());
  EXPECT_EQ(spec->backend, Backend::kPostgresql);
  EXPECT_EQ(spec->data_source, "/tmp/qv-pg.x");
  EXPECT_EQ(spec->port, 5432);
  EXPECT_EQ(spec->user_id, "qv");
  EXPECT_EQ(spec->initial_catalog, "postgres");
  // A quoted value may hold a blank, and \' inside it stands for a quote.
  EXPECT_EQ(ParseLibpqConnectionString("password='a b\\'c'")->password,
            "a b'c");
  // A key with no '=' fails, and so does a quote that never closes.
  EXPECT_FALSE(ParseLibpqConnectionString("host").ok());
  EXPECT_FALSE(ParseLibpqConnectionString("password='open").ok());
}

}  // namespace
}  // namespace platform::db
