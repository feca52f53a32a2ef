#include "core/platform/zip.h"

#include <zip.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#include "core/platform/encoding.h"
#include "core/platform/error.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"

namespace veltora::platform {

namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string quoteName(std::string_view name) {
  std::string text;
  text.reserve(name.size() + 2);
  text.push_back('"');
  text.append(name);
  text.push_back('"');
  return text;
}

std::string libzipMessage(zip_error_t* error) { return zip_error_strerror(error); }

std::string archiveMessage(zip_t* archive) { return zip_strerror(archive); }

// A name for a new file in the folder of `destination`, hidden and not taken.
std::filesystem::path asidePath(const std::filesystem::path& destination) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  std::filesystem::path candidate;
  std::error_code error;
  do {
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".part%016llx", static_cast<unsigned long long>(random()));
    std::filesystem::path name = destination.filename();
    name += suffix;
    candidate = destination.parent_path() / (std::filesystem::path(".") += name);
  } while (std::filesystem::exists(candidate, error));
  return candidate;
}

constexpr std::uint32_t kUnixTypeMask = 0170000;
constexpr std::uint32_t kUnixLink = 0120000;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading

struct ZipReader::Impl {
  std::filesystem::path path;
  zip_t* archive = nullptr;
  std::vector<ZipMember> members;
  std::vector<bool> sizeDeclared;  // per member: the directory states its uncompressed size

  [[noreturn]] void fail(const std::string& cause) const {
    throw Error("reading ZIP archive " + pathToUtf8(path) + ": " + cause);
  }
  [[noreturn]] void failMember(std::size_t index, const std::string& cause) const {
    fail("member " + quoteName(members[index].name) + ": " + cause);
  }

