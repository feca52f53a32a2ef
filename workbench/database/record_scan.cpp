#include "workbench/database/record_scan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <cstring>
#include <memory>

#include "core/platform/thread_pool.h"
#include "core/table/whole_number.h"

namespace veltora::workbench::database {

namespace {

// A page or record that does not look as it should: the pass is given up.
struct Unreadable {};

struct FinalizeStatement {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

uint32_t be16(const unsigned char* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t be32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A variable-length integer of the file format at `p` (at most 9 bytes, none past `end`).
uint64_t varint(const unsigned char*& p, const unsigned char* end) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) {
    if (p >= end) throw Unreadable{};
    const unsigned char b = *p++;
    v = v << 7 | (b & 0x7F);
    if ((b & 0x80) == 0) return v;
  }
  if (p >= end) throw Unreadable{};
  return v << 8 | *p++;
}

// The declared type's affinity is REAL (SQLite's rules, checked in their order).
bool realAffinity(const char* declared) {
  if (declared == nullptr) return false;
  std::string upper(declared);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  auto has = [&upper](const char* part) { return upper.find(part) != std::string::npos; };
  if (has("INT") || has("CHAR") || has("CLOB") || has("TEXT") || has("BLOB") || upper.empty()) return false;
  return has("REAL") || has("FLOA") || has("DOUB");
}

// Reads pages of the file and keeps the work bounded by its size: in a sound file every page has
// one place (in the table's tree or in one overflow chain), so a page met a second time is damage
// (a loop, or a page shared by two parents or two records), and the pass is given up.
class Reader {
 public:
  Reader(sqlite3_file* file, uint32_t pageSize, uint32_t usable, uint64_t pages)
      : file_(file), pageSize_(pageSize), usable_(usable), pages_(pages),
        met_(std::make_unique<std::atomic<bool>[]>(pages + 1)) {}

  // Notes that the pass has reached `page` through a link of the file.
  void meet(uint64_t page) const {
    if (page == 0 || page > pages_ || met_[page].exchange(true, std::memory_order_relaxed)) throw Unreadable{};
  }

  void read(uint64_t page, uint32_t count, unsigned char* into) const {
    if (page == 0 || page + count - 1 > pages_) throw Unreadable{};
    const auto offset = static_cast<sqlite3_int64>((page - 1) * pageSize_);
    if (file_->pMethods->xRead(file_, into, static_cast<int>(count * pageSize_), offset) != SQLITE_OK) throw Unreadable{};
  }

  // The leaf pages of the table B-tree under `root`, left to right. All leaves are at the same
  // depth, so a level is the leaves when its first page is one; only interior pages are read here.
  // An interior page without cells is damage, as SQLite holds it, and so is a tree deeper than
  // the 20 levels SQLite's cursor follows.
  std::vector<uint32_t> leaves(uint32_t root) {
    std::vector<uint32_t> level{root}, next;
    std::vector<unsigned char> page(pageSize_);
    meet(root);
    for (int depth = 0; depth < 20; ++depth) {
      read(level.front(), 1, page.data());
      if (page[level.front() == 1 ? 100 : 0] == 0x0D) return level;
      next.clear();
      for (const uint32_t number : level) {
        read(number, 1, page.data());
        const unsigned char* head = page.data() + (number == 1 ? 100 : 0);
        if (head[0] != 0x05) throw Unreadable{};
        const uint32_t cells = be16(head + 3);
        if (cells == 0 || cells > mostCells() || 12 + 2 * static_cast<uint64_t>(cells) > usable_) throw Unreadable{};
        for (uint32_t i = 0; i < cells; ++i) {
          const uint32_t at = be16(head + 12 + 2 * i);
          if (at + 4 > usable_) throw Unreadable{};
          next.push_back(be32(page.data() + at));
          meet(next.back());
        }
        next.push_back(be32(head + 8));  // the right-most child
        meet(next.back());
      }
      level.swap(next);
    }
    throw Unreadable{};
  }

  // The most cells SQLite takes on one page.
  uint32_t mostCells() const { return (pageSize_ - 8) / 6; }
  uint32_t pageSize() const { return pageSize_; }
  uint32_t usable() const { return usable_; }
  uint64_t pages() const { return pages_; }

