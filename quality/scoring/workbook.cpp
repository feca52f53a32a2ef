/*
 * Turns an expert score table into the records that model scoring works on. One pass over the rows
 * collects the criteria, a second groups the rows by 序号 into reports, and both build their link
 * through criterionKey so that an item can find its criterion. Columns are demanded only once a
 * row needs them, so a table without rows passes with 序号 alone. The result holds copies of the
 * cells, and the listing at the end renders it as JSON.
 */
#include "quality/scoring/workbook.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

#include <nlohmann/json.hpp>

#include "core/io/import.h"
#include "core/platform/error.h"
#include "core/text/unicode.h"

namespace veltora::quality::scoring {

using table::Cell;

namespace {

bool filled(const Cell& cell) { return !cell.isNa() && !(cell.isText() && cell.asText().empty()); }

// A numeric 0 counts as no description, while the text "0" counts as one; only report_content
// depends on this, the item keeps its description either way.
bool presentDescription(const Cell& cell) {
  if (!filled(cell)) return false;
  if (cell.isNumber()) return cell.asFloat() != 0.0;
  return true;
}

// Numbers before texts, numbers by value, texts by code unit; the grouping order of 序号.
struct CellOrder {
  bool operator()(const Cell& a, const Cell& b) const {
    // Mixed kinds are settled first, because comparing a number with a text by value in one case
    // and by text in another would break the strict ordering std::map relies on. The numbers 10
    // and 2 and the text "A" come out as 2, 10, "A".
    if (a.isNumber() != b.isNumber()) return a.isNumber();
    if (a.isNumber()) return a.asFloat() < b.asFloat();
    return table::textForm(a) < table::textForm(b);
  }
};

void need(const table::Table& df, std::string_view column) {
  if (!df.has(column)) throw Error("缺少列 '" + std::string(column) + "'");
}

// Integers and floats stay JSON numbers and a missing cell becomes null; other kinds are written
// in their text form.
nlohmann::ordered_json cellJson(const Cell& cell) {
  if (cell.isNa()) return nullptr;
  if (cell.kind() == Cell::Kind::Int) return cell.asInt();
  if (cell.kind() == Cell::Kind::Float) return cell.asFloat();
  return table::textForm(cell);
}

}  // namespace

std::string randomItemId() {
  // One engine per thread, seeded at its first use, so concurrent callers need no lock.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  // Eight digits and the terminating zero. The mask keeps the low 32 bits and the format pads
  // them, so a draw of 255 gives "000000ff".
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(engine() & 0xffffffffu));
  return digits;
}

std::string criterionKey(const Cell& number, const Cell& name) {
  return "std_" + table::textForm(number) + "_" + table::textForm(name);
}

table::Table readScoreWorkbook(const std::filesystem::path& file) {
  table::Table df = io::TableImport::table(file);
  if (!df.has("扣分原因")) {
    table::Column empty = table::Column::texts(std::vector<std::string>(df.rowCount(), ""));
    df.append("扣分原因", std::move(empty));
  }
  return df;
}

