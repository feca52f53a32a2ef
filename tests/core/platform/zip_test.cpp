/*
 * Builds real ZIP archives in a temporary folder, then reads or extracts them and compares names,
 * contents and error texts. A ZipWriter usually sits in its own block: close() puts the archive in
 * place, and only then does a ZipReader or extractArchive open it. Input that the writer does not
 * produce, such as a missing UTF-8 mark, a link member or damaged data, is made by patching the
 * archive's bytes or by calling libzip directly. Many failures are compared with their Chinese
 * message, so a change of wording in the ZIP code has to be repeated here.
 */
#include "core/platform/zip.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <random>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "tests/core/platform/zip_patch.h"
#include "tests/support/temp_folder.h"
#include "tests/support/write_failures.h"

namespace veltora::platform {
namespace zip_test {

using ::testing::StartsWith;
using veltora::testing::TempFolder;

const std::string kZhongwenUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
// The same two characters as above in GBK, two bytes each. These bytes are not valid UTF-8, so a
// reader has to recognise the encoding to get the name back.
const std::string kZhongwenGbk = "\xD6\xD0\xCE\xC4";

// Creates the missing parent folders first, because ofstream does not, and without them the write
// would fail silently. Binary mode keeps the bytes as given.
void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Clears the UTF-8 flag of every member (local headers and central directory), giving an archive
// with UTF-8 name bytes but no mark, as some archivers write them. Plain archives only (no ZIP64).
void clearUtf8Marks(const std::filesystem::path& archive) {
  // The walk goes backwards through the format: the end record gives the member count (+10) and
  // the start of the central directory (+16), and each central header gives its local header
  // (+42). Both copies of the flags are changed, so that they agree.
  std::string bytes = readFile(archive);
  auto u16 = [&](std::size_t at) {
    // The cast to unsigned char comes before the shift: a byte of 0x80 or more would otherwise be
    // negative where char is signed and would fill the upper bits.
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  // An ASSERT in a helper returns from the helper only; the test that called it goes on, though it
  // is marked as failed.
  ASSERT_NE(end, std::string::npos);
  std::size_t count = u16(end + 10);
  std::size_t at = u32(end + 16);
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_EQ(bytes.compare(at, 4, "PK\x01\x02"), 0);
    // The flags take bytes 8 and 9 of a central header, but bytes 6 and 7 of a local one, hence +9
    // here and +7 below. Bit 11 is 0x0800, which is 0x08 in the high byte.
    bytes[at + 9] = static_cast<char>(bytes[at + 9] & ~0x08);  // bit 11 is bit 3 of the high byte
    std::size_t local = u32(at + 42);
    bytes[local + 7] = static_cast<char>(bytes[local + 7] & ~0x08);
    // A central header is 46 fixed bytes followed by name, extra field and comment, whose lengths
    // stand at +28, +30 and +32. A 10-byte name with neither of the others puts the next header 56
    // bytes on.
    at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
  }
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
}

// An archive with one symbolic-link member, written through libzip directly.
void writeLinkArchive(const std::filesystem::path& archive, const char* name, const char* target) {
  int code = 0;
  zip_t* out = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(out, nullptr);
  // The last argument 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
  // `target` must stay valid until then.
  zip_source_t* source = zip_source_buffer(out, target, std::strlen(target), 0);
  zip_int64_t index = zip_file_add(out, name, source, ZIP_FL_ENC_UTF_8);
  ASSERT_GE(index, 0);
  // What makes the member a link is its Unix mode, kept in the upper 16 bits of the external
  // attributes: 0120000 is the link type and 0777 the permissions. The member's content is the
  // path the link points to.
  zip_file_set_external_attributes(out, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                   (0120777u) << 16);
  ASSERT_EQ(zip_close(out), 0);
}

// Gives each test its own folder and two paths in it. `temp` has to be declared first, since
// members are initialised in order and both paths are built from it. Nothing is created at
// `target`, so a test that needs the folder beforehand makes it itself.
class ZipTest : public ::testing::Test {
 protected:
  TempFolder temp;
  std::filesystem::path archive = temp / "a.zip";
  std::filesystem::path target = temp / "out";
};

TEST_F(ZipTest, RoundTripKeepsRawNamesMarksAndContent) {
  {
    ZipWriter writer(archive);
    writer.addBytes("plain.txt", "hello");
    writer.addBytes("资源库/" + kZhongwenUtf8 + ".xls", "marked");
    writer.addBytes(kZhongwenGbk + ".xls", "gbk", ZipNameForm::Raw);
    // 0x82 followed by a dot is neither valid UTF-8 nor a GBK pair, which leaves CP437, where 0x82
    // is é.
    writer.addBytes("Caf\x82.txt", "cp437", ZipNameForm::Raw);
    writer.addFolder("空目录");
    writer.close();
  }
  ZipReader reader(archive);
  const auto& members = reader.members();
  // Has to stop the test on a mismatch, because the loop below indexes `expected` by member
  // position.
  ASSERT_EQ(members.size(), 5u);

  struct Expected {
    std::string raw;
    bool mark;
    std::string name;
    std::string content;
  };
  // An ASCII name carries no mark, a UTF-8 name does, and raw names keep their bytes in `raw`
  // while `name` holds the decoded text. The folder was added without a slash and comes back with
  // one.
  const Expected expected[] = {
      {"plain.txt", false, "plain.txt", "hello"},
      {"资源库/中文.xls", true, "资源库/中文.xls", "marked"},
      {kZhongwenGbk + ".xls", false, "中文.xls", "gbk"},
      {"Caf\x82.txt", false, "Café.txt", "cp437"},
      {"空目录/", true, "空目录/", ""},
  };
  for (std::size_t i = 0; i < members.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(members[i].index, i);
    EXPECT_EQ(members[i].rawName, expected[i].raw);
    EXPECT_EQ(members[i].utf8Mark, expected[i].mark);
    EXPECT_EQ(members[i].name, expected[i].name);
    EXPECT_EQ(members[i].isFolder, i == 4);
    EXPECT_FALSE(members[i].isLink);
    if (!members[i].isFolder) {
      EXPECT_EQ(reader.read(i), expected[i].content);
    }
  }

  // Every file member is deflated.
  int code = 0;
  zip_t* raw = zip_open(archive.c_str(), ZIP_RDONLY, &code);
  ASSERT_NE(raw, nullptr);
  zip_stat_t stat;
  ASSERT_EQ(zip_stat_index(raw, 0, 0, &stat), 0);
  EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE);
  // Frees the handle without writing anything back, unlike zip_close.
  zip_discard(raw);
}

TEST_F(ZipTest, Utf8NameBytesWithoutTheMarkAreReadAsUtf8) {
  {
    ZipWriter writer(archive);
    // The writer marks this name as UTF-8, so the mark has to be cleared afterwards. The reader
    // must then find the encoding from the bytes alone.
    writer.addBytes(kZhongwenUtf8 + ".xls", "x");
    writer.close();
  }
  clearUtf8Marks(archive);
  ZipReader reader(archive);
  ASSERT_EQ(reader.members().size(), 1u);
  EXPECT_FALSE(reader.members()[0].utf8Mark);
  EXPECT_EQ(reader.members()[0].rawName, kZhongwenUtf8 + ".xls");
  EXPECT_EQ(reader.members()[0].name, "中文.xls");
}

TEST_F(ZipTest, ExtractArchiveWritesRepairedNamesAndReplacesOnlyItsOwnFiles) {
  {
    ZipWriter writer(archive);
    // The first three names each need a repair on the way to disk: GBK bytes become Unicode, a
    // backslash separates folders, and "." parts disappear.
    writer.addBytes(kZhongwenGbk + ".xls", "gbk", ZipNameForm::Raw);
    writer.addBytes("sub\\a.xlsx", "backslash");
    writer.addBytes("./b/./c.txt", "dots");
    writer.addBytes("keep.txt", "new");
    writer.addFolder("empty");
    writer.close();
  }
  writeText(target / "keep.txt", "old");
  // Not in the archive, so it shows that extraction merges into the folder instead of replacing
  // it.
  writeText(target / "other.txt", "untouched");

  extractArchive(archive, target);

  EXPECT_EQ(readFile(target / "中文.xls"), "gbk");
  EXPECT_EQ(readFile(target / "sub" / "a.xlsx"), "backslash");
  EXPECT_EQ(readFile(target / "b" / "c.txt"), "dots");
  EXPECT_EQ(readFile(target / "keep.txt"), "new");
  EXPECT_EQ(readFile(target / "other.txt"), "untouched");
  EXPECT_TRUE(std::filesystem::is_directory(target / "empty"));
}

TEST_F(ZipTest, ExtractArchiveStopsAtAMemberThatCannotBeWrittenAndKeepsEarlierOnes) {
  {
    ZipWriter writer(archive);
    writer.addBytes("a.txt", "a");
    writer.addBytes("taken", "collides with a folder");
    writer.addBytes("c.txt", "c");
    writer.close();
  }
  // A folder with the second member's name blocks that file. Members are written in archive order,
  // so a.txt is there when the failure comes and c.txt is never reached.
  std::filesystem::create_directories(target / "taken");
  try {
    extractArchive(archive, target);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.what(), "把 ZIP 压缩包 " + archive.string() + " 中的成员 “taken” 解压到 " + target.string() +
                                " 失败：已有同名的文件夹");
  }
  EXPECT_EQ(readFile(target / "a.txt"), "a");
  EXPECT_FALSE(std::filesystem::exists(target / "c.txt"));
}

