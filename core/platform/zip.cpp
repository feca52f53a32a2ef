/*
 * Opens, reads, extracts and writes ZIP archives through libzip and puts its error codes into
 * Chinese sentences. A reader lists the central directory once, in its constructor; member content
 * then passes through one streaming loop that enforces the size bounds, whether it ends in a
 * string or in a file. Whole-archive extraction checks names, links and declared sizes first, then
 * streams member by member with what is left of the cap. A writer has libzip build the archive in
 * a replacement file, which takes the target's place once libzip has closed it. Causes are fetched
 * while the libzip handle they belong to is still open.
 */
#include "core/platform/zip.h"

#include <zip.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/platform/encoding.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/numbers.h"
#include "core/platform/paths.h"

namespace veltora::platform {

namespace {

// An empty text counts as ASCII. The cast matters where char is signed: a byte such as 0xE4 would
// be negative there and pass the comparison.
bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A member's name as a message quotes it. A ZIP name may be 65,535 bytes long, and a box quoting
// it whole would be taller than any screen: beyond a few hundred bytes only its start is shown, cut
// on a character boundary, with the whole length. (The layers above cut their texts with
// text::boundedExcerpt; this layer lies below it.)
std::string quoteName(std::string_view name) {
  constexpr std::size_t kShownBytes = 600;
  if (name.size() <= kShownBytes) return "“" + std::string(name) + "”";
  // name[cut] is the first byte left out. While it is a continuation byte (10xxxxxx) the cut would
  // split a character, so it moves back: with a three-byte character at 599 to 601, cut goes from
  // 600 to 599 and the whole character is left out.
  std::size_t cut = kShownBytes;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return "“" + std::string(name.substr(0, cut)) + "…（共 " + groupedDigits(name.size()) + " 字节）”";
}

// The error belongs to the archive handle, so this must run before zip_discard() frees it.
std::string archiveCause(zip_t* archive) { return libzipCause(zip_get_error(archive)); }

// Messages are Chinese throughout: what failed, then the cause in our words (libzipCause for what
// only libzip can tell).
[[noreturn]] void failed(const std::string& what, const std::string& cause) {
  throw Error(what + " 失败：" + cause);
}
// The cause is passed twice, inside the message and alone, so that ZipMemberError::cause() need
// not be cut out of the text. extractTo() builds its prefix with the same “ 失败：” and relies on
// that form.
[[noreturn]] void failedAtMember(const std::string& what, const std::string& cause) {
  throw ZipMemberError(what + " 失败：" + cause, cause);
}

// Where a member is extracted, as its failure names it: the folder it is extracted into when the
// destination is that folder followed by the member's name (the name, quoted, is not repeated in
// the path), else the destination itself.
std::filesystem::path extractionFolder(const std::filesystem::path& destination, std::string_view name) {
  // Compares from the end: destination out/a/b.txt with the name "a/b.txt" drops b.txt, then a,
  // and gives out. If the caller chose another file name, the first comparison fails and the whole
  // destination is returned.
  std::vector<std::string_view> parts;
  // The bound is <= and start moves to end + 1, so the last part, which no separator follows, is
  // still taken and the loop then ends. Empty and "." parts are skipped because safeMemberPath()
  // leaves them out of the destination too.
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  std::filesystem::path folder = destination;
  for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
    if (!folder.has_filename() || pathToUtf8(folder.filename()) != *part) return destination;
    folder = folder.parent_path();
  }
  return parts.empty() ? destination : folder;
}

// The file type bits of a Unix mode and their value for a symbolic link, in octal: a link with
// mode 0120777 masks to 0120000.
constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixLink = 0120000;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading

struct ZipReader::Impl {
  std::filesystem::path path;
  // Null until zip_open() succeeds; the destructor discards it if set.
  zip_t* archive = nullptr;
  // Position i here, sizeDeclared[i] and libzip's index i mean the same member, so both vectors
  // must grow together and keep their order.
  std::vector<ZipMember> members;
  std::vector<bool> sizeDeclared;  // per member: the directory states its uncompressed size
  // The members extracted through this reader look for leftovers in each folder once.
  LeftoverSweeps sweeps;

  std::string reading() const { return "读取 ZIP 压缩包 " + pathToUtf8(path); }
  std::string readingMember(std::size_t index) const {
    return reading() + " 中的成员 " + quoteName(members[index].name);
  }
  [[noreturn]] void fail(const std::string& cause) const { failed(reading(), cause); }
  [[noreturn]] void failMember(std::size_t index, const std::string& cause) const {
    failedAtMember(readingMember(index), cause);
  }