PreparedWorkbook prepareScoreTable(const table::Table& df, const ItemIdSource& ids) {
  need(df, "序号");
  const std::size_t rows = df.rowCount();
  // A table without rows has nothing to score, so a missing 打分标准 is an error only when there is at
  // least one row.
  if (rows > 0) need(df, "打分标准");
  const bool hasDescription = df.has("详细描述");
  auto descriptionAt = [&](std::size_t row) { return hasDescription ? df.at(row, "详细描述") : Cell::text(""); };

  PreparedWorkbook prepared;
  for (std::size_t row = 0; row < rows; ++row) {
    const Cell standard = df.at(row, "打分标准");
    // A standard of blanks alone makes no criterion. 条目 and 满分 are therefore checked inside the
    // loop, at the first row that has a real standard.
    if (!filled(standard) || text::strip(table::textForm(standard)).empty()) continue;
    need(df, "条目");
    need(df, "满分");
    // Assignment by key means that a later row with the same 序号 and 条目 replaces the earlier
    // criterion.
    prepared.standards[criterionKey(df.at(row, "序号"), df.at(row, "条目"))] =
        Standard{df.at(row, "满分"), table::textForm(standard), df.at(row, "序号"), df.at(row, "条目"), descriptionAt(row)};
  }

  // The map yields the reports in ascending order, and each group lists its row indices in table
  // order, so items keep the order of the sheet. Rows of one report need not be adjacent.
  std::map<Cell, std::vector<std::size_t>, CellOrder> groups;
  for (std::size_t row = 0; row < rows; ++row) {
    const Cell number = df.at(row, "序号");
    // Rows with an empty 序号 belong to no report and are dropped here, although the first pass may
    // have taken a criterion from them.
    if (filled(number)) groups[number].push_back(row);
  }
  if (!groups.empty()) need(df, "条目");
  // Columns that do not go into an item's content: the grouping number, the standard with its
  // maximum, and the two result columns. 条目 and 详细描述 do stay in the content.
  static const std::vector<std::string> kLeftOut{"序号", "打分标准", "满分", "评分", "扣分原因"};
  for (const auto& [number, groupRows] : groups) {
    PreparedReport entry{number, {}, {}};
    for (std::size_t row : groupRows) {
      ScoreItem item;
      item.itemId = ids();
      item.number = number;
      item.name = df.at(row, "条目");
      item.description = descriptionAt(row);
      for (std::size_t c = 0; c < df.columnCount(); ++c) {
        if (std::find(kLeftOut.begin(), kLeftOut.end(), df.name(c)) != kLeftOut.end()) continue;
        const Cell value = df.at(row, c);
        if (filled(value)) item.content.emplace_back(df.name(c), value);
      }
      if (filled(df.at(row, "打分标准"))) item.standardId = criterionKey(number, item.name);
      if (presentDescription(item.description)) {
        // The line break goes before every line but the first, so the text neither starts nor ends
        // with one.
        if (!entry.reportContent.empty()) entry.reportContent += "\n";
        entry.reportContent += table::textForm(item.name) + ": " + table::textForm(item.description);
      }
      entry.report.items.push_back(std::move(item));
    }
    prepared.reports.push_back(std::move(entry));
  }
  return prepared;
}

std::string dataStructureListing(const PreparedWorkbook& prepared) {
  // This JSON type sorts object keys as strings, so the listing shows report "10" before report
  // "2", unlike the numeric order of prepared.reports.
  nlohmann::json reports = nlohmann::json::object();
  for (const auto& entry : prepared.reports) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : entry.report.items) {
      nlohmann::json content = nlohmann::json::object();
      for (const auto& [column, value] : item.content) content[column] = cellJson(value);
      items.push_back({{"item_id", item.itemId},
                       {"序号", cellJson(item.number)},
                       {"条目", cellJson(item.name)},
                       {"详细描述", cellJson(item.description)},
                       {"content", content},
                       {"standard_id", item.standardId ? nlohmann::json(*item.standardId) : nlohmann::json()}});
    }
    reports[table::textForm(entry.reportId)] = {
        {"report_id", cellJson(entry.reportId)}, {"items", items}, {"report_content", entry.reportContent}};
  }
  nlohmann::json standards = nlohmann::json::object();
  for (const auto& [key, standard] : prepared.standards) {
    standards[key] = {{"序号", cellJson(standard.number)},
                      {"条目", cellJson(standard.name)},
                      {"满分", cellJson(standard.maximum)},
                      {"标准", standard.text},
                      {"详细描述", cellJson(standard.description)}};
  }
  return "=== 报告数据结构 ===\n" + reports.dump(2, ' ', false) + "\n\n=== 评分标准 ===\n" +
         standards.dump(2, ' ', false);
}

}  // namespace veltora::quality::scoring
