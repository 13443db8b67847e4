// Translation of the server's SQLite text to PostgreSQL, and the client SQL
// checks; no server needed.

#include <gtest/gtest.h>

#include "server/PgDialect.h"
#include "server/PgSchema.h"
#include "server/Store.h"

namespace kv::talus::pg {
namespace {

// One translation case: the SQLite input, the PostgreSQL text expected back, and the number of
// parameters it must report.
struct Case {
  const char* in;
  const char* out;
  int params;
};

TEST(PgTranslate, PlaceholdersAndFunctions) {
  // Quoted and bracketed names come out lower-cased ("A?" becomes "a?", [Order] becomes "order").
  // Bare names such as A and T keep their case. IFNULL becomes COALESCE whatever its case or the
  // space before the parenthesis. Numbered and bare "?" share one count, so "?2, ?1, ?" reports 3.
  const Case cases[] = {
      {"SELECT * FROM T WHERE A=? AND B=?", "SELECT * FROM T WHERE A=$1 AND B=$2", 2},
      // "?" inside literals, quoted names and comments stays.
      {"SELECT '?', \"A?\" FROM T WHERE A=? -- ?\n", "SELECT '?', \"a?\" FROM T WHERE A=$1 -- ?\n",
       1},
      {"SELECT 'it''s ?' || ? FROM T", "SELECT 'it''s ?' || $1 FROM T", 1},
      {"SELECT E'\\' ?' , ?", "SELECT E'\\' ?' , $1", 1},
      {"SELECT $q$ ? $q$, ?", "SELECT $q$ ? $q$, $1", 1},
      {"SELECT /* ? /* ? */ ? */ ?", "SELECT /* ? /* ? */ ? */ $1", 1},
      // Numbered placeholders keep their numbers; "?" continues after the highest.
      {"SELECT ?2, ?1, ?", "SELECT $2, $1, $3", 3},
      {"SELECT ?1 WHERE ?1=?2", "SELECT $1 WHERE $1=$2", 2},
      {"SELECT IFNULL(A,'') FROM T", "SELECT COALESCE(A,'') FROM T", 0},
      {"SELECT ifnull (A,'') FROM T", "SELECT COALESCE (A,'') FROM T", 0},
      {"SELECT A FROM T WHERE A LIKE ?", "SELECT A FROM T WHERE A ILIKE $1", 1},
      {"SELECT A FROM T WHERE A == 1", "SELECT A FROM T WHERE A = 1", 0},
      {"SELECT [Order] FROM T", "SELECT \"order\" FROM T", 0},
      {"SELECT strftime('%Y%m%d','now','localtime')", "SELECT to_char(LOCALTIMESTAMP, 'YYYYMMDD')",
       0},
      {"SELECT strftime('%Y-%m-%d %H:%M:%S','now')",
       "SELECT to_char((now() AT TIME ZONE 'UTC'), 'YYYY\"-\"MM\"-\"DD\" \"HH24\":\"MI\":\"SS')",
       0},
      // Other strftime forms are left for the server to refuse.
      {"SELECT strftime('%Y', D) FROM T", "SELECT strftime('%Y', D) FROM T", 0},
  };
  for (const auto& c : cases) {
    Translation t = translate(c.in);
    EXPECT_EQ(t.sql, c.out) << c.in;
    EXPECT_EQ(t.paramCount, c.params) << c.in;
    // None of these statements is an INSERT OR REPLACE/IGNORE, so no upsert table may be reported
    // for any of them.
    EXPECT_TRUE(t.upsertTable.empty()) << c.in;
  }
}

TEST(PgTranslate, InsertOrReplaceNamesTheTable) {
  // The schema prefix is dropped from the reported table, and the listed columns are returned in
  // order.
  Translation t = translate("INSERT OR REPLACE INTO main.KVUDEF (A, B) VALUES (?,?)");
  EXPECT_EQ(t.upsertTable, "KVUDEF");
  EXPECT_FALSE(t.upsertIgnore);
  EXPECT_TRUE(t.upsertColumns);
  EXPECT_EQ(t.insertColumns, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(t.paramCount, 2);
  // Checks that the OR REPLACE words are gone from the text sent to the server, while the INSERT
  // itself stays.
  EXPECT_EQ(t.sql.find("OR"), std::string::npos) << t.sql;
  EXPECT_NE(t.sql.find("INSERT"), std::string::npos);

  // Lower case and a statement without a column list are still recognised. OR IGNORE sets
  // upsertIgnore instead.
  Translation ig = translate("insert or ignore into T values (?)");
  EXPECT_EQ(ig.upsertTable, "T");
  EXPECT_TRUE(ig.upsertIgnore);

  // Takes the key columns, the columns to update and the ignore flag. Keys a,b with update c give
  // DO UPDATE with EXCLUDED values. The ignore flag or an empty update list gives DO NOTHING, and
  // no key columns gives no clause at all.
  EXPECT_EQ(conflictClause({"a", "b"}, {"c"}, false),
            " ON CONFLICT (\"a\", \"b\") DO UPDATE SET \"c\" = EXCLUDED.\"c\"");
  EXPECT_EQ(conflictClause({"a"}, {"c"}, true), " ON CONFLICT (\"a\") DO NOTHING");
  EXPECT_EQ(conflictClause({"a"}, {}, false), " ON CONFLICT (\"a\") DO NOTHING");
  EXPECT_EQ(conflictClause({}, {"c"}, false), "");
}

// The two error types are distinct. Placeholder numbers of 0 or out of range raise StoreError,
// while text the scanner cannot close (literal, escape string, dollar quote, nested comment,
// quoted name) raises RefusedError.
TEST(PgTranslate, BadPlaceholdersAndQuotesAreErrors) {
  EXPECT_THROW(translate("SELECT ?0"), StoreError);
  EXPECT_THROW(translate("SELECT ?99999999"), StoreError);
  EXPECT_THROW(translate("SELECT 'open"), RefusedError);
  // In the E'' form the backslash escapes the next quote, so this literal never closes.
  EXPECT_THROW(translate("SELECT E'\\'"), RefusedError);
  EXPECT_THROW(translate("SELECT $a$ x"), RefusedError);
  EXPECT_THROW(translate("SELECT /* /* */"), RefusedError);
  EXPECT_THROW(translate("SELECT \"x"), RefusedError);
}

// A semicolon inside a literal and one trailing semicolon are allowed. Function and schema names
// written inside string literals are not treated as calls or references.
TEST(PgClientSql, ReadingStatementsPass) {
  for (const char* ok : {
           "SELECT * FROM INVMB",
           "  select MB001 from INVMB where MB002 like '%;%' ;",
           "WITH x AS (SELECT 1 AS a) SELECT a FROM x",
           "(SELECT 1) UNION (SELECT 2)",
           "VALUES (1)",
           "SELECT pg_sleep(0)",
           "SELECT 'set_config' AS x, 'main.INVMB'",  // only words in texts
           "SELECT INVMB.MB001 FROM INVMB",
       })
    EXPECT_NO_THROW(checkClientSql(ok)) << ok;
}

// Refused: empty or comment-only input, writes and DDL, more than one statement, schema-qualified
// or catalog tables, and set_config in plain, quoted, qualified or U& escaped form. Also refused
// are server file and setting functions, SELECT INTO, data-changing WITH and row locks.
TEST(PgClientSql, RefusedStatements) {
  for (const char* bad : {
           "",
           "  -- nothing",
           "INSERT INTO INVMB (MB001) VALUES ('x')",
           "UPDATE INVMB SET MB002 = ''",
           "DELETE FROM INVMB",
           "DROP TABLE INVMB",
           "CREATE TABLE x (a int)",
           "SET ROLE keelson",
           "SELECT 1; DELETE FROM INVMB",
           "SELECT 1; ; SELECT 2",
           "COPY INVMB TO '/tmp/x'",
           "SELECT set_config('role', 'keelson', true)",
           "SELECT \"set_config\"('statement_timeout', '0', true)",
           "SELECT pg_catalog.set_config('a', 'b', true)",
           "SELECT U&\"\\0073et_config\"('a','b',true)",
           "SELECT current_setting('data_directory')",
           "SELECT query_to_xml('select * from main.invmb', true, true, '')",
           "SELECT * FROM main.INVMB",
           "SELECT * FROM \"main\".INVMB",
           "SELECT * FROM public.x",
           "SELECT * FROM pg_temp.INVMB",
           "SELECT * FROM pg_temp_3.INVMB",
           "SELECT * FROM pg_shadow",
           "SELECT pg_read_file('/etc/passwd')",
           "SELECT lo_import('/etc/passwd')",
           "SELECT * FROM information_schema.tables",
           "SELECT nextval('s')",
           "SELECT * INTO x FROM T",
           "WITH d AS (DELETE FROM T RETURNING *) SELECT * FROM d",
           "SELECT * FROM T FOR UPDATE",
           // The E'' escape must not hide what follows from the check.
           "SELECT E'\\'', set_config('role','keelson',true) --'",
       })
    EXPECT_THROW(checkClientSql(bad), RefusedError) << bad;
}

// Names are lower-cased, quoted and placed in main. NOCASE text becomes main.citext, REAL becomes
// double precision, INTEGER becomes bigint, BLOB becomes bytea, and an AUTOINCREMENT key becomes
// an identity column. The COMMENT statements keep the original spelling of table and column names.
TEST(PgSchemaScript, TranslatesTheSqliteDdl) {
  std::string s = translateScript(
      "BEGIN; PRAGMA foreign_keys=OFF;"
      "CREATE TABLE IF NOT EXISTS KVNMA (MA001 TEXT PRIMARY KEY COLLATE NOCASE, MA005 TEXT "
      "DEFAULT 'N', FLAG REAL NOT NULL DEFAULT 1, N INTEGER, B BLOB, CompanyID TEXT);"
      "CREATE TABLE IF NOT EXISTS SLJOB (JB001 INTEGER PRIMARY KEY AUTOINCREMENT, JB002 TEXT);"
      "CREATE TABLE IF NOT EXISTS P (A TEXT, B TEXT COLLATE NOCASE, PRIMARY KEY (A, B));"
      "CREATE INDEX IF NOT EXISTS P_B ON P (B, A);"
      "COMMIT;");
  for (const char* want : {
           "BEGIN;",
           "CREATE TABLE IF NOT EXISTS main.\"kvnma\" (\"ma001\" main.citext PRIMARY KEY, "
           "\"ma005\" text DEFAULT 'N', \"flag\" double precision NOT NULL DEFAULT 1, "
           "\"n\" bigint, \"b\" bytea, \"companyid\" text);",
           "COMMENT ON TABLE main.\"kvnma\" IS 'KVNMA';",
           "COMMENT ON COLUMN main.\"kvnma\".\"companyid\" IS 'CompanyID';",
           "\"jb001\" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY",
           "\"b\" main.citext, PRIMARY KEY (\"a\", \"b\"))",
           "CREATE INDEX IF NOT EXISTS \"p_b\" ON main.\"p\" (\"b\", \"a\");",
           "COMMIT;",
       })
    EXPECT_NE(s.find(want), std::string::npos) << want << "\n--- in ---\n" << s;
  // SQLite-only words must not survive anywhere in the script, not just in the fragments checked
  // above.
  EXPECT_EQ(s.find("PRAGMA"), std::string::npos);
  EXPECT_EQ(s.find("NOCASE"), std::string::npos);
  EXPECT_EQ(s.find("AUTOINCREMENT"), std::string::npos);
}

// Incomplete CREATE statements and anything that is not DDL are StoreError. An unclosed literal
// inside DDL is RefusedError, as it is in translate.
TEST(PgSchemaScript, MalformedDdlIsAnError) {
  EXPECT_THROW(translateScript("CREATE TABLE"), StoreError);
  EXPECT_THROW(translateScript("CREATE TABLE T"), StoreError);
  EXPECT_THROW(translateScript("CREATE INDEX I"), StoreError);
  EXPECT_THROW(translateScript("CREATE TABLE T (A TEXT DEFAULT 'x)"), RefusedError);
  EXPECT_THROW(translateScript("UPDATE T SET A = ?"), StoreError);
}

}  // namespace
}  // namespace kv::talus::pg
