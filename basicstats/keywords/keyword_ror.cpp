/*
 * Compares target values within a product: for a keyword rule it counts how often reports of one
 * target hit the rule against the product's other reports, and derives ROR, PRR and chi-square
 * from the four counts. df_ror first groups the reports, by normalised product class if a scope is
 * given and that grouping succeeds, otherwise by the raw columns. It then walks products, rules
 * and reports, and keeps a record for each target with at least one hit. The records are joined to
 * the target counts, scored and sorted. Column positions in cols_list carry meaning: the last one
 * is the target, and the product column is found by counting back from the end.
 */
#include "basicstats/keywords/keyword_ror.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "basicstats/primitives/keyword_lists.h"
#include "basicstats/primitives/ror.h"
#include "core/platform/error.h"
#include "core/table/aggregate.h"
#include "core/table/ops.h"
#include "core/text/pyformat.h"
#include "core/text/pyliteral.h"
#include "core/text/regex.h"

namespace veltora::basicstats {

using table::Agg;
using table::AggSpec;
using table::Cell;
using table::Column;
using table::Table;

namespace {

// The leading control character keeps the helper columns from clashing with ordinary report
// columns. They are summed under other names, so they do not show in the grouped tables.
constexpr const char* kSeriousFlag = "\x1f严重伤害";
constexpr const char* kDeathFlag = "\x1f死亡";

// The copy with two whole-number flag columns over 伤害, summed by the groupings.
Table withHarmFlags(const Table& df) {
  const Column& harm = df.column("伤害");
  std::vector<int64_t> serious(df.rowCount()), death(df.rowCount());
  for (size_t row = 0; row < df.rowCount(); ++row) {
    // Missing and non-text cells keep the 0 the vectors start with. The comparison below is exact,
    // so a longer text that merely contains 严重伤害 is not counted.
    if (harm.isMissing(row)) continue;
    const Cell cell = harm.at(row);
    if (!cell.isText()) continue;
    serious[row] = cell.asText() == "严重伤害";
    death[row] = cell.asText() == "死亡";
  }
  Table out = df;
  out.assign(kSeriousFlag, Column::int64s(std::move(serious)));
  out.assign(kDeathFlag, Column::int64s(std::move(death)));
  return out;
}

// One row per combination of all grouping columns, target included. productTable makes the
// matching totals without the target, and joinProducts puts the two side by side.
Table targetTable(const Table& reports, const std::vector<std::string>& keys, const std::string& targetColumn) {
  return table::groupBy(reports, keys,
                        {AggSpec(targetColumn, Agg::Count, "该元素总数量"), AggSpec(kSeriousFlag, Agg::Sum, "该元素严重伤害数"),
                         AggSpec(kDeathFlag, Agg::Sum, "该元素死亡数量"), AggSpec("单位名称", Agg::NUnique, "该元素单位个数"),
                         AggSpec("单位名称", Agg::ValueCounts, "该元素单位列表")});
}

Table productTable(const Table& reports, const std::vector<std::string>& keys, const std::string& productColumn) {
  return table::groupBy(reports, keys,
                        {AggSpec(productColumn, Agg::Count, "所有元素总数量"), AggSpec(kSeriousFlag, Agg::Sum, "所有元素严重伤害数"),
                         AggSpec(kDeathFlag, Agg::Sum, "所有元素死亡数量")});
}

// A left join keeps the target rows and repeats the product totals on each row of that product.
Table joinProducts(const Table& targets, const Table& products, const std::vector<std::string>& keys) {
  std::vector<std::string> kept = keys;
  for (const char* name : {"所有元素总数量", "所有元素严重伤害数", "所有元素死亡数量"}) kept.push_back(name);
  return table::merge(targets, products.select(kept), keys, table::JoinKind::Left);
}

// One rule per term of 器械故障表现 (empty cells read 未填写, "*" removed), most frequent first. A
// term is data, so its pattern matches it literally.
Table generatedRules(const Table& df) {
  // Builds a table with the columns df_ror reads from a library sheet, so the counting needs no
  // special case. Cells "破损；漏液" and "漏液" give two rules: 漏液 with count 2, then 破损 with count 1.
  const Column& faults = df.column("器械故障表现");
  std::vector<std::string> order;
  std::unordered_map<std::string, int64_t> counts;
  std::vector<std::string> items;
  for (size_t row = 0; row < faults.size(); ++row) {
    // A missing cell becomes a term of its own and so yields a rule like the others.
    std::string cell = faults.isNa(row) ? std::string("未填写") : faults.text(row);
    cell.erase(std::remove(cell.begin(), cell.end(), '*'), cell.end());
    items.clear();
    for (const std::string& item : TOOLS_get_list_m(Cell::text(cell), "┋|;|；|、|，|,")) items.push_back(item);
    for (const std::string& item : items)
      if (counts[item]++ == 0) order.push_back(item);
  }
  // Terms with equal counts stay in the order in which they first appeared, because the sort is
  // stable.
  std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) { return counts[a] > counts[b]; });
  const size_t n = order.size();
  std::vector<int64_t> number(n);
  std::vector<std::string> patterns(n);
  for (size_t index = 0; index < n; ++index) {
    number[index] = counts[order[index]];
    patterns[index] = text::escape(order[index]);
  }
  Table rules(n);
  rules.append("计数", Column::int64s(number));
  rules.append("适用范围列", Column::texts(std::vector<std::string>(n, "产品类别")));
  rules.append("适用范围", Column::texts(std::vector<std::string>(n, "无源")));
  rules.append("查找位置", Column::texts(std::vector<std::string>(n, "伤害表现")));
  rules.append("值", Column::texts(patterns));
  // This text is not "nan", so ruleText returns it and it is matched like any other exclusion
  // pattern; it drops a report only where the search text contains it.
  rules.append("排除值", Column::texts(std::vector<std::string>(n, "-没有排除值-")));
  return rules;
}