  // Streams the member's content to `sink` in pieces; returns the byte count. No byte beyond the
  // member's declared size or `maxBytes` ever reaches the sink: the decompressed stream is checked
  // against both before each piece is handed on.
  template <typename Sink>
  std::uint64_t stream(std::size_t index, std::uint64_t maxBytes, Sink&& sink) const {
    assert(index < members.size());
    const std::uint64_t declared = sizeDeclared[index] ? members[index].size : UINT64_MAX;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file) failMember(index, archiveMessage(archive));
    std::uint64_t total = 0;
    std::string buffer(1 << 16, '\0');
    for (;;) {
      zip_int64_t got = zip_fread(file, buffer.data(), buffer.size());
      if (got < 0) {
        std::string cause = zip_file_strerror(file);
        zip_fclose(file);
        failMember(index, cause);
      }
      if (got == 0) break;
      total += static_cast<std::uint64_t>(got);
      if (total > declared) {
        zip_fclose(file);
        failMember(index, "its content is longer than the " + std::to_string(declared) +
                              " bytes it declares (the archive is damaged)");
      }
      if (total > maxBytes) {
        zip_fclose(file);
        failMember(index, "its content is larger than the allowed " + std::to_string(maxBytes) +
                              " bytes");
      }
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
  impl_->path = archive;
  std::error_code fsError;
  if (!std::filesystem::exists(archive, fsError)) impl_->fail("the file does not exist");
  if (std::filesystem::is_directory(archive, fsError)) impl_->fail("it is a folder");

  int code = 0;
  impl_->archive = zip_open(pathToUtf8(archive).c_str(), ZIP_RDONLY, &code);
  if (!impl_->archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string cause = code == ZIP_ER_NOZIP ? "not a ZIP archive" : libzipMessage(&error);
    zip_error_fini(&error);
    impl_->fail(cause);
  }

  zip_int64_t count = zip_get_num_entries(impl_->archive, 0);
  impl_->members.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(impl_->archive, index, ZIP_FL_ENC_RAW);
    if (!raw) impl_->fail(archiveMessage(impl_->archive));
    ZipMember member;
    member.index = static_cast<std::size_t>(i);
    member.rawName = raw;
    // libzip converts unmarked non-ASCII names from code page 437 under ZIP_FL_ENC_STRICT and
    // leaves marked ones alone, which tells the flag apart.
    const char* strict = zip_get_name(impl_->archive, index, ZIP_FL_ENC_STRICT);
    member.utf8Mark = strict && !isAscii(member.rawName) && member.rawName == strict;
    member.name = repairZipMemberName(member.rawName, member.utf8Mark);
    member.isFolder = !member.name.empty() && (member.name.back() == '/' || member.name.back() == '\\');

    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(impl_->archive, index, 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX) {
      member.isLink = ((attributes >> 16) & kUnixTypeMask) == kUnixLink;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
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
  impl_->stream(index, maxBytes, [&](std::string_view piece) { content.append(piece); });
  return content;
}

std::uint64_t ZipReader::extractTo(std::size_t index, const std::filesystem::path& destination,
                                   std::uint64_t maxBytes) const {
  const ZipMember& member = impl_->members.at(index);
  if (member.isLink) impl_->failMember(index, "it is a link; links are not extracted");
  if (member.isFolder) impl_->failMember(index, "it is a folder entry");

  auto failWrite = [&](const std::string& cause) {
    throw Error("extracting " + quoteName(member.name) + " from " + pathToUtf8(impl_->path) +
                " to " + pathToUtf8(destination) + ": " + cause);
  };
  std::error_code error;
  if (destination.has_parent_path()) {
    std::filesystem::create_directories(destination.parent_path(), error);
    if (error) failWrite("the folder cannot be created (" + error.message() + ")");
  }
  if (std::filesystem::is_directory(destination, error)) failWrite("a folder of that name exists");

  // The content goes to a new file beside the destination, which replaces it only once complete.
  const std::filesystem::path aside = asidePath(destination);
  std::ofstream out(aside, std::ios::binary | std::ios::trunc);
  if (!out) failWrite("the file cannot be written");
  std::uint64_t total = 0;
  try {
    total = impl_->stream(index, maxBytes, [&](std::string_view piece) {
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      if (!out) failWrite("the file cannot be written (is the disk full?)");
    });
    out.close();
    if (!out) failWrite("the file cannot be written (is the disk full?)");
    const std::filesystem::file_status existing = std::filesystem::status(destination, error);
    if (!error && std::filesystem::is_regular_file(existing)) {
      std::filesystem::permissions(aside, existing.permissions(), error);  // best effort
    }
    std::filesystem::rename(aside, destination, error);
    if (error) failWrite("the file cannot be replaced (" + error.message() + ")");
  } catch (...) {
    out.close();
    std::filesystem::remove(aside, error);
    throw;
  }
  return total;
}

// ---------------------------------------------------------------------------------------------
// Safe extraction

std::filesystem::path safeMemberPath(const std::filesystem::path& folder, std::string_view name) {
  auto refuse = [&](const std::string& why) -> void {
    throw Error("unsafe member name " + quoteName(name) + ": " + why);
  };
  if (name.empty()) refuse("the name is empty");
  if (name.front() == '/' || name.front() == '\\') refuse("it is an absolute path");
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    refuse("it starts with a drive letter");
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
    if (part == "..") refuse("it has a \"..\" component");
#ifdef _WIN32
    if (part.find(':') != std::string_view::npos) refuse("it holds a colon");
#endif
    result /= pathFromUtf8(part);
    any = true;
  }
  if (!any) refuse("the name is empty");

  // A link already present in the folder must not carry the member elsewhere.
  std::error_code error;
  if (std::filesystem::exists(folder, error)) {
    std::filesystem::path base = std::filesystem::weakly_canonical(folder, error);
    std::filesystem::path resolved = std::filesystem::weakly_canonical(result, error);
    if (error) refuse("its path cannot be resolved (" + error.message() + ")");
    auto [baseEnd, resolvedEnd] =
        std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end());
    if (baseEnd != base.end() || resolvedEnd == resolved.end()) {
      refuse("it leads outside the target folder through a link");
    }
  }
  return result;
}

