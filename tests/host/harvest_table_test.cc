/*
 * Checks, against a SQLite store, that one host at a time holds the lease on a keyword code, and
 * that the keyword recorded for a code can be read back. The fixture opens the store before each
 * test and supplies times as plain values, so no test has to wait for a lease to end. Steps within
 * a test share that store, so their order matters.
 */
#include "host/store/harvest_table.h"

#include <gtest/gtest.h>

#include <memory>

#include "src/platform/sqlite_store.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

class HarvestTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    connector_ = MakeSqliteConnector(
        SqliteSettings{folder_ / "data", HarvestTableSchema(SqlDialect::kSqlite)});
    store_ = connector_->Open(u"Database=Vantiquery;", 5);
  }

  // A DateTime counts in days, so minutes are divided by 1440: At(3) is 46000 + 3/1440.
  static DateTime At(double minutes) { return DateTime{46000 + minutes / (24 * 60)}; }

  // Members are destroyed in reverse order, so the connection goes before its connector and the
  // folder last.
  TestFolder folder_;
  std::shared_ptr<SqlConnector> connector_;
  std::unique_ptr<SqlConnection> store_;
};

TEST_F(HarvestTableTest, OneHolderAtATimeUntilItsTimeIsOver) {
  EXPECT_TRUE(TakeHarvestLease(*store_, u"947181", u"host-a", At(0), At(2)));
  EXPECT_TRUE(HarvestLeaseHeldByOther(*store_, u"947181", u"host-b", At(1)));
  EXPECT_FALSE(HarvestLeaseHeldByOther(*store_, u"947181", u"host-a", At(1)));
  EXPECT_FALSE(TakeHarvestLease(*store_, u"947181", u"host-b", At(1), At(3)));
  EXPECT_TRUE(TakeHarvestLease(*store_, u"947182", u"host-b", At(1), At(3)));  // another code

  // Given back, it is free at once.
  ReleaseHarvestLease(*store_, u"947181", u"host-a");
  EXPECT_FALSE(HarvestLeaseHeldByOther(*store_, u"947181", u"host-b", At(1)));
  EXPECT_TRUE(TakeHarvestLease(*store_, u"947181", u"host-b", At(1), At(3)));
  // A holder that never gives it back (a host that died) holds it until its time is over.
  EXPECT_FALSE(TakeHarvestLease(*store_, u"947181", u"host-c", At(2), At(4)));
  // host-b's lease ran to At(3), so it still blocked host-c at At(2) but no longer does at
  // At(3.5).
  EXPECT_TRUE(TakeHarvestLease(*store_, u"947181", u"host-c", At(3.5), At(5)));
  // Another holder's release changes nothing.
  ReleaseHarvestLease(*store_, u"947181", u"host-b");
  EXPECT_TRUE(HarvestLeaseHeldByOther(*store_, u"947181", u"host-b", At(4)));
}

TEST_F(HarvestTableTest, TheKeywordAFileHolds) {
  EXPECT_EQ(HarvestedKeyword(*store_, u"947181"), std::nullopt);
  ASSERT_TRUE(TakeHarvestLease(*store_, u"947181", u"host-a", At(0), At(2)));
  EXPECT_EQ(HarvestedKeyword(*store_, u"947181"), std::nullopt);  // none recorded yet
  RecordHarvestedKeyword(*store_, u"947181", u"abc");
  EXPECT_EQ(HarvestedKeyword(*store_, u"947181"), u"abc");
  ReleaseHarvestLease(*store_, u"947181", u"host-a");
  EXPECT_EQ(HarvestedKeyword(*store_, u"947181"), u"abc");  // it outlives the lease
}

}  // namespace
}  // namespace vantiquery
