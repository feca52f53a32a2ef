#include "quality/scoring/scoring.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/io/json_parse.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/table/whole_number.h"
#include "core/text/excerpt.h"
#include "core/text/unicode.h"
#include "workbench/assist/models/chat_request.h"

namespace veltora::quality::scoring {

using nlohmann::json;
using table::Cell;

namespace {

// What the JSON reader cannot hold is read as a marked string (a control character no answer's
// string holds unescaped, then a kind and the number as written): NaN, an infinity (Infinity, or a
// number beyond a double's range such as 1e400), and a whole number beyond 64 bits, whose digits
// the reader would round.
constexpr char kMark = '\x01';
constexpr std::string_view kNanMark = "\x01NaN\x01";
enum class Marked { None, NaN, Infinite, Digits };

const std::string kInstruction =
    "请根据以下医疗器械不良事件报告内容和评分标准，为报告的每个子项目严格打分。\n"
    "重要评分规则:\n"
    "1. 必须逐项检查是否符合评分标准中的每个要求\n"
    "2. 完全符合所有要求才给满分，部分符合按比例扣分\n"
    "3. 完全不符合或缺失必要内容给0分\n"
    "4. 要综合考虑整个报告来给每个子项目的评分项（如果有关联）\n"
    "5. 使用过程（或调查过程）这个子项目不能给满分，要参照评分标准考虑填写的情况，如果过于简单要给低分\n"
    "6. 返回格式必须包含实际报告ID和扣分原因\n"
    "\n"
    "=== 报告内容 ===\n";

const std::string kFormatHead =
    "\n\n=== 评分结果格式 ===\n"
    "请返回如下格式的JSON (必须包含实际report_id和扣分原因):\n"
    "{\n"
    "  \"report_id\": \"";

const std::string kFormatTail =
    "\",\n"
    "  \"scores\": [\n"
    "    {\"item_id\": \"子项目ID1\", \"score\": 分数, \"deduction_reason\": \"扣分原因(如果有)\"},\n"
    "    {\"item_id\": \"子项目ID2\", \"score\": 分数, \"deduction_reason\": \"扣分原因(如果有)\"}\n"
    "  ]\n"
    "}\n"
    "\n"
    "评分示例:\n"
    "- 如果'产品名称'填写正确且与注册证匹配，给满分4分，扣分原因留空\n"
    "- 如果'事件发生日期'未填写，给0分，扣分原因:'缺失事件发生日期'\n"
    "- 如果'使用过程'描述过于简单(如少于15字)，给8分，扣分原因:'使用过程描述过于简单，未达到字数要求'";

bool present(const Cell& cell) {
  if (cell.isNa()) return false;
  if (cell.isText()) return !cell.asText().empty();
  if (cell.isNumber()) return cell.asFloat() != 0.0;
  return true;
}

std::string marked(char kind, std::string_view written) {
  return json(std::string(1, kMark) + kind + std::string(1, kMark) + std::string(written)).dump();
}

// A marked string's kind and the number as written.
Marked markOf(const std::string& text, std::string_view* written = nullptr) {
  if (text == kNanMark) return Marked::NaN;
  if (text.size() < 3 || text[0] != kMark || text[2] != kMark) return Marked::None;
  if (written) *written = std::string_view(text).substr(3);
  return text[1] == 'i' ? Marked::Infinite : text[1] == 'd' ? Marked::Digits : Marked::None;
}

// A JSON number as written from `at`: its end, and whether it is a whole number (no point, no
// exponent). Nothing when the text there is no number of JSON's grammar.
std::optional<std::pair<std::size_t, bool>> numberAt(std::string_view text, std::size_t at) {
  std::size_t k = at;
  const auto digits = [&] {
    const std::size_t from = k;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') ++k;
    return k > from;
  };
  if (k < text.size() && text[k] == '-') ++k;
  if (k < text.size() && text[k] == '0') {
    ++k;
  } else if (!digits()) {
    return std::nullopt;
  }
  bool whole = true;
  if (k < text.size() && text[k] == '.') {
    ++k;
    if (!digits()) return std::nullopt;
    whole = false;
  }
  if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
    ++k;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    if (!digits()) return std::nullopt;
    whole = false;
  }
  return std::make_pair(k, whole);
}

// The JSON text with what the reader cannot hold (outside strings) marked: bare NaN, Infinity and
// -Infinity, numbers beyond a double's range and whole numbers beyond 64 bits.
std::string markUnreadableNumbers(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      out += c;
      if (c == '\\' && i + 1 < text.size()) {
        out += text[++i];
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') inString = true;
    const std::string_view rest = std::string_view(text).substr(i);
    if (rest.starts_with("NaN")) {
      out += json(std::string(kNanMark)).dump();
      i += 2;
    } else if (rest.starts_with("-Infinity") || rest.starts_with("Infinity")) {
      const std::size_t length = rest.front() == '-' ? 9 : 8;
      out += marked('i', rest.substr(0, length));
      i += length - 1;
    } else if (const auto number = (c == '-' || (c >= '0' && c <= '9')) ? numberAt(text, i) : std::nullopt) {
      const std::string_view written = std::string_view(text).substr(i, number->first - i);
      const char* end = written.data() + written.size();
      bool held = true;
      if (number->second) {
        std::int64_t signedValue = 0;
        std::uint64_t unsignedValue = 0;
        held = std::from_chars(written.data(), end, signedValue).ec == std::errc() ||
               std::from_chars(written.data(), end, unsignedValue).ec == std::errc();
      } else {
        held = std::isfinite(std::strtod(std::string(written).c_str(), nullptr));  // 1e-400 reads as 0
      }
      out += held ? std::string(written) : marked(number->second ? 'd' : 'i', written);
      i = number->first - 1;
    } else {
      out += c;
    }
  }
  return out;
}

std::string numberText(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  return table::textForm(Cell::number(value));
}

// The text form of an answer value.
std::string valueText(const json& value) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    std::string_view written;
    switch (markOf(text, &written)) {
      case Marked::NaN: return "nan";
      case Marked::Infinite: return written.front() == '-' ? "-inf" : "inf";
      case Marked::Digits: return std::string(written);
      case Marked::None: break;
    }
    return text;
  }
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) return numberText(value.get<double>());
  if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
  if (value.is_null()) return "None";
  return value.dump();
}

