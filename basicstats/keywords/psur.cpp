/*
 * Classifies reports by keyword rules and counts, per rule, the distinct reports whose search text
 * matches. df_psur makes the full table in one pass: it numbers reports, severities and fault
 * items, runs the rules over them, sorts the classes by total and lays out the columns.
 * PsurClasses gives only labels and totals, but keeps the matcher and chosen rules between calls,
 * so many row selections of one table can be counted cheaply. Both take their rules from
 * chosenRules, which puts a catch-all rule last. A report can count in several classes.
 */
#include "basicstats/keywords/psur.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <unordered_map>

#include "basicstats/primitives/counting.h"
#include "basicstats/primitives/keyword_lists.h"
#include "core/platform/error.h"
#include "core/table/ops.h"
#include "core/text/pyliteral.h"
#include "core/text/regex.h"

namespace veltora::basicstats {

using table::Cell;
using table::Column;
using table::Table;

namespace {

const std::vector<std::string> kDeviceSearch = {"器械故障表现", "伤害表现", "使用过程", "事件原因分析描述", "初步处置情况"};
const std::vector<std::string> kDrugTerms = {"SOC", "HLGT", "HLT", "PT"};
const std::vector<std::string> kDeviceTerms = {"国家故障术语集（大类）", "国家故障术语集（小类）", "IMDRF有关术语（故障）",
                                               "国家伤害术语集（大类）", "国家伤害术语集（小类）", "IMDRF有关术语（伤害）"};
// The order matters: df_psur reads 严重 by index 2 and 新的严重 by index 3 when it computes the serious
// share.
const std::vector<std::string> kSeverityColumns = {"一般", "新的一般", "严重", "新的严重"};
constexpr const char* kDeath = "死亡(仅支持器械)";
// Rules are recognised as the catch-all by this text inside their 值, so chosenRules must keep
// writing it into the rule it appends.
constexpr const char* kCatchAllMark = "-其他关键字-";

// The column a severity value is counted in, or nothing for a value the table leaves out.
std::optional<std::string> severityColumn(const std::string& value) {
  // The forms with a leading space are values of their own and need their own test. Several values
  // share a column: 其他 counts as 一般, 严重伤害 as 严重.
  if (value == "其他" || value == " 一般" || value == "一般") return std::string("一般");
  if (value == " 严重" || value == "严重伤害" || value == "严重") return std::string("严重");
  if (value == "死亡") return std::string(kDeath);
  if (value == "新的一般" || value == "新的严重") return value;
  return std::nullopt;
}

// One rule's result before layout. `severities` holds only columns with a count above zero, so a
// missing key means none. `rule` is the row in the rule table, which is still needed after sorting
// to fetch the term columns.
struct ClassRow {
  std::string mark;
  std::map<std::string, int64_t> severities;
  int64_t total = 0;
  std::string label;
  int64_t events = 0;
  std::string classCounts, otherCounts;
  std::optional<std::string> exclusion;
  size_t rule = 0;
};

}  // namespace

std::string countMapText(const std::vector<std::pair<std::string, int64_t>>& entries) {
  std::string out = "{";
  for (size_t index = 0; index < entries.size(); ++index) {
    if (index) out += ", ";
    out += text::pyStrRepr(entries[index].first);
    out += ": ";
    out += std::to_string(entries[index].second);
  }
  return out + "}";
}

namespace {

// The rules `request` chooses from `library` (the sheet `sheetName`), with the catch-all rule
// appended: a copy of the last rule with the scope and pattern written by position. Nothing when
// a named choice selects no rule.
std::optional<Table> chosenRules(const Table& library, const std::string& sheetName, const PsurRequest& request) {
  // The default set is chosen first, so a choice that is unknown or whose selection throws an
  // Error falls back to it.
  Table rules = selectByScope(library, "通用监测关键字|无源|有源");

  static const std::map<std::string, std::string> named = {
      {"通用无源", "通用监测关键字|无源"}, {"通用有源", "通用监测关键字|有源"}, {"体外诊断试剂", "体外诊断试剂"}};
  std::optional<std::string> choicePattern;
  if (auto found = named.find(request.choice); found != named.end()) choicePattern = found->second;
  if (request.choice == "特定品种" && request.pattern) choicePattern = text::escape(*request.pattern);
  if (choicePattern) {
    std::optional<Table> chosen;
    try {
      chosen = selectByScope(library, *choicePattern);
    } catch (const Error&) {
      // An unusable choice leaves the default set in place.
    }
    if (chosen) {
      // No matching rule is an answer, not a failure: the caller gets nothing and can tell the
      // user. An empty default or given set throws further down instead.
      if (chosen->rowCount() == 0) return std::nullopt;
      rules = std::move(*chosen);
    }
  }
  if (sheetName == "器械" && request.choice == "特定品种作为通用关键字" && request.givenRules) rules = *request.givenRules;
  if (rules.rowCount() == 0) throw Error("PSUR分类失败：没有可用的关键字规则");
  // The appended rule is written into the third and fifth columns by position, hence at least
  // five. The fifth has to be 值, since the counting loops read the mark by that name.
  if (rules.columnCount() < 5) throw Error("PSUR分类失败：关键字库的列不足五列");

  const size_t ruleCount = rules.rowCount();
  // Joins the patterns of the chosen rules into one alternation. Rules A and B|C give
  // "-其他关键字-不含：|A|B|C", which matches a row that holds a keyword of either rule; the counting
  // loops then take the rows that do not match.
  std::string catchAll = "-其他关键字-不含：";
  for (size_t row = 0; row < ruleCount; ++row) catchAll += "|" + rules.column("值").text(row);
  const uint32_t last = static_cast<uint32_t>(ruleCount - 1);
  Table extra = rules.take(std::span<const uint32_t>(&last, 1));
  extra.set(0, 2, Cell::text("通用监测关键字"));
  extra.set(0, 4, Cell::text(catchAll));
  return table::concat({rules, extra}, true);
}

// The search text of a mode: the five device fields in mode "器械", else "器械故障表现" alone.
const std::vector<std::string>& searchFields(const std::string& mode) {
  static const std::vector<std::string> fault = {"器械故障表现"};
  return mode == "器械" ? kDeviceSearch : fault;
}

void writePsurNote(const KeywordContext& context) {
  if (context.log)
    context.log("\n药品查找列默认为不良反应表现,药品规则默认为通用规则。\n"
                "器械默认查找列为器械故障表现+伤害表现+使用过程+事件原因分析描述+初步处置情况，"
                "器械默认规则为无源通用规则+有源通用规则。\n");
}

// Null for a mode other than 药品 and 器械, in which case no term columns are required of the library
// or added to the result.
const std::vector<std::string>* termColumns(const std::string& mode) {
  return mode == "药品" ? &kDrugTerms : mode == "器械" ? &kDeviceTerms : nullptr;
}

}  // namespace

PsurResult df_psur(const Table& df, const std::string& mode, const PsurRequest& request, const KeywordContext& context,
                   const Table* sheet) {
  if (df.rowCount() == 0) throw Error("PSUR分类失败：报表没有数据");
  const Column& codes = df.column("报告编码");
  // Reports are told apart by the text of their code.
  std::vector<std::string> codeNames;
  const std::vector<uint32_t> reportOfRow = textIds(codes, codeNames);
  double reportCount = 0;
  {
    // Counts the numbers that occur in rows, not the length of codeNames, so a listed name without
    // a row could not inflate the divisor of 总数量占比.
    std::vector<uint8_t> used(codeNames.size());
    for (uint32_t id : reportOfRow)
      if (!used[id]) {
        used[id] = 1;
        ++reportCount;
      }
  }

  // Needed even when the caller passes the sheet, because chosenRules accepts given rules only for
  // the 器械 sheet.
  const std::string sheetName = keywordSheetFor(df, true);
  const Table library = sheet ? *sheet : readKeywordSheet(context.peizhidir, sheetName);
  std::optional<Table> chosen = chosenRules(library, sheetName, request);
  if (!chosen) return {};
  Table rules = std::move(*chosen);

  RuleMatcher matcher(df);
  const std::string searchKey = "关键字查找列";
  matcher.searchColumn(searchKey, searchFields(mode));
  writePsurNote(context);

  const std::string severityName = df.has("伤害PSUR") ? "伤害PSUR" : "伤害";
  const Column& severity = df.column(severityName);
  const Column& faults = df.column("器械故障表现");
  const bool drug = df.has("报告类型-新的");
  const std::vector<std::string>* terms = termColumns(mode);
  if (terms)
    for (const std::string& name : *terms) rules.column(name);  // a missing term column fails here

  // Once per table: a report number per row, the severity column of each row and the fault items
  // of each row as numbers into one item list, so the classes count with plain arrays.
  std::vector<std::string> severityNames;
  // -1 marks a missing severity or one the table leaves out. Such a report still counts in 总数量, so
  // the severity columns can add up to less than the total.
  std::vector<int32_t> severityOfRow(df.rowCount(), -1);
  {
    std::unordered_map<std::string, int32_t> number;
    for (size_t row = 0; row < severityOfRow.size(); ++row) {
      if (severity.isMissing(row)) continue;
      const auto column = severityColumn(severity.text(row));
      if (!column) continue;
      auto [at, added] = number.emplace(*column, static_cast<int32_t>(severityNames.size()));
      if (added) severityNames.push_back(*column);
      severityOfRow[row] = at->second;
    }
  }
  std::vector<std::string> itemNames;
  // The items of row r are itemIds from itemStart[r] up to, but not including, itemStart[r + 1].
  // Rows with 2, 0 and 1 items give the starts 0, 2, 2, 3; the extra last entry closes the final
  // row.
  std::vector<uint32_t> itemStart(df.rowCount() + 1), itemIds;
  {
    // Each distinct fault text is cut once; its items keep the numbers of their first row.
    std::vector<std::string> faultNames;
    const std::vector<uint32_t> faultOfRow = textIds(faults, faultNames);
    // A separate marker is needed because a text may yield no items: its begin and end are then
    // equal, yet it counts as cut and is not cut again.
    constexpr uint32_t kUncut = UINT32_MAX;
    std::vector<uint32_t> cutBegin(faultNames.size(), kUncut), cutEnd(faultNames.size());
    std::vector<uint32_t> cut;
    std::unordered_map<std::string, uint32_t> number;
    std::vector<std::string> items;
    for (size_t row = 0; row < df.rowCount(); ++row) {
      itemStart[row] = static_cast<uint32_t>(itemIds.size());
      const uint32_t fault = faultOfRow[row];
      if (cutBegin[fault] == kUncut) {
        items.clear();
        faultItems(faultNames[fault], drug, items);
        cutBegin[fault] = static_cast<uint32_t>(cut.size());
        for (std::string& item : items) {
          // emplace copies the text into the map's key, so `item` is still whole when it is moved
          // into itemNames on the next line.
          auto [at, added] = number.emplace(item, static_cast<uint32_t>(itemNames.size()));
          if (added) itemNames.push_back(std::move(item));
          cut.push_back(at->second);
        }
        cutEnd[fault] = static_cast<uint32_t>(cut.size());
      }
      itemIds.insert(itemIds.end(), cut.begin() + cutBegin[fault], cut.begin() + cutEnd[fault]);
    }
    itemStart[df.rowCount()] = static_cast<uint32_t>(itemIds.size());
  }
  // Holds for each report the last rule that counted it. A new rule has a new number, so the array
  // needs no clearing between rules.
  std::vector<uint32_t> reportSeen(reportOfRow.empty() ? 0 : *std::max_element(reportOfRow.begin(), reportOfRow.end()) + 1,
                                   UINT32_MAX);
  std::vector<int64_t> itemCount(itemNames.size());
  // Items of the current rule in the order first met. It limits the reset of itemCount to the
  // entries touched and decides the order of items with equal counts.
  std::vector<uint32_t> itemOrder;

  std::vector<ClassRow> classes;
  bool anyDeath = false;
  const Column& values = rules.column("值");
  for (size_t rule = 0; rule < rules.rowCount(); ++rule) {
    if (values.isMissing(rule)) throw Error("PSUR分类失败：第" + std::to_string(rule + 1) + "条规则没有值");
    const std::string mark = values.text(rule);
    const bool catchAllRule = mark.find(kCatchAllMark) != std::string::npos;
    const RowFlags& matched = matcher.matches(searchKey, mark);
    RowFlags selected(df.rowCount());
    const std::optional<std::string> exclusion = ruleText(rules, rule, "排除值");
    if (catchAllRule) {
      // The catch-all mark matches rows that hit a rule's pattern, so its class is the opposite. A
      // row that a rule's 排除值 removed still matches here and does not fall into the catch-all.
      for (size_t row = 0; row < selected.size(); ++row) selected[row] = !matched[row];
    } else {
      selected = matched;
      if (exclusion) {
        const RowFlags& excluded = matcher.matches(searchKey, *exclusion);
        for (size_t row = 0; row < selected.size(); ++row) selected[row] = selected[row] && !excluded[row];
      }
    }
    ClassRow out;
    std::vector<int64_t> severityCount(severityNames.size());
    itemOrder.clear();
    for (size_t row = 0; row < selected.size(); ++row) {
      if (!selected[row]) continue;
      // A report counts once per rule, with the severity of its first selected row, while fault
      // items count from each selected row. One report on two selected rows with one item each
      // adds 1 to the total and 2 to the item counts.
      if (reportSeen[reportOfRow[row]] != rule) {
        reportSeen[reportOfRow[row]] = static_cast<uint32_t>(rule);
        ++out.total;
        if (severityOfRow[row] >= 0) ++severityCount[static_cast<size_t>(severityOfRow[row])];
      }
      for (uint32_t at = itemStart[row]; at < itemStart[row + 1]; ++at) {
        if (itemCount[itemIds[at]]++ == 0) itemOrder.push_back(itemIds[at]);
      }
    }
    for (size_t index = 0; index < severityNames.size(); ++index)
      if (severityCount[index] > 0) out.severities[severityNames[index]] = severityCount[index];
    std::vector<std::pair<std::string, int64_t>> counts;
    for (uint32_t item : itemOrder) {
      counts.emplace_back(itemNames[item], itemCount[item]);
      // itemCount is shared by the rules; without this reset the next rule would start from these
      // counts and miss the item in itemOrder.
      itemCount[item] = 0;
    }
    // Besides leaving out empty classes, this keeps the total above zero for the division in 严重比.
    if (out.total == 0) continue;
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    const ItemList keywords = TOOLS_get_list(Cell::text(mark));
    std::vector<std::pair<std::string, int64_t>> own, others;
    for (const auto& entry : counts) (STAT_judge_x(entry.first, keywords) ? own : others).push_back(entry);
    out.otherCounts = countMapText(others);
    // In the catch-all class the items outside the keyword list are its own, so both count texts
    // are equal. In other classes the foreign items are listed but stay out of `events` and thus
    // of 构成比.
    if (catchAllRule) own = others;
    out.classCounts = countMapText(own);
    for (const auto& entry : own) out.events += entry.second;
    out.mark = mark;
    out.label = keywords.front();
    out.exclusion = exclusion;
    out.rule = rule;
    if (out.severities.count(kDeath)) anyDeath = true;
    classes.push_back(std::move(out));
  }
  // The catch-all is sorted by its total like the others, so it need not be the last row. Equal
  // totals keep the order of the rules.
  std::stable_sort(classes.begin(), classes.end(), [](const ClassRow& a, const ClassRow& b) { return a.total > b.total; });

  const size_t n = classes.size();
  Table result(n);
  std::vector<std::string> marks(n), labels(n), events(n), own(n), others(n), exclusions(n);
  std::vector<std::vector<int64_t>> severityCounts(kSeverityColumns.size(), std::vector<int64_t>(n));
  std::vector<int64_t> totals(n);
  std::vector<double> shares(n), serious(n), composition(n), deaths(n);
  const double eventSum = std::accumulate(classes.begin(), classes.end(), 0.0,
                                          [](double sum, const ClassRow& c) { return sum + static_cast<double>(c.events); });
  for (size_t index = 0; index < n; ++index) {
    const ClassRow& c = classes[index];
    marks[index] = c.mark;
    for (size_t column = 0; column < kSeverityColumns.size(); ++column) {
      auto found = c.severities.find(kSeverityColumns[column]);
      severityCounts[column][index] = found == c.severities.end() ? 0 : found->second;
    }
    totals[index] = c.total;
    // Share of distinct reports in the whole table: 7 of 30 gives 23.33. Classes can overlap, so
    // the column may add up to more than 100.
    shares[index] = table::roundHalfEven(static_cast<double>(c.total) / reportCount * 100, 2);
    auto death = c.severities.find(kDeath);
    deaths[index] = death == c.severities.end() ? std::nan("") : static_cast<double>(death->second);
    // Decided once for the whole table: if a class has a death, every row adds deaths to 严重,
    // otherwise 新的严重. With 3 严重, 1 death and a total of 8, the share is 50.
    const double second = anyDeath ? (std::isnan(deaths[index]) ? 0.0 : deaths[index])
                                   : static_cast<double>(severityCounts[3][index]);
    serious[index] =
        table::roundHalfEven((static_cast<double>(severityCounts[2][index]) + second) / static_cast<double>(c.total) * 100, 2);
    labels[index] = c.label;
    events[index] = std::to_string(c.events);
    // Share of the events of all classes, not of reports. When no class has an event of its own,
    // the cell is left missing instead of dividing by zero.
    composition[index] =
        eventSum > 0 ? table::roundHalfEven(static_cast<double>(c.events) / eventSum * 100, 2) : std::nan("");
    own[index] = c.classCounts;
    others[index] = c.otherCounts;
    exclusions[index] = c.exclusion.value_or("没有排除值");
  }
  result.append("关键字标记", Column::texts(marks));
  for (size_t column = 0; column < kSeverityColumns.size(); ++column)
    result.append(kSeverityColumns[column], Column::int64s(severityCounts[column]));
  result.append("总数量", Column::int64s(totals));
  result.append("总数量占比", Column::float64s(shares));
  result.append("严重比", Column::float64s(serious));
  result.append("事件分类", Column::texts(labels));
  result.append("不良事件总例次", Column::texts(events));
  result.append("构成比", Column::float64s(composition));
  result.append("该类别不良事件计数", Column::texts(own));
  result.append("同时存在的其他类别不良事件计数", Column::texts(others));
  if (anyDeath) result.append(kDeath, Column::float64s(deaths));
  if (terms) {
    std::vector<uint32_t> ruleRows(n);
    // Sorting and the dropped empty classes have broken the match between result rows and rule
    // rows, so the terms are fetched through the stored rule number.
    for (size_t index = 0; index < n; ++index) ruleRows[index] = static_cast<uint32_t>(classes[index].rule);
    for (const std::string& name : *terms) result.append(name, rules.column(name).take(ruleRows));
  }
  result.append("排除值", Column::texts(exclusions));
  for (const char* name : {"RPN", "故障原因", "可造成的伤害", "应采取的措施", "发生率"})
    result.append(name, Column::texts(std::vector<std::string>(n, "未定义")));
  result.append("报表类型", Column::texts(std::vector<std::string>(n, "PSUR")));
  return {std::move(result)};
}

// `reports` is not moved from, since the sheet name and the body still read it. The row numbers
// later given to classes() refer to this table.
PsurClasses::PsurClasses(Table reports, std::string mode, KeywordContext context, Table sheet)
    : matcher_(reports), mode_(std::move(mode)), context_(std::move(context)), sheet_(std::move(sheet)),
      sheetName_(keywordSheetFor(reports, true)) {
  // Reports are told apart by the text of their code: a text column's codes (a table cut from a
  // larger one keeps the larger one's dictionary, so its texts are not listed), else textIds.
  const Column& codes = reports.column("报告编码");
  if (codes.type() == table::ColumnType::Text) {
    // Missing codes share the number after the last dictionary entry and so count as one report. A
    // dictionary of 5 texts uses 0 to 4, missing becomes 5, and stamp_ gets 6 places.
    const uint32_t missing = static_cast<uint32_t>(codes.dictionary().size());
    const auto values = codes.codes();
    reportOfRow_.assign(values.begin(), values.end());
    for (uint32_t& id : reportOfRow_)
      if (id == Column::kMissingCode) id = missing;
    stamp_.assign(static_cast<size_t>(missing) + 1, 0);
  } else {
    std::vector<std::string> codeNames;
    reportOfRow_ = textIds(codes, codeNames);
    stamp_.assign(codeNames.size(), 0);
  }
  matcher_.searchColumn(kSearchKey, searchFields(mode_));
}

// Counts only the given rows and returns label and total per class, largest first. Two rules with
// the same first keyword give two entries. Nothing is returned when the choice selects no rule; an
// empty selection throws.
std::optional<std::vector<std::pair<std::string, int64_t>>> PsurClasses::classes(std::span<const uint32_t> rows,
                                                                                 const PsurRequest& request) {
  if (rows.empty()) throw Error("PSUR分类失败：报表没有数据");
  // The closing separator tells an empty pattern from an absent one, which would otherwise share a
  // cache entry.
  const std::string choice = request.choice + '\x1f' + request.pattern.value_or("") + (request.pattern ? "\x1f" : "");
  auto cached = rules_.find(choice);
  // Given rules are not part of the key, so a request that carries them has its rules built anew.
  // A choice without rules is cached as nothing and not searched again.
  if (cached == rules_.end() || request.givenRules)
    cached = rules_.insert_or_assign(choice, chosenRules(sheet_, sheetName_, request)).first;
  if (!cached->second) return std::nullopt;
  const Table& rules = *cached->second;
  if (const std::vector<std::string>* terms = termColumns(mode_))
    for (const std::string& name : *terms) rules.column(name);  // a missing term column fails here
  writePsurNote(context_);

  std::vector<std::pair<std::string, int64_t>> out;
  const Column& values = rules.column("值");
  for (size_t rule = 0; rule < rules.rowCount(); ++rule) {
    if (values.isMissing(rule)) throw Error("PSUR分类失败：第" + std::to_string(rule + 1) + "条规则没有值");
    const std::string mark = values.text(rule);
    const bool catchAllRule = mark.find(kCatchAllMark) != std::string::npos;
    const RowFlags& matched = matcher_.matches(kSearchKey, mark);
    const std::optional<std::string> exclusion = catchAllRule ? std::nullopt : ruleText(rules, rule, "排除值");
    // `matched` and `excluded` are both held by reference, so this relies on the matcher leaving
    // the first result in place during the second call.
    const RowFlags* excluded = exclusion ? &matcher_.matches(kSearchKey, *exclusion) : nullptr;
    // Each report counts once per rule: its stamp says the rule it was last counted for.
    ++round_;
    int64_t total = 0;
    for (const uint32_t row : rows) {
      const bool selected = catchAllRule ? !matched[row] : matched[row] && !(excluded && (*excluded)[row]);
      if (!selected) continue;
      uint64_t& seen = stamp_[reportOfRow_[row]];
      if (seen == round_) continue;
      // round_ rises with each rule and is not reset between calls, so stamps left by an earlier
      // call cannot equal the current one and stamp_ needs no clearing.
      seen = round_;
      ++total;
    }
    if (total > 0) out.emplace_back(TOOLS_get_list(Cell::text(mark)).front(), total);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  return out;
}

}  // namespace veltora::basicstats
