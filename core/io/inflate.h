// Reading one member of a ZIP archive opened with libzip, inflated by the fastest inflater the
// build has (internal to core/io).
//
// A deflated, unencrypted member is read as its compressed bytes through libzip and inflated here:
// with ISA-L when the build found it (several times faster than zlib on workbook XML), else with
// zlib. The CRC and the size of the inflated bytes are checked against the archive's directory at
// the end of the member, as libzip checks them. Any other member (stored, encrypted, another
// method) is read by libzip itself. One stream is used by one thread at a time; streams over one
// archive may not be read from different threads at the same time (libzip's archive handle is not
// synchronised).
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace veltora::io {

enum class Inflater {
  Fastest,  // ISA-L when the build has it, else zlib
  Zlib,
};

// What a member may inflate to: kMaxInflateRatio times its compressed size, and kInflatedSizeFloor
// whatever its compressed size. Workbook XML inflates 8 to 25 times (a 100,000-row export: 186 MB
// from 23 MB), a column of one long text repeated about 300 times; a file built to exhaust the
// reader ("ZIP bomb") about 1,000 times.
inline constexpr uint64_t kMaxInflateRatio = 400;
inline constexpr uint64_t kInflatedSizeFloor = uint64_t{128} << 20;
uint64_t maxInflatedSize(uint64_t compressed);

// True when the build inflates with ISA-L.
bool hasFastInflate();

class MemberStream {
 public:
  virtual ~MemberStream() = default;
  // Fills `buffer` with up to `capacity` inflated bytes; returns how many (0 only at the end of the
  // member), or -1 when the member is damaged (error() then says why).
  virtual int64_t read(char* buffer, std::size_t capacity) = 0;
  virtual std::string error() const = 0;
};

// Opens member `index` of `archive`; nullptr when libzip cannot open it (platform::libzipCause of
// zip_get_error(archive) then says why). A member whose declared size is beyond maxInflatedSize of
// its compressed size fails at its first read, and any member at the first byte beyond its declared
// size; error() then says why in Chinese.
std::unique_ptr<MemberStream> openMember(zip_t* archive, zip_uint64_t index,
                                         Inflater inflater = Inflater::Fastest);

// Inflates the member named `member` of the archive at `path` and throws the bytes away; returns
// their number. For benchmarks. Throws veltora::Error when the archive or member cannot be read.
uint64_t inflateMember(const std::filesystem::path& path, std::string_view member, Inflater inflater);

}  // namespace veltora::io
