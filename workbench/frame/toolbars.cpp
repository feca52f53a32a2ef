/*
 * Builds the tool row and the two report toolbars as lists of button descriptions, picks a tab's
 * buttons from them, and runs the pivots behind the toolbar buttons. The make functions each run
 * once, on the first call of the matching set function, and the lists then stay unchanged for the
 * rest of the program. Selection copies a button out of its list when the table's column names and
 * the tool registry allow it. A press comes back with such a button to runToolbarPivot, which
 * prepares the table, pivots, sorts and tags the result by the button's own data. A button's id
 * ties these steps together, and it is built from the bar name and the label, so changing a label
 * also changes the id.
 */
#include "workbench/frame/toolbars.h"

#include <algorithm>
#include <set>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/table/ops.h"
#include "workbench/tables/helpers_count.h"
#include "workbench/tables/pivot_engine.h"

namespace veltora::workbench {

namespace {

using table::Table;
using Names = std::vector<std::string>;
using H = HandOver;

std::string idOf(std::string_view bar, std::string_view label) { return menuEntryId(bar, label); }

ToolbarButton button(std::string_view bar, std::string label, ToolbarAction action, HandOver handOver) {
  ToolbarButton out;
  // The id is read from the label before the label is moved into the button; in the other order it
  // would be built from a moved-from string.
  out.id = idOf(bar, label);
  out.label = std::move(label);
  out.action = action;
  out.handOver = handOver;
  return out;
}

// A "图" button. The panel fills missing cells of its columns; it gets a copy, so the tab's table
// keeps its own cells.
ToolbarButton panel(std::string_view bar, Names columns) {
  ToolbarButton out = button(bar, "图", ToolbarAction::Panel, H::Copy);
  // One bar holds several buttons labelled "图", so the plain "<bar>/<label>" id would repeat. The
  // first two columns tell them apart: {"SOC", kPt, onset} gives "药品工具栏/图(SOC,不良反应名称（规整）)". Two
  // panels of one bar must therefore differ in their first two columns. A list of fewer than two
  // columns throws here. The id is made before the list is moved away on the next line.
  out.id = std::string(bar) + "/图(" + columns.at(0) + "," + columns.at(1) + ")";
  out.panelColumns = std::move(columns);
  return out;
}

ToolbarButton pivotButton(std::string_view bar, std::string label, ToolbarPivot pivot) {
  ToolbarButton out = button(bar, std::move(label), ToolbarAction::PresetPivot, H::Read);
  out.pivot = std::move(pivot);
  return out;
}

ToolbarButton countButton(std::string_view bar, std::string label, ToolbarPivot pivot) {
  ToolbarButton out = button(bar, std::move(label), ToolbarAction::CountByColumn, H::Read);
  // The pivot comes without row columns; runToolbarPivot puts the chosen column into its own copy
  // of the spec at the press.
  out.inSearchRow = true;
  out.pivot = std::move(pivot);
  return out;
}

// ---- drug toolbar ----

const std::string kFormCode = "报告表编码";
const std::string kPt = "不良反应名称（规整）";

// For the drug pivots whose rows name neither a reaction nor a product, for the SOC pivot, and for
// the two count buttons.
const NameMap& fullAdrSet() {
  static const NameMap set = {{kPt, "count_ALL"}, {"疑似新的ADR", "count_ALL"}, {"重点关注ADR", "count_ALL"}};
  return set;
}
// Leaves out kPt, because the one pivot that uses this set already has kPt as a row column.
const NameMap& adrFlagSet() {
  static const NameMap set = {{"疑似新的ADR", "count_ALL"}, {"重点关注ADR", "count_ALL"}};
  return set;
}
// Used by the pivots on 批准文号, 通用名称 and 活性成分; it differs from the full set by leaving out
// "疑似新的ADR".
const NameMap& productAdrSet() {
  static const NameMap set = {{kPt, "count_ALL"}, {"重点关注ADR", "count_ALL"}};
  return set;
}

// Report forms counted by `rows` across the harm grades, with the 合计 totals and the 构成比 of
// 报告表编码合计.
ToolbarPivot drugPivot(Names rows, std::string aggregation, NameMap countSet) {
  ToolbarPivot pivot;
  pivot.spec.row_labels = std::move(rows);
  pivot.spec.col_labels = Names{"-伤害"};
  pivot.spec.value_cols = {kFormCode};
  pivot.spec.agg_methods = {std::move(aggregation)};
  pivot.spec.text_content = std::move(countSet);
  // The ratio refers to a total column named after the value column, here "报告表编码合计". A pivot that
  // replaces `value_cols` must replace this name as well, as 药品分类 does below with "报告编码合计".
  pivot.spec.all_ratio.composition = kFormCode + "合计";
  pivot.mode = ResultMode::Psur;
  return pivot;
}

std::vector<ToolbarButton> makeDrugButtons() {
  const std::string_view D = kDrugToolbar;
  const std::string onset = "不良反应发生时间";
  ToolbarPivot reportType = drugPivot({"-伤害"}, "nunique", fullAdrSet());
  // The harm grade is already the row here, so the default harm-grade columns give way to "怀疑/并用".
  reportType.spec.col_labels = Names{"怀疑/并用"};
  // Drug classes count reports, on a copy whose empty cells read "-未填写-", into a mode-0 tab.
  ToolbarPivot drugClass = drugPivot({"药品分类"}, "nunique", {});
  drugClass.preparation = PresetPreparation::FillUnfilled;
  drugClass.spec.value_cols = {"报告编码"};
  drugClass.spec.all_ratio.composition = "报告编码合计";
  drugClass.mode = ResultMode::Standard;

  // The list order is the order in which the buttons are created. The SOC and PT pivots and "PT计数"
  // aggregate with "count", the other pivots with "nunique" on the report code.
  return {
      button(D, "导入说明书", ToolbarAction::LabelCheck, H::Shared),
      pivotButton(D, "报告类型", reportType),
      pivotButton(D, "不良反应（SOC）", drugPivot({"SOC"}, "count", fullAdrSet())),
      panel(D, {"SOC", kPt, onset}),
      pivotButton(D, "不良反应（PT）", drugPivot({"SOC", kPt}, "count", adrFlagSet())),
      panel(D, {"通用名称", kPt, onset}),
      pivotButton(D, "年龄段", drugPivot({"年龄段"}, "nunique", fullAdrSet())),
      pivotButton(D, "肝肾孕哺", drugPivot({"特殊人群"}, "nunique", fullAdrSet())),
      pivotButton(D, "性别", drugPivot({"性别"}, "nunique", fullAdrSet())),
      pivotButton(D, "时隔", drugPivot({"不良反应发生时间减用药开始时间"}, "nunique", fullAdrSet())),
      pivotButton(D, "报告年份", drugPivot({"报告年份"}, "nunique", fullAdrSet())),
      pivotButton(D, "用法用量", drugPivot({"用法用量"}, "nunique", fullAdrSet())),
      pivotButton(D, "批号", drugPivot({"生产批号"}, "nunique", fullAdrSet())),
      panel(D, {"批准文号", "生产批号", onset}),
      pivotButton(D, "批准文号", drugPivot({"怀疑/并用", "批准文号", "通用名称"}, "nunique", productAdrSet())),
      pivotButton(D, "通用名称", drugPivot({"怀疑/并用", "通用名称"}, "nunique", productAdrSet())),
      panel(D, {"通用名称", "SOC", onset}),
      button(D, "ROR", ToolbarAction::SignalDialog, H::Copy),
      // The detection strips "国药准字" from the registration numbers it reads: a copy.
      button(D, "新ADR检测", ToolbarAction::NewReactions, H::Copy),
      pivotButton(D, "活性成分", drugPivot({"怀疑/并用", "最主要的一个活性成分"}, "nunique", productAdrSet())),
      pivotButton(D, "药品分类", drugClass),
      pivotButton(D, "报告单位", drugPivot({"怀疑/并用", "医院名称"}, "nunique", {})),
      panel(D, {"-监测机构", "医院名称", "报告日期"}),
      countButton(D, "PT计数", drugPivot({}, "count", fullAdrSet())),
      countButton(D, "编码唯一值计数", drugPivot({}, "nunique", fullAdrSet())),
  };
}

// ---- device toolbar ----

const NameMap kFullSet = {{"器械故障表现", "ValueCounts"},
                          {"伤害表现", "ValueCounts"},
                          {"敏感词", "count_ALL"},
                          {"通用故障表现", "count_ALL"}};
// Serves 大类, 中类 and 小类: the product names take the place of the "敏感词" and "通用故障表现" counts of the
// full set.
const NameMap kCategorySet = {
    {"器械故障表现", "ValueCounts"}, {"伤害表现", "ValueCounts"}, {"产品名称", "ValueCounts"}};
// This set and the three after it are the full set less the column their own pivot groups by, so
// that a column is not counted against itself. This one, for rows of "器械故障表现", leaves out "通用故障表现"
// as well.
const NameMap kFaultSet = {{"伤害表现", "ValueCounts"}, {"敏感词", "count_ALL"}};
const NameMap kHarmSet = {{"器械故障表现", "ValueCounts"}, {"敏感词", "count_ALL"}, {"通用故障表现", "count_ALL"}};
const NameMap kSensitiveWordSet = {
    {"器械故障表现", "ValueCounts"}, {"伤害表现", "ValueCounts"}, {"通用故障表现", "count_ALL"}};
const NameMap kGenericFaultSet = {
    {"器械故障表现", "ValueCounts"}, {"伤害表现", "ValueCounts"}, {"敏感词", "count_ALL"}};

// Report codes counted by `rows` alone: no totals, no ratios; sorted by the count, largest first,
// unless told otherwise.
ToolbarPivot devicePivot(Names rows, std::string aggregation, NameMap countSet, ResultMode mode,
                         std::optional<std::string> sortBy = "报告编码") {
  ToolbarPivot pivot;
  pivot.spec.row_labels = std::move(rows);
  pivot.spec.col_labels = Names{};
  pivot.spec.value_cols = {"报告编码"};
  pivot.spec.agg_methods = {std::move(aggregation)};
  pivot.spec.text_content = std::move(countSet);
  // The sort column must exist in the pivot's result: either the value column, which is the
  // default, or one of the row columns. An empty option keeps the order the pivot returns.
  pivot.sortDescendingBy = std::move(sortBy);
  pivot.mode = mode;
  return pivot;
}

// A pivot of the column's parts: each part of a "；" or ";" list counts once, and the result's rows
// drill down to the rows whose cell contains the part.
ToolbarPivot expandedPivot(const std::string& column, NameMap countSet) {
  ToolbarPivot pivot = devicePivot({column}, "nunique", std::move(countSet), ResultMode::Psur);
  // The splitting happens in prepareTable before the pivot. A cell "a；b" becomes one row for "a"
  // and one for "b", each with the same report code, so the report is counted under both parts.
  pivot.preparation = PresetPreparation::SplitRows;
  pivot.splitColumn = column;
  pivot.separator = "；|;";
  // The result row reads "a" while the source cell still reads "a；b", so a drill-down by equality
  // would miss it; the tag asks for a contains-match.
  pivot.retag = true;
  return pivot;
}

std::vector<ToolbarButton> makeDeviceButtons() {
  const std::string_view V = kDeviceToolbar;
  const ResultMode zero = ResultMode::Standard, psur = ResultMode::Psur;
  const Names certificate = {"-注册人备案人", "产品类别", "-注册证备案证", "产品名称"};
  // Appends to a copy, so `certificate` keeps its four columns for the "证号" pivot.
  // certificateWith("-批号") gives those four followed by "-批号".
  const auto certificateWith = [&](const std::string& last) {
    Names rows = certificate;
    rows.push_back(last);
    return rows;
  };
  // Two pivots depart from the default sort by report count: "严重程度" keeps the pivot's own order,
  // and "报告月份" sorts by the month column itself, also in descending order. The two count buttons
  // are not sorted either, as their row column is unknown until the press.
  return {
      pivotButton(V, "严重程度", devicePivot({"伤害"}, "nunique", kFullSet, psur, std::nullopt)),
      pivotButton(V, "故障", devicePivot({"器械故障表现"}, "nunique", kFaultSet, psur)),
      panel(V, {"-注册证备案证", "器械故障表现", "事件发生日期"}),
      pivotButton(V, "伤害", devicePivot({"伤害表现"}, "nunique", kHarmSet, psur)),
      pivotButton(V, "敏感词", expandedPivot("敏感词", kSensitiveWordSet)),
      pivotButton(V, "通用故障", expandedPivot("通用故障表现", kGenericFaultSet)),
      pivotButton(V, "产品名称", devicePivot({"产品类别", "产品名称"}, "nunique", kFullSet, zero)),
      pivotButton(V, "证号", devicePivot(certificate, "nunique", kFullSet, zero)),
      pivotButton(V, "批号", devicePivot(certificateWith("-批号"), "nunique", kFullSet, zero)),
      panel(V, {"-注册证备案证", "产品批号", "事件发生日期"}),
      pivotButton(V, "型号", devicePivot(certificateWith("-型号"), "nunique", kFullSet, zero)),
      pivotButton(V, "规格", devicePivot(certificateWith("-规格"), "nunique", kFullSet, zero)),
      pivotButton(V, "大类", devicePivot({"产品大类"}, "nunique", kCategorySet, zero)),
      pivotButton(V, "中类", devicePivot({"一级类别"}, "nunique", kCategorySet, zero)),
      pivotButton(V, "小类", devicePivot({"二级类别"}, "nunique", kCategorySet, zero)),
      pivotButton(V, "报告单位", devicePivot({"单位名称"}, "nunique", kFullSet, zero)),
      panel(V, {"-监测机构", "单位名称", "报告日期"}),
      pivotButton(V, "注册人", devicePivot({"-注册人备案人"}, "nunique", kFullSet, zero)),
      pivotButton(V, "报告月份", devicePivot({"报告月份"}, "nunique", kFullSet, zero, "报告月份")),
      button(V, "故障标记", ToolbarAction::Classification, H::Shared),
      button(V, "同类比较", ToolbarAction::SignalDialog, H::Copy),
      button(V, "趋势分析", ToolbarAction::TrendDialog, H::Copy),
      button(V, "导出", ToolbarAction::Export, H::Read),
      countButton(V, "PT计数", devicePivot({}, "count", kFullSet, psur, std::nullopt)),
      countButton(V, "编码唯一值计数", devicePivot({}, "nunique", kFullSet, psur, std::nullopt)),
  };
}

// ---- tool row ----

std::vector<ToolbarButton> makeToolRow() {
  // These buttons carry no pivot and no panel columns; the id alone names the tool, so the tool
  // must be registered under exactly "工具行/<label>".
  const std::string_view R = kToolRow;
  const ToolbarAction tool = ToolbarAction::Tool;
  return {
      button(R, "智能导入", tool, H::None),
      button(R, "数据清洗", tool, H::Copy),
      button(R, "数据脱敏", tool, H::Copy),
      button(R, "数据筛选", tool, H::Copy),
      // A copy to pivot; the results drill down into the tab's own table.
      button(R, "分组透视", tool, H::Copy),
      button(R, "暂存合并", tool, H::Copy),
      // The chart dialog adds its row-count column, the panel fills missing cells: copies.
      button(R, "图形绘制", tool, H::Copy),
      button(R, "可视面板", tool, H::Copy),
  };
}

// Names are compared exactly; their order and repetition in `columns` do not matter.
bool hasAll(const std::vector<std::string>& columns, std::initializer_list<std::string_view> names) {
  return std::all_of(names.begin(), names.end(), [&](std::string_view name) {
    return std::find(columns.begin(), columns.end(), name) != columns.end();
  });
}

void appendRegistered(std::vector<ToolbarButton>& out, const ToolbarButton& one, const ToolRegistry& tools) {
  if (tools.has(one.id)) out.push_back(one);
}

// These are button labels, not column names. A label changed in makeDeviceButtons must be changed
// here too, or that button would appear on tables without "二级类别".
const std::set<std::string_view> kSecondLevelButtons = {"大类", "中类", "小类"};

}  // namespace

bool showsDrugToolbar(const std::vector<std::string>& columns) {
  return hasAll(columns, {"是否已清洗", "报告表编码", kDrugMarker});
}

bool showsDeviceToolbar(const std::vector<std::string>& columns) {
  return hasAll(columns, {"是否已清洗", "报告编码", "器械故障表现", "-持有人-品名-证号列"});
}

// The list is built on the first call and never changed, so references to it and to its buttons
// stay valid; toolbarButton hands out such references. The drug and device sets work the same way.
// The build reads the constants above, so a first call belongs after static initialization.
const std::vector<ToolbarButton>& toolRowButtonSet() {
  static const std::vector<ToolbarButton> set = makeToolRow();
  return set;
}

const std::vector<ToolbarButton>& drugToolbarButtonSet() {
  static const std::vector<ToolbarButton> set = makeDrugButtons();
  return set;
}

const std::vector<ToolbarButton>& deviceToolbarButtonSet() {
  static const std::vector<ToolbarButton> set = makeDeviceButtons();
  return set;
}

const ToolbarButton& toolbarButton(std::string_view id) {
  // The sets are searched in this order and the first match wins, so an id must be unique across
  // all three.
  for (const auto* set : {&toolRowButtonSet(), &drugToolbarButtonSet(), &deviceToolbarButtonSet()})
    for (const ToolbarButton& one : *set)
      if (one.id == id) return one;
  throw Error("工具栏：没有按钮 '" + std::string(id) + "'");
}

std::vector<ToolbarButton> toolRowButtons(const std::vector<std::string>& columns, const ToolRegistry& tools) {
  std::vector<ToolbarButton> out;
  for (const ToolbarButton& one : toolRowButtonSet()) {
    if (one.label == "可视面板" && !hasAll(columns, {"报告编码"})) continue;
    appendRegistered(out, one, tools);
  }
  return out;
}

std::vector<ToolbarButton> reportToolbarButtons(const std::vector<std::string>& columns, const ToolRegistry& tools) {
  std::vector<ToolbarButton> out;
  if (showsDrugToolbar(columns))
    for (const ToolbarButton& one : drugToolbarButtonSet()) appendRegistered(out, one, tools);
  if (showsDeviceToolbar(columns)) {
    const bool secondLevel = hasAll(columns, {"二级类别"});
    for (const ToolbarButton& one : deviceToolbarButtonSet()) {
      // The column "二级类别" decides for all three category buttons, although 大类 and 中类 group by
      // other columns.
      if (!secondLevel && kSecondLevelButtons.count(one.label)) continue;
      appendRegistered(out, one, tools);
    }
  }
  return out;
}

std::vector<std::string> toolbarPivotIds() {
  std::vector<std::string> ids;
  // The tool row is not searched, because makeToolRow creates only Tool buttons.
  for (const auto* set : {&drugToolbarButtonSet(), &deviceToolbarButtonSet()})
    for (const ToolbarButton& one : *set)
      if (one.action == ToolbarAction::PresetPivot || one.action == ToolbarAction::CountByColumn) ids.push_back(one.id);
  return ids;
}

PresetResult runToolbarPivot(const ToolbarButton& one, const Table& table, std::string_view chosenColumn) {
  // Checked outside the try block, so that this message gets the label prefix once and not a
  // second time from the handler below.
  if (one.action != ToolbarAction::PresetPivot && one.action != ToolbarAction::CountByColumn)
    throw Error(one.label + "：该按钮不是透视统计");
  const ToolbarPivot& pivot = one.pivot;
  try {
    const Table prepared = prepareTable(table, pivot.preparation, pivot.separator, pivot.splitColumn);

    // A copy, because the spec belongs to the button and the chosen column holds for this one
    // press only.
    PivotSpec methon = pivot.spec;
    // While the user has chosen nothing this is "列名", which is passed on like any other column
    // name.
    if (one.action == ToolbarAction::CountByColumn) methon.row_labels = {std::string(chosenColumn)};
    PivotOutcome outcome = TOOLS_create_pivot_tool(prepared, methon);
    Table result = std::move(outcome.table);
    if (pivot.sortDescendingBy) {
      result = table::sortBy(result, {{*pivot.sortDescendingBy, false}});
      // Sorting carries the old row labels along, so the rows are numbered again after the sort,
      // not before it.
      result.resetRowLabels();
    }
    if (pivot.retag) SMALL_add_sep(result);
    // The pivot ran on a copy whose blanks read "-未填写-", a text the source table does not hold, so
    // the result rows that stand for blanks are marked. The row columns come from `methon`, the
    // spec that was really used.
    if (pivot.preparation == PresetPreparation::FillUnfilled) tagUnfilledRows(result, methon.row_labels);

    PresetResult out;
    out.table = std::move(result);
    out.mode = pivot.mode;
    out.multiValueError = std::move(outcome.multiValueError);
    return out;
  } catch (const Error& e) {
    // Only veltora::Error gets the button's label in front; any other exception passes through
    // unchanged.
    throw Error(one.label + "：" + platform::describeFailure(e));
  }
}

std::vector<std::string> signalDialogEntryIds() {
  // The ids are built from labels as the buttons' own ids are, so renaming "ROR" or "同类比较" in the
  // sets above requires the same change here.
  return {menuEntryId(kMenuTools, "ROR和PRR计算(df)"), menuEntryId(kDrugToolbar, "ROR"),
          menuEntryId(kDeviceToolbar, "同类比较")};
}

}  // namespace veltora::workbench
