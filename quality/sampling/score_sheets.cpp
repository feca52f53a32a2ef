/*
 * Turns drawn row positions into the tables and workbooks of a sampling run. sampledTable puts
 * each report's position in the working table into an unnamed first column, and scoreSheet later
 * reads that column back as the serial number, so the two must agree on its place. expertGroups
 * splits the sampled rows, and scoreSheet unfolds each group through TlumoreadT into one line per
 * item and joins the criteria to it. checkCriteria is meant to run before the first file is
 * written, since the later steps rely on the columns it tests. The tables passed in stay
 * unchanged; numbering is added to copies.
 */
#include "quality/sampling/score_sheets.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/paths.h"
#include "core/table/cell.h"
#include "quality/importing/score_import.h"

namespace veltora::quality {

namespace fs = std::filesystem;
using table::Cell;
using table::Column;
using table::Table;

namespace {

// Counts from 0; the workbook writers use it for their leading row-number column.
std::vector<std::int64_t> runningNumbers(std::size_t rows) {
  std::vector<std::int64_t> numbers(rows);
  for (std::size_t row = 0; row < rows; ++row) numbers[row] = static_cast<std::int64_t>(row);
  return numbers;
}

// A null result tells samplingDistribution to leave out the drawn column of that harm value; its
// reports still count in the drawn total.
const char* drawnColumnName(const std::string& harm) {
  if (harm == "其他") return "抽取数量(其他)";
  if (harm == "严重伤害") return "抽取数量(严重)";
  if (harm == "死亡") return "抽取数量-死亡";
  return nullptr;
}

// An id per row for the row's text, equal texts sharing one, in order of first appearance (texts[id]
// is the text); -1 for no value.
std::vector<std::int32_t> textIds(const Column& column, std::vector<std::string>& texts) {
  std::vector<std::int32_t> ids(column.size(), -1);
  if (column.type() == table::ColumnType::Text) {
    // Maps dictionary codes to ids handed out in row order, so dictionary entries no row uses get
    // no id and each text is copied once. Relies on the dictionary holding a text under one code
    // only.
    std::vector<std::int32_t> idOfCode(column.dictionary().size(), -1);
    const auto codes = column.codes();
    for (std::size_t row = 0; row < ids.size(); ++row) {
      if (codes[row] == Column::kMissingCode) continue;
      std::int32_t& id = idOfCode[codes[row]];
      if (id < 0) {
        id = static_cast<std::int32_t>(texts.size());
        texts.emplace_back(column.dictionary().at(codes[row]));
      }
      ids[row] = id;
    }
    return ids;
  }
  // Other column types have no codes, so the rendered text of each cell is the key.
  std::unordered_map<std::string, std::int32_t> idOf;
  for (std::size_t row = 0; row < ids.size(); ++row) {
    if (column.isNa(row)) continue;
    // The candidate id is the current length of `texts`; it is used only when the text is new,
    // which keeps ids and positions in `texts` in step.
    auto [entry, fresh] = idOf.try_emplace(column.text(row), static_cast<std::int32_t>(texts.size()));
    if (fresh) texts.push_back(entry->first);
    ids[row] = entry->second;
  }
  return ids;
}

}  // namespace

// The order of `sampled` is kept. Positions {7, 2} give two rows labelled 7 and 2, whatever labels
// the working table had.
Table sampledTable(const Table& working, const std::vector<std::uint32_t>& sampled) {
  Table table = working.take(sampled);
  table.resetRowLabels();
  std::vector<std::int64_t> labels(sampled.begin(), sampled.end());
  table.insert(0, "", Column::int64s(std::move(labels)));
  return table;
}

Table samplingDistribution(const Table& working, const std::vector<std::uint32_t>& sampled, const std::string& group_by) {
  if (!working.has(group_by)) throw Error(table::missingColumnMessage(group_by));
  if (!working.has("伤害")) throw Error(table::missingColumnMessage("伤害"));
  const Column& objects = working.column(group_by);
  const Column& harm = working.column("伤害");
  std::vector<std::uint8_t> drawnRow(working.rowCount(), 0);
  // A flag rather than a counter, so a position listed twice would count once. Positions must lie
  // within `working`.
  for (std::uint32_t row : sampled) drawnRow[row] = 1;

  struct Counts {
    std::map<std::string, std::int64_t> byHarm, drawnByHarm;
    std::int64_t all = 0, drawn = 0;
  };
  std::map<std::string, Counts> byObject;  // ascending value order
  Counts total;
  std::map<std::string, bool> harmValues;  // code-point order; true when drawn from
  // Counted by text id first (a Text column's codes give them without copying a text), then
  // gathered by text; a count that stays 0 has no entry, as when counted text by text.
  std::vector<std::string> harmTexts, objectTexts;
  const std::vector<std::int32_t> harmOf = textIds(harm, harmTexts);
  const std::vector<std::int32_t> objectOf = textIds(objects, objectTexts);
  const std::size_t harms = harmTexts.size();
  const std::size_t totalSlot = objectTexts.size();  // the slot of the total, after the objects'
  std::vector<std::int64_t> allOf(totalSlot + 1, 0), drawnOf(totalSlot + 1, 0);
  // Flat grids with one stretch of `harms` counters per slot. With 3 objects and 2 harm values the
  // total is slot 3, harm 1 of object 2 sits at 2 * 2 + 1 = 5, and the grid has 8 counters.
  std::vector<std::int64_t> byHarm((totalSlot + 1) * harms, 0), drawnByHarm((totalSlot + 1) * harms, 0);
  std::vector<std::uint8_t> harmDrawn(harms, 0);
  for (std::size_t row = 0; row < working.rowCount(); ++row) {
    const std::int32_t h = harmOf[row];
    const std::size_t slots[] = {totalSlot, objectOf[row] < 0 ? totalSlot : static_cast<std::size_t>(objectOf[row])};
    // A row without an object goes through the loop once, for the total slot; others are counted
    // for the total and for their object. A row without a harm value raises only the overall
    // counts, so the harm columns can add up to less than 原始数量.
    for (std::size_t i = 0; i < (objectOf[row] < 0 ? 1u : 2u); ++i) {
      const std::size_t slot = slots[i];
      ++allOf[slot];
      if (h >= 0) ++byHarm[slot * harms + h];
      if (drawnRow[row]) {
        ++drawnOf[slot];
        if (h >= 0) ++drawnByHarm[slot * harms + h];
      }
    }
    if (drawnRow[row] && h >= 0) harmDrawn[h] = 1;
  }
  // Every harm value of the working table gets an entry, drawn or not, because the original counts
  // show them all; the flag later decides on the drawn column.
  for (std::size_t h = 0; h < harms; ++h) harmValues[harmTexts[h]] = harmDrawn[h] != 0;
  auto gather = [&](std::size_t slot, Counts& counts) {
    counts.all = allOf[slot];
    counts.drawn = drawnOf[slot];
    for (std::size_t h = 0; h < harms; ++h) {
      if (byHarm[slot * harms + h] > 0) counts.byHarm[harmTexts[h]] = byHarm[slot * harms + h];
      if (drawnByHarm[slot * harms + h] > 0) counts.drawnByHarm[harmTexts[h]] = drawnByHarm[slot * harms + h];
    }
  };
  gather(totalSlot, total);
  for (std::size_t o = 0; o < objectTexts.size(); ++o) gather(o, byObject[objectTexts[o]]);

  // The rows point at `total` and at the map's entries. Both must stay unchanged from here on, and
  // map entries do not move.
  std::vector<std::pair<std::string, const Counts*>> rows;
  rows.emplace_back("All", &total);
  std::vector<std::pair<std::string, const Counts*>> objectRows;
  for (const auto& [value, counts] : byObject) objectRows.emplace_back(value, &counts);
  // The stable sort keeps the map's ascending order among objects with equal counts. The total is
  // placed beforehand, so it leads whatever the counts are.
  std::stable_sort(objectRows.begin(), objectRows.end(),
                   [](const auto& a, const auto& b) { return a.second->all > b.second->all; });
  rows.insert(rows.end(), objectRows.begin(), objectRows.end());

  Table table(rows.size());
  std::vector<std::string> names;
  for (const auto& entry : rows) names.push_back(entry.first);
  table.append(group_by, Column::texts(names));
  for (const auto& [value, drawnFrom] : harmValues) {
    std::vector<std::int64_t> counts;
    for (const auto& entry : rows) {
      const auto found = entry.second->byHarm.find(value);
      counts.push_back(found == entry.second->byHarm.end() ? 0 : found->second);
    }
    table.append(value, Column::int64s(std::move(counts)));
  }
  {
    std::vector<std::int64_t> all;
    for (const auto& entry : rows) all.push_back(entry.second->all);
    table.append("原始数量", Column::int64s(std::move(all)));
  }
  for (const auto& [value, drawnFrom] : harmValues) {
    const char* name = drawnColumnName(value);
    // Needs both a draw from the class and a known column name; otherwise the column is left out
    // for all rows.
    if (!drawnFrom || !name) continue;
    std::vector<Cell> cells;
    for (const auto& entry : rows) {
      if (entry.second->drawn == 0) {
        cells.emplace_back();
        continue;
      }
      const auto found = entry.second->drawnByHarm.find(value);
      cells.push_back(found == entry.second->drawnByHarm.end() ? Cell::text("0") : Cell::integer(found->second));
    }
    // An object column, since blanks, the text "0" and integers can stand side by side in it.
    table.append(name, Column::objects(std::move(cells)));
  }
  std::vector<Cell> drawn, share;
  for (const auto& entry : rows) {
    // Also guards the division below: without draws there is no ratio, and with at least one draw
    // `all` is at least 1. This covers an empty working table, whose only row is the total.
    if (entry.second->drawn == 0) {
      drawn.emplace_back();
      share.emplace_back();
      continue;
    }
    drawn.push_back(Cell::integer(entry.second->drawn));
    const double ratio = static_cast<double>(entry.second->drawn) / static_cast<double>(entry.second->all);
    // Rounded as a percentage and scaled back. 1 of 8 is 12.5 percent, which goes to the even 12
    // and gives 0.12; 3 of 8 is 37.5 and gives 0.38.
    share.push_back(Cell::number(table::roundHalfEven(ratio * 100, 0) / 100));
  }
  table.append("抽取总数量", Column::fromCells(drawn));
  table.append("抽取比例", Column::fromCells(share));
  return table;
}

io::WriteReport writeOneSheet(const fs::path& file, const std::string& sheetName, const Table& table) {
  const io::NamedTable sheet{sheetName, table};
  io::WriteReport named;
  named.add(io::writeXlsx(file, std::span(&sheet, 1)), platform::pathToUtf8(file.filename()));
  return named;
}

io::WriteReport writeSamplingWorkbooks(const fs::path& folder, const Table& sampled, const Table& distribution) {
  io::WriteReport report =
      writeOneSheet(folder / platform::pathFromUtf8(kSampledDataWorkbook), "被抽出的所有数据", sampled);
  // Numbered on a copy, as the caller still renders the distribution in the log without this
  // column.
  Table numbered = distribution;
  numbered.insert(0, "", Column::int64s(runningNumbers(distribution.rowCount())));
  report.add(writeOneSheet(folder / platform::pathFromUtf8("抽样情况分布.xlsx"), "抽样情况分布", numbered));
  return report;
}

// `labels` needs an entry for each row of `bos`. Two rows with three columns, none of them the
// separator, give 2 * (3 + 1) = 8 lines, and the four lines of a report share its label.
Table TlumoreadT(const Table& bos, const std::vector<std::int64_t>& labels) {
  const std::string separator(70, '#');
  std::vector<std::string> names = bos.names();
  const bool hasSeparator = bos.has(kSeparatorColumn);
  if (!hasSeparator) names.push_back(kSeparatorColumn);
  std::vector<std::int64_t> serial;
  std::vector<std::string> items;
  std::vector<Cell> values;
  for (std::size_t row = 0; row < bos.rowCount(); ++row) {
    for (std::size_t c = 0; c < names.size(); ++c) {
      serial.push_back(labels[row]);
      items.push_back(names[c]);
      // Tested before the cell is read: an added separator name has an index one past the last
      // column of `bos`, where there is no cell to fetch.
      if (names[c] == kSeparatorColumn) {
        values.push_back(Cell::text(separator));
      } else {
        const Cell cell = bos.at(row, c);
        values.push_back(cell.isNa() ? Cell() : cell);
      }
    }
  }
  Table view(serial.size());
  view.append("序号", Column::int64s(std::move(serial)));
  view.append("条目", Column::texts(items));
  view.append("详细描述", Column::objects(std::move(values)));
  view.append("逐条查看", Column::texts(std::vector<std::string>(view.rowCount(), "逐条查看")));
  return view;
}

// Accepts one leading plus sign and leading zeros, so " +3 " gives 3 and "007" gives 7. "3.0",
// "-1", "+ 3" and "0" are refused.
int parseExpertCount(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  const auto refuse = [&text]() -> int { throw Error("专家数量必须是不小于1的整数：" + text); };
  if (begin == std::string::npos) return refuse();
  std::string digits = text.substr(begin, end - begin + 1);
  if (!digits.empty() && digits[0] == '+') digits.erase(0, 1);
  // At most six digits, which keeps std::stoi within the range of int.
  if (digits.empty() || digits.size() > 6 ||
      !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
    return refuse();
  }
  const int count = std::stoi(digits);
  if (count < 1) return refuse();
  return count;
}

// Rows whose harm value is blank or none of the three classes end up in no group. The result has
// one entry per expert, possibly empty.
std::vector<std::vector<std::uint32_t>> expertGroups(const Table& sampled, int experts, std::mt19937_64& random) {
  if (!sampled.has("伤害")) throw Error(table::missingColumnMessage("伤害"));
  static const char* const kClasses[] = {"其他", "严重伤害", "死亡"};
  const Column& harm = sampled.column("伤害");
  std::array<std::vector<std::uint32_t>, 3> pool;
  for (std::size_t row = 0; row < sampled.rowCount(); ++row) {
    if (harm.isNa(row)) continue;
    const std::string value = harm.text(row);
    for (int c = 0; c < 3; ++c) {
      if (value == kClasses[c]) pool[c].push_back(static_cast<std::uint32_t>(row));
    }
  }
  std::vector<std::vector<std::uint32_t>> groups(static_cast<std::size_t>(std::max(experts, 0)));
  for (int i = 0; i < experts; ++i) {
    // Experts still to be served, this one included. It is 1 for the last expert, who therefore
    // takes all that is left, so no report of the three classes is lost to rounding.
    const double left = experts - i;
    for (std::vector<std::uint32_t>& rows : pool) {
      // 10 reports and 4 experts: 10 / 4 = 2.5 gives 2, 8 / 3 gives 3, 5 / 2 = 2.5 gives 2, and
      // the last gets 3. With 2 reports and 5 experts the shares are 0, 0, 1, 0, 1.
      const auto k = static_cast<std::size_t>(table::roundHalfEven(static_cast<double>(rows.size()) / left, 0));
      // k distinct reports in the order picked; the others stay in the pool in their order.
      std::vector<std::uint32_t> picked;
      for (std::size_t n = 0; n < k && !rows.empty(); ++n) {
        std::uniform_int_distribution<std::size_t> pick(0, rows.size() - 1);
        const std::size_t at = pick(random);
        picked.push_back(rows[at]);
        // Removing the picked row keeps it from going to a second expert; the next range shrinks
        // with the pool.
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at));
      }
      groups[static_cast<std::size_t>(i)].insert(groups[static_cast<std::size_t>(i)].end(), picked.begin(), picked.end());
    }
  }
  return groups;
}

