#include "basicstats/importing/batch_filter.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/io/read.h"
#include "core/platform/error.h"
#include "core/text/regex.h"

namespace veltora::basicstats {

using table::Cell;
using table::Column;
using table::Table;

namespace {

// Compiles alternatives[begin, end) joined by "|" into `parts`, halving a range whose pattern does
// not compile until each part does (or one alternative alone fails, which is the error).
void compileAlternatives(const std::vector<std::string>& alternatives, std::size_t begin, std::size_t end,
                         std::vector<text::Regex>& parts) {
  std::string pattern = alternatives[begin];
  for (std::size_t index = begin + 1; index < end; ++index) pattern.append("|").append(alternatives[index]);
  try {
    parts.emplace_back(pattern);
    return;
  } catch (const Error&) {
    if (end - begin == 1) throw;
  }
  const std::size_t middle = begin + (end - begin) / 2;
  compileAlternatives(alternatives, begin, middle, parts);
  compileAlternatives(alternatives, middle, end, parts);
}

}  // namespace

BatchPattern::BatchPattern(const std::vector<std::string>& alternatives, std::size_t partLimit) {
  const std::size_t step = std::max<std::size_t>(partLimit, 1);
  for (std::size_t begin = 0; begin < alternatives.size(); begin += step)
    compileAlternatives(alternatives, begin, std::min(alternatives.size(), begin + step), parts_);
}

bool BatchPattern::contains(std::string_view text) const {
  return std::any_of(parts_.begin(), parts_.end(), [text](const text::Regex& part) { return part.contains(text); });
}

Table batchFilter(const Table& data, const Table& filter) {
  std::vector<std::string> alternatives = {"测试字段MMMMM"};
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
      alternatives.push_back(text);
    }
  }
  const BatchPattern pattern(alternatives);

  std::vector<uint8_t> keep(data.rowCount(), 0);
  // One text column: each distinct cell is searched once.
  if (named.size() == 1 && named[0]->type() == table::ColumnType::Text) {
    const Column& column = *named[0];
    std::vector<int8_t> byCode(column.dictionary().size(), -1);
    const auto codes = column.codes();
    for (std::size_t row = 0; row < codes.size(); ++row) {
      const uint32_t code = codes[row];
      if (code == Column::kMissingCode) continue;
      if (byCode[code] < 0) byCode[code] = pattern.contains("----" + std::string(column.dictionary().at(code)));
      keep[row] = static_cast<uint8_t>(byCode[code]);
    }
    Table out = data.filter(keep);
    out.resetRowLabels();
    return out;
  }
  // Rows with the same cells have the same row text: each combination is searched once.
  std::unordered_map<std::string, bool> searched;
  std::string rowText;
  std::string combination;
  for (std::size_t row = 0; row < data.rowCount(); ++row) {
    rowText.clear();
    combination.clear();
    bool complete = true;
    for (const Column* column : named) {
      if (column->isNa(row)) {
        complete = false;
        break;
      }
      if (column->type() == table::ColumnType::Text) {
        const uint32_t code = column->codes()[row];
        combination.append(reinterpret_cast<const char*>(&code), sizeof code);
      } else {
        combination.append(column->text(row)).push_back('\0');
      }
    }
    if (!complete) continue;
    auto [it, fresh] = searched.emplace(combination, false);
    if (fresh) {
      for (const Column* column : named) {
        rowText += "----";
        rowText += column->type() == table::ColumnType::Text ? std::string(column->textAt(row)) : column->text(row);
      }
      it->second = pattern.contains(rowText);
    }
    keep[row] = it->second;
  }
  Table out = data.filter(keep);
  out.resetRowLabels();
  return out;
}

Table TOOLS_xuanze(const Table& data, const std::filesystem::path& workbook) {
  return batchFilter(data, io::readSheet(workbook));
}

}  // namespace veltora::basicstats