 private:
  sqlite3_file* file_;
  uint32_t pageSize_, usable_;
  uint64_t pages_;
  std::unique_ptr<std::atomic<bool>[]> met_;  // per page number; parts of a pass meet pages side by side
};

// Decodes the wanted fields of one record.
class RecordDecoder {
 public:
  RecordDecoder(std::vector<int> fields, int tableColumns)
      : tableColumns_(tableColumns), last_(*std::max_element(fields.begin(), fields.end())) {
    slot_.assign(static_cast<size_t>(last_) + 1, -1);
    for (size_t i = 0; i < fields.size(); ++i) {
      int& slot = slot_[static_cast<size_t>(fields[i])];
      if (slot < 0)
        slot = static_cast<int>(i);
      else
        copies_.emplace_back(slot, i);  // a column asked for twice
    }
    values_.resize(fields.size());
  }

  const RecordValue* decode(const unsigned char* record, uint64_t size) {
    const unsigned char* end = record + size;
    const unsigned char* p = record;
    const uint64_t headerSize = varint(p, end);
    // SQLite's own bound on a record header.
    if (headerSize > size || headerSize < 1 || headerSize > 98307) throw Unreadable{};
    const unsigned char* headerEnd = record + headerSize;
    uint64_t body = headerSize;
    int field = 0;
    for (; p < headerEnd && field <= last_; ++field) {
      const uint64_t type = *p < 0x80 ? *p++ : varint(p, headerEnd);  // most serial types are one byte
      const uint64_t length = type >= 12 ? (type - 12) / 2 : kFixedSize[type < 12 ? type : 0];
      if (type == 10 || type == 11) throw Unreadable{};
      if (body + length > size) throw Unreadable{};
      const int slot = slot_[static_cast<size_t>(field)];
      if (slot >= 0) set(values_[static_cast<size_t>(slot)], type, record + body, length);
      body += length;
    }
    // The fields after the last one wanted: only their lengths count.
    for (; p < headerEnd; ++field) {
      if (*p < 0x80) {
        const uint8_t length = kShortLength[*p++];
        if (length == kReserved) throw Unreadable{};
        body += length;  // at most 57 a field: no overflow
        continue;
      }
      const uint64_t type = varint(p, headerEnd);
      if (type == 10 || type == 11) throw Unreadable{};
      body += type >= 12 ? (type - 12) / 2 : kFixedSize[type];
      if (body > size) throw Unreadable{};
    }
    // Every row holds all of the table's columns (a row written before a column was added does
    // not), and its fields fill the record exactly, as SQLite demands once it reads the last one.
    if (field != tableColumns_ || body != size) throw Unreadable{};
    for (const auto& [from, to] : copies_) values_[to] = values_[static_cast<size_t>(from)];
    return values_.data();
  }

