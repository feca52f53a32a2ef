/*
 * Turns reports into standard terms by asking a chat model batch by batch. checkRunSettings and
 * checkMaximum turn field texts into numbers; classifyReports then takes each batch through
 * reportText, batchPrompt, the request hook, readBatchAnswer and cellText, and writes the results
 * into the caller's table. Term numbers start at 1 in the prompt and the answer but at 0 in
 * between, and positions makes that change. The report code is the sole link between a row and its
 * result, so reportText adds it whatever columns are sent.
 */
#include "workbench/assist/normaliser/classify.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/io/json_parse.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/text/excerpt.h"
#include "core/text/unicode.h"
#include "workbench/assist/models/chat_request.h"

namespace veltora::assist::normaliser {

using nlohmann::json;

namespace {

// Term numbers are cut to ±2^62, far beyond any term list, so that a number of any size stands for
// the term it would (the last one, or none) and one less than it still fits.
constexpr long long kFarPosition = 1LL << 62;

std::optional<long long> wholeNumber(std::string_view text) {
  std::string_view digits = text::strip(text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Tested before the range error: on overflow from_chars still points past the digits, so
  // "99999999999999999999" goes on to be cut to 2^62, while the same digits followed by a letter
  // are refused here.
  if (digits.empty() || end != digits.data() + digits.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) return digits.front() == '-' ? -kFarPosition : kFarPosition;
  if (error != std::errc()) return std::nullopt;
  return std::clamp(value, -kFarPosition, kFarPosition);
}

[[noreturn]] void invalid(std::string_view label, std::string_view text) {
  throw Error("处理参数无效：" + std::string(label) + " " + text::boundedExcerpt(text));
}

long long toInteger(const json& value) {
  // Unsigned values come first because is_number_integer is true for them too, and reading one
  // above 2^63 - 1 as long long would turn it negative before the clamp.
  if (value.is_number_unsigned()) return static_cast<long long>(std::min<std::uint64_t>(value.get<std::uint64_t>(), kFarPosition));
  if (value.is_number_integer()) return std::clamp(value.get<long long>(), -kFarPosition, kFarPosition);
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number)) throw Error("无法转换为整数: " + value.dump());
    // Fractions are cut toward zero, so 2.9 names term 2. The clamp has to precede the cast, since
    // casting a double outside the range of long long is undefined.
    return static_cast<long long>(std::clamp(std::trunc(number), -0x1p62, 0x1p62));
  }
  // A whole number in quotes counts, such as "3"; "3.5" in quotes, true, null or an array throws,
  // which makes readBatchAnswer give up the whole batch.
  if (value.is_string()) {
    if (auto number = wholeNumber(value.get<std::string>())) return *number;
  }
  throw Error("无法转换为整数: " + value.dump());
}

// With five terms, number 2 becomes position 1, 9 becomes 4 and 0 becomes -1, which cellText
// passes over. An empty term list makes last -1, so no position can be valid.
std::vector<long long> positions(const json& item, const char* member, bool oneToMany, std::size_t length) {
  const long long last = static_cast<long long>(length) - 1;
  std::vector<long long> out;
  const auto it = item.find(member);
  if (oneToMany) {
    // A missing member differs by mode: here it leaves the list empty, which cellText turns into
    // the last term, while in the single mode below it stands for number 1, the first term.
    if (it == item.end()) return out;
    if (!it->is_array()) throw Error(std::string("\"") + member + "\" 不是数组");
    for (const json& number : *it) out.push_back(std::min(toInteger(number) - 1, last));
  } else {
    const long long number = it == item.end() ? 1 : toInteger(*it);
    out.push_back(std::min(number - 1, last));
  }
  return out;
}

// The column is made at the first write with missing values in all rows, so rows of an unreadable
// batch stay missing. A column that is already there is reused, and such rows then keep their
// earlier contents.
void writeCell(table::Table& reports, std::string_view column, std::size_t row, const std::string& value) {
  if (!reports.has(column)) reports.append(std::string(column), table::Column::missing(table::ColumnType::Text, reports.rowCount()));
  reports.set(row, reports.position(column), table::Cell::text(value));
}

