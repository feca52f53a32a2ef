/*
 * Replays a trail by turning each row's two literal cells into a column list and a parameter dict,
 * then running the named operation and passing its table on to the next row. A nested trail goes
 * through the same function again, on the same console. An exception inside a row's try block is
 * written as that row's failure line, and the loop goes on with the last table that was kept.
 */
#include "workbench/cleaning/replay.h"

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "workbench/cleaning/operations.h"
#include "workbench/cleaning/trail.h"

namespace veltora::workbench {

using table::Cell;
using table::Table;
using text::PyValue;

PyValue trailCellLiteral(const Cell& cell) {
  if (cell.isText()) {
    if (cell.asText().empty()) throw Error("单元格为空，无法解析");
    return text::parsePyLiteral(cell.asText());
  }
  // trailTable builds list and mapping cells directly, so a trail that was never saved replays
  // without passing through text.
  if (cell.kind() == Cell::Kind::List || cell.kind() == Cell::Kind::Map) return literalOf(cell);
  throw Error("单元格 " + table::messageForm(cell) + " 不是文本，无法解析");
}

namespace {

std::vector<std::string> columnList(const PyValue& value) {
  if (!value.isList() && !value.isTuple()) throw Error("作用列不是列表：" + text::pyRepr(value));
  std::vector<std::string> out;
  // An item that is not a string becomes its literal text: [1, 'a'] names the columns "1" and "a".
  for (const PyValue& item : value.items()) out.push_back(item.isStr() ? item.asStr() : text::pyRepr(item));
  return out;
}

std::string methodName(const Cell& cell) {
  if (cell.isText()) return cell.asText();
  return table::textForm(cell);
}

}  // namespace

Table CLEAN_replay_operations(const Table& df, const Table& operation_log, std::ostream& console) {
  const std::optional<size_t> methodColumn = operation_log.find(kTrailMethod);
  if (!methodColumn) throw Error("轨迹表没有列 '" + std::string(kTrailMethod) + "'");
  const std::optional<size_t> columnsColumn = operation_log.find(kTrailColumns);
  const std::optional<size_t> paramsColumn = operation_log.find(kTrailParams);
  Table current = df;
  for (size_t row = 0; row < operation_log.rowCount(); ++row) {
    const std::string label = table::textForm(operation_log.rowLabel(row));
    const std::string method = methodName(operation_log.at(row, *methodColumn));
    try {
      // Checked inside the try, unlike 方法: a trail without this column fails row by row, each with
      // its own line, and the call still returns a table.
      if (!columnsColumn) throw Error("轨迹表没有列 '" + std::string(kTrailColumns) + "'");
      if (!paramsColumn) throw Error("轨迹表没有列 '" + std::string(kTrailParams) + "'");
      const std::vector<std::string> columns = columnList(trailCellLiteral(operation_log.at(row, *columnsColumn)));
      const PyValue params = trailCellLiteral(operation_log.at(row, *paramsColumn));
      if (!params.isDict()) throw Error("参数不是字典：" + text::pyRepr(params));
      if (isCleaningOperation(method)) {
        Table work = current;
        const OperationOutcome outcome = runReplayOperation(work, method, columns, params, console);
        if (!outcome.completed()) {
          console << outcome.consoleLine << '\n';
          // Skips the completion line below, so a refused row shows its error line alone.
          continue;
        }
        current = std::move(work);
      } else if (method == "查看数据") {
      } else if (method == "批量规整") {
        const PyValue* nested = params.find("guize");
        if (!nested) throw Error("参数中缺少键 'guize'");
        console << text::pyRepr(*nested) << '\n';
        // The nested trail may be a dict, as columnForm builds it, or the literal text of one,
        // which is parsed first.
        const Table trail = tableFromColumnForm(nested->isStr() ? text::parsePyLiteral(nested->asStr()) : *nested);
        // Failed rows of the nested trail are reported by the inner call and do not fail this row.
        // If the inner call throws, `current` is not assigned and this row fails instead.
        current = CLEAN_replay_operations(current, trail, console);
        console << "已完成批量规整" << '\n';
      } else {
        // Nothing was done: no completion line follows.
        console << "不支持的操作：" << method << '\n';
        continue;
      }
      console << "操作完成：" << label << ' ' << method << '\n';
    } catch (const std::exception& failure) {
      console << "操作失败：" << label << ' ' << method << " 原因：" << platform::describeFailure(failure) << '\n';
    }
  }
  console << "所有批量规整工作完成。" << '\n';
  console.flush();
  return current;
}

}  // namespace veltora::workbench
