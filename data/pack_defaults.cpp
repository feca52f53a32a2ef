// Build tool: packs the default configuration folder (data/defaults) into def.zip.
//   veltora_pack_defaults <source folder> <output zip> [member=file ...]
// Every file becomes a member under its path relative to the source folder, with UTF-8 names and
// the UTF-8 flag; a ".keep" file stands for its folder, which becomes a folder entry of its own.
// A folder named "<workbook>.xls.d" or "<workbook>.xlsx.d" holds the source of a workbook as text:
// one tab-separated file per sheet, named "<N>-<sheet name>.tsv" (sheets in the order of N), first
// line the column names, one record per further line, an empty field a missing cell. A column whose
// name ends in ":n" holds numbers (the suffix is dropped); the others hold texts, in which a
// backslash followed by "n" stands for a line break. The workbook is
// packed under its own name, built by core/io; the folder itself is not packed.
// Members are added in sorted order so the package is the same on every build; each extra
// "member=file" argument adds a file made elsewhere in the build (the packed resource library)
// under that member name, after the folder's members.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/io/write.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/platform/zip.h"

namespace fs = std::filesystem;
namespace platform = veltora::platform;
namespace io = veltora::io;
namespace table = veltora::table;

namespace {

bool isWorkbookSource(const fs::path& folder) {
  const std::string name = platform::pathToUtf8(folder.filename());
  return name.ends_with(".xls.d") || name.ends_with(".xlsx.d");
}

std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

table::Table readSheet(const fs::path& file) {
  const std::string text = platform::readFile(file);
  std::vector<std::vector<std::string>> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(splitFields(line));
    start = end + 1;
  }
  const std::string where = platform::pathToUtf8(file);
  if (lines.empty()) throw std::runtime_error(where + ": no header line");
  const std::vector<std::string>& header = lines.front();
  table::Table sheet(lines.size() - 1);
  for (std::size_t column = 0; column < header.size(); ++column) {
    std::string name = header[column];
    const bool numeric = name.ends_with(":n");
    if (numeric) name.resize(name.size() - 2);
    std::vector<table::Cell> cells;
    for (std::size_t row = 1; row < lines.size(); ++row) {
      if (lines[row].size() != header.size()) {
        throw std::runtime_error(where + ": line " + std::to_string(row + 1) + " has " +
                                 std::to_string(lines[row].size()) + " fields, the header " +
                                 std::to_string(header.size()));
      }
      const std::string& field = lines[row][column];
      if (field.empty()) {
        cells.push_back(table::Cell::missing());
      } else if (numeric) {
        char* end = nullptr;
        const double value = std::strtod(field.c_str(), &end);
        if (*end != '\0') throw std::runtime_error(where + ": \"" + field + "\" in column " + name + " is not a number");
        cells.push_back(value == std::floor(value) && std::abs(value) < 1e15
                            ? table::Cell::integer(static_cast<int64_t>(value))
                            : table::Cell::number(value));
      } else {
        std::string value;
        for (std::size_t at = 0; at < field.size(); ++at) {
          if (field[at] == '\\' && at + 1 < field.size() && field[at + 1] == 'n') {
            value += '\n';
            ++at;
          } else {
            value += field[at];
          }
        }
        cells.push_back(table::Cell::text(std::move(value)));
      }
    }
    sheet.append(std::move(name), table::Column::fromCells(cells));
  }
  return sheet;
}

// The workbook built from a "<name>.xls.d" or "<name>.xlsx.d" folder, as bytes.
std::string buildWorkbook(const fs::path& folder) {
  std::vector<std::pair<long, fs::path>> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = platform::pathToUtf8(entry.path().filename());
    const std::size_t dash = name.find('-');
    if (!entry.is_regular_file() || !name.ends_with(".tsv") || dash == std::string::npos) {
      throw std::runtime_error(platform::pathToUtf8(entry.path()) + ": not a sheet file <N>-<sheet name>.tsv");
    }
    files.emplace_back(std::stol(name.substr(0, dash)), entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<io::NamedTable> sheets;
  for (const auto& [order, file] : files) {
    std::string name = platform::pathToUtf8(file.filename());
    name = name.substr(name.find('-') + 1);
    name.resize(name.size() - 4);
    sheets.push_back({name, readSheet(file)});
  }
  const std::string label = platform::pathToUtf8(folder);
  // A default workbook holds its source as it is, or the package is not built.
  const auto whole = [&label](const io::WriteReport& report) {
    if (!report.warnings.empty()) throw std::runtime_error(label + ": " + report.warnings.front());
  };
  io::WriteReport report;
  if (platform::pathToUtf8(folder.filename()).ends_with(".xls.d")) {
    std::string bytes = io::xlsBytes(sheets, {}, label, report);
    whole(report);
    return bytes;
  }
  const fs::path temp = platform::createTempFile(".xlsx");
  try {
    report = io::writeXlsx(temp, sheets);
    whole(report);
    std::string bytes = platform::readFile(temp);
    fs::remove(temp);
    return bytes;
  } catch (...) {
    fs::remove(temp);
    throw;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: veltora_pack_defaults <source folder> <output zip> [member=file ...]" << std::endl;
    return 2;
  }
  try {
    const fs::path source = argv[1];
    std::vector<fs::path> files;
    std::vector<fs::path> workbooks;
    for (auto entry = fs::recursive_directory_iterator(source); entry != fs::recursive_directory_iterator(); ++entry) {
      if (entry->is_directory() && isWorkbookSource(entry->path())) {
        workbooks.push_back(entry->path());
        entry.disable_recursion_pending();
      } else if (entry->is_regular_file()) {
        files.push_back(entry->path());
      }
    }
    // Members in sorted order of their names: a workbook sorts under its name without ".d".
    std::map<std::string, std::pair<fs::path, bool>> members;
    for (const fs::path& file : files) {
      const fs::path relative = file.lexically_relative(source);
      members[platform::zipMemberName(relative)] = {file, false};
    }
    for (const fs::path& folder : workbooks) {
      std::string name = platform::zipMemberName(folder.lexically_relative(source));
      name.resize(name.size() - 2);
      members[name] = {folder, true};
    }

    fs::create_directories(fs::path(argv[2]).parent_path());
    platform::ZipWriter writer(argv[2]);
    for (const auto& [name, member] : members) {
      const auto& [path, workbook] = member;
      if (workbook) {
        writer.addBytes(name, buildWorkbook(path));
      } else if (path.filename() == ".keep") {
        writer.addFolder(platform::zipMemberName(path.lexically_relative(source).parent_path()));
      } else {
        writer.addFile(name, path);
      }
    }
    for (int extra = 3; extra < argc; ++extra) {
      const std::string argument = argv[extra];
      const std::size_t equals = argument.find('=');
      if (equals == std::string::npos) throw std::runtime_error("expected member=file: " + argument);
      writer.addFile(argument.substr(0, equals), platform::pathFromUtf8(argument.substr(equals + 1)));
    }
    writer.close();
  } catch (const std::exception& failure) {
    std::cerr << "def.zip: " << failure.what() << std::endl;
    return 1;
  }
  return 0;
}
