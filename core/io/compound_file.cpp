/*
 * Takes apart a compound file held in memory and finds streams by name under its root. The
 * constructor works in a fixed order, because each step reads through the one before: header,
 * allocation table, directory, then the mini stream and its table. After that rootStream goes from
 * rootChildren to readStream, which follows a chain of sector numbers and returns a view of the
 * input or of the caller's string. Chains, sector numbers and sizes that do not fit the file end
 * in CompoundFileDamage; bad links between directory entries are skipped instead.
 */
#include "core/io/compound_file.h"

#include <cstring>

namespace veltora::io::detail {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kNoEntry = 0xFFFFFFFF;
constexpr char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// Reads little-endian without a bounds check, so callers pass a slice they have measured. The
// casts to unsigned char keep bytes from 0x80 up from being sign-extended into the upper half.
uint16_t get16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
uint32_t get32(std::string_view b, size_t at) { return get16(b, at) | static_cast<uint32_t>(get16(b, at + 2)) << 16; }

[[noreturn]] void damaged(const char* what) { throw CompoundFileDamage(what); }

// One 16-bit unit comes in at a time, so three bytes are the most needed. 0xE9 takes the middle
// branch and becomes C3 A9.
void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool hasCompoundFileSignature(std::string_view bytes) {
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

CompoundFile::CompoundFile(std::string_view bytes) : bytes_(bytes) {
  if (bytes.size() < 512 || !hasCompoundFileSignature(bytes)) damaged("not a compound file");
  if (get16(bytes, 0x1C) != 0xFFFE) damaged("byte order mark");
  const uint16_t sectorShift = get16(bytes, 0x1E);
  if (sectorShift != 9 && sectorShift != 12) damaged("sector size");
  if (get16(bytes, 0x20) != 6) damaged("mini sector size");
  sectorSize_ = uint32_t{1} << sectorShift;
  if (bytes.size() > sectorSize_) {
    // Rounds up, so a partial last sector counts: 1300 bytes with 512-byte sectors leave 788 after
    // the header, which make 2. The cap keeps kEndOfChain and kNoEntry from passing as sector
    // numbers.
    sectorCount_ = static_cast<uint32_t>(std::min<uint64_t>((bytes.size() - sectorSize_ + sectorSize_ - 1) / sectorSize_,
                                                            kEndOfChain - 1));
  }
  const bool version4 = get16(bytes, 0x1A) == 4;
  const uint32_t fatSectors = get32(bytes, 0x2C);
  const uint32_t firstDirectory = get32(bytes, 0x30);
  const uint32_t firstMiniFat = get32(bytes, 0x3C);
  const uint32_t firstDifat = get32(bytes, 0x44);
  // This bound keeps the reserve below in proportion to the file's real size, whatever the header
  // claims.
  if (fatSectors == 0 || fatSectors > sectorCount_) damaged("allocation table size");

  // The sectors of the allocation table: 109 in the header, the rest in the DIFAT chain.
  std::vector<uint32_t> fatIds;
  // The last of the 109 numbers ends at 76 + 436 = 512, just inside the length checked at the
  // start.
  for (uint32_t i = 0; i < 109 && fatIds.size() < fatSectors; ++i) fatIds.push_back(get32(bytes, 0x4C + 4 * i));
  std::vector<bool> seen(sectorCount_, false);
  // Runs until the promised count is reached, not until an end marker; a marker met too early is
  // not below sectorCount_ and so counts as damage. A 512-byte sector holds 127 numbers, and its
  // last four bytes name the next one.
  for (uint32_t id = firstDifat; fatIds.size() < fatSectors;) {
    if (id >= sectorCount_ || seen[id]) damaged("DIFAT chain");
    seen[id] = true;
    std::string_view s = sector(id);
    if (s.size() < sectorSize_) damaged("DIFAT sector");
    const uint32_t perSector = sectorSize_ / 4 - 1;
    for (uint32_t i = 0; i < perSector && fatIds.size() < fatSectors; ++i) fatIds.push_back(get32(s, 4 * i));
    id = get32(s, 4 * perSector);
  }
  fat_.reserve(static_cast<size_t>(fatSectors) * (sectorSize_ / 4));
  for (uint32_t id : fatIds) {
    if (id >= sectorCount_) damaged("allocation table sector");
    std::string_view s = sector(id);
    if (s.size() < sectorSize_) damaged("allocation table sector");
    for (uint32_t i = 0; i < sectorSize_ / 4; ++i) fat_.push_back(get32(s, 4 * i));
  }

  // The directory.
  for (uint32_t id : chain(firstDirectory, fat_, sectorCount_)) {
    std::string_view s = sector(id);
    if (s.size() < sectorSize_) damaged("directory sector");
    for (uint32_t at = 0; at + 128 <= sectorSize_; at += 128) {
      std::string_view e = s.substr(at, 128);
      Entry entry;
      // The stored length is in bytes; it is clamped to the 64 bytes of the name field.
      const uint16_t nameBytes = std::min<uint16_t>(get16(e, 0x40), 64);
      for (uint16_t i = 0; i + 1 < nameBytes; i += 2) {
        const uint16_t unit = get16(e, i);
        if (unit == 0) break;
        appendUtf8(entry.name, unit);
      }
      entry.type = static_cast<uint8_t>(e[0x42]);
      entry.left = get32(e, 0x44);
      entry.right = get32(e, 0x48);
      entry.child = get32(e, 0x4C);
      entry.start = get32(e, 0x74);
      // Only version 4 uses the upper half of the size; in older files those bytes may hold
      // anything.
      entry.size = version4 ? (get32(e, 0x78) | static_cast<uint64_t>(get32(e, 0x7C)) << 32) : get32(e, 0x78);
      entries_.push_back(std::move(entry));
    }
  }
  if (entries_.empty() || entries_[0].type != 5) damaged("root entry");

  // The mini stream and its allocation table, where the small streams live.
  if (entries_[0].size > 0) {
    // Type 5 sends readStream to the ordinary sectors, so this works before miniFat_ is filled.
    std::string_view mini = readStream(entries_[0], miniStream_);
    // A view of the file is copied; pieces that readStream has already joined in miniStream_ need
    // nothing more.
    if (mini.data() != miniStream_.data()) miniStream_.assign(mini);
    if (firstMiniFat != kEndOfChain) {
      for (uint32_t id : chain(firstMiniFat, fat_, sectorCount_)) {
        std::string_view s = sector(id);
        if (s.size() < sectorSize_) damaged("mini allocation table sector");
        for (uint32_t i = 0; i < sectorSize_ / 4; ++i) miniFat_.push_back(get32(s, 4 * i));
      }
    }
  }
}

// Sector 0 starts one sector into the file, behind the header. The last sector may come back
// short, so callers compare its length before they read from it.
std::string_view CompoundFile::sector(uint32_t id) const {
  const uint64_t at = (static_cast<uint64_t>(id) + 1) * sectorSize_;
  if (at >= bytes_.size()) damaged("sector beyond the end of the file");
  return bytes_.substr(static_cast<size_t>(at), sectorSize_);
}

// The sectors of the chain from `start`, at most `limit` of them (a longer chain is cut there).
std::vector<uint32_t> CompoundFile::chain(uint32_t start, const std::vector<uint32_t>& table, size_t limit) const {
  std::vector<uint32_t> out;
  std::vector<bool> seen(table.size(), false);
  // With a limit of 0 the start number is not looked at, so an empty stream may carry any value
  // there.
  for (uint32_t id = start; id != kEndOfChain && out.size() < limit;) {
    if (id >= table.size() || seen[id]) damaged("sector chain");
    seen[id] = true;
    out.push_back(id);
    id = table[id];
  }
  return out;
}

std::string_view CompoundFile::readStream(const Entry& entry, std::string& out) const {
  if (entry.size > bytes_.size()) damaged("stream size");
  const size_t size = static_cast<size_t>(entry.size);
  const bool mini = entry.type != 5 && entry.size < miniCutoff_;
  const size_t unit = mini ? miniSectorSize_ : sectorSize_;
  // Rounds up: 5000 bytes in 512-byte sectors need 10, and 100 bytes in 64-byte mini sectors need
  // 2.
  const size_t needed = (size + unit - 1) / unit;
  const std::vector<uint32_t> ids = chain(entry.start, mini ? miniFat_ : fat_, needed);
  if (ids.size() < needed) damaged("stream shorter than its size");
  if (size == 0) return {};
  if (!mini) {
    bool consecutive = true;
    for (size_t i = 1; i < ids.size() && consecutive; ++i) consecutive = ids[i] == ids[i - 1] + 1;
    const uint64_t at = (static_cast<uint64_t>(ids[0]) + 1) * sectorSize_;
    // Sectors in a row are returned without copying. If the file ends too early for that, the loop
    // below meets the short sector and reports it.
    if (consecutive && at + size <= bytes_.size()) return bytes_.substr(static_cast<size_t>(at), size);
  }
  out.clear();
  out.reserve(size);
  for (uint32_t id : ids) {
    const size_t take = std::min(unit, size - out.size());
    if (mini) {
      // Unlike sector(), there is no header to step over: mini sector 3 starts at byte 192 of the
      // mini stream.
      const uint64_t at = static_cast<uint64_t>(id) * unit;
      if (at + take > miniStream_.size()) damaged("mini sector beyond the mini stream");
      out.append(miniStream_, static_cast<size_t>(at), take);
    } else {
      if (id >= sectorCount_) damaged("sector beyond the end of the file");
      std::string_view s = sector(id);
      if (s.size() < take) damaged("sector beyond the end of the file");
      out.append(s.data(), take);
    }
  }
  return out;
}

// Walks the tree of siblings below the root with its own stack, so a deep tree cannot exhaust the
// call stack. It does not follow the entries' own child links, so streams inside nested storages
// are not found.
std::vector<const CompoundFile::Entry*> CompoundFile::rootChildren() const {
  std::vector<const Entry*> out;
  std::vector<bool> seen(entries_.size(), false);
  std::vector<uint32_t> pending{entries_[0].child};
  while (!pending.empty()) {
    const uint32_t id = pending.back();
    pending.pop_back();
    if (id == kNoEntry || id >= entries_.size() || seen[id]) continue;
    seen[id] = true;
    const Entry& e = entries_[id];
    out.push_back(&e);
    pending.push_back(e.right);
    pending.push_back(e.left);
  }
  return out;
}

std::optional<std::string_view> CompoundFile::rootStream(std::string_view name, std::string& storage) const {
  for (const Entry* e : rootChildren()) {
    if (e->type == 2 && sameName(e->name, name)) return readStream(*e, storage);
  }
  return std::nullopt;
}

}  // namespace veltora::io::detail
