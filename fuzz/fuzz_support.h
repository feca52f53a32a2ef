// Helpers shared by the fuzz targets: a private scratch folder for the readers that take a path,
// splitting one input into several texts, checks that stop the run, the member list from which
// the ZIP-based targets (XLSX, DOCX) build an archive, and the export file the import targets read.
//
// The archive targets do not fuzz ZIP bytes directly: a deflated member's bytes mostly fail their
// checksum after a mutation, so the fuzzer would never get past the archive layer. Their input is
// a readable list of members instead, and the archive is written around it uncompressed, with
// correct checksums, so every mutation reaches the XML readers. The ZIP layer itself has targets
// of its own that take raw archive bytes.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/table/table.h"

namespace veltora::fuzz {

inline std::string_view bytes(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Stops the run when a property the code promises does not hold; the fuzzer keeps the input.
inline void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// A folder of this process below the system's temporary folder, removed at exit.
class Scratch {
 public:
  Scratch() {
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    path_ = temp / ("veltora-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
    // A process that crashed never removed its folder: clear those of processes that are gone.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(temp, error)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("veltora-fuzz-", 0) != 0) continue;
      const long pid = std::strtol(name.c_str() + 13, nullptr, 10);
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
        std::filesystem::remove_all(entry.path(), error);
      }
    }
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline const std::filesystem::path& scratch() {
  static Scratch folder;
  return folder.path();
}

// Writes `content` to the file `name` in the scratch folder (replacing it) and returns its path.
inline std::filesystem::path writeInput(std::string_view name, std::string_view content) {
  std::filesystem::path file = scratch() / std::string(name);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  check(static_cast<bool>(out), "the scratch file could not be written");
  return file;
}

// The parts of `text` between occurrences of `separator`, at most `parts` of them (the last part
// keeps any further separators). Always at least one part.
inline std::vector<std::string_view> split(std::string_view text, char separator, size_t parts) {
  std::vector<std::string_view> out;
  while (out.size() + 1 < parts) {
    const size_t at = text.find(separator);
    if (at == std::string_view::npos) break;
    out.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  out.push_back(text);
  return out;
}

// Reads the cells of the table through their text form, so a column whose storage disagrees with
// the table's row count or holds codes beyond its dictionary shows up here rather than later. A
// large table (a few bytes of a workbook can place a cell at the far corner of the sheet, and the
// table then spans the whole sheet, as the formats allow) is read at its first and last rows only,
// so the check costs no more than the reading did.
inline void touch(const table::Table& table) {
  constexpr size_t kEdgeRows = 512;
  const size_t rows = table.rowCount();
  const bool large = rows * std::max<size_t>(table.columnCount(), 1) > (size_t{1} << 20);
  auto visit = [&](auto&& each) {
    for (size_t row = 0; row < rows; ++row) {
      if (large && row == kEdgeRows && rows > 2 * kEdgeRows) row = rows - kEdgeRows;
      each(row);
    }
  };
  for (size_t column = 0; column < table.columnCount(); ++column) {
    (void)table.name(column);
    visit([&](size_t row) { (void)table.text(row, column); });
  }
  visit([&](size_t row) { (void)table::textForm(table.rowLabel(row)); });
}

// ---- member lists ------------------------------------------------------------------------------
//
// A member list is the text of an archive's members, each introduced by a line
//   ==> NAME
// and followed by its content up to the next such line (the line break before it is not part of
// the content). Text before the first member line is ignored.

struct Member {
  std::string name;
  std::string content;
};

inline constexpr std::string_view kMemberMark = "==> ";

inline std::vector<Member> parseMembers(std::string_view text) {
  std::vector<Member> members;
  size_t at = text.substr(0, kMemberMark.size()) == kMemberMark ? 0 : text.find("\n==> ");
  if (at == std::string_view::npos) return members;
  if (at != 0) ++at;  // the line break belongs to the text before
  while (at != std::string_view::npos && members.size() < 1000) {
    const size_t nameStart = at + kMemberMark.size();
    const size_t nameEnd = std::min(text.find('\n', nameStart), text.size());
    const size_t next = nameEnd < text.size() ? text.find("\n==> ", nameEnd) : std::string_view::npos;
    const size_t contentStart = std::min(nameEnd + 1, text.size());
    const size_t contentEnd = next == std::string_view::npos ? text.size() : next;
    members.push_back({std::string(text.substr(nameStart, nameEnd - nameStart)),
                       std::string(text.substr(contentStart, contentEnd - contentStart))});
    at = next == std::string_view::npos ? next : next + 1;
  }
  return members;
}

inline std::string memberText(const std::vector<Member>& members) {
  std::string out;
  for (const Member& member : members) {
    if (!out.empty()) out += '\n';
    out += std::string(kMemberMark) + member.name + "\n" + member.content;
  }
  return out;
}

namespace detail {

inline uint32_t crc32(std::string_view data) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

inline void u16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
inline void u32(std::string& out, uint32_t value) {
  u16(out, value & 0xFFFF);
  u16(out, value >> 16);
}

}  // namespace detail

// A ZIP archive of the members, stored without compression. Names longer than a ZIP name field
// can hold are cut.
inline std::string storedZip(const std::vector<Member>& members) {
  using detail::u16;
  using detail::u32;
  std::string archive;
  std::string directory;
  for (const Member& member : members) {
    const std::string_view name = std::string_view(member.name).substr(0, 0xFFFF);
    const uint32_t crc = detail::crc32(member.content);
    const auto size = static_cast<uint32_t>(member.content.size());
    const auto offset = static_cast<uint32_t>(archive.size());
    const uint32_t flags = 1u << 11;  // names are UTF-8
    u32(archive, 0x04034b50);
    u16(archive, 20);
    u16(archive, flags);
    u16(archive, 0);  // stored
    u16(archive, 0);
    u16(archive, 0x21);  // 1980-01-01
    u32(archive, crc);
    u32(archive, size);
    u32(archive, size);
    u16(archive, static_cast<uint32_t>(name.size()));
    u16(archive, 0);
    archive += name;
    archive += member.content;

    u32(directory, 0x02014b50);
    u16(directory, 20);
    u16(directory, 20);
    u16(directory, flags);
    u16(directory, 0);
    u16(directory, 0);
    u16(directory, 0x21);
    u32(directory, crc);
    u32(directory, size);
    u32(directory, size);
    u16(directory, static_cast<uint32_t>(name.size()));
    u16(directory, 0);
    u16(directory, 0);
    u16(directory, 0);
    u16(directory, 0);
    u32(directory, 0);
    u32(directory, offset);
    directory += name;
  }
  const auto directoryOffset = static_cast<uint32_t>(archive.size());
  archive += directory;
  u32(archive, 0x06054b50);
  u16(archive, 0);
  u16(archive, 0);
  u16(archive, static_cast<uint32_t>(members.size()));
  u16(archive, static_cast<uint32_t>(members.size()));
  u32(archive, static_cast<uint32_t>(directory.size()));
  u32(archive, directoryOffset);
  u16(archive, 0);
  return archive;
}

// The export file the import targets hand to their pipeline: an input that is a member list (it
// starts with a member line) becomes the XLSX workbook it describes, any other input is the file as
// it is. Each is named as a user's file of that content would be ("STEM.xlsx" for a ZIP archive,
// "STEM.xls" for an OLE2 compound file, "STEM.csv" for anything else), since a reader refuses
// content that does not fit a workbook's name and would stop every input at that check.
inline std::filesystem::path writeExport(std::string_view stem, std::string_view input) {
  const bool members = input.substr(0, kMemberMark.size()) == kMemberMark;
  const std::string content = members ? storedZip(parseMembers(input)) : std::string(input);
  std::string name(stem);
  if (content.rfind("PK\x03\x04", 0) == 0) {
    name += ".xlsx";
  } else if (content.rfind("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 0) == 0) {
    name += ".xls";
  } else {
    name += ".csv";
  }
  return writeInput(name, content);
}

}  // namespace veltora::fuzz