TEST_F(ZipTest, ExtractArchiveCreatesAMissingTargetFolder) {
  {
    ZipWriter writer(archive);
    writer.addBytes("x.txt", "x");
    writer.close();
  }
  // Two levels are missing, so creating just the last folder would not be enough.
  std::filesystem::path deep = temp / "new" / "deeper";
  extractArchive(archive, deep);
  EXPECT_EQ(readFile(deep / "x.txt"), "x");
}

TEST_F(ZipTest, UnsafeNamesAreRefusedBeforeAnythingIsWritten) {
  const struct {
    std::string name;
    const char* why;
  } unsafe[] = {
      {"../evil.txt", "路径中有“..”"},
      {"a/../../evil.txt", "路径中有“..”"},
      {"a/..\\..\\evil.txt", "路径中有“..”"},
      {"/tmp/evil.txt", "这是绝对路径"},
      {"\\evil.txt", "这是绝对路径"},
      {"C:/evil.txt", "以盘符开头"},
      {"c:evil.txt", "以盘符开头"},
  };
  for (const auto& [name, why] : unsafe) {
    SCOPED_TRACE(name);
    {
      ZipWriter writer(archive);
      // A harmless member comes first: if names were checked one by one during extraction, this
      // one would already be on disk when the bad name is met. The target folder must not even
      // exist afterwards, which also gives the next case a fresh start.
      writer.addBytes("first.txt", "would be written first");
      writer.addBytes(name, "evil");
      writer.close();
    }
    try {
      extractArchive(archive, target);
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), "解压 ZIP 压缩包 " + archive.string() + " 失败：压缩包的成员名 “" + name + "” 不安全：" + why);
    }
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(temp / "evil.txt"));
  }
}

