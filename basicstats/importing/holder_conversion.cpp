/*
 * Rebuilds a holder-side drug export in the national layout by copying, filling and renaming
 * columns on a copy of the input. Required columns are checked first, values are always read from
 * the untouched input, and the renames come last.
 */
#include "basicstats/importing/holder_conversion.h"

#include "core/table/dates.h"
#include "core/text/unicode.h"

namespace veltora::basicstats {

using table::Column;
using table::Table;

namespace {

Column constant(std::size_t rows, const std::string& value) {
  return Column::texts(std::vector<std::string>(rows, value));
}

// The first 10 characters of each text; a date becomes its "YYYY-MM-DD" text.
Column dateText(const Column& column) {
  table::TextColumnBuilder builder;
  builder.reserve(column.size());
  for (std::size_t row = 0; row < column.size(); ++row) {
    if (column.isNa(row)) {
      builder.appendMissing();
      continue;
    }
    const table::Cell cell = column.at(row);
    if (cell.kind() == table::Cell::Kind::DateTime) {
      builder.append(table::formatDateTime(cell.asDateTime(), "%Y-%m-%d"));
      continue;
    }
    const std::string text = table::textForm(cell);
    std::size_t offset = 0;
    // decodeUtf8 moves `offset` past one whole character, so the cut never splits a multi-byte
    // one: ten Chinese characters end at byte 30. Shorter texts stay whole.
    for (int characters = 0; characters < 10 && offset < text.size(); ++characters) text::decodeUtf8(text, offset);
    builder.append(std::string_view(text).substr(0, offset));
  }
  return builder.finish();
}

}  // namespace

Table TOOLS_pinzhong(const Table& datax) {
  // Looks up all seven columns before copying; for the two that are only renamed, this is the sole
  // explicit check.
  for (const char* name : {"报告表编码", "用法用量", "报告单位评价", "不良反应发生时间", "是否非预期", "不良反应-术语",
                           "持有人/生产厂家"}) {
    datax.column(name);
  }
  Table out = datax;
  const std::size_t rows = out.rowCount();
  out.assign("患者姓名", datax.column("报告表编码"));
  out.assign("用量", datax.column("用法用量"));
  out.assign("评价状态", datax.column("报告单位评价"));
  out.assign("用量单位", constant(rows, ""));
  for (const char* name : {"单位名称", "报告地区名称", "用法-日", "用法-次"}) out.assign(name, constant(rows, "不适用"));
  out.assign("不良反应发生时间", dateText(datax.column("不良反应发生时间")));
  out.assign("持有人报告状态", constant(rows, "待评价"));
  // Renamed columns lose their old names, whereas the three copied above remain beside their
  // copies.
  return out.rename({{"是否非预期", "报告类型-新的"}, {"不良反应-术语", "不良反应名称"}, {"持有人/生产厂家", "上市许可持有人名称"}});
}

}  // namespace veltora::basicstats
