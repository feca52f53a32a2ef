// Writing a ZIP archive of deflated members straight into a file replacement, for the workbook
// writer (internal to core/io).
//
// A member's content may come as independently compressed blocks: compressBlock deflates one piece
// of it on any thread (pieces of one member compressed on several threads at once and appended in
// order make one deflate stream), so a large sheet is compressed on every processor while its bytes
// go to the file in order. The archive's layout follows the workbook writers in common use: each
// local header carries a Zip64 extra field, completed after the member's data, and the end records
// grow Zip64 forms only when sizes or offsets need them. Failures throw veltora::Error through the
// file replacement (its sentence and the cause).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/files.h"

namespace veltora::io::detail {

// One deflated piece of a member's content.
struct CompressedBlock {
  std::string bytes;        // raw deflate data, ending on a byte boundary
  uint32_t crc = 0;         // CRC-32 of the piece's uncompressed bytes
  uint64_t inputSize = 0;   // uncompressed bytes
};

// Deflates `input` as one piece of a member; `last` ends the deflate stream (the member's last
// piece). Pieces are independent of each other. Thread-safe.
CompressedBlock compressBlock(std::string_view input, bool last);

class ZipStreamWriter {
 public:
  explicit ZipStreamWriter(platform::FileReplacement& file) : file_(file) {}

  // A whole member at once.
  void addMember(std::string_view name, std::string_view content);

  // A member given piece by piece: begin, the pieces in order (the last compressed with last =
  // true), end.
  void beginMember(std::string_view name);
  void addBlock(const CompressedBlock& block);
  void endMember();

  // Writes the central directory and the end records. The file replacement is then complete.
  void finish();

 private:
  struct Entry {
    std::string name;
    uint64_t offset = 0;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    uint64_t size = 0;
  };

  platform::FileReplacement& file_;
  std::vector<Entry> entries_;
  bool open_ = false;
};

}  // namespace veltora::io::detail
