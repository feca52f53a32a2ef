// Members read through the project's inflater: the bytes libzip would give, damaged data and a
// wrong checksum refused, with either inflater.
#include "core/io/inflate.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <memory>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/platform/error.h"
#include "tests/support/temp_folder.h"

namespace veltora::io {
namespace inflate_test {

// Builds small zip archives with libzip and reads their members back through openMember and
// inflateMember, with both inflaters. The writer and reader helpers carry the tests: one test
// compares contents over several read sizes, the other alters bytes of a finished archive and
// expects both ways of reading to fail.
struct Member {
  std::string name;
  std::string content;
  bool stored;
};

// The ASSERT checks return from this helper only, so a caller goes on after a failed one.
void writeArchive(const std::filesystem::path& path, const std::vector<Member>& members) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  for (const Member& m : members) {
    // The last argument 0 leaves the buffer with the caller. libzip reads it as late as zip_close,
    // so `members` has to outlive that call.
    zip_source_t* source = zip_source_buffer(archive, m.content.data(), m.content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, m.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), m.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 6);
  }
  ASSERT_EQ(zip_close(archive), 0);
}

// Reads a member `capacity` bytes at a time; the error text instead when it fails.
std::string readMember(const std::filesystem::path& path, const std::string& name, Inflater inflater,
                       size_t capacity, bool* failed = nullptr) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  EXPECT_NE(archive, nullptr);
  std::string out;
  {
    // The inner block destroys the stream before zip_discard closes the archive it was opened on.
    std::unique_ptr<MemberStream> stream =
        openMember(archive, static_cast<zip_uint64_t>(zip_name_locate(archive, name.c_str(), 0)), inflater);
    EXPECT_NE(stream, nullptr);
    std::vector<char> buffer(capacity);
    if (failed) *failed = false;
    for (;;) {
      const int64_t got = stream->read(buffer.data(), buffer.size());
      if (got < 0) {
        if (failed) *failed = true;
        // The error text replaces what was read so far, so a caller never gets a partial member.
        out = stream->error();
        break;
      }
      if (got == 0) break;
      out.append(buffer.data(), static_cast<size_t>(got));
    }
  }
  zip_discard(archive);
  return out;
}

// Sheet-like XML long enough to span many compressed chunks, with enough noise not to shrink to
// nothing.
std::string sheetXml(size_t rows) {
  // A fixed seed gives the same XML on each run, and the random numbers keep it from compressing
  // away.
  std::mt19937 rng(5);
  std::string xml = "<sheetData>";
  for (size_t r = 1; r <= rows; ++r) {
    xml += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" +
           std::to_string(rng()) + "</v></c><c t=\"s\"><v>" + std::to_string(rng() % 300) + "</v></c></row>";
  }
  return xml + "</sheetData>";
}

TEST(Inflate, MembersReadAsWrittenWhateverTheReadSize) {
  veltora::testing::TempFolder folder;
  const std::filesystem::path path = folder / "book.zip";
  const std::vector<Member> members = {
      {"xl/worksheets/sheet1.xml", sheetXml(60'000), false},
      {"stored.txt", "stored as it is", true},
      {"empty.xml", "", false},
      {"small.xml", "<a>短</a>", false},
  };
  writeArchive(path, members);
  EXPECT_EQ(inflateMember(path, "xl/worksheets/sheet1.xml", Inflater::Fastest), members[0].content.size());
  for (Inflater inflater : {Inflater::Fastest, Inflater::Zlib}) {
    // The largest size, 8 MB, exceeds the whole sheet (60,000 rows of under 80 bytes each), so one
    // buffer can hold it; the others split it over many reads.
    for (size_t capacity : {size_t{1}, size_t{1000}, size_t{1} << 18, size_t{1} << 23}) {
      for (const Member& m : members) {
        // Byte by byte, the sheet would take millions of read calls; the short members still cover
        // that size.
        if (capacity == 1 && m.content.size() > 100'000) continue;
        SCOPED_TRACE(m.name + " read " + std::to_string(capacity) + " at a time");
        bool failed = true;
        const std::string read = readMember(path, m.name, inflater, capacity, &failed);
        EXPECT_FALSE(failed) << read;
        // A plain comparison keeps megabytes of XML out of the message when the contents differ.
        EXPECT_TRUE(read == m.content);
      }
    }
  }
}

TEST(Inflate, DamagedDataAndWrongChecksumAreRefused) {
  veltora::testing::TempFolder folder;
  const std::filesystem::path path = folder / "book.zip";
  const std::string name = "xl/worksheets/sheet1.xml";
  writeArchive(path, {{name, sheetXml(20'000), false}});
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t local = bytes.find(name);
  // A zip file holds each name twice: in the local header before the data, then in the central
  // directory at the end.
  const size_t central = bytes.find(name, local + 1);
  ASSERT_NE(central, std::string::npos);

  std::string damaged = bytes;
  const size_t data = local + name.size();
  // XOR with a nonzero value changes each of these 100 bytes. The random numbers in 20,000 rows
  // keep the compressed data far longer than 2,100 bytes, so the range stays inside it.
  for (size_t i = data + 2000; i < data + 2100; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  std::string wrongCrc = bytes;
  // A directory entry has 46 fixed bytes before its name and the CRC-32 at offset 16, hence 46 -
  // 16 = 30 bytes back. The compressed data stays intact, so only comparing checksums can reveal
  // this change.
  wrongCrc[central - 30] = static_cast<char>(wrongCrc[central - 30] ^ 1);  // the directory's CRC-32

  struct Case {
    const char* file;
    const std::string* content;
  };
  for (const Case& c : {Case{"damaged.zip", &damaged}, Case{"crc.zip", &wrongCrc}}) {
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is read.
    std::ofstream(folder / c.file, std::ios::binary) << *c.content;
    for (Inflater inflater : {Inflater::Fastest, Inflater::Zlib}) {
      SCOPED_TRACE(c.file);
      bool failed = false;
      const std::string message = readMember(folder / c.file, name, inflater, 1 << 16, &failed);
      EXPECT_TRUE(failed);
      if (c.content == &wrongCrc) {
        EXPECT_EQ(message, "成员的校验和不对，内容已损坏");
      }
      EXPECT_THROW(inflateMember(folder / c.file, name, inflater), Error);
    }
  }
}

}  // namespace inflate_test
}  // namespace veltora::io
