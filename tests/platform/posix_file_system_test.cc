/*
 * Runs the POSIX file system against a real temporary folder and checks what is left on disk after
 * each call. Writing goes to a temporary file beside the target, which takes the target's name at
 * Close; until then the old content stays readable, and an abandoned or failed writer leaves it as
 * it was. Further tests cover the sweeping of old temporary files, the script error numbers for
 * refused calls, and the decoding of GBK text. Paths may use backslashes or slashes, and both must
 * reach the same file.
 */
#include "src/platform/posix_file_system.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "src/frame/script_error.h"
#include "tests/fakes/script_error_matchers.h"
#include "tests/platform/test_folder.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

// Keeps the permission bits and drops the file type that st_mode also carries. A path that cannot
// be examined gives 0, which fails a comparison with any real mode.
mode_t PermissionBits(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST(PosixFileSystemTest, WritesUtf16LittleEndianWithAByteOrderMark) {
  const TestFolder folder;
  const auto files = MakePosixFileSystem("/");
  auto writer = files->CreateTextFile(folder / "new.xml");
  writer->Write(u"A中");
  // An empty write must add nothing, in particular no second byte-order mark.
  writer->Write(u"");
  writer->Write(u"\r\n\U0001F600");
  // Nothing under the name until Close.
  EXPECT_FALSE(files->FileExists(folder / "new.xml"));
  writer->Close();

  // The 14 bytes are 2 for the mark, 2 each for A, U+4E2D, CR and LF, and 4 for the last
  // character, which is written as the surrogates D83D and DE00. The explicit length keeps the
  // zero bytes in the comparison.
  EXPECT_EQ(folder.ReadBytes("new.xml"),
            std::string("\xFF\xFE\x41\x00\x2D\x4E\x0D\x00\x0A\x00\x3D\xD8\x00\xDE", 14));
  EXPECT_EQ(files->FileSize(folder / "new.xml"), 14);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"new.xml"});  // no temporary file left
}

TEST(PosixFileSystemTest, ReplacesAFileOnlyWhenTheWriterCloses) {
  const TestFolder folder;
  folder.WriteBytes("cache.xml", "old");
  ::chmod((folder / "cache.xml").c_str(), 0640);
  const auto files = MakePosixFileSystem("/");

  auto writer = files->CreateTextFile(folder.path() + "\\cache.xml");
  // Once the text outgrows the buffer, part of it has to go to disk before Close. The next check
  // shows that this part does not land in the old file.
  writer->Write(std::u16string(100'000, u'x'));  // more than one buffer's worth
  EXPECT_EQ(folder.ReadBytes("cache.xml"), "old");
  writer->Close();
  writer->Close();  // a second Close changes nothing

  const std::string bytes = folder.ReadBytes("cache.xml");
  EXPECT_EQ(bytes.size(), 2u + 200'000u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFEx\0", 4));
  EXPECT_EQ(PermissionBits(folder / "cache.xml"), 0640u);  // the old file's permissions
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"cache.xml"});
  // A closed writer must refuse further text, since it would otherwise be lost without notice.
  EXPECT_THROW(writer->Write(u"late"), ScriptError);
}

TEST(PosixFileSystemTest, AWriterDestroyedUnclosedLeavesTheOldFile) {
  const TestFolder folder;
  folder.WriteBytes("cache.xml", "old");
  const auto files = MakePosixFileSystem("/");
  {
    auto writer = files->CreateTextFile(folder / "cache.xml");
    writer->Write(u"new");
    EXPECT_EQ(folder.Names().size(), 2u);  // the old file and the temporary one
  }
  EXPECT_EQ(folder.ReadBytes("cache.xml"), "old");
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"cache.xml"});
}

TEST(PosixFileSystemTest, AFailedCloseKeepsTheOldNameAndRemovesTheTemporaryFile) {
  const TestFolder folder;
  const auto files = MakePosixFileSystem("/");
  // Nothing has this name yet, so creation succeeds. The folder has to be made after this call,
  // because an existing folder would already be refused here and Close would not be reached.
  auto writer = files->CreateTextFile(folder / "target");
  writer->Write(u"text");
  // Something else takes the name meanwhile: a folder, which rename cannot replace.
  std::filesystem::create_directory(folder / "target");
  folder.WriteBytes("target/inside", "x");
  EXPECT_THAT([&] { writer->Close(); },
              ThrowsScriptError(kPermissionDenied, HasSubstr(folder / "target")));
  EXPECT_THROW(writer->Close(), ScriptError);  // still failed, not silently done
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"target"});
  EXPECT_EQ(folder.ReadBytes("target/inside"), "x");
}

