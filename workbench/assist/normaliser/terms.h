// Term sets of the device report normaliser: the request that asks a model for fault, harm and
// part terms (value lists of the report table, the IMDRF categories, the three modes), and the
// readers that take the three term lists out of its answer. Pure functions; thread-safe.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/table/table.h"

namespace veltora::assist::normaliser {

inline constexpr std::string_view kFaultColumn = "器械故障表现";
inline constexpr std::string_view kHarmColumn = "伤害表现";
inline constexpr std::string_view kProductColumn = "产品名称";
inline constexpr std::string_view kCodeColumn = "报告编码";

inline constexpr std::string_view kFaultHeading = "1. 故障表现术语";
inline constexpr std::string_view kHarmHeading = "2. 伤害表现术语";
inline constexpr std::string_view kPartHeading = "3. 故障部位术语";

// The fence a model puts around the JSON of its answer.
inline constexpr std::string_view kFenceOpener = "```json";
inline constexpr std::string_view kFence = "```";

inline constexpr std::string_view kModeOwn = "单品类自建术语集";
inline constexpr std::string_view kModeSingleImdrf = "单品类IMDRF术语集";
inline constexpr std::string_view kModeMultiImdrf = "多品类IMDRF术语集";
inline constexpr std::string_view kManyProducts = "多个品类的医疗器械";
inline constexpr std::string_view kCancelledConfirmation = "用户取消了术语确认";

// The 24 device problem categories the IMDRF modes bind the fault terms to.
extern const std::array<std::string_view, 24> kImdrfCategories;
// "且故障表现术语严格在以下…：" followed by ['…', '…', …].
std::string imdrfSentence();

struct TermLists {
  std::vector<std::string> fault, harm, part;
  bool operator==(const TermLists&) const = default;
};

// The maximum number of terms: the field's text as a decimal integer (blanks around it allowed),
// 15 when empty. Throws Error otherwise.
long long parseMaximum(std::string_view text);

// The `limit` most frequent whole cell texts of `column` (missing cells not counted), equal counts
// in the order of their first occurrence, one line per value: the value (tab, carriage return and
// line feed written as \t, \r, \n), blanks, and the count right-aligned in one column. Lines are
// joined by "\n"; no values give the empty text.
std::string valueList(const table::Table& reports, std::string_view column, std::size_t limit = 100);

// The user message asking for the three term sets; `mode` is the mode box's text (any text but
// the own-terms and many-products modes counts as the single-product IMDRF mode). Needs the
// columns 器械故障表现, 伤害表现 and 产品名称 and, unless many products are named, one row.
// Throws Error naming what is missing.
std::string termPrompt(const table::Table& reports, long long maximum, std::string_view mode);
std::string termSystemMessage(long long maximum);

// `items` cut like a slice [:limit]: a negative limit -k drops the last k.
std::vector<std::string> cutToMaximum(std::vector<std::string> items, std::optional<long long> limit);

// The three lists of a parsed answer: per list the first present of "<x>术语" and "<x>" (an array
// gives its elements, an object its member names, a text one term), cut to `maximum`. Throws
// Error for a value that cannot be listed or a document that is not an object (an array or text
// naming none of the six members gives three empty lists).
TermLists extractTermsFromJson(const nlohmann::json& answer, std::optional<long long> maximum);

// The terms under the line that starts with `heading` (after trimming), up to the first empty
// line: every line starting with a digit gives the part between its first ". " and the next one
// (the whole line without ". "), trimmed. Never fails.
std::vector<std::string> extractTerms(std::string_view response, std::string_view heading);

// Reads the term answer: fence removal, JSON, a repeated chat-completion response under
// "choices", the heading fallback (which logs "JSON解析失败，使用原始提取方法: …"). Throws Error
// when a repeated response holds no content.
TermLists interpretTermAnswer(std::string_view answer, long long maximum,
                              const std::function<void(const std::string&)>& log);

// Whether a line of the confirmation boxes is refused (it holds the reserved ";").
bool hasReservedSeparator(const TermLists& lines);
// The boxes' lines trimmed, blank ones dropped.
TermLists cleanConfirmedLines(const TermLists& lines);
// The confirmed lists cut to the maximum; throws Error("用户取消了术语确认") when one is empty.
TermLists acceptConfirmed(const TermLists& confirmed, long long maximum);

}  // namespace veltora::assist::normaliser
