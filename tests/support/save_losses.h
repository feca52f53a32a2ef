// What a save cannot keep as it is, for the tests of every save of the programs: a text of 40,000
// characters (a workbook cell holds 32,767) and whole numbers beyond 2^53 (an XLS number is a
// double). A save's test writes lossyTable() through the save and checks with expectLossesTold that
// its report names what changed, and with expectWorkbookHolds that the file holds what it says.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/table/table.h"
#include "tests/support/read_pass.h"

namespace veltora::testing {

inline constexpr std::size_t kLongTextLength = 40000;
inline constexpr int64_t kBeyond53 = 9007199254740993;     // 2^53 + 1: the double 2^53
inline constexpr int64_t kBeyond53Too = 1234567890123456789;  // the double 1234567890123456768

// 40,000 times "述": 40,000 characters of a workbook cell, 120,000 bytes.
inline const std::string& longText() {
  static const std::string text = [] {
    std::string made;
    for (std::size_t k = 0; k < kLongTextLength; ++k) made += "述";
    return made;
  }();
  return text;
}

// 报告编码 R1, R2; 详细描述 the long text, then "短"; 数量 kBeyond53 and kBeyond53Too.
inline table::Table lossyTable() {
  table::Table table(2);
  table.append("报告编码", table::Column::texts({"R1", "R2"}));
  table.append("详细描述", table::Column::texts({longText(), "短"}));
  table.append("数量", table::Column::int64s({kBeyond53, kBeyond53Too}));
  return table;
}

// What a save of lossyTable() into a workbook says, in sheet and column order: the long text of
// 详细描述 cut (1 text, 40,000 characters) and, in an XLS workbook, the two whole numbers of 数量
// written as the nearest doubles. Each warning begins with `where` (a file's name and "：" where a
// save writes several files, then "工作表“<sheet>”的").
inline void expectLossesTold(const std::vector<std::string>& warnings, const std::string& where, bool xls) {
  using ::testing::AllOf;
  using ::testing::HasSubstr;
  using ::testing::StartsWith;
  ASSERT_EQ(warnings.size(), xls ? 2u : 1u) << ::testing::PrintToString(warnings);
  EXPECT_THAT(warnings[0], AllOf(StartsWith(where + "“详细描述”列：1 个文本超过单元格能容纳的 32767 个字符，已截断（"),
                                 HasSubstr("，有 40000 个字符）")));
  if (xls) {
    EXPECT_THAT(warnings[1], AllOf(StartsWith(where + "“数量”列：2 个整数的绝对值超过 2^53（9007199254740992），"
                                                      "XLS 只能存为最接近的数（首个在第 "),
                                   HasSubstr("：9007199254740993 存为 9007199254740992）")));
  }
}

// The first sheet of the workbook a save of lossyTable() wrote holds the text cut to 32,767
// characters and the whole numbers digit for digit (XLSX) or as the nearest doubles (XLS).
inline void expectWorkbookHolds(const std::filesystem::path& file, bool xls) {
  const table::Table back = readSheet(file);
  ASSERT_TRUE(back.has("详细描述") && back.has("数量")) << ::testing::PrintToString(back.names());
  const std::string cut = back.column("详细描述").text(0);
  EXPECT_TRUE(cut == longText().substr(0, 32767 * 3)) << cut.size() << " bytes";
  EXPECT_EQ(back.column("数量").text(0), xls ? "9007199254740992" : "9007199254740993");
  EXPECT_EQ(back.column("数量").text(1), xls ? "1234567890123456768" : "1234567890123456789");
}

}  // namespace veltora::testing
