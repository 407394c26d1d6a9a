/*
 * Checks the placeholder parser and the argument matcher together: the rendered '?' and '$n' texts
 * for plain, named, quoted, commented and cast statements, and the one-value-per-placeholder
 * result of ResolveArgs with each DbError it raises. Every case parses a literal statement, so no
 * database is involved.
 */
#include "platform/db/sql_placeholders.h"

#include <gtest/gtest.h>

#include "platform/db/db_error.h"

namespace platform::db::internal {
namespace {

TEST(ParsePlaceholdersTest, FindsPlaceholdersOnlyOutsideQuotesAndCasts) {
  struct Case {
    const char* sql;
    const char* question;
    const char* dollar;
  };
  // Each case gives a statement and its expected '?' and '$n' renderings; the second reuses ':a',
  // which still gets its own marker ($3).
  const Case cases[] = {
      {"SELECT * FROM t WHERE a=? AND b=?", "SELECT * FROM t WHERE a=? AND b=?",
       "SELECT * FROM t WHERE a=$1 AND b=$2"},
      {"UPDATE t SET a=:a WHERE b=:b_2 OR c=:a",
       "UPDATE t SET a=? WHERE b=? OR c=?",
       "UPDATE t SET a=$1 WHERE b=$2 OR c=$3"},
      // quotes, a doubled quote, a cast, comments and a bracketed name
      {"SELECT ':x', 'it''s ?', x::text, [a:b] -- ?\n FROM t /* :c */ WHERE "
       "d=:d",
       "SELECT ':x', 'it''s ?', x::text, [a:b] -- ?\n FROM t /* :c */ WHERE "
       "d=?",
       "SELECT ':x', 'it''s ?', x::text, [a:b] -- ?\n FROM t /* :c */ WHERE "
       "d=$1"},
      {"SELECT datetime('now','localtime')",
       "SELECT datetime('now','localtime')",
       "SELECT datetime('now','localtime')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const ParsedSql parsed = ParsePlaceholders(c.sql);
    EXPECT_EQ(Render(parsed, Marker::kQuestion), c.question);
    EXPECT_EQ(Render(parsed, Marker::kDollar), c.dollar);
  }
}

TEST(ResolveArgsTest, GivesOneValuePerPlaceholder) {
  const ParsedSql named = ParsePlaceholders("SELECT :A, :b, :a");
  const Params params{{"a", 1}, {"B", "x"}};
  const auto args = ResolveArgs(named, params);
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(std::get<std::int64_t>(args[0]->variant()), 1);
  EXPECT_EQ(std::get<std::string>(args[1]->variant()), "x");
  // The repeated ':a' resolves to the very address of the first, both pointing at the one value
  // for 'a' in params.
  EXPECT_EQ(args[2], args[0]);

  const ParsedSql positional = ParsePlaceholders("SELECT ?, ?");
  EXPECT_EQ(ResolveArgs(positional, {1, 2}).size(), 2u);
  EXPECT_THROW(ResolveArgs(positional, {1}), DbError);
  // Named values for a statement whose placeholders are all '?'.
  EXPECT_THROW(ResolveArgs(positional, {{"a", 1}}), DbError);
  EXPECT_THROW(ResolveArgs(named, {{"a", 1}}), DbError);  // no :b
  EXPECT_THROW(ResolveArgs(named, {1, 2, 3}), DbError);
  EXPECT_THROW(ResolveArgs(ParsePlaceholders("SELECT ?, :a"), {1}), DbError);
  // One value but no placeholder to take it: the counts differ (1 for 0).
  EXPECT_THROW(ResolveArgs(ParsePlaceholders("SELECT 1"), {1}), DbError);
}

}  // namespace
}  // namespace platform::db::internal
