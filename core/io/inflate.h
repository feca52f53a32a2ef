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
// zip_get_error(archive) then says why).
std::unique_ptr<MemberStream> openMember(zip_t* archive, zip_uint64_t index,
                                         Inflater inflater = Inflater::Fastest);

// Inflates the member named `member` of the archive at `path` and throws the bytes away; returns
// their number. For benchmarks. Throws veltora::Error when the archive or member cannot be read.
uint64_t inflateMember(const std::filesystem::path& path, std::string_view member, Inflater inflater);

}  // namespace veltora::io
