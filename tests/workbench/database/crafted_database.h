// Database files of 512-byte pages laid out by hand, for the tests and benchmarks of the readers
// that must survive damaged files. SQLite makes page 1, the schema of "CREATE TABLE t(a, b)" rooted
// at page 2; the caller lays out the table's pages from page 2 on. Header-only, without GoogleTest.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace veltora::workbench::database {

class CraftedDatabase {
 public:
  static constexpr size_t kPage = 512;

  explicit CraftedDatabase(size_t pages) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "PRAGMA page_size=512; CREATE TABLE t(a, b);", nullptr, nullptr, nullptr);
    sqlite3_int64 size = 0;
    unsigned char* first = sqlite3_serialize(db, "main", &size, 0);
    if (first == nullptr || size < static_cast<sqlite3_int64>(kPage)) throw std::runtime_error("no first page");
    bytes_.assign(reinterpret_cast<const char*>(first), kPage);
    sqlite3_free(first);
    sqlite3_close(db);
    bytes_.resize(pages * kPage, '\0');
    setPageCount(static_cast<uint32_t>(pages));
  }

  // The page count of the header, made valid (the change counter is the one it was written with).
  void setPageCount(uint32_t pages) {
    put32(28, pages);
    bytes_.replace(92, 4, bytes_.substr(24, 4));
  }

  // An interior page of `cells` cells that are all one cell pointing to `child`, and `child` on the
  // right.
  void interior(uint32_t page, uint32_t cells, uint32_t child) {
    const size_t at = offset(page), cell = 400;
    bytes_[at] = 0x05;
    put16(at + 3, cells);
    put16(at + 5, cell);
    put32(at + 8, child);
    for (uint32_t i = 0; i < cells; ++i) put16(at + 12 + 2 * i, cell);
    put32(at + cell, child);
    bytes_[at + cell + 4] = 1;  // the rowid key
  }

  // A leaf of `cells` cells that are all one record: a = 'abc', b = a blob of `blob` bytes, its part
  // past the page in the overflow chain that starts at `overflow`.
  void leaf(uint32_t page, uint32_t cells, size_t blob = 0, uint32_t overflow = 0) {
    const size_t at = offset(page), cell = 300;
    bytes_[at] = 0x0D;
    put16(at + 3, cells);
    put16(at + 5, cell);
    for (uint32_t i = 0; i < cells; ++i) put16(at + 8 + 2 * i, cell);
    const std::string blobType = varint(12 + 2 * blob);
    // The header's size, 'abc' (serial type 19), the blob.
    const std::string record = std::string(1, static_cast<char>(2 + blobType.size())) + "\x13" + blobType + "abc" +
                               std::string(blob, 'z');
    std::string body = varint(record.size()) + "\x01";  // payload size, rowid
    // The part kept on the page, as the file format computes it.
    constexpr size_t kMaxLocal = kPage - 35, kMinLocal = (kPage - 12) * 32 / 255 - 23;
    if (record.size() <= kMaxLocal) {
      body += record;
    } else {
      const size_t spread = kMinLocal + (record.size() - kMinLocal) % (kPage - 4);
      body += record.substr(0, spread <= kMaxLocal ? spread : kMinLocal);
      body += std::string(4, '\0');
      put32Into(body, body.size() - 4, overflow);
    }
    if (cell + body.size() > kPage) throw std::runtime_error("the cell does not fit its page");
    bytes_.replace(at + cell, body.size(), body);
  }

  // An overflow page whose next page is `next` (0 ends the chain).
  void overflowPage(uint32_t page, uint32_t next) { put32(offset(page), next); }

  const std::string& bytes() const { return bytes_; }
  void write(const std::filesystem::path& path) const {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) throw std::runtime_error("cannot write " + path.string());
    const bool written = std::fwrite(bytes_.data(), 1, bytes_.size(), file) == bytes_.size();
    if (std::fclose(file) != 0 || !written) throw std::runtime_error("cannot write " + path.string());
  }

 private:
  static size_t offset(uint32_t page) { return (page - 1) * kPage; }
  static std::string varint(uint64_t value) {
    std::string out(1, static_cast<char>(value & 0x7F));
    for (value >>= 7; value != 0; value >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (value & 0x7F)));
    return out;
  }
  void put16(size_t at, uint32_t value) {
    bytes_[at] = static_cast<char>(value >> 8);
    bytes_[at + 1] = static_cast<char>(value);
  }
  void put32(size_t at, uint32_t value) { put32Into(bytes_, at, value); }
  static void put32Into(std::string& bytes, size_t at, uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(value >> (24 - 8 * k));
  }

  std::string bytes_;
};

}  // namespace veltora::workbench::database
