/*
 * Reads one or more files into a single table and writes a table out again, as a workbook or as
 * one text file per row. An import reads the report codes as text, completes the registration
 * column and then compares the column names: equal lists are stacked directly, different ones only
 * after the caller's callback agrees. Both merges end in finishImport. The functions that take
 * paths let exceptions through, while the SMALL_ functions around them deal with the user, turning
 * failures into a console line and an error dialog.
 */
#include "workbench/tables/helpers_files.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <iostream>
#include <random>
#include <set>

#include "core/io/import.h"
#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"
#include "core/table/ops.h"
#include "core/text/unicode.h"
#include "core/ui/read_progress.h"
#include "core/ui/save_report.h"

namespace veltora::workbench {

using table::Column;
using table::Table;
namespace fs = std::filesystem;

namespace {

constexpr const char* kReportCode = "报告编码";
constexpr const char* kReportFormCode = "报告表编码";
constexpr const char* kRegistration = "注册证编号";
constexpr const char* kRegistrationFull = "注册证编号/曾用注册证编号";

// A null console means standard output, so callers may pass null throughout.
std::ostream& out(std::ostream* console) { return console ? *console : std::cout; }

// Every non-missing value by its text form; missing and None stay missing.
Column asTextColumn(const Column& column) {
  // A text column is returned as it is; only other types are rebuilt cell by cell.
  if (column.type() == table::ColumnType::Text) return column;
  table::TextColumnBuilder builder;
  builder.reserve(column.size());
  for (size_t row = 0; row < column.size(); ++row) {
    if (column.isNa(row))
      builder.appendMissing();
    else
      builder.append(column.text(row));
  }
  return builder.finish();
}

void reportCodesAsText(Table& table) {
  // A name can occur more than once in a table, so every position is converted, not just the
  // first. Only the exact names are matched here; the numbered repeats depend on importOptions.
  for (const char* name : {kReportCode, kReportFormCode})
    for (size_t position : table.positions(name)) table.replace(position, asTextColumn(table.column(position)));
}

// Matches by prefix and without regard to ASCII case, so "Unnamed: 0" is dropped, and so is any
// other column whose name merely starts that way.
bool isUnnamed(const std::string& name) { return text::asciiLower(name).starts_with("unnamed"); }

Table withoutUnnamed(const Table& table) {
  std::vector<std::string> unnamed;
  for (const std::string& name : table.names())
    if (isUnnamed(name)) unnamed.push_back(name);
  return unnamed.empty() ? table : table.drop(unnamed);
}

Table finishImport(const Table& stacked) {
  // Last step of both merges, run on the stacked table so that it also covers columns only some of
  // the files had.
  Table result = withoutUnnamed(stacked);
  reportCodesAsText(result);
  return result;
}

}  // namespace

// ---- Import ------------------------------------------------------------------------------------

namespace {

// Report codes are never typed, not even in the repeated columns of device exports, which the
// readers name "报告编码.1", "报告编码.2", ….
io::ReadOptions importOptions() {
  io::ReadOptions options;
  for (const char* name : {kReportCode, kReportFormCode}) {
    options.textColumns.push_back(name);
    // The inner parentheses are needed: name is a plain char pointer, and adding "." to it
    // directly would not compile. This covers the suffixes .1 to .9.
    for (int repeat = 1; repeat <= 9; ++repeat) options.textColumns.push_back(name + ("." + std::to_string(repeat)));
  }
  return options;
}

Table withRegistrationColumn(Table table) {
  // Fills the combined column only when the table has a report code and a registration column but
  // not the combined one. A second run changes nothing, because the column then exists.
  if (table.has(kReportCode) && table.has(kRegistration) && !table.has(kRegistrationFull))
    table.append(kRegistrationFull, table.column(kRegistration));
  return table;
}

}  // namespace

Table readImportFile(const fs::path& path) {
  return withRegistrationColumn(io::TableImport::table(path, std::size_t{0}, importOptions()));
}

bool importColumnsMatch(const std::vector<Table>& tables) {
  // Order counts too: the same names in a different order do not match. With no tables the lambda
  // never runs, so front() is not called on an empty vector.
  return std::all_of(tables.begin(), tables.end(),
                     [&tables](const Table& table) { return table.names() == tables.front().names(); });
}

Table mergeImportPlain(const std::vector<Table>& tables) { return finishImport(table::concat(tables, true)); }

Table mergeImportCompatible(const std::vector<Table>& tables, const std::vector<std::string>& fileNames) {
  // File names and tables are paired by index. The assertion is gone in builds with NDEBUG, so
  // callers must keep the two lists equally long.
  assert(fileNames.size() == tables.size());
  if (tables.empty()) return Table();

  size_t widest = 0;
  // The strict comparison lets the earliest of several equally wide tables set the column order.
  for (size_t i = 1; i < tables.size(); ++i)
    if (tables[i].columnCount() > tables[widest].columnCount()) widest = i;

  // Columns of the widest table come first in their own order, then the names found only
  // elsewhere, then the source column. With A, C, B in the widest table and B, E, D in another,
  // the result is A, C, B, D, E and the source column.
  std::vector<std::string> order;
  std::set<std::string> inBase;
  for (const std::string& name : tables[widest].names())
    if (name != kSourceFileColumn && inBase.insert(name).second) order.push_back(name);
  std::set<std::string> extras;  // std::string order on UTF-8 is code-point order
  for (const Table& table : tables)
    for (const std::string& name : table.names())
      if (name != kSourceFileColumn && !inBase.contains(name)) extras.insert(name);
  order.insert(order.end(), extras.begin(), extras.end());
  order.push_back(kSourceFileColumn);

  std::vector<Table> parts;
  parts.reserve(tables.size());
  for (size_t i = 0; i < tables.size(); ++i) {
    // A source column already in the file, for instance from an earlier merge, is replaced by the
    // name of the file now being read. Leaving it in would give the part two columns of that name.
    Table part = tables[i].has(kSourceFileColumn) ? tables[i].drop({kSourceFileColumn}) : tables[i];
    part.append(kSourceFileColumn, Column::texts(std::vector<std::string>(part.rowCount(), fileNames[i])));
    parts.push_back(std::move(part));
  }
  // The order lists only names that occur in at least one part, so select asks for nothing the
  // stacked table lacks.
  return finishImport(table::concat(parts, true).select(order));
}

namespace {

// The tables read from `paths`, merged as importFiles merges them.
std::optional<Table> mergeImported(std::vector<Table> tables, const std::vector<fs::path>& paths,
                                   const std::function<bool()>& acceptCompatible, std::ostream* console) {
  // Must come before the comparison, since the added column changes the list of names. It can make
  // two files match where only one of them had the combined column.
  for (Table& table : tables) table = withRegistrationColumn(std::move(table));
  if (importColumnsMatch(tables)) return mergeImportPlain(tables);

  // Asked only when the names differ. A refusal returns nothing, which is not an error.
  if (!acceptCompatible()) {
    out(console) << "用户取消兼容导入。\n";
    return std::nullopt;
  }
  std::vector<std::string> fileNames;
  fileNames.reserve(paths.size());
  // Built from paths in their given order, which must be the order of the tables, because each
  // name labels the rows of the table at the same index.
  for (const fs::path& path : paths) fileNames.push_back(platform::pathToUtf8(path.filename()));
  return mergeImportCompatible(tables, fileNames);
}

}  // namespace

std::optional<Table> importFiles(const std::vector<fs::path>& paths, const std::function<bool()>& acceptCompatible,
                                 std::ostream* console, const io::TableImport::Progress& progress) {
  // No paths and a refused merge both give an empty result. Read errors are not caught here and
  // reach the caller.
  if (paths.empty()) return std::nullopt;
  return mergeImported(io::TableImport::tables(paths, std::size_t{0}, importOptions(), progress), paths,
                       acceptCompatible, console);
}

ui::FileDialogOptions importDialogOptions() {
  ui::FileDialogOptions options;
  options.title = "请选择文件";
  options.fileTypes = {{"Excel files", {"*.xls", "*.xlsx"}}, {"CSV files", {"*.csv"}}, {"All files", {"*.*"}}};
  return options;
}

std::optional<Table> SMALL_read_and_merge_files(std::ostream* console) {
  const std::vector<std::string> chosen = ui::dialogs().openFiles(importDialogOptions());
  if (chosen.empty()) {
    out(console) << "用户取消载入文件。\n";
    return std::nullopt;
  }
  std::vector<fs::path> paths;
  paths.reserve(chosen.size());
  for (const std::string& path : chosen) paths.push_back(platform::pathFromUtf8(path));
  // Called only after all files have been read, as the column names are not known earlier.
  const auto acceptCompatible = [] {
    return ui::dialogs().askYesNo("列名不一致", "导入的文件列名不一致，是否采用兼容导入？");
  };
  try {
    // Read while the window waits, its box showing how far the read has come.
    return mergeImported(ui::importShowingProgress(paths, std::size_t{0}, importOptions()), paths, acceptCompatible,
                         console);
  } catch (const std::exception& failure) {
    // The handler takes any std::exception, not only the project's Error, so file system and
    // memory failures also end in a message instead of leaving the function.
    const std::string message = std::string("载入文件时出错: ") + platform::describeFailure(failure);
    out(console) << message << "\n";
    ui::dialogs().error("错误", message);
    return std::nullopt;
  }
}

// ---- Workbook export ---------------------------------------------------------------------------

io::WriteReport saveTableWorkbook(const fs::path& path, const Table& data) {
  io::WorkbookOptions options;
  // Report codes can be long runs of digits, and a spreadsheet number keeps only about 15
  // significant ones, so these columns are named as text for the writer.
  options.textColumns = {"详细描述T", kReportCode, kReportFormCode};
  const std::vector<io::NamedTable> sheets{{kExportSheetName, data}};
  return io::writeWorkbook(path, sheets, options);
}

ui::FileDialogOptions saveDialogOptions() {
  ui::FileDialogOptions options;
  options.title = "保存文件";
  options.initialFile = "排序后的原始数据";
  options.defaultExtension = ".xlsx";
  options.fileTypes = {{"Excel 工作簿", {"*.xlsx"}}, {"Excel 97-2003 工作簿", {"*.xls"}}};
  return options;
}

void SMALL_save_dict(const Table& data, std::ostream* console) {
  const std::string chosen = ui::dialogs().saveFile(saveDialogOptions());
  // An empty path means the dialog was cancelled, which ends the export without any message.
  if (chosen.empty()) return;
  // Declared outside the try block so that the success report can use it after the block. A failed
  // save returns from the handler and never gets that far.
  io::WriteReport report;
  try {
    report = saveTableWorkbook(platform::pathFromUtf8(chosen), data);
  } catch (const std::exception& failure) {
    const std::string message = std::string("保存文件时出错: ") + platform::describeFailure(failure);
    out(console) << message << "\n";
    ui::dialogs().error("错误", message);
    return;
  }
  // A cut cell no longer holds what the table held (a cut trail literal no longer replays).
  ui::reportSaved(report, "提示", "文件写入成功。", &out(console));
}

// ---- Text export -------------------------------------------------------------------------------

std::string generate_random_string() {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Each thread seeds its own engine once, on first use, so calls on different threads share no
  // state and need no lock.
  thread_local std::mt19937 engine{std::random_device{}()};
  // Both bounds are inclusive, hence the - 1: 62 characters give the indices 0 to 61.
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  for (;;) {
    std::string drawn;
    for (int i = 0; i < 5; ++i) drawn.push_back(kAlphabet[pick(engine)]);
    const auto has = [&drawn](char from, char to) {
      return std::any_of(drawn.begin(), drawn.end(), [from, to](char c) { return c >= from && c <= to; });
    };
    // Draws again until an upper-case letter, a lower-case letter and a digit are all present:
    // "AB12C" is thrown away, "aB3xY" is kept. Rejecting whole draws leaves every accepted string
    // equally likely.
    if (has('A', 'Z') && has('a', 'z') && has('0', '9')) return drawn;
  }
}

std::string sanitize_filename(std::string_view filename) {
  static constexpr std::string_view kDeleted = "\\/:*?\"<>|";
  std::string cleaned;
  cleaned.reserve(filename.size());
  for (char c : filename) {
    // Where char is signed, the bytes of non-ASCII UTF-8 text are negative and would fall below
    // 0x20. The unsigned view keeps them, so Chinese names pass through whole.
    const auto byte = static_cast<unsigned char>(c);
    if (kDeleted.find(c) != std::string_view::npos || byte < 0x20 || byte == 0x7F) continue;
    // Spaces become underscores while forbidden characters vanish without a substitute: "a
    // b/c:d.txt" becomes "a_bcd.txt".
    cleaned.push_back(c == ' ' ? '_' : c);
  }
  // Takes off at most one leading character. The result may be empty when the input held nothing
  // but deleted characters.
  if (!cleaned.empty() && (cleaned.front() == '_' || cleaned.front() == '.')) cleaned.erase(0, 1);
  return cleaned;
}

std::vector<std::string> textFileStems(const Table& df) {
  std::vector<std::string> stems;
  stems.reserve(df.rowCount());
  const auto pairStems = [&df, &stems](const char* first, const char* second) {
    const size_t a = df.position(first);
    const size_t b = df.position(second);
    for (size_t row = 0; row < df.rowCount(); ++row) stems.push_back(df.text(row, a) + "_" + df.text(row, b));
  };
  // The first pair of columns that is fully present supplies the names; otherwise the first column
  // does. There is one stem per row, in row order, and stems may repeat and may still hold
  // characters not allowed in file names.
  if (df.has(kReportCode) && df.has("产品名称")) {
    pairStems(kReportCode, "产品名称");
  } else if (df.has("唯一标识") && df.has("通用名称")) {
    pairStems("唯一标识", "通用名称");
  } else {
    // A table can have rows but no columns, in which case there is no first cell to read and the
    // stem is empty.
    for (size_t row = 0; row < df.rowCount(); ++row)
      stems.emplace_back(df.columnCount() == 0 ? std::string_view() : text::strip(df.text(row, 0)));
  }
  return stems;
}

std::vector<fs::path> writeTextFiles(const Table& df, const fs::path& directory, std::ostream* console,
                                     const std::function<void(std::size_t, std::size_t)>& progress) {
  const std::vector<std::string> stems = textFileStems(df);
  std::vector<fs::path> written;
  written.reserve(df.rowCount());
  platform::LeftoverSweeps sweeps;  // the folder is looked at once, not once per file
  for (size_t row = 0; row < df.rowCount(); ++row) {
    // The random part tells apart rows whose stems are equal. The name is cleaned as a whole,
    // after joining, so path separators coming from cell text are removed before it is appended to
    // the directory. The ending survives because only a leading dot is dropped.
    const std::string name = sanitize_filename(stems[row] + "_" + generate_random_string() + ".txt");
    const fs::path file = directory / platform::pathFromUtf8(name);
    io::writeRecordText(file, df, row, "\n", &sweeps);  // the line break of Linux
    out(console) << "Saved " << platform::pathToUtf8(file) << "\n";
    written.push_back(file);
    // Reported after the file is written, so the count runs from 1 to the number of rows. If a
    // later row throws, the files already written stay on disk, but their list is not returned.
    if (progress) progress(written.size(), df.rowCount());
  }
  out(console) << "全部文件已保存。\n";
  return written;
}

void SMALL_save_df_as_txt_files(const Table& df, const std::string& directory, std::ostream* console) {
  // An empty directory stands for a cancelled choice and is only noted on the console.
  if (directory.empty()) {
    out(console) << "No directory selected.\n";
    return;
  }
  try {
    writeTextFiles(df, platform::pathFromUtf8(directory), console);
  } catch (const std::exception& failure) {
    const std::string message = std::string("导出文本文件时出错: ") + platform::describeFailure(failure);
    out(console) << message << "\n";
    ui::dialogs().error("错误", message);
  }
}

}  // namespace veltora::workbench
