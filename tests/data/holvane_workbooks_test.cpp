// holvane's workbooks in the default configuration package, read back with FreeXL: the criteria
// workbook's sheets, items and points, and the registrant workbook.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/platform/zip.h"
#include "tests/core/io/readback.h"
#include "tests/support/temp_folder.h"

namespace veltora {
namespace holvane_workbooks_test {

using io::testing::SheetGrid;

std::vector<SheetGrid> packageSheets(const std::string& name) {
  platform::ZipReader zip(std::filesystem::path(VELTORA_PROGRAM_DIR) / "data" / "def.zip");
  veltora::testing::TempFolder folder;
  for (const platform::ZipMember& member : zip.members()) {
    if (member.name != name) continue;
    const bool xls = name.ends_with(".xls");
    const std::filesystem::path file = folder / (xls ? "member.xls" : "member.xlsx");
    zip.extractTo(member.index, file);
    return xls ? io::testing::readXlsBack(file) : io::testing::readXlsxBack(file);
  }
  ADD_FAILURE() << name << " is not in def.zip";
  return {};
}

TEST(HolvaneWorkbooks, CriteriaSheetsItemsAndPoints) {
  const std::vector<SheetGrid> sheets = packageSheets("tolvex_质量评估.xls");
  ASSERT_EQ(sheets.size(), 5u);
  const struct {
    const char* name;
    std::size_t items;
    double total;
  } expected[] = {{"器械", 24, 92}, {"器械持有人", 10, 90}, {"药品", 10, 100}, {"化妆品", 8, 100}};
  for (std::size_t s = 0; s < 4; ++s) {
    SCOPED_TRACE(expected[s].name);
    const SheetGrid& sheet = sheets[s];
    EXPECT_EQ(sheet.name, expected[s].name);
    ASSERT_EQ(sheet.rows[0], (std::vector<std::string>{"t:评分项", "t:打分标准", "t:满分分值"}));
    ASSERT_EQ(sheet.rows.size(), expected[s].items + 1);
    double total = 0;
    bool identifier = false, harm = false;
    for (std::size_t row = 1; row < sheet.rows.size(); ++row) {
      const std::string& points = sheet.rows[row][2];
      ASSERT_EQ(points.rfind("n:", 0), 0u) << points;
      total += std::strtod(points.c_str() + 2, nullptr);
      identifier |= sheet.rows[row][0] == "t:识别代码";
      harm |= sheet.rows[row][0] == "t:伤害";
    }
    EXPECT_EQ(total, expected[s].total);
    EXPECT_TRUE(identifier && harm);
  }
  // The device criteria keep their line breaks.
  EXPECT_NE(sheets[0].rows[8][1].find("，,得4分。\n注意：（1）"), std::string::npos);
  EXPECT_EQ(sheets[4].name, "地市清单");
  EXPECT_EQ(sheets[4].rows[0], std::vector<std::string>{"t:地市列表"});
  EXPECT_GT(sheets[4].rows.size(), 1u);

  const std::vector<SheetGrid> registrants = packageSheets("0（范例）注册单位.xlsx");
  ASSERT_FALSE(registrants.empty());
  EXPECT_EQ(registrants[0].name, "机构列表");
  EXPECT_EQ(registrants[0].rows[0], (std::vector<std::string>{"t:中文全称", "t:归属地区", "t:地市"}));
}

}  // namespace holvane_workbooks_test
}  // namespace veltora
