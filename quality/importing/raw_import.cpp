/*
 * Turns chosen report exports into one shuffled table, with the criteria sheet that fits a drug or
 * cosmetic export. importRawReports drives the work: it reads and joins the files, drops rows
 * without a report code, maps the export's columns to common names, normalises units, agencies and
 * cities, then shuffles. A vector of row numbers travels beside the table from the code filter to
 * the shuffle, so a step in between that drops or reorders rows must do the same to the vector.
 * The mappings have to run before normaliseUnits, because they create the columns it reads.
 * Failures leave as exceptions, except those inside normaliseUnits, which are logged there and
 * keep the stages already written.
 */
#include "quality/importing/raw_import.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <unordered_map>

#include "core/io/import.h"
#include "core/io/own_files.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "core/platform/thread_pool.h"
#include "core/table/ops.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"

namespace veltora::quality {

namespace fs = std::filesystem;
using table::Cell;
using table::Column;
using table::Table;

namespace {

// Read as numbers, codes could lose leading zeros, and digits beyond the 15 or so a double holds
// exactly; two reports could then share one code.
const std::vector<std::string> kCodeColumns = {"报告编码", "报告表编码", "报告表编号", "唯一标识"};

std::vector<Cell> cellsOf(const Column& column) {
  std::vector<Cell> cells;
  cells.reserve(column.size());
  for (std::size_t row = 0; row < column.size(); ++row) cells.push_back(column.at(row));
  return cells;
}

// The text of a cell as the comparisons of the import see it; nullopt for no value.
std::optional<std::string> valueText(const Column& column, std::size_t row) {
  if (column.isNa(row)) return std::nullopt;
  return column.text(row);
}

// Call it before table.column(name) on these names: it turns an absent column into a message
// naming both table and column. It stops at the first name not found.
void require(const Table& table, std::initializer_list<const char*> names, const std::string& what) {
  for (const char* name : names) {
    if (!table.has(name)) throw Error(what + "缺少列“" + name + "”");
  }
}

// A column of text forms (missing cells stay missing).
Column asTextColumn(const Column& column) {
  if (column.type() == table::ColumnType::Text) return column;
  std::vector<Cell> cells;
  cells.reserve(column.size());
  for (std::size_t row = 0; row < column.size(); ++row) {
    // Numbers and dates take their text form here, so later comparisons work on strings alone.
    cells.push_back(column.isMissing(row) ? Cell() : Cell::text(column.text(row)));
  }
  return Column::fromCells(cells);
}

// Every missing (or None) cell of the table filled with "-未填写-".
Table filledTable(const Table& input) {
  Table table = input;
  for (std::size_t c = 0; c < table.columnCount(); ++c) {
    const Column& column = table.column(c);
    bool any = false;
    for (std::size_t row = 0; row < column.size() && !any; ++row) any = column.isNa(row);
    // A column without gaps is left as it is and so keeps its number or date type.
    if (!any) continue;
    std::vector<Cell> cells = cellsOf(column);
    for (Cell& cell : cells) {
      if (cell.isNa()) cell = Cell::text(kUnfilled);
    }
    // The filler is text, so a number column with gaps now mixes numbers and texts and has to
    // become an object column; a text column can stay one.
    table.replace(c, column.type() == table::ColumnType::Text ? Column::fromCells(cells) : Column::objects(cells));
  }
  return table;
}

// Replaces inside the text, not only whole cells: "新的严重" becomes "新的严重伤害" and "一般" becomes "其他".
// Apply it once per column, since a second pass would make "严重伤害伤害" of "严重伤害".
Column harmColumn(const Column& source) {
  std::vector<Cell> cells;
  cells.reserve(source.size());
  for (std::size_t row = 0; row < source.size(); ++row) {
    if (source.isMissing(row)) {
      cells.emplace_back();
      continue;
    }
    cells.push_back(Cell::text(text::replaceAll(text::replaceAll(source.text(row), "一般", "其他"), "严重", "严重伤害")));
  }
  return Column::fromCells(cells);
}

Table readConfigSheet(const fs::path& configFolder, io::OwnName workbook, const char* sheet) {
  const io::OwnFile file{configFolder, workbook};
  std::error_code error;
  // With the error_code overload, a path that cannot be queried also ends in this message naming
  // the workbook, not in a filesystem exception.
  if (!fs::is_regular_file(file.path(), error)) throw Error("找不到" + std::string(workbook.text()));
  return io::OwnFiles::sheet(file, std::string(sheet));
}

// The rows of each value (text form) of a column: the index that the sequential renames move rows in.
class ValueIndex {
 public:
  // Rows without a value are not indexed, so no rename can reach them. `values` must be the same
  // vector that is later passed to move, or index and values drift apart.
  explicit ValueIndex(const std::vector<std::optional<std::string>>& values) {
    for (std::size_t row = 0; row < values.size(); ++row) {
      if (values[row]) rows_[*values[row]].push_back(static_cast<std::uint32_t>(row));
    }
  }
  // The rows holding `from` now hold `to`.
  void move(const std::string& from, const std::string& to, std::vector<std::optional<std::string>>& values) {
    if (from == to) return;
    const auto found = rows_.find(from);
    if (found == rows_.end()) return;
    // The list is taken out before the erase destroys it, and `found` is not used again, because
    // rows_[to] below may rehash the map and invalidate iterators.
    std::vector<std::uint32_t> moved = std::move(found->second);
    rows_.erase(found);
    for (std::uint32_t row : moved) values[row] = to;
    std::vector<std::uint32_t>& target = rows_[to];
    // Rows that already held `to` and the rows moved in are one list from here on, so a later
    // rename of `to` carries both along.
    target.insert(target.end(), moved.begin(), moved.end());
  }
  // The pointer leads into the map: use it before the next move, which may erase or extend that
  // list.
  const std::vector<std::uint32_t>* rows(const std::string& value) const {
    const auto found = rows_.find(value);
    return found == rows_.end() ? nullptr : &found->second;
  }

