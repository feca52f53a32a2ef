// XLSX workbooks through libxlsxwriter in its constant-memory mode: rows go to the sheet's XML as
// they are written (texts as inline strings), so memory stays flat however long the table is.
#include <xlsxwriter.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/io/workbook_cells.h"
#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/files.h"
#include "core/platform/paths.h"

namespace veltora::io {

namespace {

// A failure libxlsxwriter reported, in our words from its code (its own words go to the console).
std::string xlsxwriterCause(lxw_error error) {
  platform::noteLibraryWords("libxlsxwriter", lxw_strerror(error));
  switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return "内存不足";
    case LXW_ERROR_CREATING_XLSX_FILE: return "无法创建工作簿文件";
    case LXW_ERROR_CREATING_TMPFILE: return "无法创建临时文件";
    case LXW_ERROR_READING_TMPFILE: return "无法读取临时文件";
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE: return "写入工作簿的压缩内容时出错，磁盘可能已满或不可写";
    case LXW_ERROR_SHEETNAME_LENGTH_EXCEEDED: return "工作表名超过 31 个字符";
    case LXW_ERROR_INVALID_SHEETNAME_CHARACTER: return "工作表名含有不允许的字符";
    case LXW_ERROR_SHEETNAME_ALREADY_USED: return "工作表名重复";
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED: return "单元格的文字超过 32,767 个字符";
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE: return "行或列超出了工作表的范围";
    default: return "写入工作簿出错（libxlsxwriter 错误码 " + std::to_string(static_cast<int>(error)) + "）";
  }
}

using table::Cell;
using table::Column;
using table::ColumnType;

struct TempFile {
  std::filesystem::path path;
  ~TempFile() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove(path, ignored);
  }
};

struct WorkbookCloser {
  void operator()(lxw_workbook* workbook) const {
    // Only reached on failure: close() frees the workbook; its output is discarded with the temp file.
    workbook_close(workbook);
  }
};

class SheetWriter {
 public:
  SheetWriter(lxw_worksheet* sheet, lxw_format* date, lxw_format* dateTime, const NamedTable& named,
              const std::vector<bool>& asText, WriteReport& report, const std::string& failurePrefix)
      : sheet_(sheet), date_(date), dateTime_(dateTime), named_(named), asText_(asText), report_(report),
        failurePrefix_(failurePrefix) {}

  void write() {
    const table::Table& table = named_.table;
    for (std::size_t column = 0; column < table.columnCount(); ++column) {
      check(worksheet_write_string(sheet_, 0, static_cast<lxw_col_t>(column),
                                   detail::cleanText(table.name(column)).c_str(), nullptr));
    }
    const std::size_t columns = table.columnCount();
    formats_.assign(columns, nullptr);
    dictionaryTexts_.assign(columns, {});
    dictionaryReady_.assign(columns, {});
    for (std::size_t column = 0; column < columns; ++column) {
      const Column& values = table.column(column);
      if (values.type() == ColumnType::DateTime) {
        formats_[column] = detail::datesOnly(values) ? date_ : dateTime_;
      } else if (values.type() == ColumnType::Text && !asText_[column]) {
        dictionaryTexts_[column].resize(values.dictionary().size());
        dictionaryReady_[column].assign(values.dictionary().size(), 0);
      }
    }
    for (std::size_t row = 0; row < table.rowCount(); ++row) {
      const auto sheetRow = static_cast<lxw_row_t>(row + 1);
      for (std::size_t column = 0; column < columns; ++column) writeCell(sheetRow, row, column);
    }
  }

 private:
  void check(lxw_error error) const {
    if (error != LXW_NO_ERROR) throw Error(failurePrefix_ + xlsxwriterCause(error));
  }

  void writeText(lxw_row_t sheetRow, lxw_col_t column, std::string_view text) {
    bool cut = false;
    const std::string clean = detail::cellText(text, &cut);
    if (cut) {
      report_.warnings.push_back(detail::cutWarning(named_.name, sheetRow + 1, named_.table.name(column),
                                                    detail::utf16Length(text)));
    }
    check(worksheet_write_string(sheet_, sheetRow, column, clean.c_str(), nullptr));
  }

  void writeNumber(lxw_row_t sheetRow, lxw_col_t column, double value) {
    if (std::isnan(value)) return;
    if (std::isinf(value)) {
      check(worksheet_write_string(sheet_, sheetRow, column, value > 0 ? "inf" : "-inf", nullptr));
      return;
    }
    check(worksheet_write_number(sheet_, sheetRow, column, value, nullptr));
  }

  void writeDate(lxw_row_t sheetRow, lxw_col_t column, int64_t nanoseconds, lxw_format* format) {
    if (const std::optional<double> serial = detail::workbookSerial(nanoseconds)) {
      check(worksheet_write_number(sheet_, sheetRow, column, *serial, format));
    } else {
      writeText(sheetRow, column, table::dateTimeText(table::DateTime{nanoseconds}));
    }
  }