// A temporary file left by a writer that died goes once it is some minutes old, when its
// folder is next written to; a fresh one (a writer at work) and other files stay.
TEST(PosixFileSystemTest, StaleTemporaryFilesAreSweptWhenTheFolderIsWritten) {
  const TestFolder folder;
  // The times are set after the bytes are written, because writing would make the file new again.
  // A failed ASSERT_EQ leaves only this lambda, so the test itself goes on.
  const auto age = [&](const std::string& name, int minutes) {
    folder.WriteBytes(name, "left behind");
    const timespec times[2] = {{::time(nullptr) - minutes * 60, 0},
                               {::time(nullptr) - minutes * 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / name).c_str(), times, 0), 0);
  };
  age(".1_947181.xml.Ab3dE9.tmp", 60);  // stale: goes
  age(".947181.xml.zzzzzz.tmp", 30);    // stale: goes
  age(".2_947181.xml.Qw12er.tmp", 1);   // a writer may be at work: stays
  age("1_947181.xml", 600);             // not a temporary file
  age(".notes.tmp", 600);               // not of the writer's pattern
  // The part before .tmp has six characters like the stale names above, but the hyphen is not a
  // letter or digit, so the file must be left alone.
  age(".x.xml.ab-def.tmp", 600);        // not of the writer's pattern
  const auto files = MakePosixFileSystem("/");
  auto writer = files->CreateTextFile(folder / "3_947181.xml");
  writer->Write(u"x");
  writer->Close();
  // The names are expected in byte order, where a dot comes before the digits.
  EXPECT_EQ(folder.Names(),
            (std::vector<std::string>{".2_947181.xml.Qw12er.tmp", ".notes.tmp", ".x.xml.ab-def.tmp",
                                      "1_947181.xml", "3_947181.xml"}));
}

TEST(PosixFileSystemTest, DeletesFilesAndTellsWhetherTheyExist) {
  const TestFolder folder;
  folder.WriteBytes("a.txt", "12345");
  std::filesystem::create_directory(folder / "sub");
  const auto files = MakePosixFileSystem("/");
  EXPECT_TRUE(files->FileExists(folder / "a.txt"));
  EXPECT_TRUE(files->FileExists(folder.path() + "\\a.txt"));
  EXPECT_FALSE(files->FileExists(folder / "sub"));  // a folder is not a file
  EXPECT_FALSE(files->FileExists(folder / "b.txt"));
  EXPECT_EQ(files->FileSize(folder / "a.txt"), 5);

  files->DeleteFile(folder.path() + "\\a.txt");
  EXPECT_FALSE(files->FileExists(folder / "a.txt"));
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"sub"});
}

TEST(PosixFileSystemTest, FailsWithTheClassicNumberNamingThePath) {
  struct ErrorCase {
    const char* what;
    std::function<void(FileSystem&, const TestFolder&)> call;
    int32_t number;
    std::string named;  // a name the message must contain
  };
  // The read-only cases need more than the system's own refusal: POSIX lets a file be deleted when
  // its folder can be written, and root may write any file. The file's own mode therefore has to
  // be looked at. A folder counts as a missing file when it is measured or deleted, but as a
  // denied one when a text file would replace it.
  const std::vector<ErrorCase> cases = {
      {"size of a missing file",
       [](FileSystem& fs, const TestFolder& f) { fs.FileSize(f / "missing.txt"); }, kFileNotFound,
       "missing.txt"},
      {"size of a folder", [](FileSystem& fs, const TestFolder& f) { fs.FileSize(f / "sub"); },
       kFileNotFound, "sub"},
      {"delete a missing file",
       [](FileSystem& fs, const TestFolder& f) { fs.DeleteFile(f / "missing.txt"); }, kFileNotFound,
       "missing.txt"},
      {"delete a folder", [](FileSystem& fs, const TestFolder& f) { fs.DeleteFile(f / "sub"); },
       kFileNotFound, "sub"},
      {"delete a read-only file",
       [](FileSystem& fs, const TestFolder& f) { fs.DeleteFile(f / "readonly.txt"); },
       kPermissionDenied, "readonly.txt"},
      {"create in a missing folder",
       [](FileSystem& fs, const TestFolder& f) { fs.CreateTextFile(f / "nofolder/x.xml"); },
       kPathNotFound, "nofolder"},
      {"create in a 'folder' that is a file",
       [](FileSystem& fs, const TestFolder& f) { fs.CreateTextFile(f / "plain.txt/x.xml"); },
       kPathNotFound, "plain.txt"},
      {"replace a read-only file",
       [](FileSystem& fs, const TestFolder& f) { fs.CreateTextFile(f / "readonly.txt"); },
       kPermissionDenied, "readonly.txt"},
      {"replace a folder",
       [](FileSystem& fs, const TestFolder& f) { fs.CreateTextFile(f / "sub"); }, kPermissionDenied,
       "sub"},
      {"read a missing file",
       [](FileSystem& fs, const TestFolder& f) { fs.ReadAnsiTextFile(f / "missing.txt"); },
       kFileNotFound, "missing.txt"},
      {"special folder other than 0",
       [](FileSystem& fs, const TestFolder&) { fs.GetSpecialFolder(2); }, kInvalidProcedureCall,
       "2"},
  };
  const TestFolder folder;
  std::filesystem::create_directory(folder / "sub");
  folder.WriteBytes("plain.txt", "plain");
  folder.WriteBytes("readonly.txt", "keep");
  ::chmod((folder / "readonly.txt").c_str(), 0444);
  const auto files = MakePosixFileSystem("/");
  // The cases share one folder, so each of them relies on the failed calls before it having
  // changed nothing.
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT([&] { c.call(*files, folder); }, ThrowsScriptError(c.number, HasSubstr(c.named)));
  }
  // Nothing was changed by the failed calls.
  EXPECT_EQ(folder.ReadBytes("readonly.txt"), "keep");
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"plain.txt", "readonly.txt", "sub"}));
}