// A score as read from an answer: the whole number (an integer cell within 64 bits, a whole double
// where it was read as one, else its decimal digits as text, as readers keep a whole number too
// long for 64 bits) and its digits for the console, exact at any size.
struct ReadScore {
  Cell value;
  std::string digits;
};

// `number` (finite) cut toward zero.
ReadScore wholeOf(double number) {
  const double whole = std::trunc(number) + 0.0;  // -0.5 gives 0, not -0
  if (table::inInt64Range(whole)) {
    const auto integer = static_cast<std::int64_t>(whole);
    return {Cell::integer(integer), std::to_string(integer)};
  }
  char digits[400];  // a double's largest whole value has 309 digits
  std::snprintf(digits, sizeof digits, "%.0f", whole);
  return {Cell::number(whole), digits};
}

// A whole number's decimal digits (an optional "-", no leading zeros): within 64 bits an integer
// cell, beyond them the digits as text.
ReadScore wholeOfDigits(const std::string& digits) {
  std::int64_t number = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), number).ec == std::errc())
    return {Cell::integer(number), digits};
  return {Cell::text(digits), digits};
}

// The entry's score as a whole number of any size: an integer as it is, a number with a fraction or
// an exponent cut toward zero, a truth value as 1 or 0, a text of decimal digits (a sign and blanks
// around allowed) as its number. Anything else fails the answer, an infinity and NaN included.
ReadScore wholeScore(const json& value) {
  if (value.is_boolean()) return wholeOf(value.get<bool>() ? 1 : 0);
  if (value.is_number_unsigned()) return wholeOfDigits(std::to_string(value.get<std::uint64_t>()));
  if (value.is_number_integer()) {
    const auto number = value.get<std::int64_t>();
    return {Cell::integer(number), std::to_string(number)};
  }
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number)) throw Error("分数不是有限数: " + numberText(number));
    return wholeOf(number);
  }
  if (value.is_string()) {
    std::string_view written;
    switch (markOf(value.get_ref<const std::string&>(), &written)) {
      case Marked::Digits: return wholeOfDigits(std::string(written));
      case Marked::Infinite:
        if (written.back() == 'y') throw Error("分数不是有限数: " + std::string(written));
        throw Error("分数不是有限数: " + text::boundedExcerpt(written) + "（超出双精度数的范围）");
      case Marked::NaN:
      case Marked::None: break;
    }
    std::string_view digits = text::strip(value.get_ref<const std::string&>());
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
      return wholeOfDigits((negative && digits != "0" ? "-" : "") + std::string(digits));
    }
  }
  throw Error("无法转换为整数的分数: " + text::boundedExcerpt(valueText(value)));
}

