// Loading report files into one table and writing tables back out (workbook, one text file a row).
//
// The engine functions take paths and tables, keep no state and run on the caller's thread; they
// throw veltora::Error naming the file and the problem. The command functions (SMALL_*) are the
// ones the menus and tool rows call on the window thread: they ask through the dialogs service
// (core/ui/dialogs.h), report every failure in the standard error box ("错误") as well as on the
// console, and never throw for a failure a user can meet.
//
// Report codes (报告编码, 报告表编码) are always read and written as text: no number is ever made of
// them, and a missing code stays missing (empty cell), never the text "nan".
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/import.h"
#include "core/io/write.h"
#include "core/table/table.h"
#include "core/ui/dialogs.h"

namespace veltora::workbench {

// ---- Import ------------------------------------------------------------------------------------

// The column that records each row's file in a compatible import.
inline constexpr const char* kSourceFileColumn = "源文件";

// Reads one chosen file as the import sees it: the first sheet of a workbook, or a CSV file (UTF-8
// or GB18030), the format found from the content whatever the name's extension; 报告编码 and
// 报告表编码 (and their repeats "报告编码.1" … "报告编码.9" in the same file) read as text. A table with 报告编码 and 注册证编号 but no 注册证编号/曾用注册证编号 gains
// that column, a copy of 注册证编号, as its last column. Throws Error naming the file when it
// cannot be read (a Word document or any other non-table file included) and when it holds nothing
// to import (io::TableImport).
table::Table readImportFile(const std::filesystem::path& path);

// True when every table has the column list of the first one (same names, same order).
bool importColumnsMatch(const std::vector<table::Table>& tables);

// Stacks the tables in order, rows numbered from 0, without the columns whose names begin with
// "Unnamed" (any case), with 报告编码 as text.
table::Table mergeImportPlain(const std::vector<table::Table>& tables);

// Compatible import: columns are those of the widest table (the earliest on a tie) in its order,
// then every other column name in code-point order, then 源文件 holding `fileNames[i]` on the rows
// of `tables[i]`. A column a table lacks is missing on its rows. A file's own 源文件 column is
// replaced by its file name. Rows are numbered from 0; "Unnamed" columns are dropped and 报告编码
// is text as in mergeImportPlain. `fileNames` has one name per table.
table::Table mergeImportCompatible(const std::vector<table::Table>& tables,
                                   const std::vector<std::string>& fileNames);

// Reads `paths` in order and merges them: plain when they share one column list (or there is one
// path), else compatible when `acceptCompatible` answers yes; on no, writes "用户取消兼容导入。" to
// `console` (std::cout when null) and returns nullopt. A file that cannot be read throws its Error,
// and so do files none of which holds a value in a data cell (io::TableImport); nothing is returned
// half-read. An empty `paths` returns nullopt. `progress`, when given, hears
// (files read, files) as io::TableImport::tables tells them (within a file too).
std::optional<table::Table> importFiles(const std::vector<std::filesystem::path>& paths,
                                        const std::function<bool()>& acceptCompatible,
                                        std::ostream* console = nullptr,
                                        const io::TableImport::Progress& progress = {});

// The file-open dialog of the import: multiple selection, title "请选择文件", types "Excel files"
// (*.xls *.xlsx), "CSV files" (*.csv), "All files" (*.*).
ui::FileDialogOptions importDialogOptions();

// The command "载入文件": asks for files, reads and merges them (importFiles) and asks the question
// "列名不一致" / "导入的文件列名不一致，是否采用兼容导入？" when their columns differ. Returns nullopt
// when the choice is cancelled (console "用户取消载入文件。"), when the compatible import is
// declined (console "用户取消兼容导入。"), or when a file cannot be read or the files hold no
// value: then the error goes to the console and to the error box "错误" / "载入文件时出错: <cause>".
// A long read shows its progress box over the window that asked (ui::importShowingProgress).
std::optional<table::Table> SMALL_read_and_merge_files(std::ostream* console = nullptr);

// ---- Workbook export ---------------------------------------------------------------------------

// The sheet of an exported workbook.
inline constexpr const char* kExportSheetName = "导出的数据";

// Writes `data` to the sheet "导出的数据" of a workbook at `path`, replacing any file there: a real
// XLS (Excel 97-2003) workbook when the name ends in ".xls" (any case) and the table fits an XLS
// sheet, an XLSX workbook otherwise (io::writeWorkbook).
// No row-number column; 详细描述T and 报告编码 as text cells, missing cells empty. `data` is only
// read. Throws Error naming the file when the workbook cannot be written (the old file stays);
// returns the writer's report (what it could not write as it was).
VELTORA_SAVE_REPORT io::WriteReport saveTableWorkbook(const std::filesystem::path& path, const table::Table& data);

// The save dialog of the export: title "保存文件", proposed name "排序后的原始数据", default
// extension ".xlsx", types "Excel 工作簿" (*.xlsx) and "Excel 97-2003 工作簿" (*.xls).
ui::FileDialogOptions saveDialogOptions();

// The command "导出文件": asks for a file name (nothing happens on cancel), writes the workbook
// (saveTableWorkbook) and shows "提示" / "文件写入成功。" once it is written (or, when the writer could
// not write everything as it was, its warnings on `console` and the warning box "警告" with that
// text and the warnings: ui::reportSaved), or only the error box
// "错误" / "保存文件时出错: <cause>" (and the cause on `console`) when it fails. `data` is unchanged.
void SMALL_save_dict(const table::Table& data, std::ostream* console = nullptr);

// ---- Text export -------------------------------------------------------------------------------

// Five characters from A–Z, a–z, 0–9, drawn afresh until they hold an upper-case letter, a
// lower-case letter and a digit.
std::string generate_random_string();

// A file name made safe for one folder: deletes \ / : * ? " < > | and control characters, turns
// spaces into "_", then drops one leading "_" or ".".
std::string sanitize_filename(std::string_view filename);

// The stem of each row's file name, by the rule chosen once from the columns: 报告编码 "_" 产品名称
// when both exist, else 唯一标识 "_" 通用名称 when both exist (text forms as they are: "nan" for a
// missing value), else the first column's text form with white space stripped at both ends.
std::vector<std::string> textFileStems(const table::Table& df);

// Writes each row of `df` as a text file in `directory`: name sanitize_filename(stem + "_" +
// generate_random_string() + ".txt"), one line "<column>：<value>" per column, UTF-8, "\n" after
// every line. Writes "Saved <path>" per file and "全部文件已保存。" at the end to `console`
// (std::cout when null). Returns the paths written. Throws Error at the first file that cannot be
// written; the files before it stay. `progress`, when given, hears (files written, files) after
// each file.
std::vector<std::filesystem::path> writeTextFiles(const table::Table& df, const std::filesystem::path& directory,
                                                  std::ostream* console = nullptr,
                                                  const std::function<void(std::size_t, std::size_t)>& progress = {});

// The command "导出文本文件" after its folder choice: with an empty `directory` writes "No directory
// selected." to the console and nothing else; otherwise writeTextFiles, and when a file cannot be
// written the error goes to the console and to the error box "错误" / "导出文本文件时出错: <cause>".
void SMALL_save_df_as_txt_files(const table::Table& df, const std::string& directory,
                                std::ostream* console = nullptr);

}  // namespace veltora::workbench
