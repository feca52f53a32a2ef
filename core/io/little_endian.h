// Whole numbers appended to a byte string least significant byte first, as the XLS records and the
// ZIP headers hold them. Internal to veltora_io.
#pragma once

#include <cstdint>
#include <string>

namespace veltora::io::detail {

inline void put8(std::string& out, std::uint8_t value) { out += static_cast<char>(value); }
inline void put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}
inline void put32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}
inline void put64(std::string& out, std::uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace veltora::io::detail
