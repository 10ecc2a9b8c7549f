/*
 * Checks atomic file writing by what it leaves on disk: contents, permission bits and the names in
 * the test's own folder. New contents go to a temporary file beside the target, so the list of
 * names shows whether it is gone after a finished or an abandoned write. The last test covers the
 * pattern that recognises such temporary names.
 */
#include "src/platform/atomic_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

// Masks off the file type bits of st_mode, so the result compares directly with a value such as
// 0600.
mode_t Mode(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(AtomicFileTest, ReplacesWholeKeepingAReplacedFilesMode) {
  const TestFolder folder;
  const std::string path = folder / "site.toml";
  ASSERT_TRUE(ReplaceFileContents(path, "first\n", 0600).ok());
  EXPECT_EQ(folder.ReadBytes("site.toml"), "first\n");
  EXPECT_EQ(Mode(path), 0600u);

  // 0644 differs from the 0600 passed again below, so the final mode tells whether the old file's
  // bits or the argument won.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  ASSERT_TRUE(ReplaceFileContents(path, "second\n", 0600).ok());
  EXPECT_EQ(folder.ReadBytes("site.toml"), "second\n");
  EXPECT_EQ(Mode(path), 0644u);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"site.toml"});  // no temporary file left

  const Result<void> failed = ReplaceFileContents(folder / "no/such/file", "x", 0600);
  ASSERT_FALSE(failed.ok());
  EXPECT_THAT(failed.error(), HasSubstr(folder / "no/such/file"));
}

TEST(AtomicFileTest, CreatesOnlyWhenTheNameIsFree) {
  const TestFolder folder;
  const std::string path = folder / "key";
  const Result<bool> made = CreateFileIfAbsent(path, "mine", 0600);
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_TRUE(*made);
  EXPECT_EQ(Mode(path), 0600u);

  // A taken name is not an error: the result is ok and holds false.
  const Result<bool> again = CreateFileIfAbsent(path, "theirs", 0600);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_FALSE(*again);
  EXPECT_EQ(folder.ReadBytes("key"), "mine");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"key"});
}

TEST(AtomicFileTest, AFileNeverCommittedLeavesTheOldOne) {
  const TestFolder folder;
  folder.WriteBytes("page.xml", "old");
  {
    // The block ends the AtomicFile's life without a commit, so its destructor has run before the
    // folder is read again.
    AtomicFile file(folder / "page.xml");
    ASSERT_EQ(file.Open(0644), 0);
    ASSERT_EQ(file.Write("half of the new"), 0);
    EXPECT_EQ(folder.Names().size(), 2u);  // the temporary file beside it
  }
  EXPECT_EQ(folder.ReadBytes("page.xml"), "old");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"page.xml"});
}

TEST(AtomicFileTest, TemporaryNames) {
  EXPECT_TRUE(IsAtomicTemporaryName(".page.xml.aB3xY9.tmp"));
  for (const char* name : {"page.xml", ".page.xml.tmp", ".page.xml.aB3x-9.tmp",
                           "page.xml.aB3xY9.tmp", ".page.xml.aB3xY9.tmpx"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(IsAtomicTemporaryName(name));
  }
}

}  // namespace
}  // namespace vantiquery