 private:
  std::unordered_map<std::string, std::vector<std::uint32_t>> rows_;
};

std::vector<std::optional<std::string>> valuesOf(const Table& table, const char* name) {
  // An absent column gives one nullopt per row, so callers can fill in values for a column that
  // writeValues creates afterwards.
  std::vector<std::optional<std::string>> values(table.rowCount());
  if (const auto position = table.find(name)) {
    const Column& column = table.column(*position);
    for (std::size_t row = 0; row < values.size(); ++row) values[row] = valueText(column, row);
  }
  return values;
}

// Writes `values` into `name`: changed rows get their text; a row never given a value keeps its cell
// (missing in a new column).
void writeValues(Table& table, const char* name, const std::vector<std::optional<std::string>>& values,
                 const std::vector<std::uint8_t>& changed) {
  std::vector<Cell> cells;
  if (const auto position = table.find(name)) {
    cells = cellsOf(table.column(*position));
  } else {
    cells.assign(table.rowCount(), Cell());
  }
  for (std::size_t row = 0; row < cells.size(); ++row) {
    // Only flagged rows are rewritten, so the others keep their original cell and not its text
    // form.
    if (changed[row] && values[row]) cells[row] = Cell::text(*values[row]);
  }
  table.assign(name, Column::fromCells(cells));
}

// A workbook cell's value; an empty cell is no value.
std::optional<std::string> sheetValue(const Table& sheet, const char* name, std::size_t row) {
  std::optional<std::string> value = valueText(sheet.column(name), row);
  // A blank name in the workbook must not count as a former name, or report rows with an empty
  // text would be renamed too.
  if (value && value->empty()) return std::nullopt;
  return value;
}

}  // namespace

std::mt19937_64 makeRandom(std::optional<std::uint64_t> seed) {
  if (seed) return std::mt19937_64(*seed);
  std::random_device device;
  // Four draws are spread by seed_seq over the generator's large state; a given seed above goes in
  // directly, so that runs can be repeated.
  std::seed_seq sequence{device(), device(), device(), device()};
  return std::mt19937_64(sequence);
}

Table readExports(const std::vector<fs::path>& files, const io::TableImport::Progress& progress) {
  if (files.empty()) throw Error("没有选择文件");
  io::ReadOptions options;
  options.textColumns = kCodeColumns;
  const std::vector<Table> tables = io::TableImport::tables(files, std::size_t{0}, options, progress);
  Table joined = tables.size() == 1 ? tables.front() : table::concat(tables, true);
  joined.resetRowLabels();
  // Runs for a single file as well, so repeated rows within one export go too, not just those
  // shared between files.
  Table unique = table::dropDuplicates(joined);
  unique.resetRowLabels();
  return unique;
}

namespace {

// Both kColumns and kLabels are indexed by the same i up to this count, so each must hold exactly
// this many entries, in matching order.
constexpr std::size_t kDigestColumnCount = 16;
constexpr std::size_t kDigestGrain = 256;  // reports per piece of parallel digest building
using DigestColumns = std::array<const Column*, kDigestColumnCount>;

// The columns a drug digest is made of, in digest order.
DigestColumns digestColumns(const Table& table) {
  static const char* const kColumns[] = {"药品序号", "怀疑/并用", "批准文号", "商品名称", "通用名称", "剂型",
                                         "生产厂家", "生产批号", "用量", "用量单位", "用法-日", "用法-次",
                                         "给药途径", "用药开始时间", "用药终止时间", "用药原因"};
  DigestColumns columns;
  for (std::size_t i = 0; i < kDigestColumnCount; ++i) {
    const auto position = table.find(kColumns[i]);
    if (!position) throw Error(std::string("药品信息缺少列“") + kColumns[i] + "”");
    // The pointers lead into `table`, which must outlive them and must not have its columns
    // replaced while they are in use.
    columns[i] = &table.column(*position);
  }
  return columns;
}

// A Text column of `column`'s cell texts (Column::text), each distinct number or date rendered once;
// other columns are kept as they are.
Column renderedNumbers(const Column& column) {
  const table::ColumnType type = column.type();
  if (type != table::ColumnType::Int64 && type != table::ColumnType::Float64 && type != table::ColumnType::DateTime) {
    return column;
  }
  std::unordered_map<std::uint64_t, std::uint32_t> codeOf;
  table::TextColumnBuilder builder;
  builder.reserve(column.size());
  for (std::size_t row = 0; row < column.size(); ++row) {
    std::uint64_t bits;
    if (type == table::ColumnType::Float64) {
      // Floats are keyed by their bit pattern, which memcpy reads without breaking aliasing rules.
      // 0.0 and -0.0 therefore get separate entries, and equal NaN patterns share one, which a
      // comparison by value would not give.
      std::memcpy(&bits, &column.float64s()[row], sizeof bits);
    } else {
      bits = static_cast<std::uint64_t>(column.int64s()[row]);
    }
    auto [entry, fresh] = codeOf.try_emplace(bits, 0);
    // The text is rendered only when a value first appears: for 5, 5, 7 the builder gets two texts
    // and three row codes.
    if (fresh) entry->second = builder.code(column.text(row));
    builder.appendCode(entry->second);
  }
  return builder.finish();
}

// Appends the digest of `rows` to `digest`.
// `serial` is the 药品序号 column as read (columns[0] may be its rendered texts).
void appendDrugDigest(const DigestColumns& columns, const Column& serial, const std::vector<std::uint32_t>& rows,
                      std::string& digest) {
  // Each label stands before its column's value, so some carry the unit that closes the previous
  // one. With 用量 5, 用量单位 mg, 用法-日 1, 用法-次 3 and 给药途径 口服 the result is "用量：5mg，1日3次", then a new
  // line "给药途径:口服".
  static const char* const kLabels[] = {"●药品序号：", " 性质：", "\n批准文号:", "\n商品名称：", "\n通用名称：",
                                        "\n剂型：", "\n生产厂家：", "\n生产批号：", "\n用量：", "", "，", "日",
                                        "次\n给药途径:", "\n用药开始时间：", "\n用药终止时间：", "\n用药原因："};
  // Order by 药品序号: numbers (and digit texts) by value first, then other texts, then no value.
  struct Key {
    int group;
    double number;
    std::string text;
  };
  auto keyOfText = [](std::string_view text) {
    // Up to 15 digits fit a double exactly, so "9" sorts before "10" by value. Longer digit texts
    // fall to group 1 and compare character by character.
    if (!text.empty() && text.size() < 16 && std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
      return Key{0, std::stod(std::string(text)), {}};
    }
    return Key{1, 0, std::string(text)};
  };
  // Reads `serial` and not columns[0], because a number such as 10.5, once rendered as text, would
  // fail the digit test and move from group 0 to group 1.
  auto keyOf = [&serial, &keyOfText](std::uint32_t row) {
    if (serial.isNa(row)) return Key{2, 0, {}};
    // A Text column holds texts only: no Cell needed.
    if (serial.type() == table::ColumnType::Text) return keyOfText(serial.textAt(row));
    const Cell cell = serial.at(row);
    if (cell.isNumber()) return Key{0, cell.asFloat(), {}};
    return keyOfText(serial.text(row));
  };
  std::vector<std::pair<Key, std::uint32_t>> ordered;
  ordered.reserve(rows.size());
  for (std::uint32_t row : rows) ordered.emplace_back(keyOf(row), row);
  // Stability matters for equal keys: "2" and "02" both have the number 2, and all entries without
  // a serial tie, so these stay in the order of `rows`.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    if (a.first.group != b.first.group) return a.first.group < b.first.group;
    if (a.first.group == 0) return a.first.number < b.first.number;
    return a.first.text < b.first.text;
  });
  for (const auto& [key, row] : ordered) {
    for (std::size_t i = 0; i < kDigestColumnCount; ++i) {
      digest += kLabels[i];
      const Column& column = *columns[i];
      if (column.type() == table::ColumnType::Text && !column.isMissing(row)) {
        digest += column.textAt(row);
      } else {
        // Missing cells also pass here and contribute their text form. In the drug import the gaps
        // were filled before, so they read "-未填写-".
        digest += column.text(row);
      }
    }
    digest += "\n";
  }
}

}  // namespace