  // Streams the member's content to `sink` in pieces; returns the byte count. No byte beyond the
  // member's declared size or `maxBytes` ever reaches the sink: the decompressed stream is checked
  // against both before each piece is handed on.
  template <typename Sink>
  std::uint64_t stream(std::size_t index, std::uint64_t maxBytes, Sink&& sink) const {
    assert(index < members.size());
    // Without a declared size the bound is UINT64_MAX, which the total cannot exceed. Using the
    // size field's default of 0 instead would refuse the member at its first byte.
    const std::uint64_t declared = sizeDeclared[index] ? members[index].size : UINT64_MAX;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) failMember(index, archiveCause(archive));
    std::uint64_t total = 0;
    std::string buffer(1 << 16, '\0');
    for (;;) {
      zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
      if (got < 0) {
        // The error lives in the file handle, so its text is taken before zip_fclose().
        std::string cause = libzipCause(zip_file_get_error(file));
        zip_fclose(file);
        failMember(index, cause);
      }
      if (got == 0) break;
      // The piece is counted before it is handed on. With 70,000 bytes declared, a first piece of
      // 65,536 passes; a second of 10,000 makes 75,536, and the whole second piece is withheld,
      // including the part that would still have fitted.
      total += static_cast<std::uint64_t>(got);
      if (total > declared) {
        zip_fclose(file);
        failMember(index, "解压后的内容超过其声明的 " + std::to_string(declared) + " 字节（压缩包已损坏）");
      }
      if (total > maxBytes) {
        zip_fclose(file);
        failMember(index, "内容超过允许的 " + std::to_string(maxBytes) + " 字节");
      }
      // The sink may throw, for example when extractTo() cannot write to disk. The handle is
      // closed and the exception goes on unchanged, so that the caller can still tell a write
      // failure from a read failure.
      try {
        sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      } catch (...) {
        zip_fclose(file);
        throw;
      }
    }
    zip_fclose(file);
    return total;
  }
};

