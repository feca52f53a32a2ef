/*
 * Builds the request for three term lists and reads them back from a free-form model answer.
 * termPrompt puts frequency lists of the table's values into a numbered layout, and
 * interpretTermAnswer tries JSON first and then the same numbered headings. The lists keep the
 * order fault, harm, part throughout. After the user has edited them, cleanConfirmedLines has to
 * run before acceptConfirmed, which cuts the lists and refuses an empty one. Nothing is kept
 * between calls.
 */
#include "workbench/assist/normaliser/terms.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "core/io/json_parse.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/text/unicode.h"
#include "workbench/assist/models/chat_request.h"

namespace veltora::assist::normaliser {

using nlohmann::json;

// These texts enter the prompt word for word and in this order, each between single quotes, so an
// entry should not contain a single quote itself. The last entry takes whatever fits none of the
// others.
const std::array<std::string_view, 24> kImdrfCategories{
    "患者器械相互作用问题（生物相容性、排异反应、形状尺寸不当、过敏、患者感染等）",
    "包装或运输问题（包装损坏、运输损坏等）",
    "化学问题（异味、结块、沉淀、PH异常、显色异常、凝血、溶血等）",
    "材料完整性问题（破裂、断裂、粘合失效、材料变形、材料穿孔等）",
    "机械问题（堵塞、非材料问题产生的渗漏、设备机械故障、机械异响等）",
    "光学问题（散焦、可见光透视异常等）",
    "电气或电子特性问题（电池、充电、电源、放电等）",
    "准确度、精确度或校准问题（读数不准确、过高过低、过快过慢、精确度不足、假阳性、假阴性、校准失效、矫正不足等）",
    "输出问题（显示信息有错误、图像有问题、能量/辐射输出问题等）",
    "温度问题（过热、过冷等）",
    "计算机软件问题（计算机系统、程序、网络、数据丢失、时间不准等）",
    "连接问题（连接松动、连接断开、松动脱落、连接不充分、连接受阻等）",
    "通信或传输问题（与器械读取用于解释或测量的信号故障相关的问题）",
    "输注或流量问题（与器械未能按预期输送或抽吸液体或气体相关的问题）",
    "激活、定位或分离问题（激活失败、器械错位、难以进入、难以分离或过早分离等）",
    "保护措施问题（无报警、误报警、低声音报警、延迟报警、保护措施失效、自检失败等）",
    "相容性问题（组件、附件、系统间不兼容）",
    "污染或去污问题（与器械、其表面或包装材料中发现存在任何非预期异物相关的问题、微生物污染等）",
    "环境相容性问题（环境噪声、环境温湿度、供水、供电等）",
    "安装相关问题（组装错误、配置错误等）",
    "标签、使用说明书或培训问题（与器械标标签、使用说明书、培训和维护文件或指南相关的问题）",
    "器械使用问题（与未能按照制造商的建议或公认的最佳实践处理、维修或操作器械相关的问题）",
    "设计缺陷问题（器械设计缺陷）",
    "其他（不属于以上任何归类的）",
};

namespace {

// Characters whose Unicode numeric type is decimal or digit (the common ranges).
bool isUnicodeDigit(std::uint32_t c) {
  // Both ends of a range are included. Circled digits count up to U+2468 (⑨), but U+2469 (⑩) is a
  // number rather than a digit and is left out; a plain "10" passes through its first character.
  static constexpr std::pair<std::uint32_t, std::uint32_t> kRanges[] = {
      {0x30, 0x39},     {0xB2, 0xB3},     {0xB9, 0xB9},     {0x660, 0x669},   {0x6F0, 0x6F9},
      {0x7C0, 0x7C9},   {0x966, 0x96F},   {0x9E6, 0x9EF},   {0xE50, 0xE59},   {0x1369, 0x1371},
      {0x2070, 0x2070}, {0x2074, 0x2079}, {0x2080, 0x2089}, {0x2460, 0x2468}, {0x2474, 0x247C},
      {0x2488, 0x2490}, {0x24EA, 0x24EA}, {0x24F5, 0x24FD}, {0x24FF, 0x24FF}, {0x2776, 0x277E},
      {0x2780, 0x2788}, {0x278A, 0x2792}, {0xFF10, 0xFF19}, {0x1D7CE, 0x1D7FF}, {0x1F100, 0x1F10A},
  };
  for (const auto& [low, high] : kRanges) {
    if (c >= low && c <= high) return true;
  }
  return false;
}

// Keeps a cell with line breaks on one line of the value list. Going byte by byte cannot split a
// character, since the bytes of multi-byte UTF-8 sequences never equal these ASCII controls.
// Backslashes stay as they are.
std::string escapeControls(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string stripped(std::string_view text) { return std::string(text::strip(text)); }

// Text is taken without quotes; other values keep their JSON form, so 3 gives "3" and null gives
// "null".
std::string itemText(const json& item) { return item.is_string() ? item.get<std::string>() : item.dump(); }

// The items of a wanted member's value.
std::vector<std::string> listItems(const json& value, std::string_view name) {
  std::vector<std::string> items;
  if (value.is_array()) {
    for (const json& element : value) items.push_back(itemText(element));
  } else if (value.is_object()) {
    // Only the keys are used, and they arrive sorted rather than in the order of the answer,
    // because this json type keeps its members in a sorted map. A later cut therefore keeps the
    // first keys by sort order.
    for (auto it = value.begin(); it != value.end(); ++it) items.push_back(it.key());
  } else if (value.is_string()) {
    items.push_back(value.get<std::string>());
  } else {
    // Numbers, booleans and null end here. Under interpretTermAnswer the exception leads to the
    // heading search instead of failing the run.
    throw Error("成员 " + std::string(name) + " 的值不能列出: " + value.dump());
  }
  return items;
}

// The rows follow the member order of TermLists, which extractTermsFromJson relies on when it
// fills the result by index. Within a row the first name has priority.
constexpr std::array<std::array<std::string_view, 2>, 3> kMemberNames{{
    {"故障表现术语", "故障表现"},
    {"伤害表现术语", "伤害表现"},
    {"故障部位术语", "故障部位"},
}};

// Removes a "```json" opening and a "```" closing, trimming after each.
std::string removeAnswerFence(std::string_view answer) {
  std::string text(answer);
  // The opener is recognised only at the very start. Trimming here also removes blanks after the
  // closing fence, so that the next test can find it: "```json\n{}\n```\n" becomes "{}\n```" and
  // then "{}".
  if (text::startsWith(text, kFenceOpener)) text = stripped(std::string_view(text).substr(kFenceOpener.size()));
  if (text::endsWith(text, kFence)) text = stripped(std::string_view(text).substr(0, text.size() - kFence.size()));
  return text;
}

TermLists fromHeadings(std::string_view text, long long maximum) {
  // Each heading is searched from the top of the text, so the sections may come in any order, and
  // a missing one gives an empty list.
  return {cutToMaximum(extractTerms(text, kFaultHeading), maximum),
          cutToMaximum(extractTerms(text, kHarmHeading), maximum),
          cutToMaximum(extractTerms(text, kPartHeading), maximum)};
}

// A type of its own lets interpretTermAnswer pass this failure on while other exceptions fall back
// to the headings.
struct NoContent : Error {
  using Error::Error;
};

}  // namespace

std::string imdrfSentence() {
  std::string out = "且故障表现术语严格在以下不良事件术语集选取（不能改变任何文字和符号，也要保留括号和括号里的内容）：[";
  for (std::size_t i = 0; i < kImdrfCategories.size(); ++i) {
    if (i > 0) out += ", ";
    out += "'";
    out += kImdrfCategories[i];
    out += "'";
  }
  return out + "]";
}

long long parseMaximum(std::string_view text) {
  const std::string_view trimmed = text::strip(text);
  // Tests the untrimmed text: a field holding only blanks does not get the default but is refused
  // below.
  if (text.empty()) return 15;
  std::string_view digits = trimmed;
  // from_chars accepts a leading minus but no plus, so the plus is removed by hand.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  long long value = 0;
  // Parsing stops at the first character that does not fit, so comparing the end pointer is what
  // refuses "12a" or "3.5". A number too large for long long is reported through the error code.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
      (digits.front() == '-' && digits.size() == 1)) {
    throw Error("术语集最大数量不是整数: '" + std::string(text) + "'");
  }
  return value;
}

std::string valueList(const table::Table& reports, std::string_view column, std::size_t limit) {
  const table::Column& values = reports.column(column);
  std::vector<std::string> order;
  std::unordered_map<std::string, std::size_t> counts;
  for (std::size_t row = 0; row < values.size(); ++row) {
    if (values.isNa(row)) continue;
    std::string value = values.text(row);
    // The key is copied into the map, so value is still intact when it is moved into order on
    // first sight.
    auto [it, fresh] = counts.try_emplace(value, 0);
    if (fresh) order.push_back(std::move(value));
    ++it->second;
  }
  // Stability keeps equal counts in order of first occurrence. For the cells a, b, b, c the order
  // a, b, c becomes b, a, c.
  std::stable_sort(order.begin(), order.end(),
                   [&](const std::string& a, const std::string& b) { return counts[a] > counts[b]; });
  // Cut after sorting, so the rarest values drop out, and before measuring, so they do not widen
  // the columns.
  if (order.size() > limit) order.resize(limit);
  std::vector<std::string> shown;
  std::size_t valueWidth = 0, countWidth = 0;
  for (const std::string& value : order) {
    shown.push_back(escapeControls(value));
    valueWidth = std::max(valueWidth, text::codePointLength(shown.back()));
    countWidth = std::max(countWidth, std::to_string(counts[value]).size());
  }
  std::string out;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0) out += "\n";
    out += text::padRight(shown[i], valueWidth) + "    " + text::padLeft(std::to_string(counts[order[i]]), countWidth);
  }
  return out;
}

