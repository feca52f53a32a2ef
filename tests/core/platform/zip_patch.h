// Damage for ZIP archives held as bytes, to make the broken packages a hostile sender would: a
// member that decompresses to more than it declares, or a member whose compressed bytes are
// corrupt. Plain archives only (no ZIP64, no data descriptors), as ZipWriter writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace veltora::testing {

class ZipPatch {
 public:
  explicit ZipPatch(std::string& bytes) : bytes_(bytes) {}

  // States `size` as the member's uncompressed size, in its local header and the central directory.
  void declareSize(std::size_t member, std::uint32_t size) {
    const std::size_t central = centralHeader(member);
    put32(central + 24, size);
    put32(local(central) + 22, size);
  }

  // Turns a run of the member's compressed bytes, from its middle, into others.
  void damageContent(std::size_t member) {
    const std::size_t central = centralHeader(member);
    const std::size_t at = local(central);
    const std::size_t data = at + 30 + u16(at + 26) + u16(at + 28);
    const std::size_t compressed = u32(central + 20);
    for (std::size_t offset = compressed / 2; offset < compressed / 2 + 8 && offset < compressed; ++offset)
      bytes_[data + offset] = static_cast<char>(bytes_[data + offset] ^ 0x5A);
  }

 private:
  std::size_t u16(std::size_t at) const {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes_[at]) |
                                    static_cast<unsigned char>(bytes_[at + 1]) << 8);
  }
  std::size_t u32(std::size_t at) const { return u16(at) | u16(at + 2) << 16; }
  void put32(std::size_t at, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes_[at++] = static_cast<char>((value >> shift) & 0xFF);
  }
  std::size_t local(std::size_t central) const { return u32(central + 42); }
  std::size_t centralHeader(std::size_t member) const {
    const std::size_t end = bytes_.rfind(std::string("PK\x05\x06", 4));
    if (end == std::string::npos) throw std::runtime_error("no end record");
    std::size_t at = u32(end + 16);
    for (std::size_t index = 0; index < member; ++index) at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
    if (bytes_.compare(at, 4, "PK\x01\x02") != 0) throw std::runtime_error("no such member");
    return at;
  }

  std::string& bytes_;
};

}  // namespace veltora::testing
