/*
 * Works out which cascades and entries a menu bar shows for a given table. One static list of rows
 * holds each entry's cascade, label, condition and hand-over mode, and it feeds both public lists.
 * composeMenuBar walks the cascades in bar order, keeps the rows whose condition holds for the
 * request, turns them into entries and then drops those without a registered tool. menuCommands
 * takes the same rows without looking at conditions or the registry. Entry ids are built from
 * cascade and label, which ties the wording of a row to the command registered for it.
 */
#include "workbench/frame/menu_model.h"

#include <algorithm>
#include <initializer_list>

namespace veltora::workbench {

namespace {

constexpr std::string_view kSeparator = "";

// A row's condition: the standard tables loaded (when `loaded`) and every listed column present.
struct Condition {
  // False means the row does not depend on the standard tables; it does not demand that they be
  // absent.
  bool loaded = false;
  std::vector<std::string_view> columns;
};

// The views are kept for as long as the static list lives, so they must point at literals or other
// storage that lasts as long.
struct Row {
  std::string_view cascade;
  std::string_view label;  // kSeparator for a separator
  Condition condition;
  // Separator rows leave this out, and entryOf does not read it for them.
  HandOver handOver = HandOver::None;
};

// With no columns listed and loaded false, holds accepts it for every request.
const Condition kAlways{};
// The names are copied into the condition's own vector, because the array behind an initializer
// list ends with the full expression.
Condition when(std::initializer_list<std::string_view> columns) { return Condition{false, columns}; }
Condition whenLoaded(std::initializer_list<std::string_view> columns) { return Condition{true, columns}; }

using H = HandOver;

// Every row of every cascade, in bar order.
const std::vector<Row>& rows() {
  // Built once, on the first call; later calls return the same list, so references to it stay
  // valid.
  static const std::vector<Row> table = [] {
    constexpr std::string_view F = kMenuFile, C = kMenuCleaning, S = kMenuStatistics, R = kMenuRisk, T = kMenuTools,
                               A = kMenuAssist, P = kMenuHelp;
    const std::string_view dev = "器械故障表现", drugStart = "用药开始时间", pt = "不良反应名称（规整）";
    // Rows of one cascade appear in the order written here. A label is also part of the entry's
    // id, so full-width and half-width brackets, spaces and bullets all count: changing one
    // character separates the entry from a command registered under the old id. The last value
    // must suit what the command does to the table, since Shared gives it the bar's own table and
    // Copy a fresh one.
    return std::vector<Row>{
        {F, "载入文件", kAlways, H::None},
        {F, kSeparator, kAlways},
        {F, "导出文件", kAlways, H::Shared},
        {F, kSeparator, kAlways},
        {F, "从数据库载入", kAlways, H::Shared},
        {F, "另存为数据库", kAlways, H::Shared},
        {F, "批量转为数据库", kAlways, H::None},
        {F, "添加到数据库", kAlways, H::Shared},
        {F, "数据库去重", kAlways, H::None},
        {F, "数据库分组透视", kAlways, H::None},
        {F, kSeparator, kAlways},
        {F, "文件转字典", kAlways, H::Read},
        {F, "字典筛选", kAlways, H::Shared},
        {F, kSeparator, kAlways},
        {F, "追加合并表格", kAlways, H::Shared},
        {F, "更新表格", kAlways, H::Copy},
        {F, kSeparator, kAlways},
        {F, "导出文本文件", kAlways, H::Shared},
        // The item view is made from the table without adding its separator column to it.
        {F, "切换视图", kAlways, H::Read},
        {F, kSeparator, kAlways},
        {F, kSeparator, kAlways},
        {F, "退出", kAlways, H::None},

        {C, "自定义标准清洗(字典任务)", kAlways, H::Copy},
        {C, "自定义标准清洗（赋关键词）", kAlways, H::Copy},
        {C, "自定义标准清洗（加关键词）", kAlways, H::Copy},
        {C, kSeparator, kAlways},
        {C, "数据编码", kAlways, H::Copy},
        {C, "检测每列空值", kAlways, H::Shared},
        {C, kSeparator, kAlways},
        {C, "选列脱敏", kAlways, H::Copy},
        {C, "脱敏恢复", kAlways, H::Shared},
        {C, "医疗器械报告一键脱敏", when({"报告编码", dev}), H::Copy},
        {C, kSeparator, kAlways},
        {C, "行选择", kAlways, H::Copy},
        {C, kSeparator, kAlways},
        {C, "○器械预制-基础清洗-标准库", whenLoaded({dev}), H::Copy},
        {C, "○器械预制-表现归类（关键词法）", whenLoaded({dev, "-监测机构"}), H::Shared},
        {C, kSeparator, whenLoaded({drugStart})},
        {C, "●药品预制-基础清洗-标准库", whenLoaded({drugStart}), H::Copy},
        {C, "● 药品预制-PT标准化清洗-标准库", whenLoaded({drugStart, pt}), H::Copy},
        {C, "● 药品预制-赋SOC（PT扩行-关键词法-标准库）", whenLoaded({drugStart, pt}), H::Copy},
        {C, "● 药品预制-加SOC（PT扩行-MedDRA法）", whenLoaded({drugStart, pt}), H::Copy},
        {C, "● 药品预制-加SOC（PT扩行-调用历史知识库）", whenLoaded({drugStart, pt}), H::Copy},
        {C, "● 药品预制-药品信息标准化（含厂家-调用历史知识库）", whenLoaded({drugStart, pt}), H::Copy},
        {C, "● 药品预制-药品信息标准化（不含厂家-调用历史知识库）", whenLoaded({drugStart, pt}), H::Copy},
        {C, kSeparator, whenLoaded({drugStart})},
        {C, "以药品定制模式打开（执行规整）", whenLoaded({drugStart}), H::Copy},
        {C, "以药品定制模式打开（不执行规整）", whenLoaded({drugStart}), H::Copy},
        {C, "以器械定制模式打开（执行规整）", whenLoaded({dev}), H::Copy},
        {C, "以器械定制模式打开（不执行规整）", whenLoaded({dev}), H::Copy},

        // The preset statistics read the bar's table and prepare their own copies.
        {S, "报告年份", kAlways, H::Read},
        {S, "事件发生年份", kAlways, H::Read},
        {S, kSeparator, kAlways},
        {S, "-注册人备案人", kAlways, H::Read},
        {S, "-产品类别", kAlways, H::Read},
        {S, "-产品名称", kAlways, H::Read},
        {S, "-证号", kAlways, H::Read},
        {S, "-批号", kAlways, H::Read},
        {S, "-型号", kAlways, H::Read},
        {S, "-规格", kAlways, H::Read},
        {S, kSeparator, kAlways},
        {S, "-性别", kAlways, H::Read},
        {S, "-年龄段", kAlways, H::Read},
        {S, "-时隔", when({kDrugMarker}), H::Read},
        {S, kSeparator, when({kDrugMarker})},
        {S, "原患疾病（扩行）", when({kDrugMarker}), H::Read},
        {S, "用药原因（扩行）", when({kDrugMarker}), H::Read},
        {S, "不良反应（扩行）", when({kDrugMarker}), H::Read},
        {S, "累及器官系统（关键词法）", when({kDrugMarker, "-表现归类(关键词法)"}), H::Read},
        {S, kSeparator, when({kDrugMarker})},
        {S, "-监测机构（去重）", when({"-监测机构", "-单位名称"}), H::Read},
        {S, "-报告单位（去重）", when({"-监测机构", "-单位名称"}), H::Read},
        {S, "关联性评价汇总", when({"关联性评价汇总"}), H::Read},
        {S, kSeparator, when({"药品分类"})},
        {S, "药品分类", when({"药品分类"}), H::Read},
        {S, "药品剂型", when({"药品分类"}), H::Read},
        {S, "主要活性成分", when({"药品分类"}), H::Read},

        {R, kSeparator, when({dev, "报告编码"})},
        {R, "风险预警", when({dev, "报告编码"}), H::Shared},
        {R, kSeparator, when({kDrugMarker})},
        // The detection strips "国药准字" from the registration numbers it reads: a copy.
        {R, "新的不良反应（集合法）", when({kDrugMarker}), H::Copy},

        {T, "ROR和PRR计算(df)", kAlways, H::Copy},
        {T, "ROR和PRR计算(db)", kAlways, H::Shared},
        {T, kSeparator, kAlways},
        {T, "批量透视(df)", kAlways, H::Copy},
        {T, "趋势分析(df)", kAlways, H::Copy},
        {T, kSeparator, kAlways},
        {T, "描述性统计(依据原始数据)", kAlways, H::Read},
        {T, "秩和检验(依据统计表)", kAlways, H::Copy},
        {T, "卡方检验(依据统计表)", kAlways, H::Copy},
        {T, kSeparator, kAlways},
        {T, "多因素回归(依据编码的数据)", kAlways, H::Copy},

        {A, "中文分词(df)", kAlways, H::Copy},
        {A, "大模型API设置", kAlways, H::None},
        {A, kSeparator, kAlways},
        {A, "大模型辅助规整（逐行模式）", kAlways, H::Copy},
        {A, "大模型辅助分析（整表模式）", kAlways, H::Copy},
        {A, kSeparator, kAlways},
        {A, "大模型辅助数据库操作", kAlways, H::None},
        {A, kSeparator, kAlways},
        {A, "大模型辅助数据统计", kAlways, H::Copy},
        {A, "大模型辅助数据可视化", kAlways, H::Copy},
        {A, kSeparator, kAlways},
        {A, "大模型辅助自动化规整和统计可视化（器械）", when({"报告编码", dev}), H::Copy},

        {P, "查看帮助", kAlways, H::None},
        {P, "关于", kAlways, H::None},
    };
  }();
  return table;
}

const std::vector<std::string_view>& cascadeOrder() {
  // This list alone sets the order of the cascades. A cascade missing here would never reach the
  // bar, even with rows of its own, though menuCommands would still list its commands.
  static const std::vector<std::string_view> order = {kMenuFile,  kMenuCleaning, kMenuStatistics, kMenuRisk,
                                                      kMenuTools, kMenuAssist,   kMenuHelp};
  return order;
}

bool holds(const Condition& condition, const std::set<std::string_view>& columns, bool loaded) {
  // Matching columns are not enough for a whenLoaded row: with 器械故障表现 present but no standard
  // tables in the request, the basic device cleaning entry stays hidden.
  if (condition.loaded && !loaded) return false;
  // Every listed name must be present and match exactly. An empty list passes, since all_of is
  // true when there is nothing to test.
  return std::all_of(condition.columns.begin(), condition.columns.end(),
                     [&](std::string_view name) { return columns.count(name) > 0; });
}

MenuEntry entryOf(const Row& row) {
  MenuEntry entry;
  // A separator keeps the default label, id and hand-over, so code that reads entries should check
  // this flag first.
  entry.separator = row.label.empty();
  if (!entry.separator) {
    entry.label = std::string(row.label);
    entry.id = menuEntryId(row.cascade, row.label);
    entry.handOver = row.handOver;
  }
  return entry;
}

// Drops the commands whose tool is not registered, with the separators that only stood beside them.
std::vector<MenuEntry> keepRegistered(const std::vector<MenuEntry>& shown, const ToolRegistry& tools) {
  // The views point into the entries' own id strings, which stay put because shown is not changed
  // while they are in use.
  std::vector<std::string_view> ids;
  ids.reserve(shown.size());
  // Separators are passed along too, so a position in ids is the same position in shown and can be
  // used to pick the entry below.
  for (const MenuEntry& entry : shown) ids.push_back(entry.id);
  std::vector<MenuEntry> out;
  for (std::size_t position : ui::registeredMenuPositions(ids, tools)) out.push_back(shown[position]);
  return out;
}

}  // namespace

// The cascade is part of the id, so equal labels in two cascades stay distinct. The entry 关于 gets
// the help cascade's name followed by "/关于".
std::string menuEntryId(std::string_view cascade, std::string_view label) {
  std::string id(cascade);
  id += '/';
  id += label;
  return id;
}

std::vector<MenuCascade> composeMenuBar(const MenuBarRequest& request, const ToolRegistry& tools) {
  // Holds views into the request, valid for this call only; the entries returned own their label
  // strings. Repeated column names collapse into one.
  const std::set<std::string_view> columns(request.columns.begin(), request.columns.end());
  // One standard table of whichever kind is enough; which tables were loaded is not examined.
  const bool loaded = !request.standardTables.empty();
  // Either marker column will do, so a table with just the device marker also gets past the check
  // on the statistics and risk cascades.
  const bool prepared = columns.count(kDrugMarker) || columns.count(kDeviceMarker);
  std::vector<MenuCascade> bar;
  for (std::string_view cascade : cascadeOrder()) {
    // This comes before the row conditions: without a marker even the kAlways rows of the
    // statistics cascade, such as 报告年份, are not considered.
    if ((cascade == kMenuStatistics || cascade == kMenuRisk) && !prepared) continue;
    std::vector<MenuEntry> shown;
    for (const Row& row : rows())
      if (row.cascade == cascade && holds(row.condition, columns, loaded)) shown.push_back(entryOf(row));
    // Conditions come first and the registry second, so separators are judged against the commands
    // that this table would really show.
    std::vector<MenuEntry> entries = keepRegistered(shown, tools);
    const bool anyCommand =
        std::any_of(entries.begin(), entries.end(), [](const MenuEntry& entry) { return !entry.separator; });
    // A cascade left with nothing but separators, or with nothing at all, is omitted rather than
    // shown as an empty menu.
    if (anyCommand) bar.push_back(MenuCascade{std::string(cascade), std::move(entries)});
  }
  return bar;
}

// Lists the commands in the order of the rows, separators left out, including those that a
// particular table would hide or that have no registered tool. It is built once, and the returned
// reference stays valid.
const std::vector<MenuEntry>& menuCommands() {
  static const std::vector<MenuEntry> commands = [] {
    std::vector<MenuEntry> out;
    for (const Row& row : rows())
      if (!row.label.empty()) out.push_back(entryOf(row));
    return out;
  }();
  return commands;
}

}  // namespace veltora::workbench