// Root may write any folder, so the folder's own refusal is seen from a child process
// that has given up root.
TEST(PosixFileSystemDeathTest, AFolderThatCannotBeWrittenRefusesWith70) {
  // Mode 0755 on the test folder lets the child still reach locked after it has changed user.
  // Locked itself can be entered but not written, and old.txt is writable by everyone, so a
  // refusal can only come from the folder.
  const TestFolder folder;
  ::chmod(folder.path().c_str(), 0755);
  std::filesystem::create_directory(folder / "locked");
  folder.WriteBytes("locked/old.txt", "old");
  ::chmod((folder / "locked/old.txt").c_str(), 0666);
  ::chmod((folder / "locked").c_str(), 0555);
  const auto files = MakePosixFileSystem("/");
  // Runs in the child process that EXPECT_EXIT starts, and reports through the exit status: the
  // script error number, 0 when the call succeeds, or 1 when root could not be given up. The
  // parent keeps its own rights.
  const auto error_number = [&](const std::function<void()>& call) {
    // The group must be changed first, because after setuid the process no longer has the right to
    // change it. Without root the process is already restricted, and the step is skipped.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(1);
    try {
      call();
    } catch (const ScriptError& error) {
      // An exit status keeps only the low eight bits; the expected 70 fits.
      _exit(error.number());
    }
    _exit(0);
  };
  EXPECT_EXIT(error_number([&] { files->CreateTextFile(folder / "locked/new.txt"); }),
              ::testing::ExitedWithCode(kPermissionDenied), "");
  EXPECT_EXIT(error_number([&] { files->DeleteFile(folder / "locked/old.txt"); }),
              ::testing::ExitedWithCode(kPermissionDenied), "");
  EXPECT_EQ(folder.ReadBytes("locked/old.txt"), "old");
}

TEST(PosixFileSystemTest, ReadsAnsiTextAsGbk) {
  struct GbkCase {
    const char* what;
    std::string bytes;
    std::u16string text;
  };
  // The byte after a lead byte may look like plain ASCII: in 81 40 81 41 the 40 and 41 belong to
  // the pairs and are not read as @ and A. A space cannot be a second byte, so 81 followed by a
  // space gives U+FFFD and the space is then read on its own.
  const std::vector<GbkCase> cases = {
      {"ASCII and two-byte characters", "ab\xD6\xD0\xCE\xC4\r\n", u"ab中文\r\n"},
      {"GBK beyond GB2312", "\x81\x40\x81\x41", u"丂丄"},
      {"the euro sign of Windows", "\x80", u"€"},
      {"a lead byte cut off at the end", "a\xD6", u"a\uFFFD"},
      {"a lead byte before a byte that cannot follow it", "a\x81 b", u"a\uFFFD b"},
      {"0xFF alone, read as Windows reads it", "\xFF", u"\uF8F5"},
      {"an empty file", "", u""},
  };
  const TestFolder folder;
  const auto files = MakePosixFileSystem("/");
  for (const GbkCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The same name is overwritten for each case, so every read has to return the bytes now on
    // disk.
    folder.WriteBytes("words.txt", c.bytes);
    EXPECT_EQ(files->ReadAnsiTextFile(folder / "words.txt"), c.text);
  }
}

TEST(PosixFileSystemTest, NamesTheSystemFolderWithoutATrailingSeparator) {
  struct FolderCase {
    std::string given;
    std::string expected;
  };
  const std::vector<FolderCase> cases = {
      {"/srv/site/windows", "/srv/site/windows"},
      {"/srv/site/windows/", "/srv/site/windows"},
      {"\\srv\\site\\windows\\", "/srv/site/windows"},
  };
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.given);
    // The folder is fixed when the file system is made, so each case makes its own. In the last
    // case the backslashes become slashes and the one at the end is dropped.
    EXPECT_EQ(MakePosixFileSystem(c.given)->GetSpecialFolder(0), c.expected);
  }
}

}  // namespace
}  // namespace vantiquery