// One hit of product, rule and target. rule is a row of the rule table in use, and product and
// target keep their cell types, which the locator needs to write numbers and texts differently.
struct Record {
  SignalRow signal;
  size_t rule;
  Cell product, target;
  std::string locator;
};

// The four cells are a: target with keyword, b: target without it, c: other reports of the product
// with it, d: the others without it. The share is a within the target: a = 4 and b = 12 give 25.
SignalRow signalOf(const std::string& keyword, int64_t a, int64_t b, int64_t c, int64_t d) {
  SignalRow row;
  row.keyword = keyword;
  row.frequency = a;
  const auto round2 = [](double value) { return table::roundHalfEvenExact(value, 2); };
  row.share = a + b > 0 ? round2(static_cast<double>(a) / static_cast<double>(a + b) * 100) : 0.0;
  const RorMeasures m = STAT_PPR_ROR_0(a, b, c, d);
  row.measured = true;
  row.ror = round2(m.ror);
  row.rorLow = round2(m.rorLow);
  row.prr = round2(m.prr);
  row.prrLow = round2(m.prrLow);
  row.chiSquare = round2(m.chiSquare);
  row.cells = "(" + std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + ", " + std::to_string(d) + ")";
  return row;
}

std::string joinKey(const std::string& a, const std::string& b) { return a + '\x1f' + b; }

}  // namespace

// Writes a cell as a Python literal. The number 5 becomes 5 and the text 5 becomes '5', so a
// reader of the locator can tell them apart. bareNan affects missing cells alone; a None cell
// reads None either way.
std::string locatorLiteral(const Cell& cell, bool bareNan) {
  switch (cell.kind()) {
    case Cell::Kind::Missing: return bareNan ? "nan" : "None";
    case Cell::Kind::None: return "None";
    case Cell::Kind::Int: return std::to_string(cell.asInt());
    case Cell::Kind::Float: return text::floatRepr(cell.asFloat());
    case Cell::Kind::Text: return text::pyStrRepr(cell.asText());
    default: return text::pyStrRepr(table::textForm(cell));
  }
}

namespace {

struct Grouping {
  Table targets;   // with the product counts joined
  Table products;
  std::string mainColumn;
  Table rules;
};

Grouping normalisedGrouping(const Table& reports, const std::vector<std::string>& cols, const std::string& scope,
                            const Table& rules, const KeywordContext& context) {
  const std::vector<std::string> keys = {"产品类别", "规整后品类"};
  Grouping grouping;
  // Third from the end, so the caller must pass at least three columns. df_ror later reads this
  // column from the products table, which is grouped by the two keys above, so it has to be one of
  // them.
  grouping.mainColumn = cols[cols.size() - 3];
  grouping.rules = selectByScope(rules, text::escape(scope));
  const Table targets = targetTable(reports, cols, cols.back());
  grouping.products = productTable(reports, keys, grouping.mainColumn);
  // More than one product row is only reported; the comparison goes on with all of them.
  if (grouping.products.rowCount() > 1 && context.log) context.log("注意，产品类别有两种，产品名称规整疑似不正确！");
  grouping.targets = joinProducts(targets, grouping.products, keys);
  return grouping;
}

Grouping rawGrouping(const Table& reports, const std::vector<std::string>& cols, const Table& rules,
                     const KeywordContext& context) {
  if (context.log) context.log("\n目前结果为未进行名称规整的结果！\n");
  // All columns but the last identify the product. 产品类别 must be among them, because df_ror reads
  // it from the products table to choose the rules.
  const std::vector<std::string> keys(cols.begin(), cols.end() - 1);
  Grouping grouping;
  grouping.mainColumn = cols[cols.size() - 2];
  grouping.rules = rules;
  const Table targets = targetTable(reports, cols, cols.back());
  grouping.products = productTable(reports, keys, grouping.mainColumn);
  grouping.targets = joinProducts(targets, grouping.products, keys);
  return grouping;
}

// The text form of every cell, or nothing for a missing one.
std::vector<std::optional<std::string>> textsOf(const Column& column) {
  std::vector<std::optional<std::string>> out(column.size());
  for (size_t row = 0; row < out.size(); ++row)
    if (!column.isMissing(row)) out[row] = column.text(row);
  return out;
}

}  // namespace