// -1, 0 or 1 as the whole number `a` (a number cell, or the digits of one beyond 64 bits) is below,
// equal to or above the number `b`; exact, whatever their size.
int compareNumbers(const Cell& a, const Cell& b) {
  if (a.isText()) {
    // Beyond 64 bits: of larger size than any integer cell; against a double, the nearest double
    // orders it unless the two are equal, and then the double's own digits do.
    const std::string& digits = a.asText();
    const int sign = digits.front() == '-' ? -1 : 1;
    if (b.kind() == Cell::Kind::Int) return sign;
    const double nearest = std::strtod(digits.c_str(), nullptr);
    const double other = b.asFloat();
    if (nearest != other) return nearest < other ? -1 : 1;
    const std::string otherDigits = wholeOf(other).digits;
    if (digits.size() != otherDigits.size()) return (digits.size() < otherDigits.size() ? -1 : 1) * sign;
    return (digits < otherDigits ? -1 : digits > otherDigits) * sign;
  }
  if (a.kind() == Cell::Kind::Int && b.kind() == Cell::Kind::Int) return a.asInt() < b.asInt() ? -1 : a.asInt() > b.asInt();
  return a.asFloat() < b.asFloat() ? -1 : a.asFloat() > b.asFloat();
}

}  // namespace

std::string scoringPrompt(const Cell& reportId, const Report& report, const Standards& standards) {
  std::string prompt = kInstruction;
  bool first = true;
  for (const ScoreItem& item : report.items) {
    if (!first) prompt += "\n";
    first = false;
    prompt += "\n### 子项目 " + item.itemId + " ###\n";
    prompt += "条目: " + table::textForm(item.name) + "\n";
    if (present(item.description)) prompt += "详细描述: " + table::textForm(item.description) + "\n";
    for (const auto& [column, value] : item.content) {
      if (column == "条目" || column == "详细描述") continue;
      prompt += column + ": " + table::textForm(value) + "\n";
    }
    if (item.standardId) {
      const auto found = standards.find(*item.standardId);
      if (found != standards.end()) {
        prompt += "\n评分标准 (满分" + table::textForm(found->second.maximum) + "分): " + found->second.text + "\n";
      }
    }
  }
  return prompt + kFormatHead + table::textForm(reportId) + kFormatTail;
}

std::string promptPreview(const Cell& reportId, const std::string& prompt) {
  std::size_t offset = 0;
  for (std::size_t count = 0; count < 2000 && offset < prompt.size(); ++count) text::decodeUtf8(prompt, offset);
  return "\n=== 构建的提示词 (报告 " + table::textForm(reportId) + ") ===\n" + prompt.substr(0, offset) + "...";
}