TEST_F(ZipTest, LinkMembersAreRefused) {
  writeLinkArchive(archive, "link", "/etc/passwd");
  ZipReader reader(archive);
  ASSERT_EQ(reader.members().size(), 1u);
  EXPECT_TRUE(reader.members()[0].isLink);
  // Extracting the member by itself is refused too, not only as part of the whole archive.
  EXPECT_THROW(reader.extractTo(0, temp / "link"), Error);
  try {
    extractArchive(archive, target);
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.what(), "解压 ZIP 压缩包 " + archive.string() + " 失败：成员 “link” 是链接，链接不会被解压");
  }
  EXPECT_FALSE(std::filesystem::exists(target / "link"));
}

TEST_F(ZipTest, ALinkInTheTargetFolderCannotCarryAMemberOutside) {
  std::filesystem::create_directories(target);
  std::filesystem::create_directories(temp / "elsewhere");
  // The member's name, door/x.txt, has nothing wrong in it, so a check of names alone lets it
  // pass. Only a look at what is on disk shows that "door" leads out of the target folder.
  std::filesystem::create_directory_symlink(temp / "elsewhere", target / "door");
  {
    ZipWriter writer(archive);
    writer.addBytes("door/x.txt", "x");
    writer.close();
  }
  EXPECT_THROW(extractArchive(archive, target), Error);
  EXPECT_FALSE(std::filesystem::exists(temp / "elsewhere" / "x.txt"));
}