table::Table withoutHelperColumns(const table::Table& reports) {
  std::vector<std::string> present;
  for (const char* name : {"level_0", "index"}) {
    if (reports.has(name)) present.emplace_back(name);
  }
  return present.empty() ? reports : reports.drop(present);
}

}  // namespace

std::vector<std::string> defaultSendColumns() { return {"报告编码", "产品名称", "使用过程", "器械故障表现", "伤害表现"}; }

// classifyReports relies on these bounds: a batch size of 0 would hold its loop at the same row
// for good, and a negative one would turn into a huge std::size_t.
RunSettings checkRunSettings(std::string_view batchSize, std::string_view interval) {
  RunSettings settings;
  const auto size = wholeNumber(batchSize);
  if (!size || *size < 1) invalid("每批处理量:", batchSize);
  const auto pause = wholeNumber(interval);
  if (!pause || *pause < 0) invalid("请求间隔(秒):", interval);
  settings.batchSize = *size;
  settings.intervalSeconds = *pause;
  return settings;
}

long long checkMaximum(std::string_view text) {
  // Only a truly empty text takes the default; one of blanks alone is refused below, as is "-1",
  // while 0 passes.
  if (text.empty()) return 15;
  const auto maximum = wholeNumber(text);
  if (!maximum || *maximum < 0) invalid("术语集最大数量:", text);
  return *maximum;
}

// A product "泵" and a 使用过程 of "漏液" give "这是一份泵所发生的不良事件的报告，其中可额外参考的信息为 使用过程: '漏液'。编码: …". The
// product name appears only when 产品名称 is among the send columns; empty cells are left out.
std::string reportText(const table::Table& reports, std::size_t row, const std::vector<std::string>& sendColumns) {
  std::vector<std::pair<std::string, std::string>> cells;
  for (const std::string& column : sendColumns) {
    if (!reports.has(column)) throw Error("缺少列: " + column);
    cells.emplace_back(column, reports.column(column).text(row));
  }
  std::string product;
  std::string pairs;
  for (const auto& [column, value] : cells) {
    if (column == "产品名称") product = value;
    if (column == kCodeColumn || column == kProductColumn || value.empty()) continue;
    if (!pairs.empty()) pairs += "; ";
    pairs += column + ": '" + value + "'";
  }
  std::string line = "这是一份" + product + "所发生的不良事件的报告";
  if (!pairs.empty()) line += "，其中可额外参考的信息为 " + pairs;
  const std::string code = reports.has(kCodeColumn) ? reports.column(kCodeColumn).text(row) : std::string();
  return line + "。编码: " + code;
}

std::string batchPrompt(const TermLists& terms, const std::vector<std::string>& reportLines, bool oneToMany) {
  const auto numbered = [](const std::vector<std::string>& list) {
    std::string out;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i > 0) out += "\n";
      out += std::to_string(i + 1) + "." + list[i];
    }
    return out;
  };
  std::string reports;
  for (std::size_t i = 0; i < reportLines.size(); ++i) {
    if (i > 0) reports += "\n";
    reports += reportLines[i];
  }
  // This part opens the sample JSON and stops inside its "结果" array; both branches below must
  // close the array, the object and the fence. The member names in the samples are the ones
  // readBatchAnswer looks up.
  std::string prompt = "请严格按以下要求分类（必须返回JSON格式）：\n=== 标准术语 ===\n1. 故障表现:\n" + numbered(terms.fault) +
                       "\n2. 伤害表现:\n" + numbered(terms.harm) + "\n3. 故障部位:\n" + numbered(terms.part) +
                       "\n\n=== 待分类数据 ===\n" + reports + "\n\n返回格式要求：\n" + std::string(kFenceOpener) +
                       "\n{\n  \"结果\": [\n";
  // The sample must fit the mode that reads the answer: positions throws on a bare number in the
  // one-to-many mode and on an array in the single mode.
  if (oneToMany) {
    prompt += "    {\"编码\": \"6418836412017003182\", \"故障\": [1,2], \"伤害\": [2,3], \"部位\": [3]},\n"
              "    {\"编码\": \"6427719532017004265\", \"故障\": [4], \"伤害\": [5], \"部位\": [6]}\n  ]\n}\n" +
              std::string(kFence) +
              "\n注意：\n1. 必须使用双引号\n2. 编码必须与输入完全一致\n3. 数字对应术语编号\n4. 可以返回多个编号，用数组表示,不允许返回空数组";
  } else {
    prompt += "    {\"编码\": \"6418836412017003182\", \"故障\": 1, \"伤害\": 2, \"部位\": 3},\n"
              "    {\"编码\": \"6427719532017004265\", \"故障\": 4, \"伤害\": 5, \"部位\": 6}\n  ]\n}\n" +
              std::string(kFence) + "\n注意：\n1. 必须使用双引号\n2. 编码必须与输入完全一致\n3. 数字对应术语编号\n4. 每个字段只返回一个整数";
  }
  return prompt;
}