ZipReader::ZipReader(const std::filesystem::path& archive) : impl_(std::make_unique<Impl>()) {
  // Set first, because every failure message below names the archive through it.
  impl_->path = archive;
  std::error_code fsError;
  // These two checks come before zip_open() to give a missing file and a folder a sentence of
  // their own.
  if (!std::filesystem::exists(archive, fsError)) impl_->fail("文件不存在");
  if (std::filesystem::is_directory(archive, fsError)) impl_->fail("这是文件夹，不是文件");

  int code = 0;
  impl_->archive = zip_open(pathToUtf8(archive).c_str(), ZIP_RDONLY, &code);
  if (!impl_->archive) {
    // With no archive handle there is no zip_get_error() to ask; the code filled in by zip_open()
    // is the source of the cause.
    if (code == ZIP_ER_NOZIP) impl_->fail("文件不是 ZIP 压缩包");
    impl_->fail(libzipCause(code));
  }

  zip_int64_t count = zip_get_num_entries(impl_->archive, 0);
  // zip_get_num_entries() reports failure as -1, which would turn into a huge size if it were not
  // raised to 0.
  impl_->members.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(impl_->archive, index, ZIP_FL_ENC_RAW);
    if (!raw) impl_->fail(archiveCause(impl_->archive));
    ZipMember member;
    member.index = static_cast<std::size_t>(i);
    member.rawName = raw;
    // libzip converts unmarked non-ASCII names from code page 437 under ZIP_FL_ENC_STRICT and
    // leaves marked ones alone, which tells the flag apart.
    const char* strict = zip_get_name(impl_->archive, index, ZIP_FL_ENC_STRICT);
    // A marked "é" is C3 A9 in both readings, so they match. An unmarked byte 82 comes back from
    // the strict reading as C3 A9 and differs. ASCII names are the same either way and tell
    // nothing, hence the extra test.
    member.utf8Mark = strict && !isAscii(member.rawName) && member.rawName == strict;
    member.name = repairZipMemberName(member.rawName, member.utf8Mark);
    // Tested on the repaired name, since in GBK the second byte of a character may be 0x5C, and a
    // raw name ending in such a character would seem to end in a backslash.
    member.isFolder = !member.name.empty() && (member.name.back() == '/' || member.name.back() == '\\');

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // The upper 16 bits hold a Unix mode only if the entry was made on a Unix system; for other
    // systems isLink stays false.
    if (zip_file_get_external_attributes(impl_->archive, index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
      member.isLink = ((attributes >> 16) & kUnixTypeMask) == kUnixLink;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    // A size libzip does not mark as valid is not used: member.size stays 0 and sizeDeclared
    // records false, so stream() applies no declared bound.
    const bool sized = zip_stat_index(impl_->archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE);
    if (sized) member.size = stat.size;
    impl_->members.push_back(std::move(member));
    impl_->sizeDeclared.push_back(sized);
  }
}

ZipReader::~ZipReader() {
  if (impl_ && impl_->archive) zip_discard(impl_->archive);
}

const std::filesystem::path& ZipReader::path() const { return impl_->path; }

const std::vector<ZipMember>& ZipReader::members() const { return impl_->members; }

std::string ZipReader::read(std::size_t index, std::uint64_t maxBytes) const {
  std::string content;
  // The string grows piece by piece and is not reserved from the declared size, which may be
  // wrong; maxBytes is the caller's limit on memory.
  impl_->stream(index, maxBytes, [&](std::string_view piece) { content.append(piece); });
  return content;
}

std::uint64_t ZipReader::extractTo(std::size_t index, const std::filesystem::path& destination,
                                   std::uint64_t maxBytes) const {
  // at() throws std::out_of_range for an index beyond the members, before anything touches the
  // disk.
  const ZipMember& member = impl_->members.at(index);
  if (member.isLink) impl_->failMember(index, "这是链接，链接不会被解压");
  if (member.isFolder) impl_->failMember(index, "这是文件夹条目，不是文件");

  const std::string what = "把 ZIP 压缩包 " + pathToUtf8(impl_->path) + " 中的成员 " + quoteName(member.name) +
                           " 解压到 " + pathToUtf8(extractionFolder(destination, member.name));
  auto failWrite = [&](const std::string& cause) { failedAtMember(what, cause); };
  std::error_code error;
  // A bare file name has no parent path, and there is no folder to create for it.
  if (destination.has_parent_path()) {
    std::filesystem::create_directories(destination.parent_path(), error);
    if (error) failWrite("无法创建所在的文件夹（" + errorCodeCause(error) + "）");
  }
  if (std::filesystem::is_directory(destination, error)) failWrite("已有同名的文件夹");

  // The content goes to a new file beside the destination, which replaces it only once complete.
  const std::string failure = what + " 失败：";
  try {
    FileReplacement out(destination, FileAccess::Default, failure);
    // Hands over the reader's record of folders already searched for leftovers, so that a thousand
    // members going to one folder cause one search.
    out.shareLeftoverSweeps(impl_->sweeps);
    const std::uint64_t total = impl_->stream(index, maxBytes, [&](std::string_view piece) { out.write(piece); });
    // Reached only if stream() returned normally; a damaged or oversized member throws before this
    // and leaves the old file in place.
    out.commit();
    return total;
  } catch (const ZipMemberError&) {
    // ZipMemberError derives from Error, so this handler must stand before the next one. Failures
    // from stream() already carry their cause.
    throw;
  } catch (const Error& written) {
    // The file replacement's failure: this sentence followed by the cause.
    const std::string message = describeFailure(written);
    // A message starting with the prefix given to FileReplacement is split into prefix and cause;
    // one with another beginning has no cause that could be cut out, and is passed on as it is.
    if (message.rfind(failure, 0) != 0) throw;
    throw ZipMemberError(message, message.substr(failure.size()));
  }
}

// ---------------------------------------------------------------------------------------------
// Safe extraction

std::filesystem::path safeMemberPath(const std::filesystem::path& folder, std::string_view name) {
  auto refuse = [&](const std::string& why) -> void {
    throw ZipMemberError("压缩包的成员名 " + quoteName(name) + " 不安全：" + why, "成员名不安全：" + why);
  };
  if (name.empty()) refuse("名称为空");
  // Must be tested before the split: the loop drops empty parts, so "/etc/x" would otherwise
  // quietly become etc/x below the folder.
  if (name.front() == '/' || name.front() == '\\') refuse("这是绝对路径");
  // Refused on every platform, so an archive is not accepted on one system and rejected on another
  // for this reason.
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    refuse("以盘符开头");
  }

  std::filesystem::path result = folder;
  bool any = false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    // Refused even where the path would stay inside: "a/../b" fails just as "../b" does. Parts are
    // split at both separators first, so "a\..\b" is caught as well.
    if (part == "..") refuse("路径中有“..”");
#ifdef _WIN32
    // On Windows a colon inside a name can address an alternate data stream of a file, as in
    // "a.txt:b".
    if (part.find(':') != std::string_view::npos) refuse("含有冒号");
#endif
    result /= pathFromUtf8(part);
    any = true;
  }
  // Names such as "." or "./" leave no part, and the result would be the folder itself.
  if (!any) refuse("名称为空");

  // A link already present in the folder must not carry the member elsewhere.
  std::error_code error;
  // A folder that does not exist yet holds no links, so the check is skipped for it.
  if (std::filesystem::exists(folder, error)) {
    // weakly_canonical() resolves links in the part of the path that exists and appends the rest,
    // so members not yet extracted can be checked too.
    std::filesystem::path base = std::filesystem::weakly_canonical(folder, error);
    std::filesystem::path resolved = std::filesystem::weakly_canonical(result, error);
    if (error) refuse("无法确定它的路径（" + errorCodeCause(error) + "）");
    auto [baseEnd, resolvedEnd] =
        std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
    // The comparison goes by path components, so /out2/x does not count as lying below /out. All
    // of base must match and something must remain: a link leading back to the folder itself is
    // refused as well.
    if (baseEnd != base.end() || resolvedEnd == resolved.end()) {
      refuse("它经由链接指向目标文件夹之外");
    }
  }
  return result;
}

