#include "core/platform/failure_text.h"
#include "core/platform/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "core/platform/error.h"
#include "core/platform/paths.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_failures.h"

namespace veltora::platform {
namespace files_test {

using ::testing::HasSubstr;
using veltora::testing::folderContent;
using veltora::testing::FullDisk;
using veltora::testing::ReadOnlyFolder;
using veltora::testing::TempFolder;

std::size_t entriesIn(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                std::filesystem::directory_iterator()));
}

unsigned permissionsOf(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_mode & 0777;
}

class AtomicWriteTest : public ::testing::Test {
 protected:
  void TearDown() override { setBeforeRenameHookForTesting({}); }
  TempFolder temp;
  std::filesystem::path file = temp / "setting.xml";
};

TEST_F(AtomicWriteTest, WritesAndReplacesWithoutLeavingTemporaryFiles) {
  writeFileAtomically(file, "first");
  EXPECT_EQ(readFile(file), "first");
  writeFileAtomically(file, std::string("sec\0ond", 7));
  EXPECT_EQ(readFile(file), std::string("sec\0ond", 7));
  EXPECT_EQ(entriesIn(temp.path()), 1u);
}

TEST_F(AtomicWriteTest, AFailureBeforeTheRenameLeavesTheOldFileIntact) {
  writeFileAtomically(file, "old content");
  std::filesystem::path seenTemp;
  setBeforeRenameHookForTesting([&](const std::filesystem::path& temp_) {
    seenTemp = temp_;
    EXPECT_EQ(readFile(temp_), "new content");  // written and flushed in full before the rename
    throw Error("模拟断电");
  });
  try {
    writeFileAtomically(file, "new content");
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_THAT(error.what(), HasSubstr("写入文件 " + file.string() + " 失败：模拟断电"));
  }
  EXPECT_EQ(seenTemp.parent_path(), file.parent_path());  // same folder, so the rename is atomic
  EXPECT_EQ(readFile(file), "old content");
  EXPECT_FALSE(std::filesystem::exists(seenTemp));
  EXPECT_EQ(entriesIn(temp.path()), 1u);
}

TEST_F(AtomicWriteTest, OwnerOnlyOnRequestAndReplacedFilesKeepTheirPermissions) {
  writeFileAtomically(file, "key", FileAccess::OwnerOnly);
  EXPECT_EQ(permissionsOf(file), 0600u);

  std::filesystem::path shared = temp / "shared.txt";
  writeFileAtomically(shared, "a");
  std::filesystem::permissions(shared, static_cast<std::filesystem::perms>(0640));
  writeFileAtomically(shared, "b");
  EXPECT_EQ(permissionsOf(shared), 0640u);
  writeFileAtomically(shared, "c", FileAccess::OwnerOnly);
  EXPECT_EQ(permissionsOf(shared), 0600u);
}

TEST_F(AtomicWriteTest, AnUnwritableFolderIsAnErrorNamingTheFile) {
  std::filesystem::path missing = temp / "no" / "such" / "file.txt";
  try {
    writeFileAtomically(missing, "x");
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_THAT(error.what(), HasSubstr("写入文件 " + missing.string() + " 失败：无法在文件所在的文件夹中创建临时文件（"));
  }
}

// A replacement streamed in pieces, completed at an offset, and one a library writes by name.
TEST_F(AtomicWriteTest, StreamedPiecesHeadersCompletedLaterAndFilesWrittenByName) {
  {
    FileReplacement out(file);
    out.write("HEAD....");
    out.write("body");
    out.writeAt(4, "DONE");
    EXPECT_EQ(out.size(), 12u);
    EXPECT_EQ(out.path().parent_path(), file.parent_path());
    out.commit();
  }
  EXPECT_EQ(readFile(file), "HEADDONEbody");
  {
    FileReplacement out(file);
    std::ofstream(out.path(), std::ios::binary | std::ios::trunc) << "written by a library";
    out.commit();
  }
  EXPECT_EQ(readFile(file), "written by a library");
  {
    FileReplacement abandoned(file);
    abandoned.write("never committed");
  }
  EXPECT_EQ(readFile(file), "written by a library");
  EXPECT_EQ(entriesIn(temp.path()), 1u);
}

// Every way a save can fail keeps the old file byte for byte and leaves nothing beside it; the
// cause after the sentence is the system's text for the error.
TEST_F(AtomicWriteTest, AFailedSaveLeavesTheOldFileAsItWas) {
  struct FailureCase {
    std::string label;
    std::function<void()> save;
    std::string cause;
  };
  const std::string sentence = "写入文件 " + file.string() + " 失败：";
  const std::string full = systemCause(ENOSPC);
  const std::vector<FailureCase> cases = {
      {"full disk at the first byte", [&] { FullDisk disk(0); writeFileAtomically(file, "new"); }, full},
      {"full disk in the middle", [&] { FullDisk disk(5); writeFileAtomically(file, std::string(100000, 'n')); }, full},
      {"full disk, streamed", [&] {
         FullDisk disk(1000);
         FileReplacement out(file);
         for (int k = 0; k < 100; ++k) out.write(std::string(100, 'n'));
         out.commit();
       }, full},
      {"full disk, written by name", [&] {
         FullDisk disk(10);
         FileReplacement out(file);
         std::ofstream(out.path(), std::ios::binary) << std::string(11, 'n');
         out.commit();
       }, full},
      {"read-only folder", [&] { ReadOnlyFolder readOnly(temp.path()); writeFileAtomically(file, "new"); },
       "无法在文件所在的文件夹中创建临时文件（" + systemCause(EACCES) + "）"},
      {"copy on a full disk", [&] {
         FullDisk disk(4000);
         copyFileAtomically(temp / "source.db", file);
       }, full},
  };
  writeFileAtomically(temp / "source.db", std::string(5000, 's'));
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    writeFileAtomically(file, "old content");
    const auto before = folderContent(temp.path());
    try {
      c.save();
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), sentence + c.cause);
    }
    EXPECT_EQ(folderContent(temp.path()), before);
  }
}

