/*
 * Decides which rows of one fixed table a window's menu shows, without touching Tk. A row's
 * condition must hold for the kind of data and the columns; if a registry is given, its tool, and
 * a viewer where it needs one, must be registered too. Rows failing the first test are dropped at
 * once, while those failing the second keep their place until the separators around them are
 * settled. The row number stays with each entry, so the window side can run the right command.
 */
#include "basicstats/shell/menu_model.h"

#include <algorithm>
#include <cassert>
#include <string>

namespace veltora::basicstats {

namespace {

// These texts are both the labels shown and the keys by which composeMenuBar assigns rows to
// cascades.
constexpr std::string_view kTools = "实用工具";
constexpr std::string_view kBriefing = "简报制作";
constexpr std::string_view kVariety = "品种评价";
constexpr std::string_view kOther = "其他";

using C = MenuCondition;

// Row numbers run without gaps in vector order, because menuRow() turns a number into an index;
// inserting a row means renumbering those after it. Separators carry a condition too, so they go
// away with the group they belong to.
const std::vector<MenuRow> kRows = {
    {1, kTools, "统计工具箱", C::Always, kToolboxTool, true},
    {2, kTools, "", C::Always, "", false},
    {3, kTools, "原始导入", C::Always, kRawImportTool, true},
    {4, kTools, "", C::Always, "", false},
    {5, kTools, "预警（单日）", C::Device, kDayWarningTool, false},
    {6, kTools, "", C::Device, "", false},
    {7, kTools, "规整查看", C::Device, kDigestTool, true},
    {8, kTools, "新的不良反应检测(证号)", C::Drug, kNewReactionsTool, false},
    {9, kTools, "新的不良反应检测(品种)", C::Drug, kNewReactionsTool, false},
    {10, kTools, "", C::Always, "", false},
    {11, kTools, "数据规整（报告单位-配置表）", C::Always, kNormaliseTool, true},
    {12, kTools, "数据规整（批准文号加产品名称-众数法）", C::Always, kNormaliseTool, true},
    {13, kTools, "数据规整（品类规整-配置表）", C::Always, kNormaliseTool, true},
    {14, kTools, "数据规整（自定义）", C::Always, kNormaliseTool, true},
    {15, kTools, "批量筛选（自定义）", C::Always, kBatchFilterTool, true},
    {16, kTools, "脱敏保存（配置表）", C::Always, kMaskingTool, false},
    {17, kBriefing, "药品简报", C::Always, kBriefingTool, false},
    {18, kBriefing, "器械简报", C::Always, kBriefingTool, false},
    {19, kBriefing, "化妆品简报", C::Always, kBriefingTool, false},
    {20, kVariety, "报告年份", C::Always, kVarietyTool, true},
    {21, kVariety, "发生年份", C::Always, kVarietyTool, true},
    {22, kVariety, "", C::Always, "", false},
    {23, kVariety, "涉及企业", C::Always, kVarietyTool, true},
    {24, kVariety, "产品名称", C::Always, kVarietyTool, true},
    {25, kVariety, "注册证号", C::Always, kCountallTool, true},
    {26, kVariety, "", C::Always, "", false},
    {27, kVariety, "年龄段分布", C::Always, kVarietyTool, true},
    {28, kVariety, "性别分布", C::Always, kVarietyTool, true},
    {29, kVariety, "年龄性别分布", C::Always, kCountallTool, true},
    {30, kVariety, "", C::Always, "", false},
    {31, kVariety, "事件发生时间", C::Always, kVarietyTool, true},
    {32, kVariety, "事件分布（故障表现）", C::Device, kVarietyTool, true},
    {33, kVariety, "事件分布（关键词）", C::Device, kKeywordEventsTool, true},
    {34, kVariety, "怀疑/并用", C::Drug, kVarietyTool, true},
    {35, kVariety, "报告类型-严重程度", C::Drug, kVarietyTool, true},
    {36, kVariety, "停药减药后反应是否减轻或消失", C::Drug, kVarietyTool, true},
    {37, kVariety, "再次使用可疑药是否出现同样反应", C::Drug, kVarietyTool, true},
    {38, kVariety, "对原患疾病影响", C::Drug, kVarietyTool, true},
    {39, kVariety, "不良反应结果", C::Drug, kVarietyTool, true},
    {40, kVariety, "报告单位关联性评价", C::Drug, kVarietyTool, true},
    {41, kVariety, "", C::Drug, "", false},
    {42, kVariety, "不良反应转归情况", C::Drug, kVarietyTool, true},
    {43, kVariety, "品种评价-关联性评价汇总", C::Drug, kVarietyTool, true},
    {44, kVariety, "", C::Drug, "", false},
    {45, kVariety, "不良反应-术语", C::Drug, kVarietyTool, true},
    {46, kVariety, "不良反应器官系统-术语", C::Drug, kPsurTool, true},
    {47, kVariety, "不良反应-由code转化", C::DrugWithCode, kVarietyTool, true},
    {48, kVariety, "不良反应器官系统-由code转化", C::DrugWithCode, kVarietyTool, true},
    {49, kVariety, "", C::DrugWithCode, "", false},
    {50, kVariety, "疾病名称-术语", C::Drug, kVarietyTool, true},
    {51, kVariety, "疾病名称-由code转化", C::DrugWithCode, kVarietyTool, true},
    {52, kVariety, "疾病器官系统-由code转化", C::DrugWithCode, kVarietyTool, true},
    {53, kVariety, "", C::DrugWithCode, "", false},
    {54, kVariety, "适应症-术语", C::Drug, kVarietyTool, true},
    {55, kVariety, "适应症-由code转化", C::DrugWithCode, kVarietyTool, true},
    {56, kVariety, "适应症器官系统-由code转化", C::DrugWithCode, kVarietyTool, true},
    {57, kOther, "评价人员", C::Always, kPersonTool, false},
    {58, kOther, "问题和建议", C::Always, kHelperTool, false},
};

// A mode other than "器械" and "药品" meets only Always: for "化妆品" the first cascade keeps rows 1 to 4
// and 10 to 16.
bool holds(MenuCondition condition, std::string_view mode, bool withCode) {
  switch (condition) {
    case C::Always: return true;
    case C::Device: return mode == "器械";
    case C::Drug: return mode == "药品";
    case C::DrugWithCode: return mode == "药品" && withCode;
  }
  return false;
}

// Called for commands only, as the caller checks the label first. Without a registered viewer, row
// 25 is left out even if its tool is there, while row 17 needs just its own tool.
bool shown(const MenuRow& row, const ui::ToolRegistry* tools) {
  if (!tools) return true;
  return tools->has(row.tool) && (!row.viewer || tools->has(kViewerTool));
}

}  // namespace

const std::vector<MenuRow>& menuRows() { return kRows; }

// The assertion vanishes when NDEBUG is defined, so callers must keep to the range. Row 1 is index
// 0 and row 58 is index 57.
const MenuRow& menuRow(int row) {
  assert(row >= 1 && row <= static_cast<int>(kRows.size()));
  return kRows[static_cast<std::size_t>(row - 1)];
}

MenuComposition composeMenuBar(std::string_view mode, const std::vector<std::string>& columns,
                               const ui::ToolRegistry* tools) {
  // The name must match exactly. A drug table without this column loses rows 47 to 49, 51 to 53,
  // 55 and 56.
  const bool withCode = std::find(columns.begin(), columns.end(), "不良反应-code") != columns.end();
  MenuComposition composition;
  composition.stoppedAfterTools = mode == "其他";
  // The order of this list is the order of the bar. The break below relies on kTools being first.
  for (std::string_view cascade : {kTools, kBriefing, kVariety, kOther}) {
    if (composition.stoppedAfterTools && cascade != kTools) break;
    std::vector<const MenuRow*> rows;
    for (const MenuRow& row : kRows)
      if (row.cascade == cascade && holds(row.condition, mode, withCode)) rows.push_back(&row);

    // Each command gets an id of its own, registered when the entry may show.
    std::vector<std::string> ids;
    // Tool ids cannot serve here: rows 11 to 14 share one, and the viewer counts as well. This
    // registry of one cascade holds ids such as "row11" instead.
    ui::ToolRegistry showable;
    for (const MenuRow* row : rows) {
      ids.push_back(row->label.empty() ? std::string() : "row" + std::to_string(row->row));
      if (!row->label.empty() && shown(*row, tools)) showable.add(ids.back());
    }
    // The views point into the strings of `ids`, so they are made once the vector has stopped
    // growing; a reallocation would leave them dangling.
    const std::vector<std::string_view> views(ids.begin(), ids.end());
    ComposedCascade composed{std::string(cascade), {}};
    // `ids` and `rows` run in parallel, so a position indexes `rows`, not kRows.
    for (std::size_t position : ui::registeredMenuPositions(views, showable))
      composed.entries.push_back({rows[position]->row, std::string(rows[position]->label)});
    if (commandCount(composed) > 0) composition.cascades.push_back(std::move(composed));
  }
  return composition;
}

// An empty label marks a separator, so three commands and one separator give 3. At 0,
// composeMenuBar drops the cascade.
int commandCount(const ComposedCascade& cascade) {
  return static_cast<int>(std::count_if(cascade.entries.begin(), cascade.entries.end(),
                                        [](const ComposedEntry& entry) { return !entry.label.empty(); }));
}

}  // namespace veltora::basicstats
