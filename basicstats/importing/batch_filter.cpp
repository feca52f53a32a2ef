#include "basicstats/importing/batch_filter.h"

#include <unordered_set>
#include <vector>

#include "core/io/read.h"
#include "core/platform/error.h"
#include "core/text/regex.h"

namespace veltora::basicstats {

using table::Cell;
using table::Column;
using table::Table;

Table batchFilter(const Table& data, const Table& filter) {
  std::string pattern = "测试字段MMMMM";
  std::vector<const Column*> named;
  for (std::size_t c = 0; c < filter.columnCount(); ++c) {
    const Column& column = data.column(filter.name(c));
    for (std::size_t row = 0; row < column.size(); ++row) {
      const Cell cell = column.at(row);
      if (!cell.isNa() && !cell.isText()) {
        throw Error("批量筛选失败：列 '" + filter.name(c) + "' 含有非文本的值 " + table::textForm(cell));
      }
    }
    named.push_back(&column);
    std::unordered_set<std::string> seen;
    const Column& values = filter.column(c);
    for (std::size_t row = 0; row < values.size(); ++row) {
      const Cell value = values.at(row);
      if (value.isNa() || (value.isNumber() && value.asFloat() == 0)) continue;
      const std::string text = values.text(row);
      if (text.empty() || !seen.insert(text).second) continue;
      pattern += "|" + text;
    }
  }
  const text::Regex regex(pattern);

  std::vector<uint8_t> keep(data.rowCount(), 0);
  std::string rowText;
  for (std::size_t row = 0; row < data.rowCount(); ++row) {
    rowText.clear();
    bool complete = true;
    for (const Column* column : named) {
      if (column->isNa(row)) {
        complete = false;
        break;
      }
      rowText += "----";
      rowText += column->type() == table::ColumnType::Text ? std::string(column->textAt(row)) : column->text(row);
    }
    keep[row] = complete && regex.contains(rowText);
  }
  Table out = data.filter(keep);
  out.resetRowLabels();
  return out;
}

Table TOOLS_xuanze(const Table& data, const std::filesystem::path& workbook) {
  return batchFilter(data, io::readSheet(workbook));
}

}  // namespace veltora::basicstats
