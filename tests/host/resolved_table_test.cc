#include "host/store/resolved_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "src/platform/sqlite_store.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

class ResolvedTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connector_ = MakeSqliteConnector(
        SqliteSettings{folder_ / "data", ResolvedTableSchema(SqlDialect::kSqlite)});
    store_ = connector_->Open(u"Database=Vantiquery;", 5);
  }

  // Times count from one fixed base, so the clock is never read: Day(1.5) is 46001.5.
  static DateTime Day(double day) { return DateTime{46000 + day}; }

  // Members are destroyed in reverse order: the connection first, then its connector, and the
  // folder last.
  TestFolder folder_;
  std::shared_ptr<SqlConnector> connector_;
  std::unique_ptr<SqlConnection> store_;
};

TEST_F(ResolvedTableTest, AResolutionHoldsFromWhenItWasFound) {
  const std::u16string address = u"http://www.baidu.com/link?url=" + std::u16string(3000, u'x');
  EXPECT_EQ(ResolvedTarget(*store_, address, Day(0)), std::nullopt);
  RecordResolvedTarget(*store_, address, u"http://a.example/", Day(1));
  // The last argument is the oldest recording time accepted, inclusive: a target recorded at
  // Day(1) passes for 0.5 and 1, not for 1.5.
  EXPECT_EQ(ResolvedTarget(*store_, address, Day(0.5)), u"http://a.example/");
  EXPECT_EQ(ResolvedTarget(*store_, address, Day(1)), u"http://a.example/");
  EXPECT_EQ(ResolvedTarget(*store_, address, Day(1.5)), std::nullopt);  // too old by then
  // Differs only after 3000 equal characters, so a lookup by a shortened address would wrongly
  // match.
  EXPECT_EQ(ResolvedTarget(*store_, address + u"y", Day(0)), std::nullopt);
  // Resolved again later: the new target replaces the old.
  RecordResolvedTarget(*store_, address, u"http://b.example/", Day(2));
  EXPECT_EQ(ResolvedTarget(*store_, address, Day(1.5)), u"http://b.example/");
}

}  // namespace
}  // namespace vantiquery
