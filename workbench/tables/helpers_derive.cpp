/*
 * Derives new columns row by row or group by group, and joins a hierarchy table to a data table.
 * Equality of cells is decided in one place, valueKey, whose text serves as the hash key for
 * grouping, for counting values and for matching join keys; cells without a key form no group and
 * match nothing. The functions that change their argument finish the new column first, or work in
 * a copy, so an exception on the way leaves the argument as it was. The path form of
 * SMALL_merge_dataframes loads the second table and then calls the table form, which does the
 * join.
 */
#include "workbench/tables/helpers_derive.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <optional>
#include <unordered_map>

#include "core/io/import.h"
#include "core/platform/error.h"
#include "core/platform/paths.h"
#include "core/table/whole_number.h"
#include "core/text/pyformat.h"
#include "core/ui/dialogs.h"

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::Table;

namespace {

// A text that is equal for equal values (1, 1.0 and True are one value; texts exactly), or nothing
// for a missing value or None.
std::optional<std::string> valueKey(const Cell& cell) {
  // The first letter keeps kinds apart, so the text "1" (t1) never equals the number 1 (n1). A
  // whole float shares the integer form, 2.0 and 2 both giving n2, while 2.5 gives f2.5.
  switch (cell.kind()) {
    case Cell::Kind::Missing:
    case Cell::Kind::None:
      return std::nullopt;
    case Cell::Kind::Bool:
      return std::string(cell.asBool() ? "n1" : "n0");
    case Cell::Kind::Int:
      return "n" + std::to_string(cell.asInt());
    case Cell::Kind::Float: {
      const double value = cell.asFloat();
      if (table::isWholeInt64(value))
        return "n" + std::to_string(static_cast<int64_t>(value));
      return "f" + text::floatRepr(value);
    }
    case Cell::Kind::DateTime:
      return "d" + std::to_string(cell.asDateTime().ns);
    case Cell::Kind::Text:
      return "t" + cell.asText();
    default:
      return "o" + table::textForm(cell);
  }
}

// Ascending order of values: numbers by size, then date-times, then texts by code point, then the
// rest by their text form.
bool valueLess(const Cell& a, const Cell& b) {
  // Kinds are ranked first because values of different kinds have no common comparison; the number
  // 10 therefore precedes the text "2".
  auto rank = [](const Cell& c) {
    if (c.isNumber() || c.kind() == Cell::Kind::Bool) return 0;
    if (c.kind() == Cell::Kind::DateTime) return 1;
    if (c.isText()) return 2;
    return 3;
  };
  const int ra = rank(a);
  const int rb = rank(b);
  if (ra != rb) return ra < rb;
  switch (ra) {
    case 0: return a.asFloat() < b.asFloat();
    case 1: return a.asDateTime() < b.asDateTime();
    case 2: return a.asText() < b.asText();
    default: return table::textForm(a) < table::textForm(b);
  }
}

}  // namespace

const std::vector<std::string>& hierarchyColumns() {
  static const std::vector<std::string> kColumns = {"code", "Chinese", "级别", "PT", "HLT", "HLGT", "SOC", "主SOC"};
  return kColumns;
}

Table& SMALL_last_non_null_value(Table& df, const std::vector<std::string>& columns_list,
                                 const std::string& new_column_name) {
  std::vector<const Column*> columns;
  // Looking up every column before anything is written makes an unknown name fail while df is
  // unchanged. The pointers refer into df and must not be used after the assign below.
  for (const std::string& name : columns_list) columns.push_back(&df.column(name));
  std::vector<Cell> values(df.rowCount());
  for (size_t row = 0; row < df.rowCount(); ++row) {
    // Goes from the last listed column to the first and stops at the first value present: 1, 2,
    // missing gives 2. If all are missing, the cell stays at its default, missing.
    for (auto it = columns.rbegin(); it != columns.rend(); ++it) {
      if ((*it)->isNa(row)) continue;
      values[row] = (*it)->at(row);
      break;
    }
  }
  df.assign(new_column_name, Column::fromCells(values));
  return df;
}