// Throws at the first failure, so one message is shown at a time. Tdoing0 calls it before asking
// for the folder.
void checkCriteria(const Table& criteria, const Table& sampled, int experts) {
  for (const char* name : {"评分项", "打分标准", "满分分值"}) {
    if (!criteria.has(name)) throw Error(std::string("评分标准缺少列“") + name + "”");
  }
  bool identifier = false, harm = false;
  const Column& items = criteria.column("评分项");
  for (std::size_t row = 0; row < criteria.rowCount(); ++row) {
    const std::string item = items.isNa(row) ? std::string() : items.text(row);
    if (!sampled.has(item)) throw Error("评分项“" + item + "”不是报告表的列");
    identifier |= item == "识别代码";
    harm |= item == "伤害";
  }
  // A single expert holds all groups' reports at once, so the identifier is demanded only from two
  // experts on, while 伤害 is demanded in every case.
  if (!identifier && experts > 1) throw Error("评分标准缺少评分项“识别代码”");
  if (!harm) throw Error("评分标准缺少评分项“伤害”");
}

Table scoreSheet(const Table& sampled, const std::vector<std::uint32_t>& group, const Table& criteria, int expert) {
  const Column& items = criteria.column("评分项");
  std::vector<std::string> itemNames;
  for (std::size_t row = 0; row < criteria.rowCount(); ++row) itemNames.push_back(items.text(row));
  for (const std::string& item : itemNames) {
    if (!sampled.has(item)) throw Error("评分项“" + item + "”不是报告表的列");
  }
  // Selecting by the criteria's item names also puts the items of each report in the order of the
  // criteria rows.
  Table reports = sampled.take(group).select(itemNames);
  reports.resetRowLabels();
  // Report codes are handed on as text cells, whatever type the column had; missing ones stay
  // empty.
  if (const auto position = reports.find("报告编码")) {
    std::vector<Cell> cells;
    for (std::size_t row = 0; row < reports.rowCount(); ++row) {
      cells.push_back(reports.column(*position).isMissing(row) ? Cell() : Cell::text(reports.text(row, *position)));
    }
    reports.replace(*position, Column::fromCells(cells));
  }
  std::vector<std::int64_t> labels;
  // Column 0 must be the position column sampledTable inserted. It becomes 序号, the number by which
  // a scored line can be matched with its row in the sampled-data workbook.
  const Column& label = sampled.column(0);
  for (std::uint32_t row : group) labels.push_back(label.at(row).asInt());
  Table view = TlumoreadT(reports, labels).drop({"逐条查看"});
  view.append("评分", Column::texts(std::vector<std::string>(view.rowCount(), "")));
  // For an empty group the sheet has no lines, and the columns 满分 and 打分标准 are not added.
  if (view.rowCount() > 0) {
    // The last criteria row of an item holds.
    std::unordered_map<std::string, std::pair<Cell, Cell>> byItem;
    for (std::size_t row = 0; row < criteria.rowCount(); ++row) {
      byItem[itemNames[row]] = {criteria.column("满分分值").at(row), criteria.column("打分标准").at(row)};
    }
    std::vector<Cell> full, standard;
    const Column& entry = view.column("条目");
    for (std::size_t row = 0; row < view.rowCount(); ++row) {
      // Joined by item name; a separator line normally matches no criteria row and gets blanks in
      // both columns.
      const auto found = byItem.find(entry.text(row));
      full.push_back(found == byItem.end() ? Cell() : found->second.first);
      standard.push_back(found == byItem.end() ? Cell() : found->second.second);
    }
    view.append("满分", Column::fromCells(full));
    view.append("打分标准", Column::fromCells(standard));
  }
  view.append("专家序号", Column::int64s(std::vector<std::int64_t>(view.rowCount(), expert)));
  return view;
}

io::WriteReport writeScoreWorkbook(const fs::path& folder, const Table& sheet, int expert) {
  Table numbered = sheet;
  // This number runs over the lines of the sheet, unlike 序号, which repeats for the lines of one
  // report.
  numbered.insert(0, "", Column::int64s(runningNumbers(sheet.rowCount())));
  return writeOneSheet(folder / platform::pathFromUtf8("●专家评分表" + std::to_string(expert) + ".xlsx"), "字典数据",
                       numbered);
}

}  // namespace veltora::quality
