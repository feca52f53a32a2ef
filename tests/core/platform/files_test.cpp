#include "core/platform/failure_text.h"
#include "core/platform/files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "core/platform/error.h"
#include "core/platform/paths.h"
#include "core/platform/zip.h"
#include "tests/support/long_paths.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_failures.h"

namespace veltora::platform {
namespace files_test {

using ::testing::HasSubstr;
using veltora::testing::FailingRenames;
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
  try {
    const FailingRenames powerCut([&](const std::filesystem::path& from, const std::filesystem::path& to) {
      seenTemp = from;
      EXPECT_EQ(to, file);
      EXPECT_EQ(readFile(from), "new content");  // written and flushed in full before the rename
      return EIO;
    });
    writeFileAtomically(file, "new content");
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.what(), "写入文件 " + file.string() + " 失败：" + systemCause(EIO));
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
    const FailingRenames secondFails([&](const std::filesystem::path&, const std::filesystem::path&) {
      return ++renames == 2 ? EIO : 0;
    });
    EXPECT_THROW(commitTogether(newKeys, newBook), Error);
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

// Names of every legal length: the hidden file beside the target has a short name of its own.
TEST_F(AtomicWriteTest, TargetsOfTheLongestLegalNamesAreSaved) {
  const std::vector<std::string> names = {
      std::string(239, 'a'), std::string(255, 'b'),
      // 85 Chinese characters of three bytes each: 255 bytes.
      [] {
        std::string name;
        for (int k = 0; k < 85; ++k) name += "药";
        return name;
      }(),
      std::string(251, 'c') + ".xls"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    const std::filesystem::path target = temp / name;
    writeFileAtomically(target, "first");
    writeFileAtomically(target, "second");
    EXPECT_EQ(readFile(target), "second");
    FileReplacement byName(target);
    std::ofstream(byName.path(), std::ios::binary) << "by name";
    byName.commit();
    EXPECT_EQ(readFile(target), "by name");
    std::filesystem::remove(target);
  }
  EXPECT_EQ(entriesIn(temp.path()), 0u);
  // Paths up to the longest the system takes whole, of a name shorter than the hidden file's: the
  // hidden file is made and named within its folder.
  for (const std::size_t bytes : {4070, 4095}) {
    SCOPED_TRACE(bytes);
    const std::filesystem::path target = veltora::testing::pathOfBytes(temp / "deep", bytes, "a.xlsx");
    writeFileAtomically(target, "first");
    writeFileAtomically(target, "second");
    EXPECT_EQ(readFile(target), "second");
    EXPECT_EQ(entriesIn(target.parent_path()), 1u);
    // A library bound to short paths opens the new file, and names its own files beside it, by its
    // short path, which leads into the target's folder.
    {
      FileReplacement byShortPath(target);
      const std::filesystem::path shortPath = byShortPath.shortPath();
      EXPECT_LT(shortPath.native().size(), 64u);
      std::ofstream(shortPath, std::ios::binary | std::ios::trunc) << "by its short path";
      std::ofstream(shortPath.string() + "-journal") << "the library's own";
      EXPECT_EQ(entriesIn(target.parent_path()), 3u);  // the target, the new file and the library's
      std::filesystem::remove(shortPath.string() + "-journal");
      byShortPath.commit();
    }
    EXPECT_EQ(readFile(target), "by its short path");
    EXPECT_EQ(entriesIn(target.parent_path()), 1u);
    std::filesystem::remove_all(temp / "deep");
  }
  // A name beyond the disk's limit is still refused, naming the file.
  const std::filesystem::path tooLong = temp / std::string(256, 'x');
  try {
    writeFileAtomically(tooLong, "x");
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_THAT(error.what(), HasSubstr("写入文件 " + tooLong.string() + " 失败：" + systemCause(ENAMETOOLONG)));
  }
  EXPECT_EQ(entriesIn(temp.path()), 0u);
}

// A save over a symbolic link writes the file the link leads to (through a chain of links, relative
// or absolute, into another folder, or to a file not there yet) and keeps every link.
TEST_F(AtomicWriteTest, ASaveOverASymbolicLinkReplacesTheFileItLeadsTo) {
  std::filesystem::create_directory(temp / "real");
  const std::filesystem::path real = temp / "real" / "data.xlsx";
  struct LinkCase {
    std::string label;
    std::vector<std::pair<std::string, std::string>> links;  // name -> what it holds
    std::filesystem::path leadsTo;
  };
  const std::vector<LinkCase> cases = {
      {"relative link into another folder", {{"link.xlsx", "real/data.xlsx"}}, real},
      {"absolute link", {{"link.xlsx", real.string()}}, real},
      {"chain of links", {{"link.xlsx", "middle.xlsx"}, {"middle.xlsx", "real/data.xlsx"}}, real},
      {"link to a file not there yet", {{"link.xlsx", "real/new.xlsx"}}, temp / "real" / "new.xlsx"},
  };
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.label);
    writeFileAtomically(real, "old");
    std::filesystem::permissions(real, static_cast<std::filesystem::perms>(0640));
    for (const auto& [name, holds] : c.links) std::filesystem::create_symlink(holds, temp / name);
    writeFileAtomically(temp / "link.xlsx", "new");
    EXPECT_EQ(readFile(c.leadsTo), "new");
    if (c.leadsTo == real) {
      EXPECT_EQ(permissionsOf(real), 0640u);
    }
    for (const auto& [name, holds] : c.links) {
      EXPECT_TRUE(std::filesystem::is_symlink(temp / name)) << name;
      EXPECT_EQ(std::filesystem::read_symlink(temp / name), holds) << name;
      std::filesystem::remove(temp / name);
    }
    EXPECT_EQ(entriesIn(temp / "real"), c.leadsTo == real ? 1u : 2u);
    if (c.leadsTo != real) std::filesystem::remove(c.leadsTo);
  }
  // A link into a folder that refuses the new file: the failure names that folder, not the link's.
  std::filesystem::create_directory(temp / "locked");
  std::filesystem::create_symlink("locked/data.xlsx", temp / "into-locked.xlsx");
  std::filesystem::create_symlink("missing/data.xlsx", temp / "into-missing.xlsx");
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"into-locked.xlsx", "链接指向的文件夹 " + (temp / "locked").string() + " 中创建临时文件（" + systemCause(EACCES) + "）"},
      {"into-missing.xlsx", "链接指向的文件夹 " + (temp / "missing").string() + " 中创建临时文件（" + systemCause(ENOENT) + "）"},
  };
  for (const auto& [link, cause] : refused) {
    SCOPED_TRACE(link);
    try {
      const ReadOnlyFolder readOnly(temp / "locked");
      writeFileAtomically(temp / link, "x");
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()), "写入文件 " + (temp / link).string() + " 失败：无法在" + cause);
    }
    std::filesystem::remove(temp / link);
  }
  EXPECT_EQ(entriesIn(temp / "locked"), 0u);
  std::filesystem::remove(temp / "locked");
  // Links in a loop lead nowhere: refused, nothing written.
  std::filesystem::create_symlink("loop-b", temp / "loop-a");
  std::filesystem::create_symlink("loop-a", temp / "loop-b");
  EXPECT_THROW(writeFileAtomically(temp / "loop-a", "x"), Error);
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "loop-a"));
  EXPECT_EQ(entriesIn(temp.path()), 3u);  // real/, loop-a, loop-b
}

