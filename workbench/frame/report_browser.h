// The report browser's model, without Tk: the table it owns with its code column turned into text,
// the list of distinct codes in order of first appearance (made in one pass), an index of the rows
// of each code (built once), and the text the pane shows for a code. The window fills its list from
// codes() in one call and asks recordText() on each selection, so a table of hundreds of thousands
// of rows opens and switches codes without scanning the table again.
//
// Immutable after construction; may be read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench {

inline constexpr std::string_view kReportBrowserTitle = "报告查看器";
inline constexpr std::string_view kReportNotFound = "未找到匹配的报告编码。";

class ReportBrowserModel {
 public:
  // Takes the table (the caller's copy) and the code column. Every cell of that column becomes its
  // text form (a missing code "nan"), so the number 1 and the text 1 are one code. Throws
  // veltora::Error "报告查看器：列 '<name>' 不存在" when the table lacks the column.
  ReportBrowserModel(table::Table df, std::string report_code_column);
  ReportBrowserModel(const ReportBrowserModel&) = delete;  // indexOf_ points into codes_
  ReportBrowserModel& operator=(const ReportBrowserModel&) = delete;

  const table::Table& table() const { return table_; }
  const std::string& codeColumn() const { return column_; }
  // The distinct codes in order of their first row; item 0 is the code of row 0.
  const std::vector<std::string>& codes() const { return codes_; }
  // The index of `code` in codes(), or nullopt.
  std::optional<std::size_t> find(std::string_view code) const;
  // The rows (positions, in table order) of codes()[index].
  std::span<const uint32_t> rowsOf(std::size_t index) const;

  // The pane's text for the rows of codes()[index]: for each row, one line "name: value" per column
  // in table order, an empty line, and a line of 63 "#".
  std::string recordText(std::size_t index) const;
  // The pane's text for a code: recordText of its rows, or "未找到匹配的报告编码。" and a line break
  // when no row has it.
  std::string recordTextOf(std::string_view code) const;

 private:
  table::Table table_;
  std::string column_;
  std::vector<std::string> codes_;
  std::unordered_map<std::string_view, uint32_t> indexOf_;  // views into codes_
  std::vector<uint32_t> offsets_;  // rows of code i: rows_[offsets_[i] .. offsets_[i + 1])
  std::vector<uint32_t> rows_;
};

}  // namespace veltora::workbench