void extractArchive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                    const ExtractOptions& options) {
  ZipReader reader(archive);
  auto fail = [&](const std::string& cause) -> void { failed("解压 ZIP 压缩包 " + pathToUtf8(archive), cause); };

  // targets[i] belongs to members()[i]. This loop writes nothing, so a bad last member is found
  // before the first is extracted.
  std::vector<std::filesystem::path> targets;
  std::uint64_t declared = 0;
  for (const ZipMember& member : reader.members()) {
    if (member.isLink) fail("成员 " + quoteName(member.name) + " 是链接，链接不会被解压");
    try {
      targets.push_back(safeMemberPath(folder, member.name));
    } catch (const Error& unsafe) {
      // Thrown again as a plain Error whose message also names the archive, which safeMemberPath()
      // does not know.
      fail(describeFailure(unsafe));
    }
    declared += member.size;
    if (declared > options.maxTotalBytes) {
      fail("内容超过允许的 " + std::to_string(options.maxTotalBytes) + " 字节");
    }
  }

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) fail("无法创建文件夹 " + pathToUtf8(folder) + "（" + errorCodeCause(error) + "）");

  std::uint64_t written = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const ZipMember& member = reader.members()[i];
    // extractTo() refuses folder entries, so they are handled here. The error_code form does not
    // fail if the folder already exists.
    if (member.isFolder) {
      std::filesystem::create_directories(targets[i], error);
      if (error) fail("无法创建文件夹 " + pathToUtf8(targets[i]) + "（" + errorCodeCause(error) + "）");
      continue;
    }
    // Declared sizes may lie; the cap also holds for what is actually decompressed.
    written += reader.extractTo(i, targets[i], options.maxTotalBytes - written);
  }
}

// ---------------------------------------------------------------------------------------------
// Writing

struct ZipWriter::Impl {
  std::filesystem::path path;
  std::unique_ptr<FileReplacement> file;  // libzip writes the archive here by its name
  zip_t* archive = nullptr;
  // Counts files and folders added; close() takes a separate path when it is 0.
  std::size_t entries = 0;

  std::string writing() const { return "写入 ZIP 压缩包 " + pathToUtf8(path); }
  [[noreturn]] void fail(const std::string& cause) const { failed(writing(), cause); }

  // Checks a name and picks libzip's encoding flag for it. The add methods call it before creating
  // a source, so a bad name fails while there is nothing to release.
  zip_flags_t nameFlags(std::string_view name, ZipNameForm form) const {
    if (name.empty()) fail("成员名为空");
    // The name reaches libzip as a C string and would be cut at the NUL.
    if (name.find('\0') != std::string_view::npos) fail("成员名中有 NUL 字符");
    if (form == ZipNameForm::Utf8) {
      if (!isValidUtf8(name)) fail("成员名 " + quoteName(name) + " 不是有效的 UTF-8 文本");
      return ZIP_FL_ENC_UTF_8;
    }
    // The GBK bytes D6 D0 are not valid UTF-8 and pass; C3 A9 is, and is refused.
    if (!isAscii(name) && isValidUtf8(name)) {
      fail("原样写入的成员名 " + quoteName(name) + " 是有效的 UTF-8 文本，会被标记为 UTF-8 名称");
    }
    return ZIP_FL_ENC_CP437;
  }

