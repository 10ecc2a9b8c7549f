#include "tests/fakes/memory_file_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "src/frame/script_error.h"
#include "tests/fakes/script_error_matchers.h"

namespace vantiquery {
namespace {

using ::testing::HasSubstr;

TEST(MemoryFileSystemTest, AWrittenFileAppearsOnlyAtClose) {
  MemoryFileSystem files;
  files.AddFolder("C:\\site\\Temp");
  files.SetFile("C:/site/Temp/1.xml", "old");

  auto writer = files.CreateTextFile("C:\\site\\Temp\\1.xml");
  writer->Write(u"中A");
  EXPECT_EQ(files.FileBytes("C:/site/Temp/1.xml"), "old");
  writer->Close();
  // The length is given because the last byte is zero and would otherwise be cut off. FF FE is the
  // byte-order mark, 2D 4E is U+4E2D low byte first, and 41 00 is the letter A.
  EXPECT_EQ(files.FileBytes("C:/site/Temp/1.xml"), std::string("\xFF\xFE\x2D\x4E\x41\x00", 6));
  EXPECT_EQ(files.UnicodeText("C:/site/Temp/1.xml"), u"中A");
  EXPECT_EQ(files.FileSize("C:/site/Temp/1.xml"), 6);

  {
    auto abandoned = files.CreateTextFile("C:/site/Temp/2.xml");
    abandoned->Write(u"never closed");
  }
  EXPECT_EQ(files.Files(), std::vector<std::string>{"C:/site/Temp/1.xml"});

  files.DeleteFile("C:/site/Temp/1.xml");
  EXPECT_FALSE(files.FileExists("C:/site/Temp/1.xml"));
}

TEST(MemoryFileSystemTest, ReadsAnsiTextAsGbkAndNamesTheSystemFolder) {
  MemoryFileSystem files("D:\\Windows\\");
  // D6 D0 and CE C4 are complete pairs. The final 81 is a lead byte with nothing after it, so it
  // must come out as one U+FFFD.
  files.SetFile("D:/Windows/words.txt", "\xD6\xD0\xCE\xC4\x81");
  EXPECT_EQ(files.ReadAnsiTextFile("D:\\Windows\\words.txt"), u"中文\uFFFD");
  EXPECT_EQ(files.GetSpecialFolder(0), "D:/Windows");
}

TEST(MemoryFileSystemTest, InjectedAndModelledFaultsFailWithTheirNumbers) {
  struct FaultCase {
    const char* what;
    std::function<void(MemoryFileSystem&)> arrange;
    std::function<void(MemoryFileSystem&)> act;
    int32_t number;
    bool injected = false;  // ClearFaults() lifts it
  };
  const std::vector<FaultCase> cases = {
      {"missing folder", [](MemoryFileSystem& fs) { fs.RemoveFolder("C:/site/Temp"); },
       [](MemoryFileSystem& fs) { fs.CreateTextFile("C:/site/Temp/new.xml"); }, kPathNotFound},
      {"read-only folder refuses a new file",
       [](MemoryFileSystem& fs) { fs.SetFolderReadOnly("C:/site/Temp", true); },
       [](MemoryFileSystem& fs) { fs.CreateTextFile("C:/site/Temp/new.xml"); }, kPermissionDenied},
      {"read-only folder refuses a deletion",
       [](MemoryFileSystem& fs) { fs.SetFolderReadOnly("C:/site/Temp", true); },
       [](MemoryFileSystem& fs) { fs.DeleteFile("C:/site/Temp/old.xml"); }, kPermissionDenied},
      {"read-only file is not deleted",
       [](MemoryFileSystem& fs) { fs.SetFileReadOnly("C:/site/Temp/old.xml", true); },
       [](MemoryFileSystem& fs) { fs.DeleteFile("C:/site/Temp/old.xml"); }, kPermissionDenied},
      {"read-only file is not replaced",
       [](MemoryFileSystem& fs) { fs.SetFileReadOnly("C:/site/Temp/old.xml", true); },
       [](MemoryFileSystem& fs) { fs.CreateTextFile("C:/site/Temp/old.xml"); }, kPermissionDenied},
      {"missing file", [](MemoryFileSystem&) {},
       [](MemoryFileSystem& fs) { fs.FileSize("C:/site/Temp/none.xml"); }, kFileNotFound},
      {"injected on create",
       [](MemoryFileSystem& fs) {
         fs.InjectFault("C:/site/Temp/old.xml", FileOperation::kCreateTextFile, 70);
       },
       [](MemoryFileSystem& fs) { fs.CreateTextFile("C:/site/Temp/old.xml"); }, 70, true},
      {"injected on close (a full disk)",
       [](MemoryFileSystem& fs) {
         // The fault belongs to Close, so the create and the write before it must succeed.
         fs.InjectFault("C:/site/Temp/old.xml", FileOperation::kCloseTextFile, 61);
       },
       [](MemoryFileSystem& fs) {
         auto writer = fs.CreateTextFile("C:/site/Temp/old.xml");
         writer->Write(u"new");
         writer->Close();
       },
       61, true},
      {"injected on delete",
       [](MemoryFileSystem& fs) {
         fs.InjectFault("C:/site/Temp/old.xml", FileOperation::kDeleteFile, 53);
       },
       [](MemoryFileSystem& fs) { fs.DeleteFile("C:/site/Temp/old.xml"); }, 53, true},
      {"injected on read",
       [](MemoryFileSystem& fs) {
         fs.InjectFault("C:/site/Temp/old.xml", FileOperation::kReadFile, 70);
       },
       [](MemoryFileSystem& fs) { fs.ReadAnsiTextFile("C:/site/Temp/old.xml"); }, 70, true},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem files;
    // SetFile also makes the folder known: the cases create files in C:/site/Temp without any
    // AddFolder call.
    files.SetFile("C:/site/Temp/old.xml", "old");
    c.arrange(files);
    EXPECT_THAT([&] { c.act(files); }, ThrowsScriptError(c.number, HasSubstr("C:/site/Temp/")));
    // A failed call changes nothing that was there.
    if (files.FileExists("C:/site/Temp/old.xml")) {
      // In the missing-folder case the arrangement takes the folder away itself, so the old file
      // need not be there to compare.
      EXPECT_EQ(files.FileBytes("C:/site/Temp/old.xml"), "old");
    }
    if (c.injected) {
      files.ClearFaults();
      // This must come after the byte check, since the same action now succeeds and replaces or
      // deletes old.xml.
      EXPECT_NO_THROW(c.act(files));
    }
  }
}

TEST(MemoryFileSystemTest, AWriterWhoseFolderVanishedFailsAtClose) {
  MemoryFileSystem files;
  files.AddFolder("C:/site/Temp");
  auto writer = files.CreateTextFile("C:/site/Temp/x.xml");
  // Removing the parent takes Temp with it. The writer was opened while the folder existed, so the
  // error can only show at Close.
  files.RemoveFolder("C:/site");
  EXPECT_THAT([&] { writer->Close(); }, ThrowsScriptError(kPathNotFound));
  EXPECT_TRUE(files.Files().empty());
}

}  // namespace
}  // namespace vantiquery
