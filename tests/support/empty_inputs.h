// Files an import finds nothing in, for the tests of every entry of the programs that reads a
// user's table: empty files, a header alone, a sheet without a value, NUL bytes, blank lines,
// commas, rows of blanks, rows of marks of no value ("NA", "nan", "NULL") and a header above a
// gigabyte of empty cells. Each comes with the cause its
// refusal gives, which names the file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/io/write.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/table/table.h"
#include "tests/support/workbook_bomb.h"

namespace veltora::testing {

struct EmptyInput {
  std::filesystem::path path;
  std::string cause;  // the refusal's text, as the reader or the import gives it
};

// The empty cells below the header of the last input, in MiB of sheet XML: a gigabyte, read in
// about the time its inflating takes (a few times that under the sanitizers, hence less there).
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kEmptyCellsMiB = 64;
#else
inline constexpr std::size_t kEmptyCellsMiB = 1024;
#endif

// Writes the files into `folder`; their header (where they have one) is 报告编码, 单位名称 (报告编码
// alone above the empty cells).
inline std::vector<EmptyInput> writeEmptyInputs(const std::filesystem::path& folder) {
  const auto refusal = [](const std::filesystem::path& file, const std::string& holds) {
    return "文件 " + platform::pathToUtf8(file) + " 中没有可导入的数据：" + holds;
  };
  const std::string nothing = "表格是空的，连标题行也没有";
  const std::string headerOnly = "只有标题行，没有数据行";
  const std::string noValue = "只有标题行，数据行中没有任何值";
  const auto unreadable = [](const std::filesystem::path& file, const std::string& why) {
    return "读取文件 " + platform::pathToUtf8(file) + " 失败：" + why;
  };
  const std::string header = "报告编码,单位名称\n";
  table::Table headerTable(0);
  headerTable.append("报告编码", table::Column::texts({}));
  headerTable.append("单位名称", table::Column::texts({}));

  std::vector<EmptyInput> inputs;
  const auto text = [&](const std::string& name, const std::string& bytes, const std::string& holds) {
    const std::filesystem::path file = folder / platform::pathFromUtf8(name);
    platform::writeFileAtomically(file, bytes);
    inputs.push_back({file, refusal(file, holds)});
  };
  text("空.csv", "", nothing);
  text("空.xls", "", nothing);  // text under a workbook's name, as some systems export it
  text("标题.csv", header, headerOnly);
  text("空行.csv", "\n\n\r\n\n", nothing);
  std::string commas;
  for (int line = 0; line < 20; ++line) commas += ",,,,\n";
  text("逗号.csv", commas, nothing);
  text("标题后逗号.csv", header + ",\n,\n,\n", noValue);
  text("标题后空白.csv", header + "  ,\t\n\u3000, \n", noValue);
  const std::filesystem::path nul = folder / "零.csv";
  platform::writeFileAtomically(nul, std::string(4096, '\0'));
  inputs.push_back({nul, unreadable(nul, "不是表格文件或文本文件")});
  const std::filesystem::path headerNul = folder / "标题后零.csv";
  platform::writeFileAtomically(headerNul, header + std::string(4096, '\0'));
  inputs.push_back({headerNul, unreadable(headerNul, "不是表格文件或文本文件")});

  const std::filesystem::path xlsxHeader = folder / "标题.xlsx";
  io::writeXlsx(xlsxHeader, std::vector<io::NamedTable>{{"Sheet1", headerTable}});
  inputs.push_back({xlsxHeader, refusal(xlsxHeader, headerOnly)});
  const std::filesystem::path xlsHeader = folder / "标题_97.xls";
  io::writeXls(xlsHeader, std::vector<io::NamedTable>{{"Sheet1", headerTable}});
  inputs.push_back({xlsHeader, refusal(xlsHeader, headerOnly)});
  const std::filesystem::path noCells = folder / "无值.xlsx";
  io::writeXlsx(noCells, std::vector<io::NamedTable>{{"Sheet1", table::Table(0)}});
  inputs.push_back({noCells, refusal(noCells, nothing)});
  table::Table blanks(2);
  blanks.append("报告编码", table::Column::texts({" ", "\u3000"}));
  blanks.append("单位名称", table::Column::texts({"\t", ""}));
  const std::filesystem::path blankCells = folder / "标题后空白.xlsx";
  io::writeXlsx(blankCells, std::vector<io::NamedTable>{{"Sheet1", blanks}});
  inputs.push_back({blankCells, refusal(blankCells, noValue)});
  // Rows of the marks that stand for no value, in a CSV file and as a workbook's texts.
  text("标题后NA.csv", header + "NA,nan\nNULL,\n,None\n", noValue);
  table::Table marks(3);
  marks.append("报告编码", table::Column::texts({"NA", "N/A", "null"}));
  marks.append("单位名称", table::Column::texts({"nan", "", "#N/A"}));
  const std::filesystem::path markCells = folder / "标题后NA.xlsx";
  io::writeXlsx(markCells, std::vector<io::NamedTable>{{"Sheet1", marks}});
  inputs.push_back({markCells, refusal(markCells, noValue)});
  // A few megabytes inflating to a gigabyte of empty cells below one header cell.
  const std::filesystem::path emptyCells = folder / "标题后空单元格.xlsx";
  writeEmptyCellsWorkbook(emptyCells, kEmptyCellsMiB, std::nullopt, {}, kHeaderCellRow);
  inputs.push_back({emptyCells, refusal(emptyCells, headerOnly)});
  return inputs;
}

// The same input under another name (an entry that picks files by a mark in their names), with its
// cause naming the copy.
inline EmptyInput copiedAs(const EmptyInput& input, const std::filesystem::path& copy) {
  std::filesystem::copy_file(input.path, copy, std::filesystem::copy_options::overwrite_existing);
  std::string cause = input.cause;
  const std::string from = platform::pathToUtf8(input.path), to = platform::pathToUtf8(copy);
  for (std::size_t at = cause.find(from); at != std::string::npos; at = cause.find(from, at + to.size())) {
    cause.replace(at, from.size(), to);
  }
  return {copy, cause};
}

}  // namespace veltora::testing
