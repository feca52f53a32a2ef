/*
 * Turns a click on a row of a result table into the reports behind it, or into a pie of the counts
 * in its detail text. trefun_1 is the entry: it reads the row's tag, lets drillRuleOf find the
 * rule from the tag's words and the registration state, and filters the source by that rule. The
 * filters build one flag per row, and a missing cell never gets a flag, so it equals nothing and
 * matches nothing. Most rules then write a new tag on the reports, and tags are what a further
 * drill-down reads.
 */
#include "basicstats/viewer/drill_down.h"

#include <algorithm>
#include <cctype>

#include "basicstats/cleaning/cleaning.h"
#include "basicstats/primitives/keyword_lists.h"
#include "basicstats/primitives/search_text.h"
#include "basicstats/statistics/countall.h"
#include "core/platform/error.h"
#include "core/table/ops.h"
#include "core/text/pyliteral.h"
#include "core/text/regex.h"

namespace veltora::basicstats {

using table::Cell;
using table::Column;
using table::Table;

namespace {

using col::kRegistration;

bool contains(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

// Rows of `data` whose `column` has the text form `value` (a missing cell equals nothing).
std::vector<uint8_t> equalRows(const Table& data, const std::string& column, const std::optional<std::string>& value) {
  const Column values = data.column(column);
  std::vector<uint8_t> keep(values.size());
  // Without a wanted value the flags stay zero and no row is kept, so a missing clicked cell does
  // not select the rows where the column is missing too.
  if (!value) return keep;
  for (std::size_t row = 0; row < keep.size(); ++row) keep[row] = !values.isMissing(row) && values.text(row) == *value;
  return keep;
}

// Missing texts get 0 here, so a caller that inverts the flags keeps those rows.
std::vector<uint8_t> matchRows(const Column& texts, const text::Regex& pattern) {
  std::vector<uint8_t> keep(texts.size());
  const text::RegexBudget budget(text::RegexBudget::forTexts(texts.size()));
  for (std::size_t row = 0; row < keep.size(); ++row)
    keep[row] = !texts.isMissing(row) && pattern.contains(texts.text(row), &budget);
  return keep;
}

// Row-wise AND; `b` must be at least as long as `a`, which holds when both come from the same
// table.
std::vector<uint8_t> both(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  for (std::size_t row = 0; row < a.size(); ++row) a[row] = a[row] && b[row];
  return a;
}

Table tagged(Table data, const std::string& tagText) {
  data.assign(kTagColumn, Column::texts(std::vector<std::string>(data.rowCount(), tagText)));
  return data;
}

// Reads a Python list or tuple of strings, such as "['a', 'b']". A number or another value among
// the items is an Error, not converted, because the items are used as column names.
std::vector<std::string> listOf(const std::string& literal) {
  const text::PyValue parsed = text::parsePyLiteral(literal);
  if (!parsed.isList() && !parsed.isTuple()) throw Error("钻取失败：" + literal + " 不是列名列表");
  std::vector<std::string> names;
  for (const text::PyValue& item : parsed.items()) {
    if (!item.isStr()) throw Error("钻取失败：" + literal + " 不是列名列表");
    names.push_back(item.asStr());
  }
  return names;
}

// A string comes back without quotes and other values in their Python notation, so the integer 3
// gives "3" and can be compared with a cell's text.
std::string textOfValue(const text::PyValue& value) {
  if (value.isStr()) return value.asStr();
  return text::pyRepr(value);
}

// The ROR row's selection program, its operations in written order.
Table rorReports(const Table& source, const std::string& program) {
  // A bare nan stands for a missing operand.
  std::string readable;
  for (std::size_t at = 0; at < program.size();) {
    // Only a nan with no letter or digit on either side is replaced: {'x': nan} becomes {'x':
    // '-未定义-'}, while "nano" stays. The cast keeps the bytes of Chinese text in the range isalnum
    // accepts.
    const bool word = program.compare(at, 3, "nan") == 0 &&
                      (at == 0 || !std::isalnum(static_cast<unsigned char>(program[at - 1]))) &&
                      (at + 3 >= program.size() || !std::isalnum(static_cast<unsigned char>(program[at + 3])));
    if (word) {
      readable += "'-未定义-'";
      at += 3;
    } else {
      readable += program[at++];
    }
  }
  const text::PyValue parsed = text::parsePyLiteral(readable);
  if (!parsed.isDict()) throw Error("钻取失败：报表定位不是字典");
  // Works on a copy that each operation narrows or extends, so order matters: a column made by 合并列
  // can be searched by a later 包含.
  Table data = source;
  for (const auto& [operation, operands] : parsed.entries()) {
    // Entries of another shape are passed over without an error.
    if (!operation.isStr() || !operands.isDict()) continue;
    const std::string& op = operation.asStr();
    for (const auto& [columnValue, operandValue] : operands.entries()) {
      const std::string column = textOfValue(columnValue);
      const std::string operand = textOfValue(operandValue);
      // An undefined operand skips its operation, except for 等于, which compares with the marker
      // text itself and so keeps only rows that read exactly that, normally none.
      const bool undefined = operand == "-未定义-";
      if (op == "合并列") {
        if (undefined) continue;
        data.assign(column, searchText(data, TOOLS_get_list(Cell::text(operand))));
      } else if (op == "等于") {
        data = data.filter(equalRows(data, column, operand));
      } else if (op == "不等于") {
        if (undefined) continue;
        std::vector<uint8_t> keep = equalRows(data, column, operand);
        // The inversion also keeps the rows whose cell is missing, since equalRows gave them 0.
        for (auto& flag : keep) flag = !flag;
        data = data.filter(keep);
      } else if (op == "包含" || op == "不包含") {
        if (undefined) continue;
        std::vector<uint8_t> keep = matchRows(data.column(column), text::Regex(operand));
        if (op == "不包含") {
          for (std::size_t row = 0; row < keep.size(); ++row) keep[row] = !keep[row];
        }
        data = data.filter(keep);
      }
    }
  }
  return data;
}

}  // namespace

// The order is part of the meaning, as the first fitting rule wins. The third value demands a
// single registration (1), demands that there is none (0) or does not care (-1). Then come the
// column compared by the plain rules and the tag to write: empty leaves the tags alone, and
// "ori_+" puts "ori_" before the clicked tag. "+1" is carried out by the rule's own case in
// trefun_1.
const std::vector<DrillRule>& drillRules() {
  static const std::vector<DrillRule> rules = {
      {1, {"dfx_deepview"}, -1, "", "ori_dfx_deepview"},
      {2, {"dfx_deepvie2"}, -1, "", "ori_dfx_deepview"},
      {3, {"dfx_zhenghao"}, -1, kRegistration, "ori_dfx_zhenghao"},
      {4, {"dfx_pihao", "dfx_findrisk", "dfx_xinghao", "dfx_guige"}, 1, "", "ori_pihao"},
      {5, {"findrisk", "dfx_pihao", "dfx_xinghao", "dfx_guige"}, 0, kRegistration, "+1"},
      {6, {"dfx_org监测机构"}, -1, "监测机构", "ori_dfx_org"},
      {7, {"dfx_org市级监测机构"}, -1, "市级监测机构", "ori_dfx_org"},
      {8, {"dfx_user"}, -1, "单位名称", "ori_dfx_user"},
      {9, {"dfx_chiyouren"}, -1, "上市许可持有人名称", "ori_dfx_chiyouren"},
      {10, {"dfx_chanpin"}, -1, "产品名称", "ori_dfx_chanpin"},
      {11, {"keyword_findrisk"}, 1, "", "ori_+"},
      {12, {"PSUR"}, -1, "", ""},
      {13, {"ROR"}, -1, "", ""}};
  return rules;
}

// Words are found anywhere in the tag, so `zte` separates the rules that share them.
// "keyword_findrisk" also contains "findrisk": with `zte` 1, rule 5 is passed over and rule 11
// applies; with another value rule 5 takes it.
std::optional<DrillRule> drillRuleOf(const std::string& tagText, int zte) {
  for (const DrillRule& rule : drillRules()) {
    const bool word = std::any_of(rule.words.begin(), rule.words.end(), [&](const std::string& w) { return contains(tagText, w); });
    if (!word) continue;
    if (rule.singleRegistration == 1 && zte != 1) continue;
    if (rule.singleRegistration == 0 && zte == 1) continue;
    return rule;
  }
  return std::nullopt;
}

// Later tests overwrite earlier ones, so the last fitting word decides: a tag with both "pihao"
// and "年龄段" gives 年龄段. With `keyword` only 批号 and the four words of the loop count, and model and
// specification are not recognised.
std::optional<std::string> namex(const std::string& tagText, bool keyword) {
  std::optional<std::string> found;
  if (keyword) {
    if (contains(tagText, "批号")) found = "产品批号";
  } else {
    if (contains(tagText, "pihao") || contains(tagText, "产品批号")) found = "产品批号";
    if (contains(tagText, "xinghao") || contains(tagText, "型号")) found = "型号";
    if (contains(tagText, "guige") || contains(tagText, "规格")) found = "规格";
  }
  for (const char* word : {"事件发生季度", "事件发生月份", "性别", "年龄段"})
    if (contains(tagText, word)) found = word;
  return found;
}

Table psurReports(const Table& source, const std::string& dataMode, const std::string& keywordMark,
                  const std::string& exclusion) {
  const std::vector<std::string> searched =
      dataMode == "器械" ? std::vector<std::string>{"器械故障表现", "伤害表现", "使用过程", "事件原因分析描述", "初步处置情况"}
                         : std::vector<std::string>{"器械故障表现"};
  const Column texts = searchText(source, searched);
  const text::Regex mark(keywordMark);
  // The row of the other keywords stands for the complement: reports that do not match the mark,
  // including those without search text. The exclusion plays no part here.
  if (contains(keywordMark, "-其他关键字-")) {
    std::vector<uint8_t> keep = matchRows(texts, mark);
    for (auto& flag : keep) flag = !flag;
    return source.filter(keep);
  }
  std::vector<uint8_t> keep = matchRows(texts, mark);
  // This text stands for "no exclusion" and must not be compiled as a pattern. Otherwise a report
  // stays when it matches the mark and not the exclusion.
  if (exclusion != "没有排除值") {
    const std::vector<uint8_t> excluded = matchRows(texts, text::Regex(exclusion));
    for (std::size_t row = 0; row < keep.size(); ++row) keep[row] = keep[row] && !excluded[row];
  }
  return source.filter(keep);
}

// Tries the pie first and the tag second, so a row with a dictionary in 详细描述T never reaches the
// rules. A row outside the table, a table without tags or a tag no rule fits gives an empty
// outcome.
DrillOutcome trefun_1(const DrillRequest& request) {
  const Table& shown = request.shown;
  if (request.row >= shown.rowCount()) return {};
  // Keeps a missing cell apart from any text, so that equalRows selects nothing for it.
  const auto value = [&](const std::string& column) -> std::optional<std::string> {
    const Column values = shown.column(column);
    if (values.isMissing(request.row)) return std::nullopt;
    return values.text(request.row);
  };
  if (shown.has("详细描述T")) {
    const std::string detail = shown.column("详细描述T").text(request.row);
    // Only a text with a brace is taken for a dictionary; other detail texts fall through to the
    // rules.
    if (contains(detail, "{")) {
      const text::PyValue parsed = text::parsePyLiteral(detail);
      if (!parsed.isDict()) throw Error("钻取失败：详细描述T不是字典");
      std::vector<Cell> keys, counts;
      for (const auto& [key, count] : parsed.entries()) {
        keys.push_back(Cell::text(textOfValue(key)));
        // A count that is neither integer nor float becomes an empty cell, so its key still
        // appears in the table.
        counts.push_back(count.isInt() ? Cell::integer(count.asInt()) : count.isFloat() ? Cell::number(count.asFloat()) : Cell());
      }
      Table pie(keys.size());
      pie.append("index", Column::fromCells(keys));
      pie.append("content", Column::fromCells(counts));
      return DrillPie{table::sortBy(pie, {{"content", false}}), value("条目").value_or("nan")};
    }
  }
  if (!shown.has(kTagColumn)) return {};
  const std::string tagText = shown.column(kTagColumn).text(request.row);
  const auto rule = drillRuleOf(tagText, request.zte);
  if (!rule) return {};
  const Table& source = request.source;
  // Finishes the rules that filter the source. With rule 11, a clicked tag "keyword_findrisk" is
  // written as "ori_keyword_findrisk"; rules 12 and 13 leave the tags as the source has them.
  const auto result = [&](Table data) {
    if (rule->tagWritten.empty()) return DrillResult{std::move(data), 0, true};
    const std::string written = rule->tagWritten == "ori_+" ? "ori_" + tagText : rule->tagWritten;
    return DrillResult{tagged(std::move(data), written), 0, true};
  };
  switch (rule->number) {
    case 1:
    case 2: {
      // Both rule words have 12 characters and one separating character follows, so the list
      // starts at 13: "dfx_deepview_['a', 'b']" leaves "['a', 'b']". The bound keeps substr from
      // throwing on a shorter tag.
      const std::vector<std::string> names = listOf(tagText.substr(std::min<std::size_t>(13, tagText.size())));
      Table data = source;
      for (std::size_t index = 0; index < names.size(); ++index) {
        // Values are read by position: the leading columns of the shown table must follow the
        // order of the list. A repeated name uses its first place, so [a, b, a] reads columns 0, 1
        // and 0.
        const auto first = std::find(names.begin(), names.end(), names[index]) - names.begin();
        if (static_cast<std::size_t>(first) >= shown.columnCount()) throw Error("钻取失败：列表长于表格");
        const Column values = shown.column(static_cast<std::size_t>(first));
        const std::optional<std::string> wanted =
            values.isMissing(request.row) ? std::nullopt : std::optional(values.text(request.row));
        // Rule 1 needs the whole cell to equal the clicked value, while rule 2 accepts it anywhere
        // in the cell. The value is escaped, so "1.5" does not find "125". Each name narrows the
        // rows left by the one before.
        if (rule->number == 1) {
          data = data.filter(equalRows(data, names[index], wanted));
        } else {
          // The clicked element is found literally.
          data = wanted ? data.filter(matchRows(data.column(names[index]), text::Regex(text::escape(*wanted))))
                        : data.filter(std::vector<uint8_t>(data.rowCount()));
        }
      }
      return result(std::move(data));
    }
    // Needs the registration number and the column named by the tag to agree; if either clicked
    // cell is missing, the result has no rows.
    case 4: {
      const auto second = namex(tagText);
      if (!second) return {};
      return result(source.filter(
          both(equalRows(source, kRegistration, value(kRegistration)), equalRows(source, *second, value(*second)))));
    }
    case 5: {
      // Filters the shown table and not the source, giving all its rows for the clicked
      // registration number; the tag "dfx_pihao" becomes "dfx_pihao1".
      Table rows = shown.filter(equalRows(shown, kRegistration, value(kRegistration)));
      return DrillResult{tagged(std::move(rows), tagText + "1"), 1, false};
    }
    case 11: {
      const auto second = namex(tagText, true);
      if (!second) return {};
      Table data = source.filter(
          both(equalRows(source, kRegistration, value(kRegistration)), equalRows(source, *second, value(*second))));
      // The clicked row itself names the columns to search. The text is built after the filter, so
      // its positions fit the rows of `data` that the flags are applied to.
      const Column texts = searchText(data, TOOLS_get_list(shown.at(request.row, "关键字查找列")));
      std::vector<uint8_t> keep = matchRows(texts, text::Regex(shown.column("关键字组合").text(request.row)));
      const std::string exclusion = shown.column("排除值").text(request.row);
      // A missing exclusion reads as "nan" here, unlike the marker text psurReports tests for.
      // Used as a pattern it would remove reports containing those letters.
      if (exclusion != "nan") {
        const std::vector<uint8_t> excluded = matchRows(texts, text::Regex(exclusion));
        for (std::size_t row = 0; row < keep.size(); ++row) keep[row] = keep[row] && !excluded[row];
      }
      return result(data.filter(keep));
    }
    case 12:
      return result(psurReports(source, request.dataMode, shown.column("关键字标记").text(request.row),
                                shown.column("排除值").text(request.row)));
    case 13: return result(rorReports(source, shown.column("报表定位").text(request.row)));
    // Serves rules 3 and 6 to 10, the ones that compare a single column. A new rule without a
    // column needs its own case, as the name here would be empty.
    default: return result(source.filter(equalRows(source, rule->column, value(rule->column))));
  }
}

}  // namespace veltora::basicstats
