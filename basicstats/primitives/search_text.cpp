#include "basicstats/primitives/search_text.h"

namespace veltora::basicstats {

table::Column searchText(const table::Table& table, const std::vector<std::string>& columns) {
  std::vector<const table::Column*> sources;
  sources.reserve(columns.size());
  for (const std::string& name : columns) sources.push_back(&table.column(name));
  table::TextColumnBuilder builder;
  builder.reserve(table.rowCount());
  std::string joined;
  for (size_t row = 0; row < table.rowCount(); ++row) {
    joined.clear();
    bool any = false;
    for (size_t i = 0; i < sources.size(); ++i) {
      if (i > 0) joined += '\n';
      const table::Column& column = *sources[i];
      if (column.isNa(row)) continue;
      any = true;
      if (column.type() == table::ColumnType::Text) {
        joined += column.textAt(row);
      } else {
        joined += column.text(row);
      }
    }
    if (any) {
      builder.append(joined);
    } else {
      builder.appendMissing();
    }
  }
  return builder.finish();
}

}  // namespace veltora::basicstats
