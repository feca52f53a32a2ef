// Files an import finds nothing in, for the tests of every import of the programs: empty files, a
// header alone, NUL bytes, workbooks whose sheet holds no value. Each comes with the cause its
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

// Writes the files into `folder`; their header (where they have one) is 报告编码, 单位名称.
inline std::vector<EmptyInput> writeEmptyInputs(const std::filesystem::path& folder) {
  const auto nothing = [](const std::filesystem::path& file) {
    return "文件 " + platform::pathToUtf8(file) + " 中没有可导入的数据：表格是空的，连标题行也没有";
  };
  const auto headerOnly = [](const std::filesystem::path& file) {
    return "文件 " + platform::pathToUtf8(file) + " 中没有可导入的数据：只有标题行，没有数据行";
  };
  const auto unreadable = [](const std::filesystem::path& file, const std::string& why) {
    return "读取文件 " + platform::pathToUtf8(file) + " 失败：" + why;
  };
  const std::string header = "报告编码,单位名称\n";
  table::Table headerTable(0);
  headerTable.append("报告编码", table::Column::texts({}));
  headerTable.append("单位名称", table::Column::texts({}));

  std::vector<EmptyInput> inputs;
  const auto text = [&](const std::string& name, const std::string& bytes, std::string cause) {
    const std::filesystem::path file = folder / platform::pathFromUtf8(name);
    platform::writeFileAtomically(file, bytes);
    inputs.push_back({file, cause.empty() ? nothing(file) : cause});
  };
  text("空.csv", "", "");
  text("空.xls", "", "");  // text under a workbook's name, as some systems export it
  text("标题.csv", header, headerOnly(folder / "标题.csv"));
  text("零.csv", std::string(4096, '\0'), unreadable(folder / "零.csv", "不是表格文件或文本文件"));
  text("标题后零.csv", header + std::string(4096, '\0'), unreadable(folder / "标题后零.csv", "不是表格文件或文本文件"));

  const std::filesystem::path xlsxHeader = folder / "标题.xlsx";
  io::writeXlsx(xlsxHeader, std::vector<io::NamedTable>{{"Sheet1", headerTable}});
  inputs.push_back({xlsxHeader, headerOnly(xlsxHeader)});
  const std::filesystem::path xlsHeader = folder / "标题_97.xls";
  io::writeXls(xlsHeader, std::vector<io::NamedTable>{{"Sheet1", headerTable}});
  inputs.push_back({xlsHeader, headerOnly(xlsHeader)});
  const std::filesystem::path noValue = folder / "无值.xlsx";
  io::writeXlsx(noValue, std::vector<io::NamedTable>{{"Sheet1", table::Table(0)}});
  inputs.push_back({noValue, nothing(noValue)});
  // A few hundred kilobytes inflating to 64 MiB of empty cells.
  const std::filesystem::path emptyCells = folder / "空单元格.xlsx";
  writeEmptyCellsWorkbook(emptyCells, 64);
  inputs.push_back({emptyCells, unreadable(emptyCells, "工作表 'S' 中没有数据：其前 32 MiB 内容里没有任何值")});
  return inputs;
}

}  // namespace veltora::testing
