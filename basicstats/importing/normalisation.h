// The normalisations of a report table: rule rows of a rules workbook, unit and institution names,
// product fields by registration number and cosmetic registrants. Every mode works on a copy and
// hands back the new table; the caller's table never changes, so a run that fails part-way leaves it
// as it was. Engine only.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "basicstats/primitives/keyword_lists.h"
#include "core/table/table.h"

namespace veltora::basicstats {

// The lookup column a rule row searches; it is gone from every finished table.
inline constexpr const char* kLookupColumn = "关键字查找列o";

// One rule row, by the workbook's column names ("查找列", "条件", "条件值", "赋值列名", "赋值").
using RuleRow = std::map<std::string, table::Cell, std::less<>>;

// Applies one rule row to `data`: builds the lookup column (the search text of the columns "查找列"
// names, separated by "|"), selects rows by "条件" ("等于" on the text form, "大于", "小于", "介于"
// on numbers, "包含", "不含" and, with one to five terms, "同时包含" as case-sensitive patterns on the
// lookup text; any other word selects nothing) and writes "赋值" into "赋值列名" (added, missing,
// when the table lacks it). Throws Error for an unknown column, a cell or bound that is no number, a
// bad pattern, or a "同时包含" term list the parser could not read.
// `cache`, when given, keeps the lookup columns built so far with the columns they were built from; a
// rule that searches the same columns, unchanged since, reuses its lookup column.
struct LookupCache {
  struct Entry {
    std::vector<std::string> names;
    std::vector<table::Column> sources;
    table::Column lookup;
  };
  std::vector<Entry> entries;
};
void TOOLS_add_c(table::Table& data, const RuleRow& cols, const KeywordListContext& keywords,
                 LookupCache* cache = nullptr);

enum class NormaliseMode { Custom, DataRules, Category, Units, Products, Registrants };

struct NormaliseContext {
  std::filesystem::path peizhidir;
  std::function<void(const std::string&)> log;
  // Mode Custom: the rules workbook the user picks ("" when cancelled), and how it is read (through
  // the import door, io::TableImport::table, when not given; a window shows the read's progress).
  std::function<std::string()> chooseRules;
  std::function<table::Table(const std::filesystem::path&)> readRules;
  KeywordListContext keywords;
};

// The workbooks the modes read from the configuration folder.
inline constexpr const char* kDataRulesWorkbook = "0（范例）数据规整.xlsx";
inline constexpr const char* kCategoryRulesWorkbook = "0（范例）品类规整.xlsx";
inline constexpr const char* kUnitsWorkbook = "share_brenvo_tolvex_上报单位.xls";
inline constexpr const char* kRegistrantsWorkbook = "0（范例）化妆品注册单位.xlsx";

// The normalised copy of `data`. Throws Error (the caller's table untouched) when a workbook cannot
// be read or lacks what the mode reads, the user cancels the choice of rules, or a rule fails.
table::Table TOOL_guizheng(const table::Table& data, NormaliseMode methon, const NormaliseContext& context);

// The modes one by one (used by TOOL_guizheng).
table::Table applyRuleWorkbook(const table::Table& data, const table::Table& rules, const KeywordListContext& keywords);
table::Table normaliseUnits(const table::Table& data, const table::Table& units, const table::Table& institutions,
                            const table::Table& cities);
table::Table normaliseProducts(const table::Table& data);
table::Table normaliseRegistrants(const table::Table& data, const table::Table& registrants);

}  // namespace veltora::basicstats