std::string termPrompt(const table::Table& reports, long long maximum, std::string_view mode) {
  // All three columns are required in every mode, even though the many-products mode never reads
  // the product name.
  for (std::string_view column : {kFaultColumn, kHarmColumn, kProductColumn}) {
    if (!reports.has(column)) throw Error("缺少列: " + std::string(column));
  }
  const std::string faults = valueList(reports, kFaultColumn);
  const std::string harms = valueList(reports, kHarmColumn);
  std::string product;
  if (mode == kModeMultiImdrf) {
    product = kManyProducts;
  } else {
    if (reports.rowCount() == 0) throw Error("表格没有数据行，无法取得产品名称");
    product = reports.column(kProductColumn).text(0);
  }
  // An unknown mode text also gets the category sentence, as only the own-terms mode leaves it
  // out.
  const std::string sentence = mode == kModeOwn ? std::string() : imdrfSentence();
  const std::string max = std::to_string(maximum);
  // The fault values appear twice, because part terms are drawn from the fault descriptions as
  // well. The numbered titles in the format section begin with the same text as the heading
  // constants, which lets extractTerms find them in an answer that follows this layout; change
  // them together.
  return "这是一份" + product +
         "所发生的不良事件的情况，请结合该产品的机构特点，请分别从以下三类描述中归纳标准术语（每类不超过" + max +
         "个，并且最后一个为包括编号的'其他'：\n=== 故障表现 ===\n" + faults + "\n\n=== 伤害表现 ===\n" + harms +
         "\n\n=== 故障部位 ===\n" + faults + "\n\n格式要求：\n1. 故障表现术语（最多" + max +
         "个，要合并类似但不同表述的故障表现，每个术语尽量简短，不能有重复，从频次多到少排列，但不用列出频次" + sentence +
         "）：\n  1.1 术语1\n  1.2 术语2\n  ...\n2. 伤害表现术语（最多" + max +
         "个，要合并类似但不同表述的伤害表现（注意区分故障表现），每个术语尽量简短，不能有重复，从频次多到少排列，但不用列出频次）：\n  2.1 术语1\n  ...\n3. 故障部位术语（最多" +
         max +
         "个，要合并类似但不同表述的故障部位，注意列出的是部位或部件，每个术语尽量简短，不能有重复，从频次多到少排列，但不用列出频次）：\n  3.1 术语1\n  ...";
}

