/*
 * Writes a ZIP archive front to back, returning only to complete each member's local header.
 * compressBlock turns one piece into raw deflate data with its CRC and touches no writer state;
 * ZipStreamWriter appends such pieces and sums their sizes and checksums in its newest entry.
 * beginMember, addBlock and endMember go in that order with one member open at a time, and finish
 * comes last because it builds the directory from the entries collected before it.
 */
#include "core/io/zip_stream.h"

#include <zlib.h>

#include <cassert>
#include <cstring>
#include <limits>
#include <memory>

#include "core/io/little_endian.h"
#include "core/platform/error.h"

#if VELTORA_HAVE_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif

namespace veltora::io::detail {

namespace {

constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint32_t kCentralHeader = 0x02014b50;
constexpr uint32_t kEndRecord = 0x06054b50;
constexpr uint32_t kZip64EndRecord = 0x06064b50;
constexpr uint32_t kZip64Locator = 0x07064b50;
constexpr uint16_t kZip64Extra = 0x0001;
constexpr uint32_t k32 = std::numeric_limits<uint32_t>::max();
// The DOS date packs the years since 1980 from bit 9, the month from bit 5 and the day below: 0x21
// is year 0, month 1, day 1.
constexpr uint16_t kDosDate = 0x21;  // 1980-01-01, the time 00:00, as the common workbook writers give it

// 0xFFFFFFFF in a 32-bit field sends readers to the Zip64 field, so a value of exactly that size
// already counts as too large; the >= tests elsewhere must agree with this one.
uint32_t clamp32(uint64_t value) { return value >= k32 ? k32 : static_cast<uint32_t>(value); }

// Local header with room for the Zip64 extra field; sizes and CRC are completed by `completed`.
std::string localHeader(std::string_view name, uint32_t crc, uint64_t compressed, uint64_t size) {
  std::string out;
  put32(out, kLocalHeader);
  put16(out, 45);  // version needed: Zip64
  put16(out, 0);   // flags
  put16(out, 8);   // deflate
  put16(out, 0);   // time
  put16(out, kDosDate);
  put32(out, crc);
  put32(out, clamp32(compressed));
  put32(out, clamp32(size));
  put16(out, static_cast<uint16_t>(name.size()));
  // The extra field is always 20 bytes: 2 for its id, 2 for its length, 16 for two sizes. The
  // header's length thus depends on the name alone, which lets endMember overwrite it in place.
  put16(out, 20);
  out.append(name);
  put16(out, kZip64Extra);
  put16(out, 16);
  // The uncompressed size comes first, the reverse of the 32-bit fields above. Both are filled as
  // soon as either overflows.
  put64(out, size >= k32 || compressed >= k32 ? size : 0);
  put64(out, size >= k32 || compressed >= k32 ? compressed : 0);
  return out;
}

#if VELTORA_HAVE_ISAL

std::string deflateIsal(std::string_view input, bool last) {
  isal_zstream stream;
  isal_deflate_init(&stream);
  std::unique_ptr<uint8_t[]> levelBuffer(new uint8_t[ISAL_DEF_LVL2_DEFAULT]);
  stream.level = 2;
  stream.level_buf = levelBuffer.get();
  stream.level_buf_size = ISAL_DEF_LVL2_DEFAULT;
  stream.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uint32_t>(input.size());
  stream.end_of_stream = last ? 1 : 0;
  // A full flush ends the piece on a byte boundary and drops the match history, so separately made
  // pieces can be joined end to end.
  stream.flush = last ? NO_FLUSH : FULL_FLUSH;
  // Only a first guess, doubled below when it fills up: 4096 input bytes get 2048, then 4096.
  std::string out(input.size() / 4 + 1024, '\0');
  std::size_t produced = 0;
  for (;;) {
    // Set again on each round, since resize may have moved the buffer.
    stream.next_out = reinterpret_cast<uint8_t*>(out.data() + produced);
    stream.avail_out = static_cast<uint32_t>(out.size() - produced);
    if (isal_deflate(&stream) != COMP_OK) throw Error("压缩工作簿内容失败");
    produced = out.size() - stream.avail_out;
    // Room left in the output means the input is consumed and the flush (or the end) written.
    const bool done = last ? stream.internal_state.state == ZSTATE_END : stream.avail_in == 0 && stream.avail_out > 0;
    if (done) break;
    out.resize(out.size() * 2);
  }
  out.resize(produced);
  return out;
}

#endif

[[maybe_unused]] std::string deflateZlib(std::string_view input, bool last) {
  z_stream stream{};
  // Negative window bits select raw deflate, without the zlib header and checksum that a ZIP
  // member must not contain.
  if (deflateInit2(&stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw Error("压缩工作簿内容失败");
  }
  std::string out(deflateBound(&stream, static_cast<uLong>(input.size())) + 16, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = ::deflate(&stream, last ? Z_FINISH : Z_FULL_FLUSH);
  const std::size_t produced = out.size() - stream.avail_out;
  // Released before the check below, so that its throw does not leak the zlib state.
  deflateEnd(&stream);
  if (status != (last ? Z_STREAM_END : Z_OK) || stream.avail_in != 0) throw Error("压缩工作簿内容失败");
  out.resize(produced);
  return out;
}

}  // namespace

CompressedBlock compressBlock(std::string_view input, bool last) {
  // Both compressors take the input length in a 32-bit field.
  assert(input.size() < (uint64_t{1} << 31));
  CompressedBlock block;
  block.inputSize = input.size();
#if VELTORA_HAVE_ISAL
  block.bytes = deflateIsal(input, last);
  block.crc = crc32_gzip_refl(0, reinterpret_cast<const unsigned char*>(input.data()), input.size());
#else
  block.bytes = deflateZlib(input, last);
  block.crc = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(input.data()), input.size()));
#endif
  return block;
}

void ZipStreamWriter::addMember(std::string_view name, std::string_view content) {
  beginMember(name);
  addBlock(compressBlock(content, true));
  endMember();
}

void ZipStreamWriter::beginMember(std::string_view name) {
  assert(!open_);
  open_ = true;
  Entry entry;
  entry.name = std::string(name);
  // Taken before the header is written, because it must point at the header's first byte.
  entry.offset = file_.size();
  file_.write(localHeader(name, 0, 0, 0));
  entries_.push_back(std::move(entry));
}

void ZipStreamWriter::addBlock(const CompressedBlock& block) {
  assert(open_);
  Entry& entry = entries_.back();
  file_.write(block.bytes);
  // Joins the two checksums without the bytes themselves; the length needed is that of the
  // uncompressed second part, not of its deflated form.
  entry.crc = entry.size == 0 ? block.crc
                              : static_cast<uint32_t>(crc32_combine(entry.crc, block.crc,
                                                                    static_cast<z_off_t>(block.inputSize)));
  entry.size += block.inputSize;
  entry.compressed += block.bytes.size();
}

void ZipStreamWriter::endMember() {
  assert(open_);
  open_ = false;
  const Entry& entry = entries_.back();
  // The same name gives a header of the same length as the placeholder, so the member's data
  // behind it stays untouched.
  file_.writeAt(entry.offset, localHeader(entry.name, entry.crc, entry.compressed, entry.size));
}

void ZipStreamWriter::finish() {
  assert(!open_);
  const uint64_t directoryStart = file_.size();
  std::string directory;
  for (const Entry& entry : entries_) {
    std::string extra;
    // Only overflowing values are stored, in this fixed order. A 5 GiB member that deflates to 300
    // MB at offset 0 gets 8 bytes here, and an extra length of 12 with id and length.
    if (entry.size >= k32) put64(extra, entry.size);
    if (entry.compressed >= k32) put64(extra, entry.compressed);
    if (entry.offset >= k32) put64(extra, entry.offset);
    put32(directory, kCentralHeader);
    put16(directory, 0);   // made by
    put16(directory, extra.empty() ? 20 : 45);
    put16(directory, 0);   // flags
    put16(directory, 8);   // deflate
    put16(directory, 0);   // time
    put16(directory, kDosDate);
    put32(directory, entry.crc);
    put32(directory, clamp32(entry.compressed));
    put32(directory, clamp32(entry.size));
    put16(directory, static_cast<uint16_t>(entry.name.size()));
    put16(directory, static_cast<uint16_t>(extra.empty() ? 0 : extra.size() + 4));
    put16(directory, 0);  // comment
    put16(directory, 0);  // disk
    put16(directory, 1);  // internal attributes: text
    put32(directory, 0);  // external attributes
    put32(directory, clamp32(entry.offset));
    directory += entry.name;
    if (!extra.empty()) {
      put16(directory, kZip64Extra);
      put16(directory, static_cast<uint16_t>(extra.size()));
      directory += extra;
    }
  }
  // Measured now, because the end records are appended to the same string and do not belong to the
  // directory's size.
  const uint64_t directorySize = directory.size();
  const uint64_t count = entries_.size();
  // 0xFFFF is itself the overflow mark of the 16-bit count, so 65534 members still fit and 65535
  // need the Zip64 records.
  if (directoryStart >= k32 || directorySize >= k32 || count >= 0xFFFF) {
    const uint64_t recordStart = directoryStart + directorySize;
    put32(directory, kZip64EndRecord);
    // Counts the bytes of the record after this field: 2 + 2 + 4 + 4 + 4 × 8 = 44.
    put64(directory, 44);
    put16(directory, 45);
    put16(directory, 45);
    put32(directory, 0);
    put32(directory, 0);
    put64(directory, count);
    put64(directory, count);
    put64(directory, directorySize);
    put64(directory, directoryStart);
    put32(directory, kZip64Locator);
    put32(directory, 0);
    put64(directory, recordStart);
    put32(directory, 1);
  }
  // Written in either case, and last, since readers search for it from the end of the file. An
  // archive without members consists of these 22 bytes alone.
  put32(directory, kEndRecord);
  put16(directory, 0);
  put16(directory, 0);
  put16(directory, static_cast<uint16_t>(count >= 0xFFFF ? 0xFFFF : count));
  put16(directory, static_cast<uint16_t>(count >= 0xFFFF ? 0xFFFF : count));
  put32(directory, clamp32(directorySize));
  put32(directory, clamp32(directoryStart));
  put16(directory, 0);
  file_.write(directory);
}

}  // namespace veltora::io::detail