BatchAnswer readBatchAnswer(std::string_view answer, bool oneToMany, const TermLists& terms) {
  BatchAnswer result;
  std::string text(text::strip(answer));
  // Opener and closing fence are removed independently, so an answer that has just one of them
  // still reaches the parser without it.
  if (text::startsWith(text, kFenceOpener)) text = std::string(text::strip(std::string_view(text).substr(kFenceOpener.size())));
  if (text::endsWith(text, kFence)) text = std::string(text::strip(std::string_view(text).substr(0, text.size() - kFence.size())));
  result.trimmed = text;
  try {
    const json parsed = parseAnswerJson(text, "模型的回答", [&](const std::string& line) { result.note = line; });
    if (!parsed.is_object()) throw Error("JSON 顶层不是对象");
    const auto items = parsed.find("结果");
    // An object without "结果" counts as readable with no codes, so the whole batch gets the last
    // terms; a "结果" that is not an array makes the batch unreadable instead.
    if (items != parsed.end()) {
      if (!items->is_array()) throw Error("\"结果\" 不是数组");
      for (const json& item : *items) {
        if (!item.is_object()) throw Error("结果项不是对象: " + item.dump());
        const auto code = item.find("编码");
        if (code == item.end()) throw Error("结果项缺少 \"编码\": " + item.dump());
        // A code given as a number is stored behind a control character, which keeps 123 apart
        // from "123"; a row with the code text 123 then counts as left out.
        const std::string key = code->is_string() ? code->get<std::string>() : "\x01" + code->dump();
        // When a code occurs twice in the answer, the later item replaces the earlier one.
        result.byCode[key] = {positions(item, "故障", oneToMany, terms.fault.size()),
                              positions(item, "伤害", oneToMany, terms.harm.size()),
                              positions(item, "部位", oneToMany, terms.part.size())};
      }
    }
    result.readable = true;
  } catch (const std::exception& error) {
    // One bad item discards the items read before it, so a batch is taken over whole or not at
    // all.
    result.byCode.clear();
    result.error = platform::describeFailure(error);
  }
  return result;
}

// Positions 0 and 2 of the terms A, B, C give "A;C". The fallback is for an empty list only: a
// list whose positions are all out of range, such as -1 from the number 0, gives an empty text.
std::string cellText(const std::vector<std::string>& terms, const std::vector<long long>& positions) {
  if (positions.empty()) return terms.empty() ? std::string() : terms.back();
  std::string out;
  // A flag rather than a test for empty output, so that the separator is still written after a
  // first term that is itself empty.
  bool first = true;
  for (long long p : positions) {
    if (p < 0 || p >= static_cast<long long>(terms.size())) continue;
    if (!first) out += ";";
    out += terms[static_cast<std::size_t>(p)];
    first = false;
  }
  return out;
}

// Rows labelled 4 and 7 become rows 0 and 1 with 4 and 7 in "index". An older "index" column is
// dropped first, so the new one does not meet it; the labels come from the untouched input.
table::Table renumberReports(const table::Table& reports) {
  table::Table out = withoutHelperColumns(reports);
  table::Column former;
  if (reports.hasRowLabels()) {
    former = reports.rowLabels();
  } else {
    std::vector<int64_t> numbers(reports.rowCount());
    for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<int64_t>(i);
    former = table::Column::int64s(std::move(numbers));
  }
  out.resetRowLabels();
  out.insert(0, "index", std::move(former));
  return out;
}