void backdate(const std::filesystem::path& file) {
  std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
}

constexpr const char* kHidden = ".veltora-0123456789abcdef";

// A commit removes the hidden files of ours that a killed save left in its folder, and nothing
// else: not a file another process still writes (locked), not one changed a moment ago (a save in
// its first moments, or one a library has just rewritten), not another user's, not a file of
// another name.
TEST_F(AtomicWriteTest, ACommitRemovesOnlyLeftoversThatNoProcessWrites) {
  struct Leftover {
    std::string name;
    std::string label;
    bool old = true;
    bool locked = false;
    bool otherUser = false;
    bool removed = false;
  };
  const std::vector<Leftover> leftovers = {
      {std::string(kHidden) + ".tmp", "ours, an hour old", true, false, false, true},
      {".veltora-fedcba9876543210.old", "a file kept aside, an hour old", true, false, false, true},
      {".veltora-00000000000000aa.tmp", "ours, just changed", false},
      {".veltora-00000000000000bb.tmp", "ours, still written", true, true},
      {".veltora-00000000000000cc.tmp", "another user's", true, false, true},
      {".veltora-0123456789ABCDEF.tmp", "capital digits"},
      {"veltora-0123456789abcdef.tmp", "not hidden"},
      {".veltora-0123456789abcde.tmp", "a digit short"},
      {".data.xlsx.tmp0123456789ab", "a name of earlier versions"},
      {".veltora-0123456789abcdef.bak", "another ending"},
      // What a library made beside a hidden file of ours: gone with it, kept while it is written.
      {std::string(kHidden) + ".tmp-wal", "a library's beside one removed now", true, false, false, true},
      {".veltora-1111111111111111.tmp.Ab12Cd", "a library's, ours already gone", true, false, false, true},
      {".veltora-00000000000000bb.tmp-journal", "a library's beside one still written"},
  };
  std::vector<int> locks;
  for (const Leftover& leftover : leftovers) {
    const std::filesystem::path file = temp / leftover.name;
    std::ofstream(file, std::ios::binary) << "part of a file";
    if (leftover.old) backdate(file);
    if (leftover.otherUser) {
      ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    if (leftover.locked) {
      locks.push_back(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(locks.back(), LOCK_EX | LOCK_NB), 0);
    }
  }
  // Neither a folder nor a link of such a name is looked into.
  std::filesystem::create_directory(temp / ".veltora-00000000000000dd.tmp");
  std::filesystem::create_symlink("setting.xml", temp / ".veltora-00000000000000ee.tmp");

  writeFileAtomically(file, "saved");
  for (const Leftover& leftover : leftovers) {
    EXPECT_EQ(std::filesystem::exists(temp / leftover.name), !leftover.removed) << leftover.label;
  }
  EXPECT_TRUE(std::filesystem::is_directory(temp / ".veltora-00000000000000dd.tmp"));
  EXPECT_TRUE(std::filesystem::is_symlink(temp / ".veltora-00000000000000ee.tmp"));
  // Once its writer is gone, the locked one goes with the next save.
  for (const int lock : locks) ::close(lock);
  writeFileAtomically(file, "saved again");
  EXPECT_FALSE(std::filesystem::exists(temp / ".veltora-00000000000000bb.tmp"));
  EXPECT_EQ(readFile(file), "saved again");
}

// Saves that share their sweeps (a run of many files, an archive unpacked) look for leftovers in
// each folder at the first commit into it, and not again: a leftover found later waits for the
// next save of its own. Unpacking an archive removes what stood there before it.
TEST_F(AtomicWriteTest, SavesSharingTheirSweepsLookForLeftoversOncePerFolder) {
  const std::filesystem::path before = temp / (std::string(kHidden) + ".tmp");
  const std::filesystem::path later = temp / ".veltora-00000000000000ff.tmp";
  std::filesystem::create_directory(temp / "sub");
  const std::filesystem::path below = temp / "sub" / ".veltora-00000000000000fe.tmp";
  for (const std::filesystem::path& leftover : {before, below}) {
    std::ofstream(leftover, std::ios::binary) << "part of a file";
    backdate(leftover);
  }
  LeftoverSweeps sweeps;
  auto save = [&sweeps](const std::filesystem::path& target) {
    FileReplacement replacement(target);
    replacement.shareLeftoverSweeps(sweeps);
    replacement.write("x");
    replacement.commit();
  };
  save(temp / "a.txt");
  EXPECT_FALSE(std::filesystem::exists(before));
  std::ofstream(later, std::ios::binary) << "part of a file";
  backdate(later);
  save(temp / "b.txt");
  EXPECT_TRUE(std::filesystem::exists(later));
  save(temp / "sub" / "c.txt");  // another folder: looked in once too
  EXPECT_FALSE(std::filesystem::exists(below));
  writeFileAtomically(temp / "d.txt", "x");
  EXPECT_FALSE(std::filesystem::exists(later));

  std::ofstream(later, std::ios::binary) << "part of a file";
  backdate(later);
  const std::filesystem::path archive = temp / "sub" / "package.zip";
  {
    ZipWriter zip(archive);
    for (int k = 0; k < 3; ++k) zip.addBytes("m" + std::to_string(k) + ".txt", "x");
    zip.close();
  }
  extractArchive(archive, temp.path());
  EXPECT_FALSE(std::filesystem::exists(later));
  EXPECT_EQ(readFile(temp / "m2.txt"), "x");
}

// A program killed while it saves leaves the old target and at most its hidden file, never a part
// of the new file under the target's name; a later save into the folder removes the hidden file
// once it has stood for a while, and not while the save is alive.
TEST_F(AtomicWriteTest, AKillDuringASaveLeavesTheOldFileAndALeftoverALaterSaveRemoves) {
  writeFileAtomically(file, "old content");
  for (const bool byName : {false, true}) {
    SCOPED_TRACE(byName ? "a file written by name" : "a streamed file");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A large save that never ends: 64 KiB pieces, a byte on the pipe after the first MiB.
      FileReplacement out(file);
      std::ofstream byNameStream;
      if (byName) byNameStream.open(out.path(), std::ios::binary);
      const std::string piece(64 << 10, 'n');
      for (int k = 0;; ++k) {
        if (byName) {
          byNameStream << piece << std::flush;
        } else {
          out.write(piece);
        }
        if (k == 16) (void)!::write(ready[1], "r", 1);
      }
    }
    // Whatever fails below, the child does not outlive the test.
    struct Reaper {
      pid_t pid;
      ~Reaper() {
        if (pid > 0) {
          ::kill(pid, SIGKILL);
          ::waitpid(pid, nullptr, 0);
        }
      }
    } reaper{child};
    ::close(ready[1]);
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ::close(ready[0]);
    // The save is alive: its hidden file stays, even when it looks old.
    std::vector<std::filesystem::path> hidden;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
      if (entry.path() != file) hidden.push_back(entry.path());
    }
    ASSERT_EQ(hidden.size(), 1u);
    backdate(hidden[0]);
    writeFileAtomically(temp / "other.txt", "x");
    EXPECT_TRUE(std::filesystem::exists(hidden[0]));

    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    reaper.pid = 0;
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readFile(file), "old content");
    EXPECT_GE(std::filesystem::file_size(hidden[0]), std::uintmax_t{1} << 20);
    EXPECT_EQ(entriesIn(temp.path()), 3u);  // the target, other.txt, the leftover

    // Killed a moment ago: a save now leaves it (it might be a save just begun); an hour later, no.
    writeFileAtomically(temp / "other.txt", "y");
    EXPECT_TRUE(std::filesystem::exists(hidden[0]));
    backdate(hidden[0]);
    writeFileAtomically(temp / "other.txt", "z");
    EXPECT_FALSE(std::filesystem::exists(hidden[0]));
    EXPECT_EQ(readFile(file), "old content");
    std::filesystem::remove(temp / "other.txt");
  }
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