 private:
  static constexpr uint8_t kFixedSize[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
  // The length of each one-byte serial type; kReserved for the two the format reserves.
  static constexpr uint8_t kReserved = 0xFF;
  static constexpr std::array<uint8_t, 128> kShortLength = [] {
    std::array<uint8_t, 128> lengths{};
    for (unsigned type = 0; type < 128; ++type)
      lengths[type] = type == 10 || type == 11 ? kReserved : type >= 12 ? (type - 12) / 2 : kFixedSize[type];
    return lengths;
  }();

  static void set(RecordValue& value, uint64_t type, const unsigned char* data, uint64_t length) {
    switch (type) {
      case 0: value.type = SQLITE_NULL; return;
      case 8:
      case 9:
        value.type = SQLITE_INTEGER;
        value.integer = static_cast<int64_t>(type - 8);
        return;
      case 7: {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | data[i];
        std::memcpy(&value.real, &bits, 8);
        value.type = std::isnan(value.real) ? SQLITE_NULL : SQLITE_FLOAT;
        return;
      }
      default:
        if (type < 7) {
          uint64_t bits = data[0] & 0x80 ? ~0ULL : 0;  // sign-extended
          for (uint64_t i = 0; i < length; ++i) bits = bits << 8 | data[i];
          value.type = SQLITE_INTEGER;
          value.integer = static_cast<int64_t>(bits);
          return;
        }
        value.type = type % 2 == 1 ? SQLITE_TEXT : SQLITE_BLOB;
        value.bytes = std::string_view(reinterpret_cast<const char*>(data), length);
    }
  }

  int tableColumns_;
  int last_;
  std::vector<int> slot_;  // per record field up to the last wanted one: its place in values_, -1 when not wanted
  std::vector<std::pair<int, size_t>> copies_;
  std::vector<RecordValue> values_;
};

// A computed column is not stored where its place among the columns says (or not at all). Its
// definition holds "AS (" or "GENERATED"; a table whose definition holds either anywhere (in a name,
// a default or a check too) is left to SQLite, which costs time, never a wrong value.
bool mayHaveComputedColumns(const char* definition) {
  if (definition == nullptr) return true;
  std::string upper;
  for (const char* c = definition; *c != 0; ++c) {
    if (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r') continue;  // "AS  (" reads as "AS("
    upper += (*c >= 'a' && *c <= 'z') ? static_cast<char>(*c - 'a' + 'A') : *c;
  }
  return upper.find("AS(") != std::string::npos || upper.find("GENERATED") != std::string::npos;
}

bool sameName(const std::string& a, const std::string& b) { return sqlite3_stricmp(a.c_str(), b.c_str()) == 0; }

// Parts of a pass: this many leaves each (a megabyte or a few), whatever the number of threads.
constexpr size_t kLeavesPerPart = 256;

// Calls `row` for the records of leaves [from, to) of `leaves`, in order.
void scanLeaves(const Reader& reader, const std::vector<uint32_t>& leaves, size_t from, size_t to, uint32_t root,
                RecordDecoder& decoder, const std::function<void(int64_t rowid, const RecordValue*)>& row) {
  const uint32_t pageSize = reader.pageSize(), usable = reader.usable();
  // Runs of consecutive leaves are read with one call each.
  constexpr uint32_t kRunBytes = 1 << 18;
  const uint32_t runPages = std::max<uint32_t>(1, kRunBytes / pageSize);
  std::vector<unsigned char> buffer(static_cast<size_t>(std::min<size_t>(runPages, to - from)) * pageSize);
  std::vector<unsigned char> overflowPage(pageSize);
  std::vector<unsigned char> payload;  // a record spread over overflow pages
  const uint32_t maxLocal = usable - 35;
  const uint32_t minLocal = (usable - 12) * 32 / 255 - 23;
  for (size_t first = from; first < to;) {
    size_t count = 1;
    while (first + count < to && count < runPages && leaves[first + count] == leaves[first] + count) ++count;
    reader.read(leaves[first], static_cast<uint32_t>(count), buffer.data());
    for (size_t k = 0; k < count; ++k) {
      const uint32_t number = leaves[first + k];
      const unsigned char* page = buffer.data() + k * pageSize;
      const unsigned char* head = page + (number == 1 ? 100 : 0);
      const unsigned char* end = page + usable;
      if (head[0] != 0x0D) throw Unreadable{};
      const uint32_t cells = be16(head + 3);
      // Only a table's root may be an empty leaf (an empty table).
      if (cells == 0 && number != root) throw Unreadable{};
      if (cells > reader.mostCells() || head + 8 + 2 * static_cast<uint64_t>(cells) > end) throw Unreadable{};
      for (uint32_t i = 0; i < cells; ++i) {
        const uint32_t at = be16(head + 8 + 2 * i);
        if (at >= usable) throw Unreadable{};
        const unsigned char* p = page + at;
        const uint64_t size = varint(p, end);
        const auto rowid = static_cast<int64_t>(varint(p, end));
        uint64_t local = size;
        if (size > maxLocal) {
          const uint64_t spread = minLocal + (size - minLocal) % (usable - 4);
          local = spread <= maxLocal ? spread : minLocal;
        }
        if (local + (local < size ? 4 : 0) > static_cast<uint64_t>(end - p)) throw Unreadable{};
        if (size > reader.pages() * usable) throw Unreadable{};  // more than the file holds
        if (local == size) {
          row(rowid, decoder.decode(p, size));
          continue;
        }
        payload.assign(p, p + local);
        uint64_t next = be32(p + local);
        while (payload.size() < size) {
          reader.meet(next);
          reader.read(next, 1, overflowPage.data());
          const uint64_t take = std::min<uint64_t>(usable - 4, size - payload.size());
          payload.insert(payload.end(), overflowPage.begin() + 4, overflowPage.begin() + 4 + static_cast<long>(take));
          next = be32(overflowPage.data());
        }
        row(rowid, decoder.decode(payload.data(), size));
      }
    }
    first += count;
  }
}

bool scan(sqlite3* db, const std::string& table, const std::vector<std::string>& columns, bool inParts,
          const std::function<void(size_t count)>& partCount,
          const std::function<void(size_t part, int64_t rowid, const RecordValue*)>& row);

}  // namespace

RecordValue recordValue(sqlite3_stmt* stmt, int index) {
  RecordValue value;
  value.type = sqlite3_column_type(stmt, index);
  switch (value.type) {
    case SQLITE_INTEGER: value.integer = sqlite3_column_int64(stmt, index); break;
    case SQLITE_FLOAT: value.real = sqlite3_column_double(stmt, index); break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const void* bytes = value.type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(stmt, index))
                                                    : sqlite3_column_blob(stmt, index);
      const auto size = static_cast<size_t>(sqlite3_column_bytes(stmt, index));
      value.bytes = bytes == nullptr ? std::string_view() : std::string_view(static_cast<const char*>(bytes), size);
      break;
    }
    default: break;
  }
  return value;
}

bool scanColumns(sqlite3* db, const std::string& table, const std::vector<std::string>& columns,
                 const std::function<void(const RecordValue*)>& row) {
  return scanRows(db, table, columns, [&row](int64_t, const RecordValue* values) { row(values); });
}

bool scanRows(sqlite3* db, const std::string& table, const std::vector<std::string>& columns,
              const std::function<void(int64_t rowid, const RecordValue*)>& row) {
  return scan(db, table, columns, false, {}, [&row](size_t, int64_t rowid, const RecordValue* values) { row(rowid, values); });
}

bool scanRowsInParts(sqlite3* db, const std::string& table, const std::vector<std::string>& columns,
                     const std::function<void(size_t count)>& parts,
                     const std::function<void(size_t part, int64_t rowid, const RecordValue*)>& row) {
  return scan(db, table, columns, true, parts, row);
}

namespace {

bool scan(sqlite3* db, const std::string& table, const std::vector<std::string>& columns, bool inParts,
          const std::function<void(size_t count)>& partCount,
          const std::function<void(size_t part, int64_t rowid, const RecordValue*)>& row) {
  if (columns.empty()) return false;
  // The schema row of the table; the statement stays open on it, holding a read transaction (a
  // shared lock on the file) until the pass ends.
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT rootpage, sql FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE", -1,
                         &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return false;
  }
  StatementPtr schema(raw);
  sqlite3_bind_text(raw, 1, table.data(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(raw) != SQLITE_ROW || sqlite3_column_type(raw, 0) != SQLITE_INTEGER) return false;
  const int64_t root = sqlite3_column_int64(raw, 0);
  if (root < 2 || root > UINT32_MAX) return false;  // a virtual table has none
  if (mayHaveComputedColumns(reinterpret_cast<const char*>(sqlite3_column_text(raw, 1)))) return false;

  // The table's columns in their stored order and the wanted ones among them.
  std::string quoted = "\"";
  for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  quoted += '"';
  raw = nullptr;
  if (sqlite3_prepare_v2(db, ("SELECT * FROM " + quoted + " LIMIT 0").c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return false;
  }
  StatementPtr all(raw);
  const int tableColumns = sqlite3_column_count(all.get());
  std::vector<std::string> names;
  for (int i = 0; i < tableColumns; ++i) {
    const char* name = sqlite3_column_name(all.get(), i);
    names.emplace_back(name == nullptr ? "" : name);
  }
  std::vector<int> fields;
  for (const std::string& column : columns) {
    const auto it = std::find_if(names.begin(), names.end(), [&](const std::string& n) { return sameName(n, column); });
    if (it == names.end()) return false;  // rowid or an unknown name: SQLite says what it is
    const char* declared = nullptr;
    int primaryKey = 0;
    if (sqlite3_table_column_metadata(db, "main", table.c_str(), it->c_str(), &declared, nullptr, nullptr, &primaryKey,
                                      nullptr) != SQLITE_OK)
      return false;
    if (primaryKey != 0 || realAffinity(declared)) return false;
    fields.push_back(static_cast<int>(it - names.begin()));
  }

  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || file == nullptr ||
      file->pMethods == nullptr)
    return false;
  try {
    unsigned char header[100];
    sqlite3_int64 fileSize = 0;
    if (file->pMethods->xFileSize(file, &fileSize) != SQLITE_OK || fileSize < 512) return false;
    if (file->pMethods->xRead(file, header, 100, 0) != SQLITE_OK) return false;
    if (std::memcmp(header, "SQLite format 3", 16) != 0) return false;
    if (header[18] != 1 || header[19] != 1) return false;  // WAL: rows may live in the log
    if (be32(header + 56) != SQLITE_UTF8) return false;
    const uint32_t pageSize = be16(header + 16) == 1 ? 65536 : be16(header + 16);
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0) return false;
    const uint32_t usable = pageSize - header[20];
    if (usable < 480) return false;
    // The page count the header gives when it is valid (its change counter matches the one it was
    // written with); a page past it is damage to SQLite, and so is a count beyond the file's end.
    uint64_t pages = static_cast<uint64_t>(fileSize) / pageSize;
    const uint32_t counted = be32(header + 28);
    if (counted != 0 && std::memcmp(header + 24, header + 92, 4) == 0) {
      if (counted > pages) return false;
      pages = counted;
    }
    Reader reader(file, pageSize, usable, pages);
    const std::vector<uint32_t> leaves = reader.leaves(static_cast<uint32_t>(root));
    const size_t count = leaves.empty() ? 0 : (leaves.size() - 1) / kLeavesPerPart + 1;
    if (partCount) partCount(count);
    // Each part reads its leaves into buffers of its own; pieces of the file met by two parts are
    // damage as within one.
    const auto scanPart = [&](size_t part, RecordDecoder& decoder) {
      scanLeaves(reader, leaves, part * kLeavesPerPart, std::min(leaves.size(), (part + 1) * kLeavesPerPart),
                 static_cast<uint32_t>(root), decoder, [&](int64_t rowid, const RecordValue* values) { row(part, rowid, values); });
    };
    if (!inParts) {
      RecordDecoder decoder(fields, tableColumns);
      for (size_t part = 0; part < count; ++part) scanPart(part, decoder);
      return true;
    }
    std::atomic<bool> unreadable{false};
    platform::parallelTasks(count, [&](size_t part) {
      try {
        RecordDecoder decoder(fields, tableColumns);
        scanPart(part, decoder);
      } catch (const Unreadable&) {
        unreadable = true;
      }
    });
    if (unreadable) return false;
  } catch (const Unreadable&) {
    return false;
  }
  return true;
}

}  // namespace

