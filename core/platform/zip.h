// ZIP archives: reading members with their stored names, safe extraction into a folder and writing
// deflated archives. Built on libzip, which stays out of this header.
//
// Thread-safety: a ZipReader or ZipWriter is used by one thread at a time; separate objects are
// independent. Failures throw veltora::Error naming the archive (and the member where one is at
// fault).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/error.h"

struct zip_error;  // libzip's description of a failure

namespace veltora::platform {

// A failure at one member of an archive. Its message names the archive and the member (quoted, its
// start only when the name is long); cause() is what went wrong alone, for a caller that names the
// member itself and would otherwise quote its name twice.
class ZipMemberError : public Error {
 public:
  ZipMemberError(const std::string& message, std::string cause) : Error(message), cause_(std::move(cause)) {}
  const std::string& cause() const { return cause_; }

 private:
  std::string cause_;
};

struct ZipMember {
  std::size_t index = 0;     // position in the central directory
  std::string rawName;       // the name's bytes exactly as stored (libzip puts the UTF-8 name of
                             // an Info-ZIP Unicode path field in their place when one is present)
  bool utf8Mark = false;     // the UTF-8 flag; for a plain ASCII name it makes no difference and
                             // reads false
  std::string name;          // repairZipMemberName(rawName, utf8Mark): UTF-8, separators as stored
  bool isFolder = false;     // the (repaired) name ends with "/" or "\"
  bool isLink = false;       // a symbolic link (Unix mode in the external attributes)
  std::uint64_t size = 0;    // uncompressed size as the directory states it; reading a member
                             // never yields more
};

// An archive opened for reading; the file stays open while the object lives.
class ZipReader {
 public:
  // Opens the archive. Throws Error when the file is missing, unreadable or not a ZIP archive.
  explicit ZipReader(const std::filesystem::path& archive);
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  const std::filesystem::path& path() const;
  // The members in central-directory order.
  const std::vector<ZipMember>& members() const;

  // The member's content. Throws ZipMemberError when it cannot be read (damaged, encrypted, unsupported
  // method), decompresses to more than the size the archive declares for it, or holds more than
  // `maxBytes` once decompressed. Reading stops at the first byte over either bound.
  std::string read(std::size_t index, std::uint64_t maxBytes = UINT64_MAX) const;

  // Writes the member's content to `destination` (a file path chosen by the caller, so a member can
  // be extracted under a changed name), creating missing parent folders. The content goes to a new
  // hidden file in the destination's folder that is renamed over `destination` only once the member
  // has been read whole, so an existing file is either replaced by the complete member or left as it
  // was. Only the content is written. Refuses folder and link members. Returns the bytes written.
  // Throws ZipMemberError, with nothing left beside the destination, when the member cannot be read (as for
  // read()), exceeds `maxBytes`, or the file cannot be written or renamed. The members extracted
  // through one reader look for a killed save's leftovers (files.h) in each folder once, however
  // many of them go there.
  std::uint64_t extractTo(std::size_t index, const std::filesystem::path& destination,
                          std::uint64_t maxBytes = UINT64_MAX) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The path below `folder` at which a member named `name` (UTF-8, "/" or "\" as separators) is
// extracted. Throws ZipMemberError for a name that would leave the folder: an absolute name, a leading
// separator, a drive letter, a ".." component, an empty name, or a path that reaches outside
// `folder` through a link already present in it. "." components are dropped.
std::filesystem::path safeMemberPath(const std::filesystem::path& folder, std::string_view name);

struct ExtractOptions {
  // Upper bound for the sum of the decompressed member sizes (guards against ZIP bombs).
  std::uint64_t maxTotalBytes = std::uint64_t{4} << 30;
};

// Extracts every member of `archive` into `folder` (created when missing) under its repaired name,
// with "\" read as a separator. Folder entries only create their folder; existing files are
// replaced. The names are all checked before anything is written: an unsafe name (see
// safeMemberPath), a link member or a total size over the cap throws Error and writes nothing.
// A member that cannot be read or written throws at that member; members written before it stay,
// and the file it would have replaced is left as it was.
void extractArchive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                    const ExtractOptions& options = {});

// How a member name is stored by ZipWriter.
enum class ZipNameForm {
  Utf8,  // UTF-8 text; marked with the UTF-8 flag when it is not plain ASCII
  Raw,   // bytes stored as given without the UTF-8 flag (names in a legacy code page such as GBK
         // or code page 437); bytes that are valid non-ASCII UTF-8 are refused
};

// A new archive, written to a temporary file next to `archive` and moved into place by close();
// an archive of the same name is replaced only then. Every file member is compressed with deflate.
class ZipWriter {
 public:
  // Throws Error when the archive cannot be created.
  explicit ZipWriter(const std::filesystem::path& archive);
  // Discards the archive when close() was not called (or failed).
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Member names are stored as given and use "/" as the separator (see zipMemberName). Throw Error
  // for an empty or invalid name, a name already in the archive, or a file that cannot be opened
  // for reading.
  void addBytes(std::string_view name, std::string_view content, ZipNameForm form = ZipNameForm::Utf8);
  // The file is read when the archive is closed; it must stay in place until then.
  void addFile(std::string_view name, const std::filesystem::path& source,
               ZipNameForm form = ZipNameForm::Utf8);
  // A folder entry; a trailing "/" is added when missing.
  void addFolder(std::string_view name, ZipNameForm form = ZipNameForm::Utf8);

  // Writes the archive. Throws Error when it cannot be written; the target is then left as it was.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The member name for a path relative to the archive's root: UTF-8 with "/" separators.
std::string zipMemberName(const std::filesystem::path& relative);

// The cause of a libzip failure in our words, from its code and, for a failure of the system, the
// system's error number: "成员的校验和不对，内容已损坏", "不是 ZIP 压缩包", "写入文件出错：磁盘空间不足",
// …; a code no sentence covers gives "ZIP 压缩包处理出错（libzip 错误码 N）". libzip's own words go
// to the console. Every reader of ZIP archives (here and the workbook and document readers) turns
// libzip's failures into text through these two.
std::string libzipCause(zip_error* error);
std::string libzipCause(int libzipCode);

}  // namespace veltora::platform