// Works on the caller's table in place. The request hook must be set, as it is called without a
// test; the other hooks may be empty.
ClassifyOutcome classifyReports(table::Table& reports, const TermLists& terms, bool oneToMany,
                                const RunSettings& settings, const std::vector<std::string>& sendColumns,
                                const ClassifyHooks& hooks) {
  const auto log = [&](const std::string& line) {
    if (hooks.log) hooks.log(line);
  };
  const auto console = [&](const std::string& line) {
    if (hooks.console) hooks.console(line);
  };
  ClassifyOutcome outcome;
  try {
    reports = withoutHelperColumns(reports);
    if (!reports.has(kCodeColumn)) throw Error("缺少列: " + std::string(kCodeColumn));
    std::string joined;
    for (const std::string& column : sendColumns) joined += (joined.empty() ? "" : ", ") + column;
    log("将发送以下列给API: " + joined);
    const std::size_t rows = reports.rowCount();
    const std::size_t size = static_cast<std::size_t>(settings.batchSize);
    nlohmann::ordered_json format;
    format["type"] = "json_object";
    // With 25 rows and a batch size of 10 the batches are rows 0-9, 10-19 and 20-24, logged as
    // 1-10, 11-20 and 21-25.
    for (std::size_t start = 0; start < rows; start += size) {
      const std::size_t end = std::min(rows, start + size);
      std::vector<std::string> lines;
      for (std::size_t row = start; row < end; ++row) lines.push_back(reportText(reports, row, sendColumns));
      const std::string prompt = batchPrompt(terms, lines, oneToMany);
      log("\n处理行 " + std::to_string(start + 1) + "-" + std::to_string(end) + " | 发送请求...");
      console(prompt);
      const std::string answer = hooks.request(prompt, std::string(kClassifySystemMessage), format);
      log("API返回原始结果:\n" + text::boundedExcerpt(answer));
      console("【终端打印】API返回原始结果:\n" + answer);
      const BatchAnswer reading = readBatchAnswer(answer, oneToMany, terms);
      if (!reading.note.empty()) log("⚠️ " + reading.note);
      if (!reading.readable) {
        log("❌ JSON解析失败: " + reading.error);
        log("原始响应内容: " + text::boundedExcerpt(reading.trimmed));
        // The batch is not asked again: its rows are counted and the run goes on with the next
        // one.
        outcome.unclassified += end - start;
      } else {
        for (std::size_t row = start; row < end; ++row) {
          // Blanks around the cell's code are ignored, whereas the answer's code is compared as it
          // came. Rows that share a code get the same result.
          const std::string code(text::strip(reports.column(kCodeColumn).text(row)));
          const auto found = reading.byCode.find(code);
          if (found == reading.byCode.end()) {
            log("⚠️ 未找到编码 " + code + " 的分类结果");
            writeCell(reports, kFaultOut, row, terms.fault.empty() ? "" : terms.fault.back());
            writeCell(reports, kHarmOut, row, terms.harm.empty() ? "" : terms.harm.back());
            writeCell(reports, kPartOut, row, terms.part.empty() ? "" : terms.part.back());
          } else {
            writeCell(reports, kFaultOut, row, cellText(terms.fault, found->second[0]));
            writeCell(reports, kHarmOut, row, cellText(terms.harm, found->second[1]));
            writeCell(reports, kPartOut, row, cellText(terms.part, found->second[2]));
          }
        }
      }
      // Also called for an unreadable batch, so the row counts handed over add up to the whole
      // table. The pause follows the last batch too, and a stop during it still ends in
      // RunStopped.
      if (hooks.batchDone) hooks.batchDone(end - start, reports);
      if (hooks.pause && !hooks.pause(settings.intervalSeconds)) throw RunStopped();
    }
  } catch (const RunStopped&) {
    // A stop by the user is passed on without the failure line that the next handler logs.
    throw;
  } catch (const std::exception& error) {
    log(std::string("批量规整失败: ") + platform::describeFailure(error));
    throw;
  }
  return outcome;
}

}  // namespace veltora::assist::normaliser
