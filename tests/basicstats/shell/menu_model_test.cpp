#include "basicstats/shell/menu_model.h"

#include <gtest/gtest.h>

#include <map>

namespace veltora::basicstats {
namespace menu_model_test {

std::map<std::string, int> counts(const MenuComposition& composition) {
  std::map<std::string, int> out;
  for (const auto& cascade : composition.cascades) out[cascade.label] = commandCount(cascade);
  return out;
}

std::vector<int> rowsOf(const ComposedCascade& cascade) {
  std::vector<int> rows;
  for (const auto& entry : cascade.entries) rows.push_back(entry.row);
  return rows;
}

TEST(MenuModel, RowsAreTheFiftyEightOfTheFourCascades) {
  ASSERT_EQ(menuRows().size(), 58u);
  for (int row = 1; row <= 58; ++row) EXPECT_EQ(menuRow(row).row, row);
  EXPECT_EQ(menuRow(8).label, "新的不良反应检测(证号)");
  EXPECT_EQ(menuRow(16).label, "脱敏保存（配置表）");
  EXPECT_EQ(menuRow(58).cascade, "其他");
}

TEST(MenuModel, CommandsPerCascadeFollowModeAndCodeColumn) {
  const std::vector<std::string> plain = {"报告编码", "产品名称"};
  const std::vector<std::string> withCode = {"报告编码", "不良反应-code"};
  const struct {
    const char* mode;
    std::vector<std::string> columns;
    std::map<std::string, int> expected;
    bool stopped;
  } cases[] = {
      {"其他", plain, {{"实用工具", 8}}, true},
      {"器械", plain, {{"实用工具", 10}, {"简报制作", 3}, {"品种评价", 11}, {"其他", 2}}, false},
      {"药品", withCode, {{"实用工具", 10}, {"简报制作", 3}, {"品种评价", 28}, {"其他", 2}}, false},
      {"药品", plain, {{"实用工具", 10}, {"简报制作", 3}, {"品种评价", 22}, {"其他", 2}}, false},
      {"化妆品", withCode, {{"实用工具", 8}, {"简报制作", 3}, {"品种评价", 9}, {"其他", 2}}, false},
      {"", plain, {{"实用工具", 8}, {"简报制作", 3}, {"品种评价", 9}, {"其他", 2}}, false},
  };
  for (const auto& c : cases) {
    const MenuComposition composition = composeMenuBar(c.mode, c.columns);
    EXPECT_EQ(counts(composition), c.expected) << c.mode;
    EXPECT_EQ(composition.stoppedAfterTools, c.stopped) << c.mode;
  }
  // Without the code column the three code groups go with their separators.
  const MenuComposition drug = composeMenuBar("药品", plain);
  EXPECT_EQ(rowsOf(drug.cascades[2]),
            (std::vector<int>{20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 34, 35, 36, 37, 38, 39, 40, 41,
                              42, 43, 44, 45, 46, 50, 54}));
  EXPECT_EQ(drug.cascades[0].label, "实用工具");
  EXPECT_EQ(drug.cascades[3].label, "其他");
}

TEST(MenuModel, RegistryLeavesOutToolsAndViewersTheProgramLacks) {
  ui::ToolRegistry tools;
  tools.add(std::string(kHelperTool));
  tools.add(std::string(kMaskingTool));
  tools.add(std::string(kRawImportTool));
  tools.add(std::string(kNormaliseTool));

  // No viewer: raw import and normalisations stay hidden; masking and the helper show.
  MenuComposition bar = composeMenuBar("器械", {}, &tools);
  ASSERT_EQ(bar.cascades.size(), 2u);
  EXPECT_EQ(rowsOf(bar.cascades[0]), (std::vector<int>{16}));
  EXPECT_EQ(bar.cascades[1].label, "其他");
  EXPECT_EQ(rowsOf(bar.cascades[1]), (std::vector<int>{58}));

  tools.add(std::string(kViewerTool));
  bar = composeMenuBar("其他", {}, &tools);
  ASSERT_EQ(bar.cascades.size(), 1u);
  EXPECT_EQ(rowsOf(bar.cascades[0]), (std::vector<int>{3, 4, 10, 11, 12, 13, 14, 16}));
  EXPECT_TRUE(bar.stoppedAfterTools);

  // Nothing registered: no cascade at all.
  const ui::ToolRegistry none;
  EXPECT_TRUE(composeMenuBar("药品", {}, &none).cascades.empty());
}

}  // namespace menu_model_test
}  // namespace veltora::basicstats