Table df_ror(const Table& df, const RorRequest& request, const KeywordContext& context, const Table* sheet) {
  const KeywordClock clock;
  const std::vector<std::string>& cols = request.cols_list;
  if (cols.size() < 2) throw Error("同类比较失败：分组列少于两列");
  // Without a passed sheet the library is read even if generated rules replace it on the next
  // line, so a missing workbook still throws. The presence of the column css decides, not its
  // content.
  Table rules = sheet ? *sheet : readKeywordSheet(context.peizhidir, keywordSheetFor(df, false));
  if (df.has("css")) rules = generatedRules(df);
  const Table reports = withHarmFlags(df);

  // Set only once the normalised grouping is complete, so a failure halfway leaves nothing behind
  // for the raw grouping but messages already logged.
  std::optional<Grouping> attempt;
  if (request.scope && !request.scope->empty() && cols.size() >= 3) {
    try {
      attempt = normalisedGrouping(reports, cols, *request.scope, rules, context);
    } catch (const Error&) {
      // The raw grouping follows, from the state before the attempt.
    }
  }
  const Grouping grouping = attempt ? std::move(*attempt) : rawGrouping(reports, cols, rules, context);
  const std::string& targetColumn = cols.back();
  const std::string& mainColumn = grouping.mainColumn;
  const Table& ruleTable = grouping.rules;

  // Rows of each product value and the target of every row, once.
  const std::vector<std::optional<std::string>> productOfRow = textsOf(reports.column(mainColumn));
  const Column& targetCells = reports.column(targetColumn);
  // Targets are numbered 0, 1, 2 in order of first appearance, so counters can be plain vectors.
  // UINT32_MAX marks a report without a target.
  std::unordered_map<std::string, uint32_t> targetCode;
  std::vector<std::string> targetText;
  std::vector<uint32_t> targetOfRow(reports.rowCount(), UINT32_MAX);
  for (size_t row = 0; row < reports.rowCount(); ++row) {
    if (targetCells.isMissing(row)) continue;
    auto [at, added] = targetCode.emplace(targetCells.text(row), static_cast<uint32_t>(targetText.size()));
    if (added) targetText.push_back(at->first);
    targetOfRow[row] = at->second;
  }
  // Three cases: no requested target lets all through, a missing cell lets none through and gives
  // a table without rows, and another cell lets through the targets with the same text form.
  std::optional<std::string> wanted;
  bool wantNothing = false;
  if (request.target) {
    if (request.target->isMissing()) wantNothing = true;
    else wanted = table::textForm(*request.target);
  }

  const Table& products = grouping.products;
  const Column& productTotals = products.column("所有元素总数量");
  std::vector<size_t> kept;
  for (size_t row = 0; row < products.rowCount(); ++row)
    if (!productTotals.isMissing(row) && productTotals.at(row).asFloat() >= 3) kept.push_back(row);
  const bool hasClass = products.has("规整后品类");

  RuleMatcher matcher(reports);
  const Column& scopes = ruleTable.column("适用范围");
  const Column& patterns = ruleTable.column("值");
  const Column& places = ruleTable.column("查找位置");
  std::vector<Record> records;
  // Counters are allocated once for all products and rules. Between two rules exposed and hits
  // must be zero throughout; seenTargets lists the entries to clear, so the cost follows the
  // product's reports and not the number of targets.
  std::vector<uint32_t> firstRowOfTarget(targetText.size());
  std::vector<int64_t> exposed(targetText.size()), hits(targetText.size());
  std::vector<uint32_t> seenTargets;
  for (size_t step = 0; step < kept.size(); ++step) {
    clock.step(context, static_cast<double>(step + 1), static_cast<double>(kept.size()));
    const size_t productRow = kept[step];
    const Cell product = products.at(productRow, mainColumn);
    const std::string productText = products.column(mainColumn).text(productRow);
    const std::string classValue = hasClass ? products.column("规整后品类").text(productRow) : std::string("不适用");
    const std::string category = products.column("产品类别").text(productRow);
    // Rows are chosen by the text of the main column alone; the other grouping columns play no
    // part here.
    std::vector<uint32_t> rows;
    for (size_t row = 0; row < productOfRow.size(); ++row)
      if (productOfRow[row] && *productOfRow[row] == productText) rows.push_back(static_cast<uint32_t>(row));
    for (size_t rule = 0; rule < ruleTable.rowCount(); ++rule) {
      const Cell scopeCell = scopes.at(rule);
      if (!scopeCell.isText() || scopeCell.asText().empty())
        throw Error("同类比较失败：第" + std::to_string(rule + 1) + "条规则的适用范围为空");
      const std::string& scope = scopeCell.asText();
      // The two tests run in opposite directions: the scope must contain the class, or the
      // category must contain the scope. Without a class column the class reads 不适用, so in
      // practice the category decides.
      if (scope.find(classValue) == std::string::npos && category.find(scope) == std::string::npos) continue;
      if (patterns.isMissing(rule) || places.isMissing(rule))
        throw Error("同类比较失败：第" + std::to_string(rule + 1) + "条规则没有值或查找位置");
      const std::string pattern = patterns.text(rule);
      const std::string place = places.text(rule);
      const std::string key = "\x1f" + place;
      matcher.searchColumn(place);
      // Row flags cover all reports and are kept by the matcher, so later products reuse them. The
      // reference survives the exclusion lookup below, as adding to a std::map does not move its
      // entries.
      const RowFlags& matched = matcher.matches(key, pattern);
      const std::optional<std::string> exclusion = ruleText(ruleTable, rule, "排除值");
      const RowFlags* excluded = exclusion ? &matcher.matches(key, *exclusion) : nullptr;
      int64_t remaining = 0, matchedAll = 0;
      seenTargets.clear();
      for (uint32_t row : rows) {
        // An excluded report leaves the comparison altogether: it is missing from all four cells,
        // not moved to the side without the keyword.
        if (excluded && (*excluded)[row]) continue;
        ++remaining;
        matchedAll += matched[row];
        const uint32_t target = targetOfRow[row];
        // A report without a target has already been counted in remaining and matchedAll, so it
        // ends up in c or d of every target.
        if (target == UINT32_MAX) continue;
        // True at the first report of a target for this rule, since exposed is raised right after.
        // That report later supplies the target cell in its original type.
        if (exposed[target] == 0 && hits[target] == 0) {
          seenTargets.push_back(target);
          firstRowOfTarget[target] = row;
        }
        ++exposed[target];
        hits[target] += matched[row];
      }
      for (uint32_t target : seenTargets) {
        // Example: 20 reports remain, 6 match, the target has 8 of them and 4 hits. Then a = 4, b
        // = 4, c = 6 - 4 = 2 and d = 20 - 8 - 2 = 10, which add up to 20 again.
        const int64_t a = hits[target], b = exposed[target] - a, c = matchedAll - a, d = remaining - exposed[target] - c;
        // Cleared before the skip below; otherwise the counts of a skipped target would carry over
        // into the next rule.
        exposed[target] = hits[target] = 0;
        if (wantNothing || (wanted && *wanted != targetText[target]) || a == 0) continue;
        Record record{signalOf(pattern, a, b, c, d), rule, product, targetCells.at(firstRowOfTarget[target]), {}};
        // A Python dict literal holding the conditions behind the record: where the rule looks,
        // product and target, the pattern and the exclusion. Names and texts go through pyStrRepr
        // so that quotes inside them cannot break the literal.
        record.locator = "{'合并列': {'关键字查找列': " + locatorLiteral(Cell::text(place), request.bareNan) + "}, '等于': {" +
                         text::pyStrRepr(mainColumn) + ": " + locatorLiteral(product, request.bareNan) + ", " +
                         text::pyStrRepr(targetColumn) + ": " + locatorLiteral(record.target, request.bareNan) +
                         "}, '不等于': {}, '包含': {'关键字查找列': " + locatorLiteral(Cell::text(pattern), request.bareNan) +
                         "}, '不包含': {'关键字查找列': " + locatorLiteral(ruleTable.at(rule, "排除值"), request.bareNan) + "}}";
        records.push_back(std::move(record));
      }
    }
  }

  // Each record once per target-table row of its product and target value.
  const Table& targets = grouping.targets;
  // One product and target can own several rows when further grouping columns split them; a record
  // is then repeated for each of those rows.
  std::unordered_map<std::string, std::vector<uint32_t>> targetRows;
  {
    const Column& mains = targets.column(mainColumn);
    const Column& tgs = targets.column(targetColumn);
    for (size_t row = 0; row < targets.rowCount(); ++row)
      targetRows[joinKey(mains.text(row), tgs.text(row))].push_back(static_cast<uint32_t>(row));
  }
  std::vector<uint32_t> takeTarget, recordOfRow;
  for (size_t index = 0; index < records.size(); ++index) {
    const auto found = targetRows.find(joinKey(table::textForm(records[index].product), table::textForm(records[index].target)));
    // A record without a target row still gets a result row: the missing-row marker yields blank
    // cells, and product and target are filled in afterwards.
    if (found == targetRows.end()) {
      takeTarget.push_back(Column::kMissingRow);
      recordOfRow.push_back(static_cast<uint32_t>(index));
      continue;
    }
    for (uint32_t row : found->second) {
      takeTarget.push_back(row);
      recordOfRow.push_back(static_cast<uint32_t>(index));
    }
  }
  const size_t n = takeTarget.size();
  Table result = targets.take(takeTarget);
  result.resetRowLabels();
  for (size_t row = 0; row < n; ++row) {
    if (takeTarget[row] != Column::kMissingRow) continue;
    result.set(row, result.position(mainColumn), records[recordOfRow[row]].product);
    result.set(row, result.position(targetColumn), records[recordOfRow[row]].target);
  }
  std::vector<std::string> keyword(n), cells(n), combination(n), place(n), locator(n);
  std::vector<int64_t> frequency(n);
  std::vector<double> share(n), ror(n), rorLow(n), prr(n), prrLow(n), chi(n), score(n);
  std::vector<uint32_t> ruleRows(n);
  const Column& units = result.column("该元素单位个数");
  for (size_t row = 0; row < n; ++row) {
    const Record& record = records[recordOfRow[row]];
    const SignalRow& s = record.signal;
    keyword[row] = s.keyword;
    frequency[row] = s.frequency;
    share[row] = s.share;
    ror[row] = s.ror;
    rorLow[row] = s.rorLow;
    prr[row] = s.prr;
    prrLow[row] = s.prrLow;
    chi[row] = s.chiSquare;
    cells[row] = s.cells;
    combination[row] = s.keyword;
    place[row] = places.text(record.rule);
    locator[row] = record.locator;
    ruleRows[row] = static_cast<uint32_t>(record.rule);
    // Example: frequency 5, ROR bound 1.2, PRR bound 0.9 and 7 units give 3 + 1 + 0 + 0.07 = 4.07.
    // The bounds are already rounded, so 1.004 counts as 1 and earns nothing. Rows without a unit
    // count score NaN.
    score[row] = units.isMissing(row) ? std::nan("")
                                      : (s.frequency >= 3 ? 3.0 : 0.0) + (s.rorLow > 1 ? 1.0 : 0.0) +
                                            (s.prrLow > 1 ? 1.0 : 0.0) + units.at(row).asFloat() / 100;
  }
  result.append("特定关键字", Column::texts(keyword));
  result.append("出现频次", Column::int64s(frequency));
  result.append("占比", Column::float64s(share));
  result.append("ROR值", Column::float64s(ror));
  result.append("ROR值的95%CI下限", Column::float64s(rorLow));
  result.append("PRR值", Column::float64s(prr));
  result.append("PRR值的95%CI下限", Column::float64s(prrLow));
  result.append("卡方值", Column::float64s(chi));
  result.append("四分表", Column::texts(cells));
  result.append("关键字组合", Column::texts(combination));
  // Taken from the rule table instead of being rebuilt as text, so an empty exclusion cell stays
  // missing.
  result.append("排除值", ruleTable.column("排除值").take(ruleRows));
  result.append("关键字查找列", Column::texts(place));
  result.append("报表定位", Column::texts(locator));
  result.append("风险评分", Column::float64s(score));
  result.append("报表类型", Column::texts(std::vector<std::string>(n, "ROR")));
  result = table::sortBy(result, {{"风险评分", false}});
  result.resetRowLabels();
  clock.finish(context);
  return result;
}

}  // namespace veltora::basicstats