void extractArchive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                    const ExtractOptions& options) {
  ZipReader reader(archive);
  auto fail = [&](const std::string& cause) -> void {
    throw Error("extracting " + pathToUtf8(archive) + ": " + cause);
  };

  std::vector<std::filesystem::path> targets;
  std::uint64_t declared = 0;
  for (const ZipMember& member : reader.members()) {
    if (member.isLink) fail("the member " + quoteName(member.name) + " is a link; links are not extracted");
    try {
      targets.push_back(safeMemberPath(folder, member.name));
    } catch (const Error& unsafe) {
      fail(unsafe.what());
    }
    declared += member.size;
    if (declared > options.maxTotalBytes) {
      fail("the content is larger than the allowed " + std::to_string(options.maxTotalBytes) +
           " bytes");
    }
  }

  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) fail("the folder " + pathToUtf8(folder) + " cannot be created (" + error.message() + ")");

  std::uint64_t written = 0;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const ZipMember& member = reader.members()[i];
    if (member.isFolder) {
      std::filesystem::create_directories(targets[i], error);
      if (error) fail("the folder " + pathToUtf8(targets[i]) + " cannot be created (" + error.message() + ")");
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
  zip_t* archive = nullptr;
  std::size_t entries = 0;

  [[noreturn]] void fail(const std::string& cause) const {
    throw Error("writing ZIP archive " + pathToUtf8(path) + ": " + cause);
  }

  zip_flags_t nameFlags(std::string_view name, ZipNameForm form) const {
    if (name.empty()) fail("a member name is empty");
    if (name.find('\0') != std::string_view::npos) fail("a member name holds a NUL character");
    if (form == ZipNameForm::Utf8) {
      if (!isValidUtf8(name)) fail("the member name " + quoteName(name) + " is not valid UTF-8");
      return ZIP_FL_ENC_UTF_8;
    }
    if (!isAscii(name) && isValidUtf8(name)) {
      fail("the raw member name " + quoteName(name) + " is valid UTF-8 and would be marked as such");
    }
    return ZIP_FL_ENC_CP437;
  }

  void add(std::string_view name, zip_source_t* source, ZipNameForm form) {
    zip_flags_t flags = nameFlags(name, form);
    std::string text(name);
    zip_int64_t index = zip_file_add(archive, text.c_str(), source, flags);
    if (index < 0) {
      zip_source_free(source);
      fail("the member " + quoteName(name) + " cannot be added (" + archiveMessage(archive) + ")");
    }
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) != 0) {
      fail("the member " + quoteName(name) + " cannot be compressed (" + archiveMessage(archive) + ")");
    }
    ++entries;
  }
};

ZipWriter::ZipWriter(const std::filesystem::path& archive) : impl_(std::make_unique<Impl>()) {
  impl_->path = archive;
  int code = 0;
  impl_->archive = zip_open(pathToUtf8(archive).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!impl_->archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string cause = libzipMessage(&error);
    zip_error_fini(&error);
    impl_->fail(cause);
  }
}

ZipWriter::~ZipWriter() {
  if (impl_ && impl_->archive) zip_discard(impl_->archive);
}

void ZipWriter::addBytes(std::string_view name, std::string_view content, ZipNameForm form) {
  impl_->nameFlags(name, form);
  // libzip keeps the buffer until close; give it its own copy.
  void* copy = content.empty() ? nullptr : std::malloc(content.size());
  if (!content.empty()) {
    if (!copy) impl_->fail("out of memory");
    std::memcpy(copy, content.data(), content.size());
  }
  zip_source_t* source = zip_source_buffer(impl_->archive, copy, content.size(), 1);
  if (!source) {
    std::free(copy);
    impl_->fail(archiveMessage(impl_->archive));
  }
  impl_->add(name, source, form);
}

void ZipWriter::addFile(std::string_view name, const std::filesystem::path& source,
                        ZipNameForm form) {
  impl_->nameFlags(name, form);
  {
    std::ifstream probe(source, std::ios::binary);
    std::error_code error;
    if (!probe || std::filesystem::is_directory(source, error)) {
      impl_->fail("the file " + pathToUtf8(source) + " cannot be read");
    }
  }
  zip_source_t* fileSource = zip_source_file(impl_->archive, pathToUtf8(source).c_str(), 0, 0);
  if (!fileSource) {
    impl_->fail("the file " + pathToUtf8(source) + " cannot be read (" +
                archiveMessage(impl_->archive) + ")");
  }
  impl_->add(name, fileSource, form);
}

void ZipWriter::addFolder(std::string_view name, ZipNameForm form) {
  std::string folder(name);
  if (folder.empty() || folder.back() != '/') folder += '/';
  zip_flags_t flags = impl_->nameFlags(folder, form);
  if (zip_dir_add(impl_->archive, folder.c_str(), flags) < 0) {
    impl_->fail("the folder " + quoteName(folder) + " cannot be added (" +
                archiveMessage(impl_->archive) + ")");
  }
  ++impl_->entries;
}

void ZipWriter::close() {
  assert(impl_->archive && "ZipWriter::close called twice");
  if (impl_->entries == 0) {
    // libzip removes an archive without members; an empty archive is its end record alone.
    zip_discard(impl_->archive);
    impl_->archive = nullptr;
    static const char kEmptyArchive[22] = {'P', 'K', 5, 6};
    writeFileAtomically(impl_->path, std::string_view(kEmptyArchive, sizeof kEmptyArchive));
    return;
  }
  if (zip_close(impl_->archive) != 0) {
    std::string cause = archiveMessage(impl_->archive);
    zip_discard(impl_->archive);
    impl_->archive = nullptr;
    impl_->fail(cause);
  }
  impl_->archive = nullptr;
}

std::string zipMemberName(const std::filesystem::path& relative) {
  std::u8string text = relative.generic_u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace veltora::platform