  // Takes over `source`: once zip_file_add() succeeds the archive owns it, and until then it must
  // be freed here. That is why the first failure frees it and the second, after the handover, does
  // not.
  void add(std::string_view name, zip_source_t* source, ZipNameForm form) {
    zip_flags_t flags = nameFlags(name, form);
    std::string text(name);
    // Without ZIP_FL_OVERWRITE in the flags, a name already in the archive makes this fail instead
    // of replacing the earlier member.
    zip_int64_t index = zip_file_add(archive, text.c_str(), source, flags);
    if (index < 0) {
      zip_source_free(source);
      fail("无法添加成员 " + quoteName(name) + "：" + archiveCause(archive));
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0) {
      fail("无法压缩成员 " + quoteName(name) + "：" + archiveCause(archive));
    }
    ++entries;
  }
};

ZipWriter::ZipWriter(const std::filesystem::path& archive) : impl_(std::make_unique<Impl>()) {
  impl_->path = archive;
  impl_->file = std::make_unique<FileReplacement>(archive, FileAccess::Default, impl_->writing() + " 失败：");
  int code = 0;
  // libzip is given the replacement's path, not the target's; ZIP_TRUNCATE makes it ignore what
  // already stands there instead of reading it as an archive.
  impl_->archive = zip_open(pathToUtf8(impl_->file->path()).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!impl_->archive) {
    impl_->fail(libzipCause(code));
  }
}

ZipWriter::~ZipWriter() {
  // Runs before impl_ is destroyed, so libzip lets go of the archive before the FileReplacement it
  // writes to goes away. After close() the handle is null and nothing is discarded.
  if (impl_ && impl_->archive) zip_discard(impl_->archive);
}

void ZipWriter::addBytes(std::string_view name, std::string_view content, ZipNameForm form) {
  impl_->nameFlags(name, form);
  // libzip keeps the buffer until close; give it its own copy.
  void* copy = content.empty() ? nullptr : std::malloc(content.size());
  // malloc(0) may return null, so empty content skips the allocation and a null copy here means
  // that memory ran out.
  if (!content.empty()) {
    if (!copy) impl_->fail("内存不足");
    std::memcpy(copy, content.data(), content.size());
  }
  // The final 1 makes libzip release the buffer with free(), so it must come from malloc(). If no
  // source is created, the buffer still belongs to this method.
  zip_source_t* source = zip_source_buffer(impl_->archive, copy, content.size(), 1);
  if (!source) {
    std::free(copy);
    impl_->fail(archiveCause(impl_->archive));
  }
  impl_->add(name, source, form);
}

void ZipWriter::addFile(std::string_view name, const std::filesystem::path& source,
                        ZipNameForm form) {
  impl_->nameFlags(name, form);
  {
    // The content is read at close(); opening the file now reports an unreadable one at the call
    // that named it. Folders are tested separately because some systems let a stream open them.
    std::ifstream probe(source, std::ios::binary);
    std::error_code error;
    if (!probe || std::filesystem::is_directory(source, error)) {
      impl_->fail("无法读取文件 " + pathToUtf8(source));
    }
  }
  // Start 0 and length 0 take the whole file.
  zip_source_t* fileSource = zip_source_file(impl_->archive, pathToUtf8(source).c_str(), 0, 0);
  if (!fileSource) {
    impl_->fail("无法读取文件 " + pathToUtf8(source) + "：" + archiveCause(impl_->archive));
  }
  impl_->add(name, fileSource, form);
}

void ZipWriter::addFolder(std::string_view name, ZipNameForm form) {
  std::string folder(name);
  // The slash is added before the check, so the name checked, quoted in messages and stored is the
  // same.
  if (folder.empty() || folder.back() != '/') folder += '/';
  zip_flags_t flags = impl_->nameFlags(folder, form);
  if (zip_dir_add(impl_->archive, folder.c_str(), flags) < 0) {
    impl_->fail("无法添加文件夹 " + quoteName(folder) + "：" + archiveCause(impl_->archive));
  }
  ++impl_->entries;
}