std::string termSystemMessage(long long maximum) {
  return "你是一个医疗设备和医疗耗材的管理专家，请从三类描述中分别提取不超过" + std::to_string(maximum) +
         "个标准术语，返回JSON格式";
}

std::vector<std::string> cutToMaximum(std::vector<std::string> items, std::optional<long long> limit) {
  if (!limit) return items;
  const long long size = static_cast<long long>(items.size());
  // With five items, limit 3 keeps three, -2 keeps three, 9 keeps five and -9 keeps none. The
  // result never exceeds the size, so the resize cannot add empty terms.
  const long long keep = *limit >= 0 ? std::min(*limit, size) : std::max(0LL, size + *limit);
  items.resize(static_cast<std::size_t>(keep));
  return items;
}

TermLists extractTermsFromJson(const json& answer, std::optional<long long> maximum) {
  if (!answer.is_object()) {
    // Tries the six member names with the given test: an array must hold a name as a whole
    // element, while a text only has to contain one. A match means the terms may be there in
    // another shape, so the code throws and the caller can search the headings.
    const auto names = [&](auto&& holds) {
      for (const auto& pair : kMemberNames) {
        for (std::string_view name : pair) {
          if (holds(name)) return true;
        }
      }
      return false;
    };
    if (answer.is_array() && !names([&](std::string_view name) {
          return std::any_of(answer.begin(), answer.end(),
                             [&](const json& element) { return element.is_string() && element.get<std::string>() == name; });
        })) {
      return {};
    }
    if (answer.is_string() && !names([&](std::string_view name) { return text::contains(answer.get<std::string>(), name); })) {
      return {};
    }
    throw Error("JSON 顶层不是对象");
  }
  std::array<std::vector<std::string>, 3> lists;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::string_view name : kMemberNames[i]) {
      const auto it = answer.find(std::string(name));
      if (it == answer.end()) continue;
      lists[i] = cutToMaximum(listItems(*it, name), maximum);
      // The first name present decides, even if its list is empty; the second name is then not
      // consulted. A list with neither name stays empty.
      break;
    }
  }
  return {std::move(lists[0]), std::move(lists[1]), std::move(lists[2])};
}