Table SMALL_align_values_to_most_frequent(const Table& df, const std::string& group_col,
                                          const std::vector<std::string>& cols_to_align) {
  const Column& groups = df.column(group_col);
  for (const std::string& name : cols_to_align) df.position(name);
  // Group of each row by its key, in order of first appearance; npos for a missing key.
  constexpr size_t kNoGroup = static_cast<size_t>(-1);
  std::vector<size_t> groupOfRow(df.rowCount(), kNoGroup);
  std::vector<std::string> groupKeys;
  std::unordered_map<std::string, size_t> groupIndex;
  for (size_t row = 0; row < df.rowCount(); ++row) {
    const std::optional<std::string> key = valueKey(groups.at(row));
    if (!key) continue;
    auto [it, added] = groupIndex.emplace(*key, groupKeys.size());
    if (added) groupKeys.push_back(groups.text(row));
    groupOfRow[row] = it->second;
  }

  Table out = df;
  for (const std::string& name : cols_to_align) {
    const Column& column = out.column(name);
    struct Tally {
      size_t count = 0;
      Cell value;
    };
    std::vector<std::unordered_map<std::string, Tally>> tallies(groupKeys.size());
    for (size_t row = 0; row < column.size(); ++row) {
      if (groupOfRow[row] == kNoGroup) continue;
      const Cell cell = column.at(row);
      const std::optional<std::string> key = valueKey(cell);
      if (!key) continue;
      Tally& tally = tallies[groupOfRow[row]][*key];
      // The first cell seen stands for the value, so among 1 and 1.0 the earlier form is written
      // back.
      if (tally.count++ == 0) tally.value = cell;
    }
    std::vector<Cell> modes(groupKeys.size());
    for (size_t g = 0; g < groupKeys.size(); ++g) {
      const Tally* best = nullptr;
      for (const auto& [key, tally] : tallies[g]) {
        // The map is walked in no fixed order, so ties need this rule for a repeatable result: 5,
        // 3, 3, 5 counts two of each and gives 3.
        if (!best || tally.count > best->count || (tally.count == best->count && valueLess(tally.value, best->value)))
          best = &tally;
      }
      if (!best)
        throw Error("众数对齐失败：列 '" + name + "' 在分组 '" + groupKeys[g] + "' 中没有任何值");
      modes[g] = best->value;
    }
    std::vector<Cell> cells(column.size());
    for (size_t row = 0; row < column.size(); ++row)
      cells[row] = groupOfRow[row] == kNoGroup ? column.at(row) : modes[groupOfRow[row]];
    out.assign(name, column.size() == 0 ? column : Column::fromCells(cells));
  }
  return out;
}

