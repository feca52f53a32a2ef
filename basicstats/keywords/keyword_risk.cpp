/*
 * Scores how often a product's reports hit a keyword rule in one period, from a report table and a
 * rule sheet. A single-threaded pass first decides which reports count for which product and rule,
 * and collects them in batches per rule. STAT_find_keyword_risk then counts the batches in
 * parallel, and the resulting rows get their period total, share and score. Finally the rows are
 * stacked into one table and ordered by score. The parallel step reads the batches, labels and
 * totals without locks, so they must be complete before it starts.
 */
#include "basicstats/keywords/keyword_risk.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "basicstats/primitives/keyword_lists.h"
#include "basicstats/primitives/risk.h"
#include "core/platform/error.h"
#include "core/platform/thread_pool.h"
#include "core/table/aggregate.h"
#include "core/table/ops.h"
#include "core/text/regex.h"

namespace veltora::basicstats {

using table::Agg;
using table::AggSpec;
using table::Cell;
using table::Column;
using table::Table;

namespace {

const std::vector<std::string> kProductColumns = {"上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号"};

// The separator after each cell keeps neighbouring cells apart: "ab" and "c" give another key than
// "a" and "bc". Keys from two tables can be compared when their positions name the same columns in
// the same order, wherever those columns stand in each table.
std::string keyOf(const Table& data, const std::vector<size_t>& positions, size_t row) {
  std::string key;
  for (size_t position : positions) {
    key += data.column(position).text(row);
    key += '\x1f';
  }
  return key;
}

// Gives a run without hits its column names, with the period column in sixth place. There are no
// rows to take types from, so the numeric columns are text columns here too.
Table emptyResult(const std::string& period) {
  const std::vector<std::string> names = {
      "上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号", "关键字", period, "计数", "严重伤害数",
      "死亡数量", "单位个数", "单位列表", "证号总数", "证号关键字总数量", "包含元素个数", "包含元素", "数量均值",
      "数量标准差", "数量CI", "关键字组合", "排除值", "关键字查找列", "该元素总数量", "关键字数量比例", "风险评分", "报表类型"};
  Table out(0);
  for (const std::string& name : names) out.append(name, Column::texts({}));
  return out;
}

// NaN stands for a missing or non-numeric cell. Comparisons with NaN are false, so such a cell
// earns no points in the score instead of stopping the run.
double numberAt(const Column& column, size_t row) {
  if (column.isNa(row)) return std::nan("");
  const Cell cell = column.at(row);
  return cell.isNumber() ? cell.asFloat() : std::nan("");
}

}  // namespace

Table df_find_all_keword_risk(const Table& df, const std::string& methon, const std::optional<std::string>& scope,
                              const KeywordContext& context, const Table* sheet) {
  const KeywordClock clock;
  Table reports = table::dropDuplicates(df, {"报告编码"});
  reports.resetRowLabels();
  Table rules = sheet ? *sheet : readKeywordSheet(context.peizhidir, keywordSheetFor(reports, false));
  if (scope && !scope->empty()) {
    try {
      rules = selectByScope(rules, text::escape(*scope));
    } catch (const Error&) {
      // An unusable scope leaves every rule in place.
    }
  }
  // The results of these lookups are dropped; they are made so that a missing column throws here,
  // before anything is grouped or matched.
  for (const std::string& name : kProductColumns) reports.column(name);
  reports.column(methon);
  reports.column("伤害");
  reports.column("单位名称");

  const Table groups = table::groupBy(reports, kProductColumns, {AggSpec("", Agg::Size, "总数量")});
  std::vector<std::string> periodKeys = kProductColumns;
  periodKeys.push_back(methon);
  const Table periodTotals = table::groupBy(reports, periodKeys, {AggSpec("", Agg::Size, "该元素总数量")});
  // Total reports of a product in one period, labelled or not: the denominator of the share
  // computed further down.
  std::unordered_map<std::string, int64_t> periodTotal;
  {
    std::vector<size_t> positions;
    for (const std::string& name : periodKeys) positions.push_back(periodTotals.position(name));
    const Column& counts = periodTotals.column("该元素总数量");
    for (size_t row = 0; row < periodTotals.rowCount(); ++row)
      periodTotal[keyOf(periodTotals, positions, row)] = counts.at(row).asInt();
  }

  const Column& registration = reports.column("注册证编号/曾用注册证编号");
  // Reports are gathered by registration number alone, without holder, category or name. Two
  // product groups with the same number therefore read the same rows, which is why the batches
  // below keep them apart.
  std::unordered_map<std::string, std::vector<uint32_t>> rowsOfRegistration;
  for (size_t row = 0; row < reports.rowCount(); ++row)
    if (!registration.isMissing(row)) rowsOfRegistration[registration.text(row)].push_back(static_cast<uint32_t>(row));

  // Holds row numbers of groups. A step further down is an index into this list, not into groups
  // itself, so kept[step] leads back to the product.
  std::vector<size_t> kept;
  const Column& totals = groups.column("总数量");
  for (size_t row = 0; row < groups.rowCount(); ++row)
    if (totals.at(row).asInt() >= 3) kept.push_back(row);

  RuleMatcher matcher(reports);
  const Column& scopes = rules.column("适用范围");
  const Column& patterns = rules.column("值");
  const Column& places = rules.column("查找位置");
  std::vector<std::string> labels(rules.rowCount());
  const std::vector<std::string> keywordColumns = {"上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号",
                                                   "关键字"};
  // Each kept group gathers, per applicable rule, its labelled reports. The counts are then made
  // once per rule over the groups of distinct registration numbers together (a registration
  // number that two groups share goes into a second batch), which gives the rows that one call
  // per group would give; the rows are then put back in group order, then rule order.
  struct Batch {
    size_t rule;
    std::vector<uint32_t> rows;
    std::unordered_map<std::string, size_t> stepOfRegistration;
  };
  std::vector<std::vector<Batch>> batchesOfRule(rules.rowCount());
  // The two pointers reach into the matcher's results. Those sit in a std::map, whose entries do
  // not move when others are added, so the pointers stay good while further rules are matched.
  struct RuleInfo {
    bool scopeRead = false;
    std::string scope;
    const RowFlags* matched = nullptr;
    const RowFlags* excluded = nullptr;
  };
  std::vector<RuleInfo> infoOf(rules.rowCount());
  const Column& groupRegistration = groups.column("注册证编号/曾用注册证编号");
  for (size_t step = 0; step < kept.size(); ++step) {
    clock.step(context, static_cast<double>(step + 1), static_cast<double>(kept.size()));
    const size_t group = kept[step];
    const std::string name = groups.column("产品名称").text(group);
    const std::string category = groups.column("产品类别").text(group);
    const std::string registrationText = groupRegistration.text(group);
    // A number without an entry gets an empty list here, so its group finds no labelled report and
    // adds nothing.
    const std::vector<uint32_t>& rows = rowsOfRegistration[registrationText];
    for (size_t rule = 0; rule < rules.rowCount(); ++rule) {
      // A rule's cells are read and its patterns matched when a group first meets it.
      RuleInfo& info = infoOf[rule];
      // The check runs when the first kept group reaches the rule, before it is known whether the
      // rule applies. One blank scope thus stops the whole run, unless no group was kept at all.
      if (!info.scopeRead) {
        const Cell scopeCell = scopes.at(rule);
        if (!scopeCell.isText() || scopeCell.asText().empty())
          throw Error("关键字趋势失败：第" + std::to_string(rule + 1) + "条规则的适用范围为空");
        info.scope = scopeCell.asText();
        info.scopeRead = true;
      }
      const std::string& ruleScope = info.scope;
      // The rule's scope must occur inside the product name or the category, not the other way
      // round. A scope "导管" fits the name "一次性导管", but a scope "一次性导管" does not fit the name "导管".
      if (name.find(ruleScope) == std::string::npos && category.find(ruleScope) == std::string::npos && ruleScope != "通用")
        continue;
      // Patterns are compiled for rules that apply to some kept product, so an invalid pattern in
      // an unused rule does not stop the run.
      if (!info.matched) {
        if (patterns.isMissing(rule) || places.isMissing(rule))
          throw Error("关键字趋势失败：第" + std::to_string(rule + 1) + "条规则没有值或查找位置");
        const std::string pattern = patterns.text(rule);
        const std::string place = places.text(rule);
        labels[rule] = TOOLS_get_list(Cell::text(pattern)).front();
        const std::string key = "\x1f" + place;
        // Called for its effect: the search text has to be in place before matches looks it up by
        // the key.
        matcher.searchColumn(place);
        info.matched = &matcher.matches(key, pattern);
        const std::optional<std::string> exclusion = ruleText(rules, rule, "排除值");
        info.excluded = exclusion ? &matcher.matches(key, *exclusion) : nullptr;
      }
      const RowFlags& matched = *info.matched;
      const RowFlags* excluded = info.excluded;
      // Reports without the label take no part in the counts, so only the labelled ones are handed on.
      std::vector<uint32_t> labelled;
      for (uint32_t row : rows)
        if (matched[row] && !(excluded && (*excluded)[row])) labelled.push_back(row);
      if (labelled.empty()) continue;
      std::vector<Batch>& batches = batchesOfRule[rule];
      Batch* batch = nullptr;
      // The first batch without this number takes the group. If A and B share a number and C has
      // another, A and C go into the first batch and B into the second. In one batch the shared
      // reports would be counted twice.
      for (Batch& candidate : batches)
        if (!candidate.stepOfRegistration.contains(registrationText)) {
          batch = &candidate;
          break;
        }
      if (!batch) batch = &batches.emplace_back(Batch{rule, {}, {}});
      batch->stepOfRegistration.emplace(registrationText, step);
      batch->rows.insert(batch->rows.end(), labelled.begin(), labelled.end());
    }
  }
  // The counts read only these columns.
  std::vector<std::string> counted = kProductColumns;
  for (const char* name : {"报告编码", "伤害", "单位名称"}) counted.push_back(name);
  // The period column may already be in the list; a second entry would select it twice.
  if (std::find(counted.begin(), counted.end(), methon) == counted.end()) counted.push_back(methon);
  const Table narrow = reports.select(counted);
  // The batches are counted in parallel, each into its own slot, with each row's period total,
  // share and score; the rows are then placed in group order, then rule order, and ordered by
  // score in one step.
  std::vector<const Batch*> all;
  for (const std::vector<Batch>& batches : batchesOfRule)
    for (const Batch& batch : batches) all.push_back(&batch);
  std::vector<Table> parts(all.size());
  const std::string tag = "keyword_findrisk" + methon;
  platform::parallelTasks(all.size(), [&](size_t index) {
    const Batch& batch = *all[index];
    Table subset = narrow.take(batch.rows);
    subset.resetRowLabels();
    subset.assign("关键字", Column::texts(std::vector<std::string>(batch.rows.size(), labels[batch.rule])));
    Table part = STAT_find_keyword_risk(subset, keywordColumns, "关键字", methon, Cell::integer(0));
    const size_t n = part.rowCount();
    // The slot then keeps its default table without rows, which the gathering below skips.
    if (n == 0) return;
    std::vector<int64_t> allx(n);
    const Column& partRegistration = part.column("注册证编号/曾用注册证编号");
    for (size_t row = 0; row < n; ++row)
      allx[row] = totals.at(kept[batch.stepOfRegistration.at(partRegistration.text(row))]).asInt();
    part.assign("证号总数", Column::int64s(std::move(allx)));
    // Repeating one row number spreads a single rule cell over the whole part.
    const std::vector<uint32_t> same(n, static_cast<uint32_t>(batch.rule));
    part.assign("关键字组合", patterns.take(same));
    part.assign("排除值", rules.column("排除值").take(same));
    part.assign("关键字查找列", places.take(same));
    std::vector<size_t> positions;
    for (const std::string& name : periodKeys) positions.push_back(part.position(name));
    std::vector<double> periodCount(n), ratio(n), score(n);
    const Column& counts = part.column("计数");
    const Column& serious = part.column("严重伤害数");
    const Column& deaths = part.column("死亡数量");
    const Column& units = part.column("单位个数");
    const Column& mean = part.column("数量均值");
    const Column& deviation = part.column("数量标准差");
    const Column& bound = part.column("数量CI");
    for (size_t row = 0; row < n; ++row) {
      // find is used because the tasks share this map; operator[] would insert on a miss and race
      // with the others.
      const auto found = periodTotal.find(keyOf(part, positions, row));
      periodCount[row] = found == periodTotal.end() ? std::nan("") : static_cast<double>(found->second);
      const double count = numberAt(counts, row);
      // The share is rounded before it is compared with 0.5 below: 3 of 6 gives 0.5 and no point,
      // 4 of 7 gives 0.57 and one point.
      ratio[row] = table::roundHalfEven(count / periodCount[row], 2);
      // Example: count 4, mean 2, deviation 1, bound 5, share 0.57, 3 serious, 2 units and no
      // death give 3 + 1 + 0 + 1 + 1 + 0 + 0 = 6, and 6.02 with the units added.
      double points = 0;
      if (count >= 3) points += 3;
      if (count >= numberAt(mean, row) + numberAt(deviation, row)) points += 1;
      if (count >= numberAt(bound, row)) points += 1;
      if (ratio[row] > 0.5 && count >= 3) points += 1;
      if (numberAt(serious, row) >= 3) points += 1;
      if (numberAt(units, row) >= 3) points += 1;
      // One death outweighs the 8 points that all the other tests can give together.
      if (numberAt(deaths, row) >= 1) points += 10;
      score[row] = points + numberAt(units, row) / 100;
    }
    part.assign("该元素总数量", Column::float64s(std::move(periodCount)));
    part.assign("关键字数量比例", Column::float64s(std::move(ratio)));
    part.assign("风险评分", Column::float64s(std::move(score)));
    part.assign("报表类型", Column::texts(std::vector<std::string>(n, tag)));
    parts[index] = std::move(part);
  });
  struct Placed {
    size_t step, rule, part, row;
  };
  std::vector<Placed> placed;
  std::vector<Table> nonEmpty;
  // Running row totals of the parts. Parts of 4, 2 and 3 rows give 0, 4, 6, 9, so row 1 of part 2
  // is row 7 of the stacked table.
  std::vector<size_t> offset = {0};
  for (size_t index = 0; index < parts.size(); ++index) {
    if (parts[index].rowCount() == 0) continue;
    const Batch& batch = *all[index];
    const Column& partRegistration = parts[index].column("注册证编号/曾用注册证编号");
    // The part number is the size of nonEmpty before this part is added, so the push below has to
    // come after this loop.
    for (size_t row = 0; row < parts[index].rowCount(); ++row)
      placed.push_back({batch.stepOfRegistration.at(partRegistration.text(row)), batch.rule, nonEmpty.size(), row});
    offset.push_back(offset.back() + parts[index].rowCount());
    nonEmpty.push_back(std::move(parts[index]));
  }
  parts.clear();
  if (nonEmpty.empty()) {
    clock.finish(context);
    return emptyResult(methon);
  }
  // Stability keeps the rows of one product and rule in the order in which the count returned
  // them.
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return a.step != b.step ? a.step < b.step : a.rule < b.rule; });
  // The result is gathered column by column (in parallel), each column's pieces let go once it is
  // gathered, so that the whole table is never held twice.
  const std::vector<std::string> names = nonEmpty.front().names();
  std::vector<size_t> partRows;
  std::vector<std::vector<Column>> piecesOf(names.size());
  for (const Table& part : nonEmpty) {
    partRows.push_back(part.rowCount());
    for (size_t position = 0; position < names.size(); ++position) piecesOf[position].push_back(part.column(position));
  }
  nonEmpty.clear();
  // Stacks the pieces of one column in part order, the same order the offsets assume. It leaves
  // the pieces in place, so the score column can be stacked for sorting and again for the result.
  const auto stackedColumn = [&](size_t position) {
    std::vector<Table> pieces;
    for (size_t part = 0; part < partRows.size(); ++part) {
      Table one(partRows[part]);
      one.append(names[position], piecesOf[position][part]);
      pieces.push_back(std::move(one));
    }
    return table::concat(pieces, true).column(0);
  };
  std::vector<uint32_t> order;
  order.reserve(placed.size());
  for (const Placed& at : placed) order.push_back(static_cast<uint32_t>(offset[at.part] + at.row));
  {
    // Highest score first, equal scores in placed order.
    const size_t scorePosition = static_cast<size_t>(std::find(names.begin(), names.end(), "风险评分") - names.begin());
    Table scores(order.size());
    scores.append("风险评分", stackedColumn(scorePosition).take(order));
    const std::vector<uint32_t> byScore = table::sortOrder(scores, {{"风险评分", false}});
    std::vector<uint32_t> final(byScore.size());
    // Chains the two orders: with order 5, 2, 9 and byScore 2, 0, 1 the result takes stacked rows
    // 9, 5, 2.
    for (size_t row = 0; row < final.size(); ++row) final[row] = order[byScore[row]];
    order = std::move(final);
  }
  std::vector<Column> gathered(names.size());
  // Each task touches the pieces and the slot of its own column alone. All columns use the same
  // order, which keeps the cells of a row together.
  platform::parallelTasks(names.size(), [&](size_t position) {
    gathered[position] = stackedColumn(position).take(order);
    piecesOf[position].clear();
  });
  Table result(order.size());
  for (size_t position = 0; position < names.size(); ++position) result.append(names[position], std::move(gathered[position]));
  result.resetRowLabels();
  // The period totals are whole numbers when every row found its total.
  {
    const auto periodCount = result.column("该元素总数量").float64s();
    // A single NaN leaves the whole column as floats, since an integer column could not hold it.
    if (std::none_of(periodCount.begin(), periodCount.end(), [](double value) { return std::isnan(value); })) {
      std::vector<int64_t> whole(periodCount.size());
      for (size_t row = 0; row < whole.size(); ++row) whole[row] = static_cast<int64_t>(periodCount[row]);
      result.assign("该元素总数量", Column::int64s(std::move(whole)));
    }
  }
  clock.finish(context);
  return result;
}

}  // namespace veltora::basicstats