ScoreDetails parseScoringResponse(const std::string& response, const Cell& reportId, const Report& report,
                                  const Standards& standards, const std::function<void(const std::string&)>& console) {
  const auto say = [&](const std::string& line) {
    if (console) console(line);
  };
  std::string text(text::strip(response));
  if (text::startsWith(text, "```json")) text = std::string(text::strip(std::string_view(text).substr(7)));
  if (text::endsWith(text, "```")) text = std::string(text::strip(std::string_view(text).substr(0, text.size() - 3)));
  try {
    const json answer = assist::parseAnswerJson(markUnreadableNumbers(text), "模型的回答",
                                                [&](const std::string& line) { say("警告: " + line); });
    if (!answer.is_object()) throw Error("响应不是 JSON 对象");
    const std::string expected = table::textForm(reportId);
    const auto id = answer.find("report_id");
    if (text::lower(id == answer.end() ? std::string() : valueText(*id)) == "报告id") {
      say("警告: 报告ID未正确替换，但继续处理 (预期:" + expected + ")");
    } else {
      const std::string actual = id == answer.end() ? "None" : valueText(*id);
      if (actual != expected) say("警告: 报告ID不匹配 (预期:" + expected + ", 实际:" + actual + ")");
    }
    ScoreDetails details;
    const auto scores = answer.find("scores");
    if (scores == answer.end() || (scores->is_string() && scores->get<std::string>().empty()) ||
        (scores->is_object() && scores->empty())) {
      return details;
    }
    if (!scores->is_array()) throw Error("scores 不是列表");
    for (const json& entry : *scores) {
      if (!entry.is_object()) throw Error("评分条目不是对象: " + entry.dump());
      const std::string itemId = entry.contains("item_id") ? valueText(entry["item_id"]) : std::string();
      const ReadScore score = wholeScore(entry.contains("score") ? entry["score"] : json(0));
      const std::string reason = entry.contains("deduction_reason") ? valueText(entry["deduction_reason"]) : std::string();
      const ScoreItem* item = nullptr;
      for (const ScoreItem& candidate : report.items) {
        if (candidate.itemId == itemId) {
          item = &candidate;
          break;
        }
      }
      if (!item) {
        say("警告: 无效的子项目ID: " + text::boundedExcerpt(itemId));
        continue;
      }
      Cell maximum = Cell::integer(0);
      if (item->standardId) {
        const auto found = standards.find(*item->standardId);
        if (found != standards.end()) maximum = found->second.maximum;
      }
      if (!maximum.isNa() && !maximum.isNumber()) throw Error("满分不是数字: " + table::textForm(maximum));
      // Only the maximum bounds a score; a negative one goes in as read.
      Cell stored = score.value;
      std::string storedReason = reason;
      if (maximum.isNa()) {
        storedReason.clear();
      } else if (compareNumbers(score.value, maximum) > 0) {
        say("警告: 分数超过满分 (item_id:" + itemId + ", 分数:" + text::boundedExcerpt(score.digits) +
            ", 满分:" + table::textForm(maximum) + ")");
        stored = maximum;
        storedReason.clear();
      } else if (compareNumbers(score.value, maximum) == 0) {
        storedReason.clear();
      }
      details[itemId] = ItemScore{stored, storedReason};
    }
    return details;
  } catch (const std::exception& error) {
    throw Error("解析评分响应失败: " + platform::describeFailure(error) + "\n响应内容: " + text::boundedExcerpt(text));
  }
}

}  // namespace veltora::quality::scoring

namespace veltora::quality::scoring {

std::size_t updateScores(table::Table& df, const Cell& reportId, const Report& report, const ScoreDetails& scores,
                         const std::function<void(const std::string&)>& console) {
  const auto say = [&](const std::string& line) {
    if (console) console(line);
  };
  std::size_t updated = 0;
  for (const ScoreItem& item : report.items) {
    const auto entry = scores.find(item.itemId);
    if (entry == scores.end()) continue;
    std::vector<std::size_t> rows;
    if (df.has("序号") && df.has("条目") && !item.number.isNa() && !item.name.isNa()) {
      const table::Column& numbers = df.column("序号");
      const table::Column& names = df.column("条目");
      for (std::size_t row = 0; row < df.rowCount(); ++row) {
        if (table::sameValue(numbers.at(row), item.number) && table::sameValue(names.at(row), item.name)) rows.push_back(row);
      }
    }
    if (rows.empty()) {
      say("警告: 未找到匹配行 (序号:" + table::textForm(item.number) + ", 条目:" + table::textForm(item.name) + ")");
      continue;
    }
    if (!df.has("评分")) df.append("评分", table::Column::missing(table::ColumnType::Float64, df.rowCount()));
    if (!df.has("扣分原因")) df.append("扣分原因", table::Column::texts(std::vector<std::string>(df.rowCount())));
    const std::size_t scoreAt = df.position("评分"), reasonAt = df.position("扣分原因");
    for (std::size_t row : rows) {
      df.set(row, scoreAt, entry->second.score);
      df.set(row, reasonAt, Cell::text(entry->second.reason));
    }
    ++updated;
    say("更新评分 - 报告 " + table::textForm(reportId) + " 子项目 " + item.itemId + ": " +
        table::textForm(entry->second.score) + "分 (条目:" + table::textForm(item.name) + "), 扣分原因: " + entry->second.reason);
  }
  say("报告 " + table::textForm(reportId) + " 完成评分更新，共更新 " + std::to_string(updated) + "/" +
      std::to_string(scores.size()) + " 项");
  return updated;
}

}  // namespace veltora::quality::scoring
