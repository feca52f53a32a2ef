#include "core/io/xls_reader.h"

#include <freexl.h>

#include <cmath>

#include "core/io/read_error.h"
#include "core/io/table_builder.h"
#include "core/table/dates.h"

namespace veltora::io {

namespace {

std::string freexlCause(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "文件不存在或无法打开";
    case FREEXL_INSUFFICIENT_MEMORY: return "内存不足";
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_CFBF_INVALID_SECTOR_SIZE:
    case FREEXL_CFBF_EMPTY_FAT_CHAIN:
    case FREEXL_CFBF_ILLEGAL_FAT_ENTRY:
    case FREEXL_CFBF_READ_ERROR:
    case FREEXL_CFBF_SEEK_ERROR: return "不是有效的 XLS 工作簿，文件已损坏或不完整";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "不是 XLS 工作簿（找不到工作簿数据）";
    case FREEXL_BIFF_INVALID_BOF:
    case FREEXL_BIFF_INVALID_SST:
    case FREEXL_BIFF_ILLEGAL_SST_INDEX: return "XLS 工作簿已损坏";
    default: return "XLS 工作簿无法读取（FreeXL 错误 " + std::to_string(code) + "）";
  }
}

}  // namespace

XlsWorkbook::XlsWorkbook(const std::filesystem::path& path) : path_(path) {
  // The workbook's structure only: FreeXL's full open converts every cell up front (a date cell
  // costs it a walk over the days since 1900), which listing the sheets does not need.
  int rc = freexl_open_info(path.c_str(), &handle_);
  if (rc != FREEXL_OK) {
    if (handle_) freexl_close(handle_);
    handle_ = nullptr;
    readFailure(path, freexlCause(rc));
  }
  try {
    unsigned int info = 0;
    if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
        info == FREEXL_BIFF_OBFUSCATED) {
      readFailure(path, "工作簿受密码保护，无法读取");
    }
    unsigned int count = 0;
    rc = freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count);
    if (rc != FREEXL_OK) readFailure(path, freexlCause(rc));
    for (unsigned int i = 0; i < count; ++i) {
      const char* name = nullptr;
      rc = freexl_get_worksheet_name(handle_, static_cast<unsigned short>(i), &name);
      if (rc != FREEXL_OK) readFailure(path, freexlCause(rc));
      names_.push_back(name ? name : "");
    }
    if (names_.empty()) readFailure(path, "工作簿中没有工作表");
  } catch (...) {
    freexl_close(handle_);
    handle_ = nullptr;
    throw;
  }
}

XlsWorkbook::~XlsWorkbook() {
  if (handle_) freexl_close(handle_);
}

const std::vector<std::string>& XlsWorkbook::sheetNames() const { return names_; }

table::Table XlsWorkbook::readSheet(size_t index, const std::vector<std::string>& textColumns) {
  if (!cellsLoaded_) {
    freexl_close(handle_);
    handle_ = nullptr;
    const int opened = freexl_open(path_.c_str(), &handle_);
    if (opened != FREEXL_OK) {
      if (handle_) freexl_close(handle_);
      handle_ = nullptr;
      readFailure(path_, freexlCause(opened));
    }
    cellsLoaded_ = true;
  }
  int rc = freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index));
  if (rc != FREEXL_OK) readFailure(path_, freexlCause(rc));
  unsigned int rows = 0;
  unsigned short columns = 0;
  rc = freexl_worksheet_dimensions(handle_, &rows, &columns);
  if (rc != FREEXL_OK) readFailure(path_, freexlCause(rc));
  TableBuilder builder(textColumns);
  for (unsigned int r = 0; r < rows; ++r) {
    builder.beginRow(r);
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue cell;
      rc = freexl_get_cell_value(handle_, r, c, &cell);
      if (rc != FREEXL_OK) readFailure(path_, freexlCause(rc));
      switch (cell.type) {
        case FREEXL_CELL_INT: builder.integer(c, cell.value.int_value); break;
        case FREEXL_CELL_DOUBLE: {
          double d = cell.value.double_value;
          // The table library takes a decimal with no fraction as a whole number.
          if (std::trunc(d) == d && std::fabs(d) < 9.2e18) {
            builder.integer(c, static_cast<int64_t>(d), numberDigits(d));
          } else {
            builder.number(c, d);
          }
          break;
        }
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT: builder.text(c, cell.value.text_value ? cell.value.text_value : ""); break;
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME: {
          std::string_view text = cell.value.text_value ? cell.value.text_value : "";
          auto date = table::parseDateExact(text, text.size() > 10 ? "%Y-%m-%d %H:%M:%S" : "%Y-%m-%d");
          if (date) {
            builder.dateTime(c, *date);
          } else {
            builder.text(c, text);
          }
          break;
        }
        case FREEXL_CELL_TIME: builder.text(c, cell.value.text_value ? cell.value.text_value : ""); break;
        default: break;
      }
    }
  }
  return builder.finish();
}

}  // namespace veltora::io