void ZipWriter::close() {
  assert(impl_->archive && "ZipWriter::close called twice");
  if (impl_->entries == 0) {
    // libzip removes an archive without members; an empty archive is its end record alone.
    zip_discard(impl_->archive);
    impl_->archive = nullptr;
    // Four signature bytes and 18 zeros: an end record with no members and no comment. The length
    // is passed explicitly because the text would otherwise end at the first zero.
    static const char kEmptyArchive[22] = {'P', 'K', 5, 6};
    impl_->file->write(std::string_view(kEmptyArchive, sizeof kEmptyArchive));
    impl_->file->commit();
    return;
  }
  // A failed zip_close() leaves the archive open: the cause is read first, then the handle is
  // discarded and cleared so that the destructor does not discard it again.
  if (zip_close(impl_->archive) != 0) {
    std::string cause = archiveCause(impl_->archive);
    zip_discard(impl_->archive);
    impl_->archive = nullptr;
    impl_->fail(cause);
  }
  impl_->archive = nullptr;
  // Only after zip_close() is the file complete. If it failed, this line is not reached and the
  // target keeps its old content.
  impl_->file->commit();
}

std::string zipMemberName(const std::filesystem::path& relative) {
  // generic_u8string() gives "/" on every platform; its char8_t units are copied one by one into
  // char, without any conversion.
  std::u8string text = relative.generic_u8string();
  return std::string(text.begin(), text.end());
}

namespace {

// libzip's codes that a user can meet, in our words, the general sentence for the others. `system` is the
// sentence of the system's error number, for the codes that carry one.
std::string libzipSentence(int code, const std::string& system) {
  switch (code) {
    case ZIP_ER_CRC: return "成员的校验和不对，内容已损坏";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: return "压缩的数据已损坏";
    case ZIP_ER_INCONS: return "压缩包的目录与内容不一致，压缩包已损坏";
    case ZIP_ER_EOF: return "压缩包意外结束，文件不完整";
    case ZIP_ER_NOZIP: return "不是 ZIP 压缩包";
    case ZIP_ER_MULTIDISK: return "不支持分卷的压缩包";
    case ZIP_ER_COMPNOTSUPP: return "成员的压缩方式不受支持";
    case ZIP_ER_ENCRNOTSUPP: return "成员的加密方式不受支持";
    case ZIP_ER_NOPASSWD: return "成员已加密，需要密码";
    case ZIP_ER_WRONGPASSWD: return "成员的密码不对";
    case ZIP_ER_NOENT: return "压缩包中没有这个成员";
    case ZIP_ER_EXISTS: return "文件已存在";
    case ZIP_ER_RDONLY: return "压缩包是只读的";
    case ZIP_ER_MEMORY: return "内存不足";
    case ZIP_ER_CANCELLED: return "已取消";
    case ZIP_ER_OPEN: return "无法打开文件：" + system;
    case ZIP_ER_READ: return "读取文件出错：" + system;
    case ZIP_ER_WRITE: return "写入文件出错：" + system;
    case ZIP_ER_SEEK:
    case ZIP_ER_TELL: return "在文件中定位出错：" + system;
    case ZIP_ER_CLOSE: return "关闭文件时出错：" + system;
    case ZIP_ER_TMPOPEN: return "无法创建临时文件：" + system;
    case ZIP_ER_RENAME: return "无法把临时文件换成目标文件：" + system;
    case ZIP_ER_REMOVE: return "无法删除文件：" + system;
    // Keeps the number, so that a code without a sentence can still be looked up.
    default: return "ZIP 压缩包处理出错（libzip 错误码 " + std::to_string(code) + "）";
  }
}

}  // namespace

std::string libzipCause(zip_error* error) {
  noteLibraryWords("libzip", zip_error_strerror(error));
  const int code = zip_error_code_zip(error);
  // The second number is a system error only for this type; for zlib errors it is zlib's own code,
  // which systemCause() would misread.
  const bool system = zip_error_system_type(error) == ZIP_ET_SYS;
  return libzipSentence(code, system ? systemCause(zip_error_code_system(error)) : std::string("未知的原因"));
}

std::string libzipCause(int libzipCode) {
  zip_error_t error;
  // For codes of the system type libzip takes the second number from errno here, so call this
  // right after the failure, before another call changes errno.
  zip_error_init_with_code(&error, libzipCode);
  std::string cause = libzipCause(&error);
  // Frees the text zip_error_strerror() may have stored in the error; `cause` is a separate string
  // and outlives it.
  zip_error_fini(&error);
  return cause;
}

}  // namespace veltora::platform
