// Streams of an OLE2 compound file (the container of legacy Office documents), read from bytes held
// in memory (internal to core/io). Every sector number, chain and size is checked against the file:
// a chain that loops or leaves the file, or a stream longer than its chain, is damage and throws
// CompoundFileDamage.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace veltora::io::detail {

struct CompoundFileDamage : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// True when `bytes` begins with the compound file signature.
bool hasCompoundFileSignature(std::string_view bytes);

class CompoundFile {
 public:
  // Reads the header, the allocation tables and the directory of `bytes`, which must outlive the
  // object.
  explicit CompoundFile(std::string_view bytes);

  // The contents of the stream named `name` (compared without regard to ASCII case) directly under
  // the root storage, or nothing when there is none: a view of the file's bytes when the stream
  // lies in consecutive sectors, else of `storage`, where its pieces are put together.
  std::optional<std::string_view> rootStream(std::string_view name, std::string& storage) const;

 private:
  struct Entry {
    std::string name;  // UTF-8
    uint8_t type = 0;  // 1 storage, 2 stream, 5 root
    uint32_t left = 0, right = 0, child = 0, start = 0;
    uint64_t size = 0;
  };

  std::string_view sector(uint32_t id) const;
  std::vector<uint32_t> chain(uint32_t start, const std::vector<uint32_t>& table, size_t limit) const;
  std::string_view readStream(const Entry& entry, std::string& storage) const;
  std::vector<const Entry*> rootChildren() const;

  std::string_view bytes_;
  uint32_t sectorSize_ = 512;
  uint32_t miniSectorSize_ = 64;
  uint32_t miniCutoff_ = 4096;
  uint32_t sectorCount_ = 0;  // whole or partial sectors after the header
  std::vector<uint32_t> fat_;
  std::vector<uint32_t> miniFat_;
  std::vector<Entry> entries_;
  std::string miniStream_;
};

}  // namespace veltora::io::detail
