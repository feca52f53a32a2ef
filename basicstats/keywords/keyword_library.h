// The keyword library: the rule workbook "0（范例）比例失衡关键字库.xls" of the configuration folder,
// one rule per row of the sheets 药品, 器械 and 化妆品. Every command reads it anew and nothing here
// writes it. Rules are kept in sheet order; a sheet holds at least the columns 适用范围 (third) and
// 值 (fifth), with 查找位置 and 排除值 where a reader needs them.
//
// Besides reading, this is the one place that turns rule cells into compiled patterns and search
// texts, with a cache per command so that a rule is matched once over all reports however many
// products it is tested for. Engine only; one object per command and thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/table/table.h"
#include "core/text/regex.h"

namespace veltora::basicstats {

inline constexpr const char* kKeywordLibraryFile = "0（范例）比例失衡关键字库.xls";

// What a keyword command reports while it runs. The log pane gets whole texts (line breaks are the
// caller's); the progress bar is moved only once a run has lasted `progressDelaySeconds`.
struct KeywordContext {
  std::filesystem::path peizhidir;
  std::function<void(const std::string&)> log;
  std::function<void(double done, double all)> progress;
  std::ostream* console = nullptr;
  double progressDelaySeconds = 3.0;
};

// The sheet a report table reads: 药品 when it has 报告类型-新的; else, for the PSUR table only,
// 化妆品 when it has 皮损形态; otherwise 器械.
std::string keywordSheetFor(const table::Table& reports, bool psur);

// Reads one sheet, first row as column names. Throws Error "读取关键字库失败：…" naming the file or
// sheet when either is missing or unreadable.
table::Table readKeywordSheet(const std::filesystem::path& peizhidir, const std::string& sheet);

// The rules whose 适用范围 contains a match of `pattern` (a rule table's own regular expression,
// case-sensitive; an empty cell never matches), renumbered. Throws Error for an invalid pattern or a
// missing 适用范围 column.
table::Table selectByScope(const table::Table& rules, const std::string& pattern);

// The scope list of a sheet: 适用范围列 and 适用范围 of the first rule of each distinct 适用范围, in
// sheet order (rules without a scope are left out).
table::Table scopeList(const table::Table& rules);

// A rule cell read as text, or nothing when its text form is "nan" (an empty cell or the text nan).
std::optional<std::string> ruleText(const table::Table& rules, size_t row, const std::string& column);

// The fault items of one 器械故障表现 text (a missing cell reads "nan"), appended to `items`: with
// `drugMarks` every "（严重）" and "（一般）" removed first, then cut at every "┋", ";", "；", "、",
// "，" and ","; not trimmed, empty items kept.
void faultItems(std::string text, bool drugMarks, std::vector<std::string>& items);

// One id per row such that two rows share an id exactly when their text forms are equal (a
// missing text cell reads "nan"); `names` receives the text of each id, ids that no row uses
// included. A text column's ids are its dictionary codes.
std::vector<uint32_t> textIds(const table::Column& column, std::vector<std::string>& names);

// Row flags over a set of reports.
using RowFlags = std::vector<uint8_t>;

// Search texts and pattern matches over one report table, each computed once and kept for the
// command. Search texts come from the shared helper (fields apart, a missing cell adds nothing);
// patterns are compiled under the regex limits and throw Error when invalid.
class RuleMatcher {
 public:
  explicit RuleMatcher(table::Table reports) : reports_(std::move(reports)) {}

  const table::Table& reports() const { return reports_; }
  // The search text of the columns a 查找位置 cell lists ("|"-separated, repeats once).
  const table::Column& searchColumn(const std::string& searchPlaces);
  // The search text of fixed columns, under a name of the caller's choice.
  const table::Column& searchColumn(const std::string& key, const std::vector<std::string>& columns);
  // The rows whose search text (by key) contains a match of `pattern`. A pattern that cannot match
  // a line feed and has no anchors or look-arounds matches a search text exactly when it matches
  // one of its fields, so such patterns are matched once per distinct cell of each field instead
  // of once per row.
  const RowFlags& matches(const std::string& searchKey, const std::string& pattern);

  // Whether `pattern` can only match within one field (conservative: false when unsure).
  static bool withinOneField(const std::string& pattern);

 private:
  table::Table reports_;
  std::map<std::string, table::Column> texts_;
  std::map<std::string, std::vector<std::string>> fields_;  // search key → its columns
  std::map<std::pair<std::string, std::string>, RowFlags> matches_;
};

// Seconds since a command started, and whether its progress bar should move.
class KeywordClock {
 public:
  KeywordClock();
  double elapsed() const;
  void step(const KeywordContext& context, double done, double all) const;
  // "耗时：" and the elapsed seconds on the console.
  void finish(const KeywordContext& context) const;

 private:
  int64_t start_;
};

}  // namespace veltora::basicstats