std::vector<Collation> collationsOf(sqlite3* db, const std::string& table, const std::vector<std::string>& columns) {
  std::vector<Collation> out;
  for (const std::string& name : columns) {
    const char* sequence = nullptr;
    Collation collation = Collation::Binary;
    if (sqlite3_table_column_metadata(db, "main", table.c_str(), name.c_str(), nullptr, &sequence, nullptr, nullptr,
                                      nullptr) == SQLITE_OK &&
        sequence != nullptr) {
      if (sqlite3_stricmp(sequence, "NOCASE") == 0) collation = Collation::NoCase;
      if (sqlite3_stricmp(sequence, "RTRIM") == 0) collation = Collation::RTrim;
    }
    out.push_back(collation);
  }
  return out;
}

void appendKey(std::string& key, const RecordValue& value, Collation collation) {
  auto appendNumber = [&key](char tag, const void* bytes) {
    key += tag;
    key.append(static_cast<const char*>(bytes), 8);
  };
  auto appendBytes = [&key](char tag, size_t size, std::string_view bytes) {
    char head[5] = {tag};
    const auto size32 = static_cast<uint32_t>(size);
    std::memcpy(head + 1, &size32, 4);
    key.append(head, 5);
    const size_t from = key.size();
    key.append(bytes);
    return from;
  };
  switch (value.type) {
    case SQLITE_NULL: key += 'N'; return;
    case SQLITE_INTEGER: return appendNumber('I', &value.integer);
    case SQLITE_FLOAT: {
      double v = value.real;
      if (v == 0) v = 0;  // -0.0 groups with 0
      if (table::isWholeInt64(v)) {
        const auto whole = static_cast<int64_t>(v);
        return appendNumber('I', &whole);
      }
      return appendNumber('D', &v);
    }
    case SQLITE_TEXT:
      if (collation == Collation::RTrim) {
        // Trailing blanks do not count.
        std::string_view bytes = value.bytes;
        while (!bytes.empty() && bytes.back() == ' ') bytes.remove_suffix(1);
        appendBytes('T', bytes.size(), bytes);
        return;
      }
      if (collation == Collation::NoCase) {
        // ASCII letters are equal in either case; the comparison ends at the first NUL byte, so
        // past it only the length tells texts apart.
        const size_t nul = value.bytes.find('\0');
        const std::string_view compared = value.bytes.substr(0, nul == std::string_view::npos ? nul : nul + 1);
        const size_t from = appendBytes('T', value.bytes.size(), compared);
        for (size_t at = from; at < key.size(); ++at)
          if (key[at] >= 'A' && key[at] <= 'Z') key[at] = static_cast<char>(key[at] - 'A' + 'a');
        return;
      }
      appendBytes('T', value.bytes.size(), value.bytes);
      return;
    default: appendBytes('B', value.bytes.size(), value.bytes);
  }
}

}  // namespace veltora::workbench::database
