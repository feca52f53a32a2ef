/*
 * Turns a table and a request into a prompt for Python code, sends it to a model listed in tok.xml
 * and prepares the code that comes back. Loading gives the model list, columnsInfo describes the
 * table for codePrompt, requestCode makes a single call and reports its result as an outcome, and
 * extractCode followed by handleCode yields the code to use. The prompt demands certain exact
 * texts that handleCode later searches for, so the two have to agree. The escape functions at the
 * end turn written Unicode escapes into characters and fall back to undecoded text when that
 * fails.
 */
#include "workbench/assist/code/code_assist.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>

#include <nlohmann/json.hpp>

#include "core/io/json_parse.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/xml.h"
#include "core/table/render.h"
#include "core/text/excerpt.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"
#include "workbench/assist/models/chat_request.h"
#include "workbench/assist/models/tok_file.h"

namespace veltora::assist::code {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

std::optional<std::string> childText(const platform::XmlElement& element, std::string_view name) {
  const platform::XmlElement child = element.child(name);
  if (!child) return std::nullopt;
  std::string text = child.text();
  if (text.empty()) return std::nullopt;
  return text;
}

// Reads the root's direct `model` children into `list`; throws at the first element lacking one
// of the three children (the entries before it stay stored).
void readModels(const std::filesystem::path& file, ModelList& list, const platform::XmlDocument& doc) {
  for (const platform::XmlElement& element : doc.root().children("model")) {
    // Only the presence of the three children is checked; an empty one passes and is stored as
    // nullopt.
    for (std::string_view needed : {"url", "model", "api_key"})
      if (!element.child(needed)) throw Error("模型 " + text::boundedExcerpt(element.attribute("name").value_or("")) + " 缺少 " +
                                              std::string(needed) + "（" + file.string() + "）");
    list.store({element.attribute("name").value_or(""), childText(element, "url"), childText(element, "model"),
                childText(element, "api_key")});
  }
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Every match of `pattern` (a backslash, a letter, 1..digits hex digits) padded with zeros to
// `length` characters.
std::string padEscapes(std::string_view text, const char* pattern, size_t length) {
  const text::Regex regex = text::Regex::cached(pattern);
  std::string out;
  size_t at = 0;
  for (const text::Match& m : regex.findAll(text)) {
    out.append(text.substr(at, m.end() - at));
    if (m.end() - m.begin() < length) out.append(length - (m.end() - m.begin()), '0');
    at = m.end();
  }
  out.append(text.substr(at));
  return out;
}

constexpr std::string_view kChartOpening = "请根据以下数据和需求生成Python绘图代码:\n\n数据信息:\n";
constexpr std::string_view kAnalysisOpening = "请根据以下数据和需求生成Python数据分析代码:\n\n数据信息:\n";

// handleCode looks for exactly this text, and codePrompt spells out the same call, so a change
// here needs one there.
std::string readingText(const std::string& dataFile) { return "pd.read_csv(r'" + dataFile + "')"; }

}  // namespace

const ModelInfo* ModelList::find(std::string_view name) const {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

// A repeated name replaces the entry but keeps its first place in names_, so the order offered
// stays that of first appearance.
void ModelList::store(ModelInfo info) {
  const auto it = entries_.find(info.name);
  if (it == entries_.end()) {
    names_.push_back(info.name);
    entries_.emplace(info.name, std::move(info));
  } else {
    it->second = std::move(info);
  }
}

CodeModelLoad loadCodeModels(const std::filesystem::path& tokFile, CodeKind kind) {
  CodeModelLoad load;
  try {
    const platform::XmlDocument doc = readTokAsIs(tokFile);
    // Set before reading, so entries stored ahead of a faulty element survive the exception.
    load.models.emplace();
    readModels(tokFile, *load.models, doc);
    // An empty list is an error for charts alone; the other kind loads without error, with nothing
    // selected.
    if (kind == CodeKind::Chart && load.models->empty()) {
      load.models.emplace();
      throw Error("模型列表为空，无法选择第一个模型");
    }
    load.offered = load.models->names();
    if (!load.offered.empty()) load.selected = load.offered.front();
  } catch (const std::exception& e) {
    load.offered.clear();
    load.selected.reset();
    load.error = platform::describeFailure(e);
  }
  return load;
}

// Unlike loadCodeModels this lets errors through, and a partly read list is lost with them.
ModelList parseTokXml(const std::filesystem::path& tokFile) {
  const platform::XmlDocument doc = readTokAsIs(tokFile);
  ModelList list;
  readModels(tokFile, list, doc);
  return list;
}

std::string dtypeName(const table::Table& table, size_t column) {
  switch (table.column(column).type()) {
    case table::ColumnType::Int64: return "int64";
    case table::ColumnType::Float64: return "float64";
    case table::ColumnType::Bool: return "bool";
    case table::ColumnType::DateTime: return "datetime64[ns]";
    default: return "object";
  }
}

std::string columnsInfo(const table::Table& table, const std::string& dataFile) {
  std::string out = "数据文件路径: " + dataFile + "\n列名: ";
  for (size_t c = 0; c < table.columnCount(); ++c) out += (c ? ", " : "") + table.name(c);
  out += "\n数据类型:\n";
  // The type listing: names left-aligned, type names right-aligned, as the table library prints
  // a column's types.
  size_t nameWidth = 0, typeWidth = 0;
  // Names are measured in code points, since a byte count would overstate the width of Chinese
  // names. For columns id (int64) and price (float64) the widths are 5 and 7, so nine blanks
  // separate "id" from "int64".
  for (size_t c = 0; c < table.columnCount(); ++c) {
    nameWidth = std::max(nameWidth, text::codePointLength(table.name(c)));
    typeWidth = std::max(typeWidth, dtypeName(table, c).size());
  }
  for (size_t c = 0; c < table.columnCount(); ++c)
    out += text::padRight(table.name(c), nameWidth) + "    " + text::padLeft(dtypeName(table, c), typeWidth) + "\n";
  out += "dtype: object";
  std::vector<uint32_t> rows(std::min<size_t>(3, table.rowCount()));
  std::iota(rows.begin(), rows.end(), 0u);
  out += "\n前3行数据示例:\n" + table::renderPlain(table.take(rows));
  return out;
}

// resultFile enters the analysis prompt only. The reading call and result_df.to_csv demanded here
// are what handleCode checks for afterwards.
std::string codePrompt(CodeKind kind, const std::string& info, const std::string& dataFile,
                       const std::string& resultFile, const std::string& request) {
  std::string out(kind == CodeKind::Chart ? kChartOpening : kAnalysisOpening);
  out += info + "\n\n代码要求:\n1. 使用pd.read_csv(r'" + dataFile;
  if (kind == CodeKind::Chart) {
    out += "')读取数据\n2. 正确处理中文显示(已配置plt.rcParams)\n3. 包含标题、坐标轴标签等必要元素\n"
           "4. 返回完整可执行代码(包含import语句)\n5. 不要使用\\u Unicode转义字符\n\n"
           "6. 确保代码不要重复导入和重复读取数据\n\n可视化需求: ";
  } else {
    out += "')读取数据\n2. 进行必要的数据清洗和分析\n3. 最终结果保存到变量result_df中\n4. 使用result_df.to_csv(r'" +
           resultFile +
           "', index=False)保存结果\n5. 返回完整可执行代码(包含import语句)\n6. 不要使用图形绘制相关代码\n"
           "7. 确保代码不要重复导入和重复读取数据\n\n数据分析需求: ";
  }
  return out + request;
}

platform::HttpRequest codeRequest(const ModelInfo& model, const std::string& prompt) {
  ordered_json body = ordered_json::object();
  body["model"] = model.model.value_or("");
  body["messages"] = ordered_json::array({ordered_json{{"role", "user"}, {"content", prompt}}});
  body["temperature"] = 0.3;
  body["max_tokens"] = 8000;
  platform::HttpRequest request = platform::HttpRequest::postJson(model.url.value_or(""), body.dump(), kModelAnswerLimit);
  // Clears whatever postJson has set, leaving the two headers below.
  request.headers.clear();
  request.setHeader("Authorization", "Bearer " + model.apiKey.value_or(""));
  request.setHeader("Content-Type", "application/json");
  request.connectTimeout = std::chrono::seconds(60);
  request.totalTimeout = std::chrono::seconds(60);
  return request;
}

CodeReply requestCode(platform::HttpClient& client, const ModelInfo& model, const std::string& prompt,
                      std::ostream& console, const platform::HttpCancel* cancel) {
  console << "\n正在获取解决方案...\n";
  const platform::HttpRequest request = codeRequest(model, prompt);
  console << "\n正在发送请求到大模型...\n" << std::flush;
  const auto start = std::chrono::steady_clock::now();
  const platform::HttpResponse response = sendModelRequest(client, request, cancel);
  if (failedOnTheWay(response)) return {CodeReply::Outcome::RequestFailure, response.description};
  if (response.status >= 400) return {CodeReply::Outcome::Refused, failedCallText(response)};
  try {
    const json answer =
        parseAnswerJson(response.body, "模型服务的回答", [&](const std::string& line) { console << line << "\n"; });
    // The time runs from just before sending until the answer is parsed.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char line[64];
    std::snprintf(line, sizeof line, "%.2f", seconds);
    console << "收到响应 (耗时: " << line << "秒)\n" << std::flush;
    // The order matters: operator[] on a const json with a missing key is undefined, so contains
    // comes first.
    if (!answer.is_object() || !answer.contains("choices") || answer["choices"].empty())
      return {CodeReply::Outcome::ProcessingFailure, "无效的模型响应结构"};
    return {CodeReply::Outcome::Answer, answerContent(answer)};
  } catch (const std::exception& e) {
    return {CodeReply::Outcome::ProcessingFailure, platform::describeFailure(e)};
  }
}

// No fenced block gives nullopt, while a block holding just blanks gives an empty string.
std::optional<std::string> extractCode(std::string_view answer) {
  const std::optional<std::string_view> block = firstFencedBlock(answer, {"```python\n", "```\n"}, "```");
  if (!block) return std::nullopt;
  return std::string(text::strip(*block));
}

// Chart code is repaired by putting imports and the reading call in front; analysis code is left
// as it is, and the first text it lacks is reported in missing.
HandledCode handleCode(CodeKind kind, const std::string& code, const std::string& dataFile) {
  HandledCode out;
  const std::string reading = readingText(dataFile);
  if (kind == CodeKind::Chart) {
    // Decoded before the search, so a path written with escapes can still match dataFile.
    out.code = safeUnicodeDecode(code);
    if (out.code.find(reading) == std::string::npos) {
      out.code = "import pandas as pd\nimport matplotlib.pyplot as plt\n\n# 读取数据\ndf = " + reading + "\n\n" + out.code;
      out.headerAdded = true;
    }
  } else {
    out.code = code;
    if (out.code.find(reading) == std::string::npos)
      out.missing = reading;
    else if (out.code.find("result_df.to_csv") == std::string::npos)
      out.missing = "result_df.to_csv";
  }
  return out;
}

std::optional<std::string> decodeUnicodeEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\' || i + 1 >= text.size()) {
      out += c;
      continue;
    }
    const char kind = text[i + 1];
    if (kind == 'u' || kind == 'U') {
      const size_t digits = kind == 'u' ? 4 : 8;
      if (i + 2 + digits > text.size()) return std::nullopt;
      char32_t cp = 0;
      for (size_t k = 0; k < digits; ++k) {
        const char d = text[i + 2 + k];
        if (!isHex(d)) return std::nullopt;
        // The bit 0x20 turns a capital letter into its small one, so 'D' and 'd' both give 13.
        cp = cp * 16 + static_cast<char32_t>(std::isdigit(static_cast<unsigned char>(d)) ? d - '0' : (d | 0x20) - 'a' + 10);
      }
      if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
      text::appendUtf8(out, cp);
      i += 1 + digits;
    } else if (kind == 'N') {
      if (i + 2 >= text.size() || text[i + 2] != '{') return std::nullopt;
      const size_t close = text.find('}', i + 3);
      if (close == std::string_view::npos || close == i + 3) return std::nullopt;
      const std::string name(text.substr(i + 3, close - i - 3));
      UErrorCode status = U_ZERO_ERROR;
      UChar32 cp = u_charFromName(U_UNICODE_CHAR_NAME, name.c_str(), &status);
      if (U_FAILURE(status)) {
        // ICU functions do nothing when status already holds a failure, so it is reset before the
        // alias lookup.
        status = U_ZERO_ERROR;
        cp = u_charFromName(U_CHAR_NAME_ALIAS, name.c_str(), &status);
      }
      if (U_FAILURE(status) || cp < 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
      text::appendUtf8(out, static_cast<std::uint32_t>(cp));
      i = close;
    } else {
      // Any other escape stays as written; a doubled backslash is one pair, so "\\u" is no escape.
      out += c;
      out += kind;
      ++i;
    }
  }
  return out;
}

std::string safeUnicodeDecode(std::string_view text) {
  if (auto decoded = decodeUnicodeEscapes(text)) return *decoded;
  try {
    if (auto decoded = decodeUnicodeEscapes(padEscapes(text, "\\\\U[0-9a-fA-F]{1,8}", 10))) return *decoded;
  } catch (const std::exception&) {
  }
  return std::string(text);
}

// Fills up both kinds of short escape before decoding. When decoding still fails, the padded text
// is returned and not the original, in contrast to safeUnicodeDecode.
std::string fixUnicodeInCode(std::string_view code) {
  std::string padded;
  try {
    padded = padEscapes(padEscapes(code, "\\\\u[0-9a-fA-F]{1,4}", 6), "\\\\U[0-9a-fA-F]{1,8}", 10);
  } catch (const std::exception&) {
    return std::string(code);
  }
  if (auto decoded = decodeUnicodeEscapes(padded)) return *decoded;
  return padded;
}

}  // namespace veltora::assist::code
