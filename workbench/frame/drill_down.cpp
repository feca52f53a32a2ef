/*
 * Finds the source rows behind a clicked result row. The row becomes a record of names and texts;
 * its report-type text is parsed into a tag holding a rule and column names, and
 * SETTING_ReportType carries out that rule. Most rules narrow a keep mask over the source table
 * column by column, while the SQL rule queries the database file named in the record and a batch
 * pivot row is handed to batchPivotDrillDown. A row without a readable tag is shown as a record
 * instead.
 */
#include "workbench/frame/drill_down.h"

#include <sqlite3.h>

#include <array>
#include <filesystem>
#include <memory>
#include <system_error>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "core/text/pyliteral.h"
#include "workbench/database/connection.h"
#include "workbench/library/resource_db.h"
#include "workbench/tables/pivot_dialogs.h"

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::Table;
using text::PyValue;

namespace {

// Does not return, so callers may use a looked-up pointer or position right after the check that
// calls it.
[[noreturn]] void fail(const std::string& cause) { throw Error("下钻失败：" + cause); }

// The order is a priority: readDrillTag takes the first of these keys the tag holds, so a tag with
// both "grouped" and "SQL" is treated as grouped.
constexpr std::array<std::pair<std::string_view, DrillRule>, 5> kRuleKeys = {{
    {"grouped", DrillRule::kGrouped},
    {"group_sep", DrillRule::kGroupSep},
    {"fenci", DrillRule::kFenci},
    {"group_nan", DrillRule::kGroupNan},
    {"SQL", DrillRule::kSql},
}};

std::string_view ruleName(DrillRule rule) {
  for (const auto& [name, value] : kRuleKeys)
    if (value == rule) return name;
  return {};
}

// The listed column's position in the source, or the drill-down fails naming it.
size_t sourceColumn(const Table& ori, const std::string& name) {
  const std::optional<size_t> position = ori.find(name);
  if (!position) fail("源表中没有列 '" + name + "'");
  return *position;
}

const std::string& recordText(const RowRecord& record, const std::string& name) {
  const std::string* value = findInRecord(record, name);
  if (!value) fail("所点的行没有列 '" + name + "'");
  return *value;
}

// One byte per row, all set. The narrowing helpers only clear entries, so applying them for
// several columns keeps the rows that pass for all of them.
std::vector<uint8_t> allRows(const Table& ori) { return std::vector<uint8_t>(ori.rowCount(), 1); }

// Narrows `keep` to the rows whose cell of `column` passes `test` (given the cell's text form).
// Text columns test each distinct text once.
template <typename Test>
void narrowByText(const Column& column, std::vector<uint8_t>& keep, const Test& test) {
  if (column.type() == table::ColumnType::Text) {
    const auto codes = column.codes();
    const table::TextDictionary& dict = column.dictionary();
    // Verdict per dictionary entry: -1 not tested yet, 0 fails, 1 passes.
    std::vector<int8_t> verdict(dict.size(), -1);
    // A missing cell is tested as "nan", so a group shown as "nan" takes in both missing cells and
    // cells holding that text.
    const bool missingPasses = test(std::string_view("nan"));
    for (size_t row = 0; row < keep.size(); ++row) {
      if (!keep[row]) continue;
      const uint32_t code = codes[row];
      // Must come before the lookup below: the missing code is a marker, not a position in
      // `verdict`.
      if (code == Column::kMissingCode) {
        keep[row] = missingPasses;
        continue;
      }
      if (verdict[code] < 0) verdict[code] = test(dict.at(code)) ? 1 : 0;
      keep[row] = static_cast<uint8_t>(verdict[code]);
    }
    return;
  }
  for (size_t row = 0; row < keep.size(); ++row)
    if (keep[row]) keep[row] = test(std::string_view(column.text(row)));
}

// Narrows `keep` to the rows whose cell of `column` is a text containing `part` (missing and
// non-text cells never do).
void narrowBySubstring(const Column& column, std::vector<uint8_t>& keep, const std::string& part) {
  if (column.type() == table::ColumnType::Text) {
    const auto codes = column.codes();
    const table::TextDictionary& dict = column.dictionary();
    std::vector<int8_t> verdict(dict.size(), -1);
    for (size_t row = 0; row < keep.size(); ++row) {
      if (!keep[row]) continue;
      const uint32_t code = codes[row];
      if (code == Column::kMissingCode) {
        keep[row] = 0;
        continue;
      }
      // An empty `part` is found in every text, so it removes just the missing cells.
      if (verdict[code] < 0) verdict[code] = dict.at(code).find(part) != std::string_view::npos ? 1 : 0;
      keep[row] = static_cast<uint8_t>(verdict[code]);
    }
    return;
  }
  // The remaining column types hold no texts, so no row can pass.
  if (column.type() != table::ColumnType::Object) {
    std::fill(keep.begin(), keep.end(), 0);
    return;
  }
  // An object column can mix kinds, so each cell is checked for being a text before it is
  // searched.
  const auto cells = column.cells();
  for (size_t row = 0; row < keep.size(); ++row)
    if (keep[row]) keep[row] = cells[row].isText() && cells[row].asText().find(part) != std::string::npos;
}

std::string nameOf(const PyValue& item) {
  if (item.isStr()) return item.asStr();
  // An integer label stands for the column named by its digits: 2023 means "2023".
  if (item.isInt()) return std::to_string(item.asInt());
  fail("标签中的列名应为文本，却是 " + std::string(item.typeName()));
}

// ---- SQL ----

Table sqlDrillDown(const RowRecord& record, const std::vector<std::string>& columns) {
  const std::string* path = findInRecord(record, kDatabaseFileColumn);
  if (!path) fail("所点的行没有列 '" + std::string(kDatabaseFileColumn) + "'");
  // With an error code passed in, a failing file check yields false instead of throwing, and so
  // ends in the message below.
  std::error_code ignored;
  if (path->empty() || !std::filesystem::is_regular_file(*path, ignored))
    fail("数据库文件不存在：" + *path);

  SqliteConnection db;
  try {
    db = openSqliteFile(platform::pathFromUtf8(*path));
  } catch (const SqliteError& failure) {
    fail(platform::describeFailure(failure));
  }

  // Identifiers cannot be bound as parameters, so they are quoted into the query; the values are
  // bound.
  std::string query = "SELECT * FROM " + quoteIdentifier(kSqlTable);
  std::vector<const std::string*> values;
  for (const std::string& name : columns) {
    const std::string* value = findInRecord(record, name);
    // A listed column the record lacks adds no condition, unlike the other rules, which fail. If
    // none is present, the query returns the whole table.
    if (!value) continue;
    query += values.empty() ? " WHERE " : " AND ";
    // A group of missing values shows as "nan" or "None": its rows are the NULL ones (and the
    // rows holding that very text).
    const bool maybeMissing = *value == "nan" || *value == "None";
    // Each condition has exactly one placeholder, in step with `values`. With a = "x" and b =
    // "nan" the clause reads: WHERE a = ? AND (b = ? OR b IS NULL), the names being quoted.
    query += maybeMissing ? "(" + quoteIdentifier(name) + " = ? OR " + quoteIdentifier(name) + " IS NULL)"
                          : quoteIdentifier(name) + " = ?";
    values.push_back(value);
  }
  try {
    database::Statement statement(db.handle(), query);
    // SQLite numbers parameters from 1, hence index + 1.
    for (size_t index = 0; index < values.size(); ++index) statement.bindText(static_cast<int>(index + 1), *values[index]);
    // The column names come with the rows: a query without rows gives a table without columns.
    return database::readResult(statement, false);
  } catch (const database::SqliteError& failure) {
    throw Error(std::string("SQLite Error: ") + platform::describeFailure(failure));
  }
}

// A row of a batch pivot result: tagged grouped by the one column its 列名 names, which the result
// calls 项目.
bool isBatchPivotRow(const RowRecord& record, const DrillTag& tag) {
  const std::string* item = findInRecord(record, kBatchItemColumn);
  const std::string* columnName = findInRecord(record, kBatchColumnNameColumn);
  // The absence of the tagged column from the record is what tells this row from an ordinary
  // grouped one, which carries that column itself.
  return item && columnName && tag.columns.size() == 1 && tag.columns[0] == *columnName &&
         !findInRecord(record, tag.columns[0]);
}

Table batchDrillDown(const RowRecord& record, const Table& ori) {
  // Rebuilds the clicked row as a one-row table, the form batchPivotDrillDown takes. Both lookups
  // are dereferenced unchecked, so isBatchPivotRow must have accepted the record first.
  Table row(1);
  for (std::string_view name : {kBatchItemColumn, kBatchColumnNameColumn})
    row.append(std::string(name), Column::texts({*findInRecord(record, name)}));
  return batchPivotDrillDown(ori, row, 0);
}

}  // namespace

