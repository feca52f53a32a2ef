// The data-encoding tool's engine: the encoding-rule text, the four encodings (code mapping,
// binning, one-hot, scaling), the starting rule texts, the trace entries with their JSON form and
// file, and the replay of a trace on a table.
//
// Everything here is plain computation on tables; the window gathers a request and shows the
// outcome. Failures throw veltora::Error whose message is the text of the tool's error box.
// Not synchronised; GUI thread in practice.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/table/table.h"

namespace veltora::workbench::rws {

// The option values of the four encodings.
inline constexpr std::string_view kCodeMapping = "none";
inline constexpr std::string_view kOneHot = "one_hot";
inline constexpr std::string_view kBinning = "binning";
inline constexpr std::string_view kScaling = "scaling";
inline constexpr std::string_view kStandardScaling = "标准化";
inline constexpr std::string_view kMinMaxScaling = "归一化";

// Whole numbers, reals and truth values are numeric, whatever the cells look like.
bool isNumericColumn(const table::Column& column);

// A binning rule: both bounds inclusive.
struct BinRule {
  double lower = 0;
  double upper = 0;
  std::string label;
};
// The binning rules of a rules text, in the order of each (lower, upper) pair's first line; a
// repeated pair takes the label of its last line. A range splits at every "-" into exactly two
// numbers, so a negative bound or a negative exponent ("-5.0-0.0", "1e-05-2.0") makes it no range.
// Throws Error naming the range that is no pair of numbers.
std::vector<BinRule> parseBinningRules(std::string_view rules);

// One encoding request: what the window holds when "应用编码" is pressed.
struct EncodingRequest {
  std::string column;
  std::string option;         // "none", "one_hot", "binning", "scaling" (others run as code mapping)
  std::string rules;          // the rules box, whole
  std::string scalingMethod;  // "标准化" or "归一化"
};

struct EncodingResult {
  table::Table table;                 // the widened table (the input is never changed)
  std::string consoleLine;            // the success line, empty after the one-hot warning
  std::optional<std::string> warning;  // the text of the one-hot "警告" box
};

// Applies the request to a copy of `df`. Code mapping writes its codes as numbers when every code
// of the rules reads as one (whole numbers as integers, a column with unmatched cells as reals), so
// that a coded column can enter a model; otherwise as texts. Throws Error with the error box's text: the early stops
// "请选择需要编码的列！", "请选择缩放方法！", "请输入编码规则！", and "编码失败: {cause}" for every
// other failure (a number that cannot be read, a column the table lacks, a one-hot result wider than
// io::kMaxColumns or larger than io::kMaxSheetCells, …).
EncodingResult applyEncoding(const table::Table& df, const EncodingRequest& request);

// The starting text of the rules box for a column and an option (the value lines, the three range
// lines, or the one-hot or scaling explanation). Throws Error when the table lacks the column
// (except for one-hot) or when range lines are asked of a column of truth values.
std::string ruleTemplate(const table::Table& df, const std::string& column, const std::string& option,
                         const std::string& scalingMethod);

// The preview: the plain rendering of the first 10 rows.
std::string previewText(const table::Table& df);

// ---- trace

using TraceEntry = nlohmann::ordered_json;

// The entry of a request, with the rules text stripped of leading and trailing white space.
TraceEntry traceEntry(const EncodingRequest& request);
// One entry's JSON text (four spaces a level, non-ASCII unescaped), without a final line break.
std::string entryText(const TraceEntry& entry);
// The trace box's text: every entry's JSON text followed by a line break.
std::string traceBoxText(const std::vector<TraceEntry>& trace);
// The trace file: one JSON array, no line break after the closing bracket.
std::string traceFileText(const std::vector<TraceEntry>& trace);
// The entries of a trace file's bytes. Throws Error when the bytes begin with a byte-order mark, are
// not UTF-8 JSON ("操作轨迹文件 <file> 不是有效的 JSON：" and where the text stops being JSON), nest
// arrays and objects deeper than io::kMaxJsonDepth levels ("… 的嵌套超过 100 层"), or hold something
// other than an array; every message names `file` (the path as the user chose it) when given.
std::vector<TraceEntry> parseTraceFile(std::string_view bytes, const std::string& file = {});

// What the replay needs of the window.
struct ReplayHooks {
  // The entry's values go into the window: column, option, the rules box, the scaling method.
  std::function<void(const EncodingRequest&)> show;
  // A box the encoding step shows: its title ("错误" or "警告") and text.
  std::function<void(const std::string& title, const std::string& text)> message;
};

// Replays `trace` on `df` in order, without recording anything. `scalingMethod` is the window's
// current method, changed by scaling entries. An entry's failure or warning goes to
// hooks.message and the replay goes on; an entry that is no object or lacks a member, or whose
// column the rules step cannot read, stops the replay with an Error (the entries before it stay
// applied to `df`). Writes "操作轨迹已复现！" to `console` at the end.
void replayTrace(table::Table& df, const std::vector<TraceEntry>& trace, std::string& scalingMethod,
                 std::ostream& console, const ReplayHooks& hooks);

}  // namespace veltora::workbench::rws