Table& CLEAN_fill_column_c_based_on_a_and_b(Table& df, const std::string& col_a, const std::string& col_b,
                                            const std::string& col_c) {
  Table work = df;
  // The target is blanked before the sources are read, so if col_c names col_a or col_b, its old
  // values play no part.
  work.assign(col_c, Column::texts(std::vector<std::string>(work.rowCount(), "")));
  const Column& keys = work.column(col_a);
  std::vector<std::vector<size_t>> groups;
  std::unordered_map<std::string, size_t> groupIndex;
  for (size_t row = 0; row < work.rowCount(); ++row) {
    const std::optional<std::string> key = valueKey(keys.at(row));
    if (!key) continue;
    auto [it, added] = groupIndex.emplace(*key, groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(row);
  }
  std::vector<std::string> lists(work.rowCount());
  for (const std::vector<size_t>& group : groups) {
    if (group.size() < 2) continue;
    const Column& values = work.column(col_b);
    for (size_t row : group) {
      std::string& list = lists[row];
      bool first = true;
      // For values x, y, z in one group the first row gets "y,z". The flag is tested rather than
      // an empty list, so an empty leading text still gets its comma.
      for (size_t other : group) {
        if (other == row) continue;
        if (!first) list += ',';
        list += values.text(other);
        first = false;
      }
    }
  }
  work.assign(col_c, Column::texts(lists));
  df = std::move(work);
  return df;
}

Table SMALL_merge_dataframes(const Table& df1, const std::string& df1_col, const Table& df2, const std::string& df2_col,
                             std::ostream* console) {
  Table left = df1;
  const std::vector<std::string>& levels = hierarchyColumns();
  // The old levels go only if all eight are there; with fewer they stay, and shared names get
  // suffixes. The key df1_col is looked up after the drop, so it has to be a column that remains.
  if (std::all_of(levels.begin(), levels.end(), [&left](const std::string& name) { return left.has(name); }))
    left = left.drop(levels);
  (console ? *console : std::cout) << df1_col << " " << df2_col << "\n";
  const Column& leftKeys = left.column(df1_col);
  const Column& rightKeys = df2.column(df2_col);

  std::unordered_map<std::string, std::vector<uint32_t>> matches;
  for (size_t row = 0; row < rightKeys.size(); ++row)
    if (auto key = valueKey(rightKeys.at(row))) matches[*key].push_back(static_cast<uint32_t>(row));
  // The two lists run in parallel, one pair per output row. Left keys A, B against right keys A, A
  // give left rows 0, 0, 1 and right rows 0, 1, missing.
  std::vector<uint32_t> leftRows;
  std::vector<uint32_t> rightRows;
  for (size_t row = 0; row < leftKeys.size(); ++row) {
    const std::optional<std::string> key = valueKey(leftKeys.at(row));
    const auto found = key ? matches.find(*key) : matches.end();
    if (found == matches.end()) {
      leftRows.push_back(static_cast<uint32_t>(row));
      rightRows.push_back(Column::kMissingRow);
      continue;
    }
    for (uint32_t match : found->second) {
      leftRows.push_back(static_cast<uint32_t>(row));
      rightRows.push_back(match);
    }
  }

  // When both key columns have the same name, the left one is kept without a suffix and the right
  // one is skipped in the second loop below.
  const bool sameKey = df1_col == df2_col;
  auto shared = [&](const std::string& name) {
    if (sameKey && name == df1_col) return false;
    return left.has(name) && df2.has(name);
  };
  Table out(leftRows.size());
  for (size_t p = 0; p < left.columnCount(); ++p) {
    const std::string& name = left.name(p);
    out.append(shared(name) ? name + "_x" : name, left.column(p).take(leftRows));
  }
  for (size_t p = 0; p < df2.columnCount(); ++p) {
    const std::string& name = df2.name(p);
    if (sameKey && name == df2_col) continue;
    out.append(shared(name) ? name + "_y" : name, df2.column(p).take(rightRows));
  }
  // The name is sought after suffixing, so SOC_x and SOC_y are not filled. Missing values that df2
  // itself holds are filled just like those of unmatched rows.
  if (auto soc = out.find("SOC")) {
    const Column& column = out.column(*soc);
    std::vector<Cell> cells(column.size());
    bool filled = false;
    for (size_t row = 0; row < column.size(); ++row) {
      cells[row] = column.at(row);
      if (column.isNa(row)) {
        cells[row] = Cell::text(kUnmappedSoc);
        filled = true;
      }
    }
    if (filled) out.replace(*soc, Column::fromCells(cells));
  }
  return out;
}

Table SMALL_merge_dataframes(const Table& df1, const std::string& df1_col, const std::optional<std::string>& df2_path,
                             const std::string& df2_col, const std::filesystem::path& programFolder,
                             std::ostream* console) {
  // An empty df2_path does not open the dialog; it runs into the exception below, as a cancelled
  // dialog does.
  std::string chosen = df2_path ? *df2_path : ui::dialogs().openFile(ui::FileDialogOptions{});
  if (chosen.empty()) throw Error("没有给出第二个表格的文件，也没有选择文件");
  std::filesystem::path path = platform::pathFromUtf8(chosen);
  if (path.is_relative()) path = programFolder / path;
  const Table df2 = io::TableImport::table(path);
  return SMALL_merge_dataframes(df1, df1_col, df2, df2_col, console);
}

}  // namespace veltora::workbench