// Gives one report's digest straight from the table, without the rendered columns that
// withDrugDigests prepares for many reports; the text is the same, as rendering only stores the
// cells' own texts.
std::string concat_drug_info(const Table& table, const std::vector<std::uint32_t>& rows) {
  std::string digest;
  const DigestColumns columns = digestColumns(table);
  appendDrugDigest(columns, *columns[0], rows, digest);
  return digest;
}

std::string failureText(const std::string& first, const std::string& cause) {
  // Chinese text is never plain ASCII; a cause written by this tool always has some.
  const bool chinese = std::any_of(cause.begin(), cause.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
  std::string said = cause;
  if (cause.empty()) {
    said = "未知错误";
  } else if (!chinese) {
    said = "处理文件时出错（" + cause + "）";
  }
  return first + "\n原因：" + said;
}

std::string progressMark(std::size_t position, std::size_t total) {
  // Position 0 of 3 gives 1 ÷ 3 and so "0.33...". `total` must not be 0; the digest loop makes no
  // call for an empty table.
  const double fraction = table::roundHalfEven(static_cast<double>(position + 1) / static_cast<double>(total), 2);
  return table::textForm(Cell::number(fraction)) + "...";
}

// Gives each distinct code a group number, collects the rows of each group, builds one digest per
// group and keeps the group's first row. `numbers` must have one entry per input row and comes
// back with one per row kept.
Table withDrugDigests(const Table& input, std::vector<std::int64_t>& numbers, const ImportLog& log) {
  const Column& codes = input.column("报告编码");
  // A group per distinct code text: by dictionary code when the column is a text column (no text
  // copied per row), else by the cells' text form.
  std::vector<std::uint32_t> groupOfRow(input.rowCount());
  std::vector<std::string> groupText;
  if (codes.type() == table::ColumnType::Text) {
    const table::TextDictionary& dictionary = codes.dictionary();
    const std::uint32_t missingGroup = static_cast<std::uint32_t>(dictionary.size());
    // One slot more than the dictionary has entries: the last serves the rows without a code,
    // which form one group together. UINT32_MAX marks a code not met yet.
    std::vector<std::uint32_t> groupOfCode(dictionary.size() + 1, UINT32_MAX);
    const auto rowCodes = codes.codes();
    for (std::size_t row = 0; row < input.rowCount(); ++row) {
      const std::uint32_t code = rowCodes[row] == Column::kMissingCode ? missingGroup : rowCodes[row];
      std::uint32_t& group = groupOfCode[code];
      if (group == UINT32_MAX) {
        group = static_cast<std::uint32_t>(groupText.size());
        groupText.push_back(code == missingGroup ? codes.text(row) : std::string(dictionary.at(code)));
      }
      groupOfRow[row] = group;
    }
  } else {
    std::unordered_map<std::string, std::uint32_t> groupOf;
    for (std::size_t row = 0; row < input.rowCount(); ++row) {
      auto [entry, fresh] = groupOf.try_emplace(codes.text(row), static_cast<std::uint32_t>(groupText.size()));
      if (fresh) groupText.push_back(entry->first);
      groupOfRow[row] = entry->second;
    }
  }
  const std::size_t total = groupText.size();
  std::vector<std::vector<std::uint32_t>> rowsOfGroup(total);
  std::vector<std::uint32_t> kept(total);
  // Runs backwards so that the last write for a group is its first row: with groups 0, 1, 0,
  // kept[0] becomes 2 and then 0.
  for (std::size_t row = input.rowCount(); row-- > 0;) kept[groupOfRow[row]] = static_cast<std::uint32_t>(row);
  // Runs forwards, so each group's rows are ascending and entries with equal serials follow the
  // order of the table.
  for (std::size_t row = 0; row < input.rowCount(); ++row) rowsOfGroup[groupOfRow[row]].push_back(static_cast<std::uint32_t>(row));
  // Groups are numbered by their first row, so the digests come in the order of the rows kept (the
  // first of each code). A progress mark every total÷10-th code; the stretch of codes after a mark
  // is built in parallel, each digest from its own rows only.
  const std::size_t quotient = total / 10;
  // For 25 codes the step is 2, with marks at positions 0, 2, up to 24; below 20 codes it is 1,
  // which also keeps the loop advancing when the quotient is 0.
  const std::size_t step = quotient <= 1 ? 1 : quotient;
  table::PackedTextsBuilder digests(total, kDigestGrain);
  DigestColumns columns{};
  // Declared outside the loop because columns[] points into it during every later pass.
  std::array<Column, kDigestColumnCount> rendered;
  const Column* serial = nullptr;
  for (std::size_t first = 0; first < total; first += step) {
    if (log) log(progressMark(first, total));
    // The columns are looked up after the first mark, and only when there is a group, so an empty
    // table passes without the check for missing columns.
    if (first == 0) {
      columns = digestColumns(input);
      // Taken before columns[0] is redirected to its rendered copy, since the sort needs the
      // original values.
      serial = columns[0];
      for (std::size_t i = 0; i < kDigestColumnCount; ++i) {
        rendered[i] = renderedNumbers(*columns[i]);
        columns[i] = &rendered[i];
      }
    }
    digests.make(first, std::min(total, first + step),
                 [&](std::size_t group, std::string& out) { appendDrugDigest(columns, *serial, rowsOfGroup[group], out); });
  }
  Table reduced = input.take(kept);
  // Digest g and row g of `reduced` belong to the same code, because kept and rowsOfGroup share
  // the group numbering.
  reduced.assign("药品信息", digests.finish());
  std::vector<std::int64_t> keptNumbers;
  keptNumbers.reserve(kept.size());
  for (std::uint32_t row : kept) keptNumbers.push_back(numbers[row]);
  numbers = std::move(keptNumbers);
  return reduced;
}

void normaliseUnits(Table& table, const fs::path& configFolder, const ImportLog& log) {
  // A table without any of the names the stages read or write (the experts' score workbooks) has
  // nothing to normalise: said as such, not as a failure.
  const char* const unitColumns[] = {"单位名称", "使用单位、经营企业所属监测机构", "上报单位所属地区", "市级监测机构"};
  if (std::none_of(std::begin(unitColumns), std::end(unitColumns), [&](const char* name) { return table.has(name); })) {
    if (log) log("\n表中没有报告单位和监测机构的信息，无需规整其名称。");
    return;
  }
  if (log) log("\n开展报告单位和监测机构名称规整...");
  try {
    // All three sheets are read before the first stage, so a missing workbook or sheet leaves the
    // table untouched.
    const Table units = readConfigSheet(configFolder, kUnitWorkbook, "报告单位");
    const Table agencies = readConfigSheet(configFolder, kUnitWorkbook, "监测机构");
    const Table cities = readConfigSheet(configFolder, kUnitWorkbook, "地市清单");
    const char* const agencyColumn = "使用单位、经营企业所属监测机构";

    // Units: former names to the current name, then the unit's agency.
    require(units, {"单位名称", "曾用名1", "曾用名2", "曾用名3", "曾用名4", "曾用名5", "监测机构"}, "报告单位表");
    require(table, {"单位名称"}, "报告表");
    {
      std::vector<std::optional<std::string>> unit = valuesOf(table, "单位名称");
      std::vector<std::optional<std::string>> agency = valuesOf(table, agencyColumn);
      std::vector<std::uint8_t> unitChanged(table.rowCount(), 0), agencyChanged(table.rowCount(), 0);
      // Renames follow the order of the sheet and build on each other: if one row turns A into B
      // and a later row turns B into C, reports that said A end as C.
      ValueIndex index(unit);
      for (std::size_t r = 0; r < units.rowCount(); ++r) {
        const std::optional<std::string> name = sheetValue(units, "单位名称", r);
        if (!name) continue;
        for (const char* former : {"曾用名1", "曾用名2", "曾用名3", "曾用名4", "曾用名5"}) {
          const std::optional<std::string> old = sheetValue(units, former, r);
          if (!old) continue;
          if (const auto* rows = index.rows(*old)) {
            // Must come before the move, after which the index no longer lists any rows under the
            // old name.
            for (std::uint32_t row : *rows) unitChanged[row] = 1;
          }
          index.move(*old, *name, unit);
        }
        const std::optional<std::string> owner = sheetValue(units, "监测机构", r);
        if (!owner) continue;
        // Covers rows that had the current name all along as well as those just renamed. If the
        // name comes again further down the sheet, the later owner wins.
        if (const auto* rows = index.rows(*name)) {
          for (std::uint32_t row : *rows) {
            agency[row] = owner;
            agencyChanged[row] = 1;
          }
        }
      }
      // The table changes only here, at the end of the stage, so an exception earlier in the stage
      // leaves both columns as they were.
      writeValues(table, "单位名称", unit, unitChanged);
      writeValues(table, agencyColumn, agency, agencyChanged);
    }

    // Agencies: former names to the current name.
    require(agencies, {"监测机构", "曾用名1", "曾用名2", "曾用名3"}, "监测机构表");
    {
      // Read afresh from the table, so an agency the unit stage has just written under a former
      // name is brought to its current name too.
      std::vector<std::optional<std::string>> agency = valuesOf(table, agencyColumn);
      std::vector<std::uint8_t> changed(table.rowCount(), 0);
      ValueIndex index(agency);
      for (std::size_t r = 0; r < agencies.rowCount(); ++r) {
        const std::optional<std::string> name = sheetValue(agencies, "监测机构", r);
        if (!name) continue;
        for (const char* former : {"曾用名1", "曾用名2", "曾用名3"}) {
          const std::optional<std::string> old = sheetValue(agencies, former, r);
          if (!old) continue;
          if (const auto* rows = index.rows(*old)) {
            for (std::uint32_t row : *rows) changed[row] = 1;
          }
          index.move(*old, *name, agency);
        }
      }
      writeValues(table, agencyColumn, agency, changed);
    }

    // Cities: each entry of the list is a pattern searched in the reporting region; the last entry
    // found wins, and 顺德 belongs to 佛山.
    require(cities, {"地市列表"}, "地市清单");
    require(table, {"上报单位所属地区"}, "报告表");
    {
      // An entry that is no valid pattern stops the list there: the entries before it still apply,
      // the 顺德 rule after the list does not.
      std::vector<std::pair<text::Regex, std::string>> patterns;
      std::optional<std::string> invalid;
      for (std::size_t r = 0; r < cities.rowCount() && !invalid; ++r) {
        const std::optional<std::string> city = sheetValue(cities, "地市列表", r);
        if (!city) continue;
        try {
          patterns.emplace_back(text::Regex(*city), *city);
        } catch (const std::exception& failure) {
          invalid = platform::describeFailure(failure);
        }
      }
      // A reference into the table, valid only while no column is assigned; that is why the cities
      // are collected first and written after the loop.
      const Column& region = table.column("上报单位所属地区");
      std::vector<std::optional<std::string>> city = valuesOf(table, "市级监测机构");
      std::vector<std::uint8_t> changed(table.rowCount(), 0);
      std::unordered_map<std::string, std::optional<std::string>> found;
      // The budget grows with rows times patterns, for example 1000 rows and 20 patterns give
      // 20000; the minimum of 1 keeps an empty list from making it 0.
      const text::RegexBudget budget(text::RegexBudget::forTexts(table.rowCount() * std::max<std::size_t>(patterns.size(), 1)));
      for (std::size_t row = 0; row < table.rowCount(); ++row) {
        if (region.isNa(row)) continue;
        const std::string text = region.text(row);
        if (text.empty()) continue;
        // Each distinct region text is searched once. A text without a match is remembered as
        // well, as an entry without a value.
        auto [entry, fresh] = found.try_emplace(text);
        if (fresh) {
          for (const auto& [pattern, name] : patterns) {
            // No break here: a later match has to overwrite an earlier one.
            if (pattern.contains(text, &budget)) entry->second = name;
          }
          if (!invalid && text.find("顺德") != std::string::npos) entry->second = "佛山";
        }
        // Without a match the row keeps the city it already had.
        if (entry->second) {
          city[row] = entry->second;
          changed[row] = 1;
        }
      }
      writeValues(table, "市级监测机构", city, changed);
      // Thrown only after the write, so the cities found by the valid patterns stay while the
      // handler below logs the cause.
      if (invalid) throw Error(*invalid);
    }
  } catch (const std::exception& failure) {
    if (log) log("\n报告单位和监测机构名称规整失败：" + std::string(platform::describeFailure(failure)));
  }
}

Table shuffledWithIndex(const Table& table, const std::vector<std::int64_t>& numbers, std::mt19937_64& random) {
  std::vector<std::uint32_t> order(table.rowCount());
  for (std::size_t row = 0; row < order.size(); ++row) order[row] = static_cast<std::uint32_t>(row);
  // Fisher–Yates with unbiased draws.
  for (std::size_t i = order.size(); i > 1; --i) {
    // The range includes i - 1, so a row may stay in place; leaving it out would make some orders
    // impossible. Tables of no or one row skip the loop and draw nothing. How the distribution
    // uses the generator is up to the standard library, so a seed repeats an order only with the
    // same library.
    std::uniform_int_distribution<std::size_t> draw(0, i - 1);
    std::swap(order[i - 1], order[draw(random)]);
  }
  Table shuffled = table.take(order);
  shuffled.resetRowLabels();
  std::vector<std::int64_t> former;
  former.reserve(order.size());
  // order[k] is the row now at place k, so its number goes to place k.
  for (std::uint32_t row : order) former.push_back(numbers[row]);
  std::string name = "index";
  if (shuffled.has(name)) {
    name = "level_0";
    for (int n = 1; shuffled.has(name); ++n) name = "level_" + std::to_string(n);
  }
  shuffled.insert(0, name, Column::int64s(std::move(former)));
  return shuffled;
}

RawImport importRawReports(const std::vector<fs::path>& files, const fs::path& configFolder, const ImportLog& log,
                           std::mt19937_64& random, const io::TableImport::Progress& progress) {
  RawImport result;
  Table table = readExports(files, progress);

  // Report codes: rows without one go, and every other empty cell reads "-未填写-".
  for (const char* codeName : {"报告编码", "报告表编码"}) {
    const auto position = table.find(codeName);
    if (!position) continue;
    Column codes = asTextColumn(table.column(*position));
    std::vector<std::uint8_t> keep(table.rowCount(), 1);
    for (std::size_t row = 0; row < keep.size(); ++row) {
      // Has to be decided before the fill below, after which an empty code would read "-未填写-" and
      // pass as a code.
      keep[row] = !codes.isNa(row) && !codes.text(row).empty();
    }
    table.replace(*position, codes);
    table = table.filter(keep);
    table.resetRowLabels();
    table = filledTable(table);
    break;
  }
  // Numbering starts after duplicates and rows without a code are gone, so the numbers count the
  // remaining rows from 0 and are not line numbers of the files.
  std::vector<std::int64_t> numbers(table.rowCount());
  for (std::size_t row = 0; row < numbers.size(); ++row) numbers[row] = static_cast<std::int64_t>(row);

  if (table.has(kDrugMarker)) {
    // Read before any mapping, so a missing criteria workbook ends the import early.
    result.biaozhun = readConfigSheet(configFolder, "tolvex_质量评估.xls", "药品");
    result.biaozhunSheet = "药品";
    if (log) log("检测到导入的文件为药品报告，正在进行兼容性数据规整，请稍后...");
    require(table, {"报告类型-严重程度", "报告地区名称", "不良反应结果", "报告表编码"}, "药品报告");
    // The reporting unit is the hospital where the export names one; exports in the layout without
    // 医院名称 name it in 报告单位名称, which then stands in (and stays as it is).
    if (table.has("医院名称")) {
      table = table.rename({{"医院名称", "单位名称"}});
    } else if (table.has("报告单位名称")) {
      table.assign("单位名称", asTextColumn(table.column("报告单位名称")));
    }
    table = table.rename({{"报告地区名称", "使用单位、经营企业所属监测机构"}, {"报告类型-严重程度", "伤害"}});
    Column harm = harmColumn(table.column("伤害"));
    {
      std::vector<Cell> cells = cellsOf(harm);
      const Column& outcome = table.column("不良反应结果");
      for (std::size_t row = 0; row < cells.size(); ++row) {
        // A fatal outcome overrides the severity: 一般 with the outcome 死亡 ends as 死亡. The cell must
        // equal the word exactly; a longer text containing it does not count.
        if (!outcome.isNa(row) && outcome.at(row).isText() && outcome.text(row) == "死亡") cells[row] = Cell::text("死亡");
      }
      harm = Column::fromCells(cells);
    }
    table.assign("伤害", harm);
    // Keeps a copy of the region as exported. The unit and agency stages may rewrite the agency
    // column, while the city patterns search this one.
    table.assign("上报单位所属地区", table.column("使用单位、经营企业所属监测机构"));
    table.assign("报告编码", asTextColumn(table.column("报告表编码")));
    // 唯一标识 takes precedence over 报告表编码 where present, and it must be in place before the digests,
    // which group by 报告编码.
    if (table.has("唯一标识")) table.assign("报告编码", asTextColumn(table.column("唯一标识")));
    table = withDrugDigests(table, numbers, log);
  }
  if (table.has("皮损部位")) {
    result.biaozhun = readConfigSheet(configFolder, "tolvex_质量评估.xls", "化妆品");
    result.biaozhunSheet = "化妆品";
    require(table, {"报告表编号", "报告单位名称", "报告类型"}, "化妆品报告");
    table.assign("报告编码", asTextColumn(table.column("报告表编号")));
    if (log) log("检测到导入的文件为化妆品报告，正在进行兼容性数据规整，请稍后...");
    table.assign("报告地区名称", asTextColumn(table.column("报告单位名称")));
    table.assign("单位名称", asTextColumn(table.column("报告单位名称")));
    table.assign("伤害", harmColumn(asTextColumn(table.column("报告类型"))));
    // Here the region is the reporting unit's name, so the city stage looks for its patterns in
    // that name.
    table.assign("上报单位所属地区", table.column("报告地区名称"));
    if (table.has("唯一标识")) table.assign("报告编码", asTextColumn(table.column("唯一标识")));
    if (log) log("\n正在开展化妆品注册单位规整...");
    const Table registrants = readConfigSheet(configFolder, kRegistrantWorkbook, "机构列表");
    require(registrants, {"中文全称", "归属地区", "地市"}, "机构列表");
    std::unordered_map<std::string, std::pair<std::optional<std::string>, std::optional<std::string>>> byName;
    for (std::size_t r = 0; r < registrants.rowCount(); ++r) {
      const std::optional<std::string> name = valueText(registrants.column("中文全称"), r);
      if (!name) continue;
      // If a name is listed twice, the later entry replaces the earlier one.
      byName[*name] = {valueText(registrants.column("归属地区"), r), valueText(registrants.column("地市"), r)};
    }
    std::vector<std::optional<std::string>> agency = valuesOf(table, "监测机构");
    std::vector<std::optional<std::string>> city = valuesOf(table, "市级监测机构");
    const Column& unit = table.column("单位名称");
    for (std::size_t row = 0; row < table.rowCount(); ++row) {
      const std::optional<std::string> name = valueText(unit, row);
      if (!name) continue;
      const auto found = byName.find(*name);
      if (found == byName.end()) continue;
      // A match copies empty entries too, clearing a value the row had before; such rows read
      // "未规整" below. Rows without a match keep their earlier value if the column existed.
      agency[row] = found->second.first;
      city[row] = found->second.second;
    }
    // Collected in full before the assignments below, because `unit` still refers into the table
    // until then.
    std::vector<std::string> agencyTexts, cityTexts;
    for (std::size_t row = 0; row < table.rowCount(); ++row) {
      agencyTexts.push_back(agency[row].value_or("未规整"));
      cityTexts.push_back(city[row].value_or("未规整"));
    }
    table.assign("监测机构", Column::texts(agencyTexts));
    table.assign("市级监测机构", Column::texts(cityTexts));
  }

  // Runs for every kind of table, and after the registrant lookup, so a city found by pattern
  // replaces the one taken from the registrant list.
  normaliseUnits(table, configFolder, log);

  std::vector<std::string> unnamed;
  for (const std::string& name : table.names()) {
    if (name.find("Unnamed") != std::string::npos) unnamed.push_back(name);
  }
  if (!unnamed.empty()) table = table.drop(unnamed);
  if (const auto position = table.find("报告编码")) table.replace(*position, asTextColumn(table.column(*position)));

  // Comes last, when the rows and `numbers` are final; the random draws of the import happen here
  // alone.
  result.ori = shuffledWithIndex(table, numbers, random);
  result.raw = result.ori.has("报告编码");
  return result;
}

}  // namespace veltora::quality
