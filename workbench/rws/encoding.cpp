#include "workbench/rws/encoding.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "core/io/json_parse.h"
#include "core/io/result_limits.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/numbers.h"
#include "core/table/aggregate.h"
#include "core/table/ops.h"
#include "core/table/render.h"
#include "core/text/excerpt.h"
#include "core/text/pyformat.h"
#include "core/text/unicode.h"

namespace veltora::workbench::rws {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;

namespace {

// A real number as Python's float() reads one: optional sign, digits with an optional point and
// fraction, an optional exponent, or the words inf, infinity and nan; blanks around it allowed.
std::optional<double> parseReal(std::string_view text) {
  text = text::strip(text);
  if (text.empty()) return std::nullopt;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const std::string lower = text::asciiLower(text);
  if (lower == "inf" || lower == "infinity") return negative ? -INFINITY : INFINITY;
  if (lower == "nan") return kNaN;
  // Digits, an optional point, digits (at least one digit in all), an optional exponent.
  std::size_t at = 0, digits = 0;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
  if (at < text.size() && text[at] == '.') {
    ++at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t exponent = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++exponent;
    if (exponent == 0) return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  double value = 0;
  std::string plain(text);
  if (plain.front() == '.') plain.insert(plain.begin(), '0');
  const auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (error == std::errc::result_out_of_range) {
    value = std::strtod(plain.c_str(), nullptr);  // overflow to inf, underflow to 0, as Python does
  } else if (error != std::errc() || end != plain.data() + plain.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// A whole number as Python's int() reads one: optional sign and decimal digits.
std::optional<double> parseWhole(std::string_view text) {
  text = text::strip(text);
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return std::strtod(std::string(text).c_str(), nullptr);
}

// The rule lines of a rules text: each line holding ":" cut at its first ":".
std::vector<std::pair<std::string_view, std::string_view>> ruleLines(std::string_view rules) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  rules = text::strip(rules);
  while (!rules.empty()) {
    const std::size_t end = rules.find('\n');
    const std::string_view line = rules.substr(0, end);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) out.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    if (end == std::string_view::npos) break;
    rules.remove_prefix(end + 1);
  }
  return out;
}

std::string quoted(std::string_view text) { return "'" + text::boundedExcerpt(text) + "'"; }

// The numeric value of a numeric column's cell, NaN when it is missing.
double numericAt(const Column& column, std::size_t row) {
  switch (column.type()) {
    case ColumnType::Int64: return static_cast<double>(column.int64s()[row]);
    case ColumnType::Float64: return column.float64s()[row];
    case ColumnType::Bool: return column.bools()[row] ? 1.0 : 0.0;
    default: return kNaN;
  }
}

// A code as a number when it reads as one: a whole number (sign and decimal digits) within 64
// bits as an integer, any other finite real in decimal notation as a real. Words such as inf and
// nan stay text.
std::optional<Cell> numericCode(std::string_view code) {
  const std::optional<double> whole = parseWhole(code);
  if (whole) {
    std::int64_t integer = 0;
    const std::string_view digits = code.front() == '+' ? code.substr(1) : code;
    if (std::from_chars(digits.data(), digits.data() + digits.size(), integer).ec == std::errc()) return Cell::integer(integer);
    return Cell::number(*whole);
  }
  const bool hasDigit = code.find_first_of("0123456789") != std::string_view::npos;
  const std::optional<double> real = hasDigit ? parseReal(code) : std::nullopt;
  if (real && std::isfinite(*real)) return Cell::number(*real);
  return std::nullopt;
}

// The codes of a mapping as cells: numbers when every code reads as one (so that the new column is
// numeric and can enter a model), else texts. No code at all stays text.
std::vector<Cell> codeCells(const std::vector<std::string>& codes) {
  std::vector<Cell> cells;
  for (const std::string& code : codes) {
    const std::optional<Cell> number = numericCode(code);
    if (!number) {
      cells.clear();
      break;
    }
    cells.push_back(*number);
  }
  if (cells.size() == codes.size() && !codes.empty()) return cells;
  cells.clear();
  for (const std::string& code : codes) cells.push_back(Cell::text(code));
  return cells;
}

Column codeMapping(const Column& column, std::string_view rules) {
  const std::size_t rows = column.size();
  std::vector<Cell> out(rows);
  // Each key's place among the codes; a later equal key replaces the earlier key's code.
  std::vector<std::string> codes;
  if (isNumericColumn(column)) {
    std::unordered_map<double, std::size_t> places;
    for (const auto& [left, right] : ruleLines(rules)) {
      const std::string_view key = text::strip(left);
      // A key without "." is a whole number, so "nan" (what the starting text writes for the
      // missing cells of a numeric column) is refused like any key that is no number.
      const std::optional<double> number = key.find('.') != std::string_view::npos ? parseReal(key) : parseWhole(key);
      if (!number) throw Error("无法将编码规则的键 " + quoted(key) + " 转换为数字");
      const auto [at, added] = places.try_emplace(*number, codes.size());
      if (added) codes.emplace_back();
      codes[at->second] = std::string(text::strip(right));
    }
    const std::vector<Cell> cells = codeCells(codes);
    for (std::size_t row = 0; row < rows; ++row) {
      const double value = numericAt(column, row);
      if (std::isnan(value)) continue;
      const auto found = places.find(value);
      if (found != places.end()) out[row] = cells[found->second];
    }
  } else {
    std::unordered_map<std::string, std::size_t> places;
    for (const auto& [left, right] : ruleLines(rules)) {
      const auto [at, added] = places.try_emplace(std::string(text::strip(left)), codes.size());
      if (added) codes.emplace_back();
      codes[at->second] = std::string(text::strip(right));
    }
    const std::vector<Cell> cells = codeCells(codes);
    for (std::size_t row = 0; row < rows; ++row) {
      const Cell cell = column.at(row);
      if (!cell.isText()) continue;
      const auto found = places.find(cell.asText());
      if (found != places.end()) out[row] = cells[found->second];
    }
  }
  return Column::fromCells(out);
}

Column binning(const Column& column, std::string_view rules) {
  const std::vector<BinRule> bins = parseBinningRules(rules);
  std::vector<Cell> out(column.size());
  for (std::size_t row = 0; row < column.size(); ++row) {
    const double value = numericAt(column, row);
    for (const BinRule& bin : bins) {
      if (bin.lower <= value && value <= bin.upper) {
        out[row] = Cell::text(bin.label);
        break;
      }
    }
  }
  return Column::fromCells(out);
}

Column scaling(const Column& column, std::string_view method) {
  double sum = 0, count = 0, low = INFINITY, high = -INFINITY;
  for (std::size_t row = 0; row < column.size(); ++row) {
    const double value = numericAt(column, row);
    if (std::isnan(value)) continue;
    sum += value;
    count += 1;
    low = std::min(low, value);
    high = std::max(high, value);
  }
  double centre = 0, divisor = 1;
  if (method == kStandardScaling) {
    centre = sum / count;
    double squares = 0;
    for (std::size_t row = 0; row < column.size(); ++row) {
      const double value = numericAt(column, row);
      if (!std::isnan(value)) squares += (value - centre) * (value - centre);
    }
    divisor = std::sqrt(squares / count);
  } else {
    centre = low;
    divisor = high - low;
  }
  if (divisor == 0) divisor = 1;
  std::vector<double> out(column.size());
  for (std::size_t row = 0; row < column.size(); ++row) out[row] = (numericAt(column, row) - centre) / divisor;
  return Column::float64s(std::move(out));
}

// The indicator columns of every distinct value but the smallest, or the warning when there are
// two values or fewer.
EncodingResult oneHot(const Table& df, const std::string& name) {
  Table single;
  single.append(name, df.column(name));
  const table::GroupIndex groups = table::groupRows(single, {name});
  EncodingResult result{df, "", std::nullopt};
  if (groups.groupCount <= 2) {
    result.warning = "列 '" + name + "' 只有 " + std::to_string(groups.groupCount) + " 个分类，独热编码可能不适用。";
    return result;
  }
  if (const auto excess = io::tableSizeExcess(df.rowCount(), df.columnCount() + groups.groupCount - 1)) {
    throw Error("列 '" + name + "' 有 " + std::to_string(groups.groupCount) + " 个分类，独热编码" + *excess);
  }
  for (uint32_t group = 1; group < groups.groupCount; ++group) {
    std::vector<int64_t> indicator(df.rowCount());
    for (std::size_t row = 0; row < df.rowCount(); ++row) indicator[row] = groups.groupOfRow[row] == group ? 1 : 0;
    result.table.append(name + "_" + groups.keys.text(group, 0), Column::int64s(std::move(indicator)));
  }
  result.consoleLine = "列 '" + name + "' 已进行独热编码！";
  return result;
}

// The text of a value in the value lines: text as is, numbers as the table shows them, a missing
// cell "nan", a date-time with its seconds.
std::string valueText(const Column& column, std::size_t row) {
  if (column.isMissing(row)) return "nan";
  const Cell cell = column.at(row);
  if (cell.kind() == Cell::Kind::DateTime) {
    const std::string full = table::dateTimeText(cell.asDateTime());
    return full.substr(0, 19);
  }
  return table::textForm(cell);
}

}  // namespace

bool isNumericColumn(const Column& column) {
  const ColumnType type = column.type();
  return type == ColumnType::Int64 || type == ColumnType::Float64 || type == ColumnType::Bool;
}

std::vector<BinRule> parseBinningRules(std::string_view rules) {
  std::vector<BinRule> bins;
  std::map<std::pair<double, double>, std::size_t> placeOf;  // the bin of each (lower, upper); -0.0 is 0.0
  for (const auto& [left, right] : ruleLines(rules)) {
    const std::string_view range = text::strip(left);
    // Split at every "-": exactly two pieces, each a number. A minus sign, of a bound or of an
    // exponent, makes more pieces, so such a range is refused.
    const std::size_t dash = range.find('-');
    std::optional<double> lower, upper;
    if (dash != std::string_view::npos && range.find('-', dash + 1) == std::string_view::npos) {
      lower = parseReal(range.substr(0, dash));
      upper = parseReal(range.substr(dash + 1));
    }
    if (!lower || !upper) throw Error("无法解析分段范围 " + quoted(range) + "：应为 下限-上限");
    const std::string label(text::strip(right));
    // A bound that is not a number equals nothing, so such a line never repeats another.
    if (std::isnan(*lower) || std::isnan(*upper)) {
      bins.push_back({*lower, *upper, label});
      continue;
    }
    const auto [at, added] = placeOf.try_emplace({*lower, *upper}, bins.size());
    if (added) {
      bins.push_back({*lower, *upper, label});
    } else {
      bins[at->second].label = label;
    }
  }
  return bins;
}

EncodingResult applyEncoding(const Table& df, const EncodingRequest& request) {
  if (request.column.empty()) throw Error("请选择需要编码的列！");
  const std::string_view rules = text::strip(request.rules);
  const bool scalingChosen = request.option == kScaling;
  const bool binningChosen = request.option == kBinning;
  // The early stops come before any reading of the table.
  if (scalingChosen && request.scalingMethod != kStandardScaling && request.scalingMethod != kMinMaxScaling &&
      df.has(request.column) && isNumericColumn(df.column(request.column)))
    throw Error("请选择缩放方法！");
  try {
    const Column& column = df.column(request.column);
    const bool numeric = isNumericColumn(column);
    const std::string& name = request.column;
    if (scalingChosen && numeric) {
      EncodingResult result{df, "", std::nullopt};
      const std::string target = name + "_缩放后";
      result.table.assign(target, scaling(column, request.scalingMethod));
      result.consoleLine = "列 '" + name + "' 已进行" + request.scalingMethod + "处理，新列 '" + target + "' 已生成！";
      return result;
    }
    if (request.option == kOneHot) return oneHot(df, name);
    if (rules.empty()) throw Error("请输入编码规则！");
    EncodingResult result{df, "", std::nullopt};
    if (binningChosen && numeric) {
      const std::string target = name + "_分段编码后";
      result.table.assign(target, binning(column, rules));
      result.consoleLine = "列 '" + name + "' 分段编码完成，新列 '" + target + "' 已生成！";
    } else {
      const std::string target = name + "_编码后";
      result.table.assign(target, codeMapping(column, rules));
      result.consoleLine = "列 '" + name + "' 普通编码完成，新列 '" + target + "' 已生成！";
    }
    return result;
  } catch (const Error& error) {
    const std::string message = platform::describeFailure(error);
    if (message == "请输入编码规则！") throw;
    throw Error("编码失败: " + message);
  }
}

std::string ruleTemplate(const Table& df, const std::string& column, const std::string& option,
                         const std::string& scalingMethod) {
  if (column.empty()) return "请先选择需要编码的列。";
  if (option == kOneHot)
    return "独热编码将自动将选定的列转换为多个二进制列（1 和 0），每个唯一值对应一列。\n无需手动输入编码规则。";
  const Column& values = df.column(column);
  const bool numeric = isNumericColumn(values);
  if (option == kScaling && numeric) return "缩放将对列 '" + column + "' 进行 " + scalingMethod + " 处理。\n无需手动输入编码规则。";
  if (option == kBinning && numeric) {
    if (values.type() == ColumnType::Bool) throw Error("布尔列无法生成分段范围");
    double lo = INFINITY, hi = -INFINITY;
    for (std::size_t row = 0; row < values.size(); ++row) {
      const double value = numericAt(values, row);
      if (std::isnan(value)) continue;
      lo = std::min(lo, value);
      hi = std::max(hi, value);
    }
    if (lo > hi) lo = hi = kNaN;
    const double width = (hi - lo) / 3;
    std::string out;
    for (int i = 0; i < 3; ++i) {
      const double a = lo + i * width, b = lo + (i + 1) * width;
      out += (i ? "\n" : "") + text::floatRepr(a) + "-" + text::floatRepr(b) + ":" + std::to_string(i);
    }
    return out;
  }
  Table single;
  single.append(column, values);
  const Table distinct = table::dropDuplicates(single);
  std::string out;
  for (std::size_t k = 0; k < distinct.rowCount(); ++k)
    out += (k ? "\n" : "") + valueText(distinct.column(0), k) + ":" + std::to_string(k);
  return out;
}

std::string previewText(const Table& df) {
  std::vector<uint32_t> rows;
  for (uint32_t row = 0; row < df.rowCount() && row < 10; ++row) rows.push_back(row);
  return table::renderPlain(df.take(rows));
}

// ------------------------------------------------------------------------------------ trace

TraceEntry traceEntry(const EncodingRequest& request) {
  TraceEntry entry = TraceEntry::object();
  entry["column"] = request.column;
  entry["encoding_option"] = request.option;
  entry["encoding_rules"] = std::string(text::strip(request.rules));
  entry["scaling_method"] = request.option == kScaling ? TraceEntry(request.scalingMethod) : TraceEntry(nullptr);
  return entry;
}

std::string entryText(const TraceEntry& entry) { return entry.dump(4, ' ', false, TraceEntry::error_handler_t::replace); }

std::string traceBoxText(const std::vector<TraceEntry>& trace) {
  std::string out;
  for (const TraceEntry& entry : trace) out += entryText(entry) + "\n";
  return out;
}

std::string traceFileText(const std::vector<TraceEntry>& trace) {
  TraceEntry array = TraceEntry::array();
  for (const TraceEntry& entry : trace) array.push_back(entry);
  return entryText(array);
}

std::vector<TraceEntry> parseTraceFile(std::string_view bytes, const std::string& file) {
  const std::string named = file.empty() ? std::string("文件") : "文件 " + file + " ";
  if (bytes.starts_with("\xEF\xBB\xBF")) throw Error(named + "以字节顺序标记 (BOM) 开头，不是有效的操作轨迹文件");
  if (!text::isValidUtf8(bytes)) throw Error(named + "不是有效的 UTF-8 文本");
  const std::string what = file.empty() ? std::string("操作轨迹文件") : "操作轨迹文件 " + file + " ";
  TraceEntry parsed = io::parseJsonWithin<TraceEntry>(bytes, what);
  if (!parsed.is_array()) throw Error(what + "的顶层必须是数组");
  // The entries are moved out: a copy of each would double the allocations of a large file.
  return std::move(parsed.get_ref<TraceEntry::array_t&>());
}

void replayTrace(Table& df, const std::vector<TraceEntry>& trace, std::string& scalingMethod, std::ostream& console,
                 const ReplayHooks& hooks) {
  for (std::size_t index = 0; index < trace.size(); ++index) {
    const TraceEntry& entry = trace[index];
    const std::string where = "第 " + std::to_string(index + 1) + " 条操作轨迹";
    if (!entry.is_object()) throw Error(where + "不是对象");
    auto member = [&](const char* key) -> std::string {
      const auto found = entry.find(key);
      if (found == entry.end()) throw Error(where + "缺少 '" + key + "'");
      if (found->is_null()) return "None";
      return found->is_string() ? found->get<std::string>() : found->dump();
    };
    EncodingRequest request;
    request.column = member("column");
    request.option = member("encoding_option");
    std::string rules = member("encoding_rules");
    if (request.option == kScaling) scalingMethod = member("scaling_method");
    request.scalingMethod = scalingMethod;
    // The rules step runs as it does when a column is chosen; its failure stops the replay.
    try {
      request.rules = ruleTemplate(df, request.column, request.option, scalingMethod);
    } catch (const Error& error) {
      throw Error(where + ": " + platform::describeFailure(error));
    }
    if (hooks.show) hooks.show(request);
    request.rules = std::move(rules);
    if (hooks.show) hooks.show(request);
    try {
      EncodingResult result = applyEncoding(df, request);
      df = std::move(result.table);
      if (result.warning) {
        if (hooks.message) hooks.message("警告", *result.warning);
      } else {
        console << result.consoleLine << "\n";
      }
    } catch (const Error& error) {
      if (hooks.message) hooks.message("错误", platform::describeFailure(error));
    }
  }
  console << "操作轨迹已复现！\n";
}

}  // namespace veltora::workbench::rws