  void writeObject(lxw_row_t sheetRow, lxw_col_t column, const Cell& cell) {
    switch (cell.kind()) {
      case Cell::Kind::Missing:
      case Cell::Kind::None:
        return;
      case Cell::Kind::Bool:
        check(worksheet_write_boolean(sheet_, sheetRow, column, cell.asBool(), nullptr));
        return;
      case Cell::Kind::Int:
      case Cell::Kind::Float:
        writeNumber(sheetRow, column, cell.asFloat());
        return;
      case Cell::Kind::DateTime:
        writeDate(sheetRow, column, cell.asDateTime().ns,
                  cell.asDateTime().ns % (int64_t{86400} * 1000000000) == 0 ? date_ : dateTime_);
        return;
      case Cell::Kind::Text:
        writeText(sheetRow, column, cell.asText());
        return;
      case Cell::Kind::List:
      case Cell::Kind::Map:
        writeText(sheetRow, column, table::textForm(cell));
        return;
    }
  }

  void writeCell(lxw_row_t sheetRow, std::size_t row, std::size_t position) {
    const Column& values = named_.table.column(position);
    const auto column = static_cast<lxw_col_t>(position);
    if (asText_[position]) {
      if (!values.isNa(row)) writeText(sheetRow, column, values.text(row));
      return;
    }
    switch (values.type()) {
      case ColumnType::Int64:
        check(worksheet_write_number(sheet_, sheetRow, column, static_cast<double>(values.int64s()[row]),
                                     nullptr));
        return;
      case ColumnType::Float64:
        writeNumber(sheetRow, column, values.float64s()[row]);
        return;
      case ColumnType::Bool:
        check(worksheet_write_boolean(sheet_, sheetRow, column, values.bools()[row] != 0, nullptr));
        return;
      case ColumnType::DateTime: {
        const int64_t value = values.int64s()[row];
        if (value != Column::kNaT) writeDate(sheetRow, column, value, formats_[position]);
        return;
      }
      case ColumnType::Text: {
        const uint32_t code = values.codeReader()[row];
        if (code == Column::kMissingCode) return;
        std::string& text = dictionaryTexts_[position][code];
        if (!dictionaryReady_[position][code]) {
          const std::string_view raw = values.dictionary().at(code);
          bool cut = false;
          text = detail::cellText(raw, &cut);
          dictionaryReady_[position][code] = cut ? 2 : 1;
        }
        if (dictionaryReady_[position][code] == 2) {
          report_.warnings.push_back(detail::cutWarning(named_.name, sheetRow + 1, named_.table.name(position),
                                                        detail::utf16Length(values.dictionary().at(code))));
        }
        check(worksheet_write_string(sheet_, sheetRow, column, text.c_str(), nullptr));
        return;
      }
      case ColumnType::Object:
        writeObject(sheetRow, column, values.cells()[row]);
        return;
    }
  }

  lxw_worksheet* sheet_;
  lxw_format* date_;
  lxw_format* dateTime_;
  const NamedTable& named_;
  const std::vector<bool>& asText_;
  WriteReport& report_;
  const std::string& failurePrefix_;
  std::vector<lxw_format*> formats_;
  std::vector<std::vector<std::string>> dictionaryTexts_;
  std::vector<std::vector<uint8_t>> dictionaryReady_;  // 0 not yet, 1 ready, 2 ready and cut
};

}  // namespace

WriteReport writeXlsx(const std::filesystem::path& file, std::span<const NamedTable> sheets,
                      const WorkbookOptions& options) {
  const std::string action = "写入 XLSX 工作簿";
  const std::string label = platform::pathToUtf8(file);
  const std::string failurePrefix = action + " " + label + " 失败：";
  detail::checkSheetNames(sheets, action, label);
  for (const NamedTable& sheet : sheets) {
    if (sheet.table.rowCount() + 1 > kMaxXlsxRows) {
      throw Error(failurePrefix + "工作表“" + sheet.name + "”有 " + std::to_string(sheet.table.rowCount()) +
                  " 行，XLSX 工作表最多 " + std::to_string(kMaxXlsxRows) + " 行（含标题行）");
    }
    if (sheet.table.columnCount() > kMaxXlsxColumns) {
      throw Error(failurePrefix + "工作表“" + sheet.name + "”有 " + std::to_string(sheet.table.columnCount()) +
                  " 列，XLSX 工作表最多 " + std::to_string(kMaxXlsxColumns) + " 列");
    }
  }

  WriteReport report;
  TempFile temp{platform::createTempFile(".xlsx")};
  lxw_workbook_options workbookOptions{};
  workbookOptions.constant_memory = LXW_TRUE;
  workbookOptions.use_zip64 = LXW_TRUE;
  std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(workbook_new_opt(temp.path.c_str(), &workbookOptions));
  if (!workbook) throw Error(failurePrefix + "无法创建工作簿");
  lxw_format* date = workbook_add_format(workbook.get());
  format_set_num_format(date, detail::kDateFormat);
  lxw_format* dateTime = workbook_add_format(workbook.get());
  format_set_num_format(dateTime, detail::kDateTimeFormat);

  for (const NamedTable& named : sheets) {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), named.name.c_str());
    if (!sheet) throw Error(failurePrefix + "无法添加工作表“" + named.name + "”");
    const std::vector<bool> asText = detail::textColumnFlags(named.table, options);
    SheetWriter(sheet, date, dateTime, named, asText, report, failurePrefix).write();
  }
  const lxw_error closed = workbook_close(workbook.release());
  if (closed != LXW_NO_ERROR) throw Error(failurePrefix + xlsxwriterCause(closed));
  platform::writeFileAtomically(file, platform::readFile(temp.path));
  return report;
}

}  // namespace veltora::io