TEST_F(AtomicWriteTest, CopiesAndPairsThatGoBackTogetherWhenTheSecondFails) {
  writeFileAtomically(temp / "data.db", std::string(3 << 20, 'd'));
  copyFileAtomically(temp / "data.db", temp / "data.db.backup");
  EXPECT_EQ(readFile(temp / "data.db.backup"), readFile(temp / "data.db"));

  const auto keys = temp / "keys.json";
  const auto book = temp / "masked.xlsx";
  for (bool earlierPair : {true, false}) {
    SCOPED_TRACE(earlierPair ? "an earlier pair" : "no earlier pair");
    std::filesystem::remove(keys);
    std::filesystem::remove(book);
    if (earlierPair) {
      writeFileAtomically(keys, "old keys");
      writeFileAtomically(book, "old book");
    }
    const auto before = folderContent(temp.path());
    FileReplacement newKeys(keys, FileAccess::OwnerOnly);
    FileReplacement newBook(book);
    newKeys.write("new keys");
    newBook.write("new book");
    int renames = 0;
    setBeforeRenameHookForTesting([&](const std::filesystem::path&) {
      if (++renames == 2) throw Error("disk failure");
    });
    EXPECT_THROW(commitTogether(newKeys, newBook), Error);
    setBeforeRenameHookForTesting({});
    EXPECT_EQ(folderContent(temp.path()), before);
  }
  FileReplacement newKeys(keys, FileAccess::OwnerOnly);
  FileReplacement newBook(book);
  newKeys.write("new keys");
  newBook.write("new book");
  commitTogether(newKeys, newBook);
  EXPECT_EQ(readFile(keys), "new keys");
  EXPECT_EQ(readFile(book), "new book");
  EXPECT_EQ(permissionsOf(keys), 0600u);
}

TEST(ReadFile, MissingFilesAndFoldersAreErrorsNamingThePath) {
  TempFolder temp;
  for (const auto& bad : {temp / "missing.txt", temp.path()}) {
    try {
      readFile(bad);
      ADD_FAILURE() << "no error for " << bad;
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), HasSubstr("读取文件 " + bad.string() + " 失败："));
    }
  }
}

TEST(TempFile, StaysUntilDeletedAndHasAUniqueNameWithTheSuffix) {
  std::filesystem::path first = createTempFile(".zip");
  std::filesystem::path second = createTempFile(".zip");
  EXPECT_NE(first, second);
  EXPECT_EQ(first.extension(), ".zip");
  EXPECT_EQ(first.parent_path(), std::filesystem::temp_directory_path());
  EXPECT_TRUE(std::filesystem::exists(first));
  EXPECT_EQ(permissionsOf(first), 0600u);
  std::ofstream(first, std::ios::binary) << "package";
  EXPECT_EQ(readFile(first), "package");  // still there after closing
  std::filesystem::remove(first);
  std::filesystem::remove(second);
}

TEST(Paths, Utf8TextAndWellKnownFolders) {
  EXPECT_EQ(pathToUtf8(pathFromUtf8("资源库/中文.xls")), "资源库/中文.xls");
  EXPECT_EQ(programFolderOf("/opt/veltora app/veltora"), std::filesystem::path("/opt/veltora app"));
  EXPECT_TRUE(programFolderOf("bin/veltora").is_absolute());
  EXPECT_TRUE(std::filesystem::exists(programFolder() / "test_platform_files"));
  EXPECT_TRUE(std::filesystem::is_directory(homeFolder()));
}

// The private temporary folder: one per program, open to its user only, outside the program folder,
// and gone with its content once removed (as the program's end does).
TEST(PrivateTempFolder, IsOwnerOnlyKeptForTheRunAndRemovedWithItsContent) {
  const std::filesystem::path folder = privateTempFolder();
  EXPECT_EQ(privateTempFolder(), folder);
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(info.st_uid, ::getuid());
  EXPECT_NE(folder.parent_path(), std::filesystem::current_path());
  writeFileAtomically(folder / "temp_webview.html", "<html></html>");
  removePrivateTempFolder();
  EXPECT_FALSE(std::filesystem::exists(folder));
  const std::filesystem::path next = privateTempFolder();
  EXPECT_NE(next, folder);
  removePrivateTempFolder();
  EXPECT_FALSE(std::filesystem::exists(next));
}

}  // namespace files_test
}  // namespace veltora::platform