RowRecord makeRowRecord(const std::vector<std::string>& columns, const std::vector<std::string>& values) {
  RowRecord record;
  // Surplus names or values are dropped.
  const size_t count = std::min(columns.size(), values.size());
  record.reserve(count);
  for (size_t index = 0; index < count; ++index) {
    bool replaced = false;
    for (auto& entry : record)
      if (entry.first == columns[index]) {
        // A repeated name keeps its first place and takes the last value: columns a, b, a with 1,
        // 2, 3 give a = 3, b = 2.
        entry.second = values[index];
        replaced = true;
        break;
      }
    if (!replaced) record.emplace_back(columns[index], values[index]);
  }
  return record;
}

RowRecord rowRecordAt(const Table& table, size_t row) {
  std::vector<std::string> values;
  values.reserve(table.columnCount());
  // Takes the cells' text forms, so the record compares like one made from grid texts.
  for (size_t c = 0; c < table.columnCount(); ++c) values.push_back(table.text(row, c));
  return makeRowRecord(table.names(), values);
}

// The pointer refers into `record` and holds only while that record lives and its entries are not
// moved; null means no such name.
const std::string* findInRecord(const RowRecord& record, std::string_view key) {
  for (const auto& entry : record)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

table::CellMap recordCells(const RowRecord& record) {
  table::CellMap cells;
  cells.reserve(record.size());
  for (const auto& [name, value] : record) cells.emplace_back(Cell::text(name), Cell::text(value));
  return cells;
}

std::optional<DrillTag> readDrillTag(std::string_view tagText) {
  PyValue parsed;
  try {
    parsed = text::parsePyLiteral(tagText);
  } catch (const Error&) {
    // Text that is no literal counts as no tag, as does a literal that is not a mapping. A mapping
    // with none of the known keys gives a tag without a rule, which callers treat differently.
    return std::nullopt;
  }
  if (!parsed.isDict()) return std::nullopt;
  DrillTag tag;
  for (const auto& [key, rule] : kRuleKeys) {
    const PyValue* value = parsed.find(key);
    if (!value) continue;
    tag.rule = rule;
    // Checked outside the try block above, so a known key with a malformed value raises an error
    // instead of passing for an untagged row.
    if (!value->isList() && !value->isTuple())
      fail("标签中 '" + std::string(key) + "' 的值应为列名列表，却是 " + value->typeName());
    for (const PyValue& item : value->items()) tag.columns.push_back(nameOf(item));
    break;
  }
  return tag;
}

DrillOutcome SETTING_ReportType(const RowRecord& s_dict, const std::string& methon_treeview, const Table& ori) {
  DrillOutcome outcome;
  const std::string* tagText = findInRecord(s_dict, kReportTypeColumn);
  // No report-type entry and an unreadable one lead to the same result: the record is shown.
  const std::optional<DrillTag> tag = tagText ? readDrillTag(*tagText) : std::nullopt;
  if (!tag) {
    outcome.action = DrillOutcome::Action::kShowRecord;
    outcome.record = s_dict;
    return outcome;
  }
  // A valid tag without a known rule returns the outcome as constructed, with neither record nor
  // rows.
  if (!tag->rule) return outcome;

  outcome.action = DrillOutcome::Action::kOpenTab;
  outcome.methon = methon_treeview;
  outcome.rule = ruleName(*tag->rule);
  std::vector<uint8_t> keep;
  switch (*tag->rule) {
    case DrillRule::kGrouped:
      // Tested first because the loop below would look for the tagged column in the record, and a
      // batch row does not have it.
      if (isBatchPivotRow(s_dict, *tag)) {
        outcome.rule = "batch";
        outcome.rows = batchDrillDown(s_dict, ori);
        return outcome;
      }
      keep = allRows(ori);
      for (const std::string& name : tag->columns) {
        const Column& column = ori.column(sourceColumn(ori, name));
        const std::string& wanted = recordText(s_dict, name);
        // Compares text forms, since the record holds only texts. An empty column list leaves
        // every source row kept.
        narrowByText(column, keep, [&wanted](std::string_view cell) { return cell == wanted; });
      }
      break;
    case DrillRule::kGroupSep:
      keep = allRows(ori);
      for (const std::string& name : tag->columns)
        narrowBySubstring(ori.column(sourceColumn(ori, name)), keep, recordText(s_dict, name));
      break;
    case DrillRule::kFenci: {
      // One keyword serves all listed columns, and a row stays only if each of them contains it.
      const std::string& keyword = recordText(s_dict, std::string(kKeywordColumn));
      keep = allRows(ori);
      for (const std::string& name : tag->columns) narrowBySubstring(ori.column(sourceColumn(ori, name)), keep, keyword);
      break;
    }
    case DrillRule::kGroupNan:
      // Without this check an empty list would leave the mask full and return the whole source.
      if (tag->columns.empty()) fail("标签 'group_nan' 没有列名");
      keep = allRows(ori);
      for (const std::string& name : tag->columns) {
        const Column& column = ori.column(sourceColumn(ori, name));
        for (size_t row = 0; row < keep.size(); ++row)
          if (keep[row]) keep[row] = column.isNa(row);
      }
      break;
    case DrillRule::kSql:
      // Replaces the caller's mode; the rows come from the database file, and `ori` is not read.
      outcome.methon = std::string(kDrillPlainMode);
      outcome.rows = sqlDrillDown(s_dict, tag->columns);
      return outcome;
  }
  // Reached by the mask rules; the batch and SQL paths have already returned with rows of their
  // own.
  outcome.rows = ori.filter(keep);
  return outcome;
}

DrillOutcome drillDownRow(const Table& tabTable, const std::vector<std::string>& values, const std::string& methon,
                          const Table& ori) {
  RowRecord record = makeRowRecord(tabTable.names(), values);
  // Decides by the table's columns. If `values` is too short to reach the report-type column, the
  // record lacks it and SETTING_ReportType still shows the record.
  if (!tabTable.has(kReportTypeColumn)) {
    DrillOutcome outcome;
    outcome.action = DrillOutcome::Action::kShowRecord;
    outcome.record = std::move(record);
    return outcome;
  }
  return SETTING_ReportType(record, methon, ori);
}

}  // namespace veltora::workbench