TEST_F(ZipTest, TotalSizeCapStopsZipBombs) {
  {
    ZipWriter writer(archive);
    // One MiB of zeros shrinks to less than 10,000 bytes, so the archive's own size tells nothing
    // about what comes out. The declared size is true here; a false one is tested further down.
    writer.addBytes("zeros.bin", std::string(1 << 20, '\0'));
    writer.close();
  }
  EXPECT_LT(std::filesystem::file_size(archive), 10000u);
  try {
    extractArchive(archive, target, ExtractOptions{.maxTotalBytes = 100000});
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.what(), "解压 ZIP 压缩包 " + archive.string() + " 失败：内容超过允许的 100000 字节");
  }
  EXPECT_FALSE(std::filesystem::exists(target / "zeros.bin"));
  ZipReader reader(archive);
  // The same limit applies to single members: 1,000 bytes allowed against 1,048,576, in memory as
  // well as on disk.
  EXPECT_THROW(reader.read(0, 1000), Error);
  EXPECT_THROW(reader.extractTo(0, temp / "z.bin", 1000), Error);
  EXPECT_FALSE(std::filesystem::exists(temp / "z.bin"));  // partial file removed
}

// The names in a folder, hidden ones included, so that a file left aside shows.
std::vector<std::string> namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // directory_iterator promises no order, so the names are sorted before they are compared with a
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(ZipTest, ADamagedMemberFailsAndLeavesTheExistingFileAsItWas) {
  std::mt19937 random(7);
  // Random bytes do not compress, so deflate largely stores them as they are. Changed bytes then
  // still inflate to the right length, and it takes the checksum to find the damage. The fixed
  // seed gives the same archive on every run.
  std::string noise(1 << 16, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const struct {
    const char* what;
    std::string content;
    std::function<void(veltora::testing::ZipPatch&)> damage;
    const char* cause;
  } cases[] = {
      {"1 MiB declared as 1 KiB", std::string(1 << 20, 'x'), [](auto& patch) { patch.declareSize(1, 1024); },
       "失败：解压后的内容超过其声明的 1024 字节（压缩包已损坏）"},
      {"corrupt compressed bytes", noise, [](auto& patch) { patch.damageContent(1); },
       "失败：成员的校验和不对，内容已损坏"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      ZipWriter writer(archive);
      writer.addBytes("good.txt", "new good");
      writer.addBytes("bad.bin", c.content);
      writer.close();
    }
    std::string bytes = readFile(archive);
    // The patch holds a reference to `bytes` and changes it in place, so the archive is written
    // back only after the damage is done.
    veltora::testing::ZipPatch patch(bytes);
    c.damage(patch);
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;

    ZipReader reader(archive);
    // The damage touches member 1 alone; member 0 stays readable from the same archive.
    EXPECT_EQ(reader.read(0), "new good");
    try {
      reader.read(1);
      ADD_FAILURE() << "read whole";
    } catch (const Error& error) {
      EXPECT_THAT(error.what(), StartsWith("读取 ZIP 压缩包 " + archive.string() + " 中的成员 “bad.bin” " + c.cause));
    }

    // Over an existing file, by itself and within a whole extraction: the old file stays, nothing
    // is left beside it.
    std::filesystem::remove_all(target);
    writeText(target / "bad.bin", "old");
    EXPECT_THROW(reader.extractTo(1, target / "bad.bin"), Error);
    EXPECT_EQ(readFile(target / "bad.bin"), "old");
    EXPECT_THROW(extractArchive(archive, target), Error);
    // good.txt comes before the damaged member and is therefore already extracted when the failure
    // stops the run.
    EXPECT_EQ(readFile(target / "good.txt"), "new good");
    EXPECT_EQ(readFile(target / "bad.bin"), "old");
    EXPECT_EQ(namesIn(target), (std::vector<std::string>{"bad.bin", "good.txt"}));
  }
}

// A failure at a member names it once in its message (not again in the path it was to be written
// to), its start only when the name is long (with the length written as every box writes one), and
// keeps the cause apart for a caller that names the member itself: an unsafe name, a member that
// cannot be read, one that cannot be written.
TEST_F(ZipTest, AMembersFailureNamesItOnceAndKeepsItsCauseApart) {
  std::string huge;
  while (huge.size() < 60'000) huge += "很长的名字";
  // The repeated text is 15 bytes (five characters of three), so 4,000 repeats make exactly 60,000
  // and no character is cut. With "../" in front the name has 60,003 bytes, the length expected in
  // the message below.
  huge.resize(60'000);
  const std::string unsafe = "../" + huge;
  {
    ZipWriter writer(archive);
    writer.addBytes("good.txt", std::string(1 << 20, 'g'));
    writer.addBytes("bad.bin", std::string(1 << 20, 'b'));
    writer.close();
  }
  std::string bytes = readFile(archive);
  veltora::testing::ZipPatch(bytes).declareSize(1, 1024);
  std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
  ZipReader reader(archive);
  // Writing a file below good.txt turns good.txt into a folder, which then blocks the member of
  // that name.
  writeText(target / "good.txt" / "x", "a folder where the member's file would go");

  const struct {
    const char* what;
    std::function<void()> fail;
    std::string name;
    std::string cause;
    std::string ending;  // of the message
  } cases[] = {
      {"unsafe name", [&] { safeMemberPath(target, unsafe); }, unsafe, "成员名不安全：路径中有“..”",
       "” 不安全：路径中有“..”"},
      {"damaged member", [&] { reader.read(1); }, "bad.bin", "解压后的内容超过其声明的 1024 字节（压缩包已损坏）",
       "” 失败：解压后的内容超过其声明的 1024 字节（压缩包已损坏）"},
      {"target is a folder", [&] { reader.extractTo(0, target / "good.txt"); }, "good.txt", "已有同名的文件夹",
       "” 解压到 " + target.string() + " 失败：已有同名的文件夹"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.fail();
      ADD_FAILURE() << "no error";
    } catch (const ZipMemberError& error) {
      const std::string message = error.what();
      EXPECT_EQ(error.cause(), c.cause);
      EXPECT_THAT(message, ::testing::EndsWith(c.ending));
      const std::string shown = c.name.size() > 600 ? c.name.substr(0, 600) : c.name;
      // The first 600 bytes of a long name must appear, then not again from the next position on.
      // The leading "../" keeps the repeating text from matching itself a few characters later.
      const std::size_t first = message.find(shown);
      ASSERT_NE(first, std::string::npos) << message.substr(0, 300);
      EXPECT_EQ(message.find(shown, first + 1), std::string::npos) << "the name is quoted twice";
      if (c.name.size() > 600) {
        EXPECT_NE(message.find("…（共 60,003 字节）”"), std::string::npos) << message.substr(0, 300);
        EXPECT_LT(message.size(), 1'000u);
      }
    }
  }
}

TEST_F(ZipTest, ExtractToReplacesAnExistingFileWhole) {
  {
    ZipWriter writer(archive);
    writer.addBytes("a.txt", "short");
    writer.close();
  }
  // The old file is far longer than the 5 new bytes, so a leftover tail would show. Its owner-only
  // permissions must pass to the new content.
  writeText(target / "a.txt", std::string(100000, 'o'));
  std::filesystem::permissions(target / "a.txt", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(ZipReader(archive).extractTo(0, target / "a.txt"), 5u);
  EXPECT_EQ(readFile(target / "a.txt"), "short");
  EXPECT_EQ(std::filesystem::status(target / "a.txt").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(namesIn(target), (std::vector<std::string>{"a.txt"}));
}

TEST_F(ZipTest, ExtractToWritesAMemberUnderAChangedName) {
  {
    ZipWriter writer(archive);
    writer.addBytes(kZhongwenGbk + ".xls", "content", ZipNameForm::Raw);
    writer.close();
  }
  ZipReader reader(archive);
  std::filesystem::path renamed = temp / "x" / "renamed.xls";
  EXPECT_EQ(reader.extractTo(0, renamed), 7u);
  EXPECT_EQ(readFile(renamed), "content");
}

TEST_F(ZipTest, ArchivesThatCannotBeOpenedAreErrorsNamingTheFile) {
  writeText(temp / "text.zip", "this is not an archive");
  const struct {
    std::filesystem::path file;
    const char* cause;
  } cases[] = {
      {temp / "text.zip", "文件不是 ZIP 压缩包"},
      {temp / "missing.zip", "文件不存在"},
      {temp.path(), "这是文件夹，不是文件"},
  };
  for (const auto& c : cases) {
    try {
      ZipReader reader(c.file);
      ADD_FAILURE() << "no error for " << c.file;
    } catch (const Error& error) {
      EXPECT_EQ(error.what(), "读取 ZIP 压缩包 " + c.file.string() + " 失败：" + c.cause);
    }
  }
}

TEST_F(ZipTest, WriterAddsFilesAndMakesValidEmptyArchives) {
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end.
  writeText(temp / "src" / "data.bin", std::string("\0\1\2", 3));
  {
    ZipWriter writer(archive);
    writer.addFile(zipMemberName(std::filesystem::path("src") / "data.bin"), temp / "src" / "data.bin");
    // Four refused additions in a row must leave the writer usable: close() still succeeds, and
    // the archive holds only the member added before them.
    EXPECT_THROW(writer.addFile("missing", temp / "missing.bin"), Error);
    EXPECT_THROW(writer.addBytes("中文", "x", ZipNameForm::Raw), Error);  // would be marked UTF-8
    EXPECT_THROW(writer.addBytes("src/data.bin", "again"), Error);      // already in the archive
    EXPECT_THROW(writer.addBytes("bad\xFF", "x"), Error);                // not UTF-8
    writer.close();
  }
  ZipReader reader(archive);
  ASSERT_EQ(reader.members().size(), 1u);
  EXPECT_EQ(reader.members()[0].name, "src/data.bin");
  EXPECT_EQ(reader.read(0), std::string("\0\1\2", 3));

  std::filesystem::path empty = temp / "empty.zip";
  ZipWriter(empty).close();
  EXPECT_TRUE(ZipReader(empty).members().empty());
}

TEST_F(ZipTest, WriterWithoutCloseLeavesTheOldArchive) {
  {
    ZipWriter writer(archive);
    writer.addBytes("old.txt", "old");
    writer.close();
  }
  {
    // Goes out of scope without close(), so new.txt must never reach the archive path.
    ZipWriter writer(archive);
    writer.addBytes("new.txt", "new");
  }  // abandoned
  ZipReader reader(archive);
  ASSERT_EQ(reader.members().size(), 1u);
  EXPECT_EQ(reader.members()[0].name, "old.txt");
}

// An archive written over an earlier one, and a member extracted over an earlier file, on a disk
// that fills up or into a folder that takes no new file: the earlier files stay byte for byte.
TEST_F(ZipTest, FailedArchiveAndExtractionWritesKeepTheEarlierFiles) {
  std::string payload;
  std::mt19937 random(7);
  // Random letters carry about 4.7 bits each, so the 200,000 of them stay above 100,000 bytes when
  // compressed and need real room on disk.
  for (int k = 0; k < 200000; ++k) payload += static_cast<char>('a' + random() % 26);
  {
    ZipWriter writer(archive);
    writer.addBytes("old.txt", "old");
    writer.close();
  }
  {
    ZipWriter writer(temp / "source.zip");
    writer.addBytes("big.txt", payload);
    writer.close();
  }
  writeText(target / "big.txt", "old extracted file");
  const auto writeArchive = [&] {
    ZipWriter writer(archive);
    writer.addBytes("new.txt", payload);
    writer.close();
  };
  const auto extract = [&] { ZipReader(temp / "source.zip").extractTo(0, target / "big.txt"); };
  for (const auto& [label, save] : std::vector<std::pair<std::string, std::function<void()>>>{
           {"archive", writeArchive}, {"extraction", extract}}) {
    SCOPED_TRACE(label);
    const auto texts = testing::failedSaves(temp.path(), 1000, save);
    // The first text belongs to the full disk and the second to the folder that takes no file.
    // Each is compared with the system's own wording for the error code, not with a fixed
    // sentence.
    EXPECT_NE(texts[0].find(systemCause(ENOSPC)), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find(systemCause(EACCES)), std::string::npos) << texts[1];
  }
}

}  // namespace zip_test
}  // namespace veltora::platform
