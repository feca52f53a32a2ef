// The PSUR event-classification table: the reports of one report table sorted into the event
// classes of the keyword library's rules, counted by severity, with their share of all reports, the
// share of serious reports and the fault or reaction terms found in them; tagged "PSUR".
//
// Works on the caller's table without changing it (tables are copy-on-write values); reads the
// keyword library unless a sheet already read is passed. Throws Error with the cause for a missing
// workbook, sheet or column, an invalid pattern or a report table without rows. Engine only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "basicstats/keywords/keyword_library.h"
#include "core/table/table.h"

namespace veltora::basicstats {

// The rule-set choice (`methon`).
struct PsurRequest {
  // "", "通用无源", "通用有源", "体外诊断试剂", "特定品种" (with `pattern`, a product's 规整后品类,
  // found literally inside 适用范围) or "特定品种作为通用关键字" (with `givenRules`); any other text
  // means the default set.
  std::string choice;
  std::optional<std::string> pattern = std::nullopt;
  std::optional<table::Table> givenRules = std::nullopt;
};

// The table, or nothing when a named choice selects no rule (the window then shows "提示" /
// "未找到相应的自定义规则，任务结束。").
struct PsurResult {
  std::optional<table::Table> table;
  bool noRule() const { return !table.has_value(); }
};

inline constexpr const char* kNoRuleTitle = "提示";
inline constexpr const char* kNoRuleMessage = "未找到相应的自定义规则，任务结束。";

// `mode` is 模式 ("器械" selects the device search text and term columns, "药品" the drug terms).
// `sheet`: the library sheet already read (for callers that classify many products in one
// command); when absent the sheet the report table selects is read from `context.peizhidir`.
PsurResult df_psur(const table::Table& df, const std::string& mode, const PsurRequest& request,
                   const KeywordContext& context, const table::Table* sheet = nullptr);

// The event classes of many sets of rows of one report table, as df_psur would list them for each
// set's own table ("事件分类" and "总数量", largest first, equal totals in rule order), with every
// rule matched once over the whole table: for a command that classifies product after product.
// Same rule choice, catch-all rule, errors and log note (one per call) as df_psur. One object per
// command and thread.
class PsurClasses {
 public:
  // `sheet`: the library sheet the table selects, already read.
  PsurClasses(table::Table reports, std::string mode, KeywordContext context, table::Table sheet);
  // The classes of the rows at `rows` (positions in the table); nothing when a named choice selects
  // no rule. Throws Error for no rows and as df_psur does.
  std::optional<std::vector<std::pair<std::string, int64_t>>> classes(std::span<const uint32_t> rows,
                                                                     const PsurRequest& request);

 private:
  static constexpr const char* kSearchKey = "关键字查找列";
  RuleMatcher matcher_;
  std::string mode_;
  KeywordContext context_;
  table::Table sheet_;
  std::string sheetName_;
  std::vector<uint32_t> reportOfRow_;
  std::vector<uint64_t> stamp_;
  uint64_t round_ = 0;
  std::map<std::string, std::optional<table::Table>> rules_;  // by choice and pattern
};

// The count-map text of items in map order: {'断裂': 3, '漏气': 1}.
std::string countMapText(const std::vector<std::pair<std::string, int64_t>>& entries);

}  // namespace veltora::basicstats