std::vector<std::string> extractTerms(std::string_view response, std::string_view heading) {
  std::vector<std::string> terms;
  bool open = false;
  std::size_t start = 0;
  // The comparison includes the size so that a last line without a line feed is still read; start
  // then becomes size + 1 and ends the loop.
  while (start <= response.size()) {
    const std::size_t end = std::min(response.find('\n', start), response.size());
    const std::string_view line = text::strip(response.substr(start, end - start));
    start = end + 1;
    if (text::startsWith(line, heading)) {
      open = true;
      continue;
    }
    if (!open) continue;
    // Blank lines before the heading were already skipped above, so only one after it closes the
    // section. A blank line directly below the heading gives no terms.
    if (line.empty()) break;
    std::size_t offset = 0;
    if (!isUnicodeDigit(text::decodeUtf8(line, offset))) continue;
    std::string_view term = line;
    // Looks for a dot followed by a space. "1. 漏液. 严重" gives "漏液", whereas "1.1 漏液" has no such
    // pair and is kept whole, number included.
    const std::size_t first = line.find(". ");
    if (first != std::string_view::npos) {
      term = line.substr(first + 2);
      term = term.substr(0, std::min(term.find(". "), term.size()));
    }
    terms.emplace_back(text::strip(term));
  }
  return terms;
}

TermLists interpretTermAnswer(std::string_view answer, long long maximum,
                              const std::function<void(const std::string&)>& log) {
  const std::string text = removeAnswerFence(answer);
  try {
    const AnswerNote note = [&](const std::string& line) {
      if (log) log("⚠️ " + line);
    };
    const json parsed = parseAnswerJson(text, "模型的回答", note);
    if (parsed.is_object() && parsed.contains("choices")) {
      const json& choices = parsed["choices"];
      // The order of these tests matters: each one makes the next access valid, since reading a
      // missing key of a const json is undefined.
      if (!choices.is_array() || choices.empty() || !choices[0].is_object() || !choices[0].contains("message") ||
          !choices[0]["message"].is_object() || !choices[0]["message"].contains("content")) {
        throw NoContent("大模型返回的 choices 中没有内容");
      }
      const json& content = choices[0]["message"]["content"];
      const std::string contentText = itemText(content);
      try {
        return extractTermsFromJson(parseAnswerJson(contentText, "模型回答的内容", note), maximum);
      } catch (const std::exception&) {
        // Searches the unpacked content, whose line breaks are real. In the surrounding JSON text
        // they are still escaped, and the headings would not start a line.
        return fromHeadings(contentText, maximum);
      }
    }
    TermLists lists = extractTermsFromJson(parsed, maximum);
    if (lists.fault.empty() && lists.harm.empty() && lists.part.empty()) return fromHeadings(parsed.dump(), maximum);
    // One filled list is enough here. Lists that are still empty go on to the confirmation, and
    // acceptConfirmed refuses them if they stay empty.
    return lists;
  } catch (const NoContent&) {
    throw;
  } catch (const std::exception& error) {
    if (log) log(std::string("JSON解析失败，使用原始提取方法: ") + platform::describeFailure(error));
    return fromHeadings(text, maximum);
  }
}

bool hasReservedSeparator(const TermLists& lines) {
  for (const auto* list : {&lines.fault, &lines.harm, &lines.part}) {
    for (const std::string& line : *list) {
      // Only the ASCII semicolon is refused; the full-width "；" passes.
      if (line.find(';') != std::string::npos) return true;
    }
  }
  return false;
}

TermLists cleanConfirmedLines(const TermLists& lines) {
  const auto clean = [](const std::vector<std::string>& list) {
    std::vector<std::string> out;
    for (const std::string& line : list) {
      // Trimming comes before the test, so a list of blank lines becomes truly empty and
      // acceptConfirmed can detect it. Order and duplicates are kept.
      std::string trimmed = stripped(line);
      if (!trimmed.empty()) out.push_back(std::move(trimmed));
    }
    return out;
  };
  return {clean(lines.fault), clean(lines.harm), clean(lines.part)};
}

TermLists acceptConfirmed(const TermLists& confirmed, long long maximum) {
  // The cut comes before the check for empty lists, so a maximum of 0 ends in the same error as a
  // dismissed dialog.
  TermLists out{cutToMaximum(confirmed.fault, maximum), cutToMaximum(confirmed.harm, maximum),
                cutToMaximum(confirmed.part, maximum)};
  if (out.fault.empty() || out.harm.empty() || out.part.empty()) throw Error(std::string(kCancelledConfirmation));
  return out;
}

}  // namespace veltora::assist::normaliser
