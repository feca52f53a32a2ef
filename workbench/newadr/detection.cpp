/*
 * Finds which adverse reactions in a set of reports look new for their product and scores the
 * products by them. process_data is the entry. For "证号" and "品种", historyTable condenses the
 * reports not marked new into one reaction list per product, ReactionTests gathers those lists and
 * the library texts under a common product key, and analyze_products adds flag columns, pivots and
 * scores. For "页面" the library is not used: drug makes two count lists and pageText sets them
 * against each other. analyze_products writes its flags into the table it is given, which
 * process_data then hands to the sink beside the result.
 */
#include "workbench/newadr/detection.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/table/ops.h"
#include "core/text/regex.h"
#include "core/text/unicode.h"
#include "workbench/tables/helpers_dict.h"
#include "workbench/tables/helpers_mark.h"
#include "workbench/tables/pivot_engine.h"

namespace veltora::workbench::newadr {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;

namespace {

constexpr const char* kReaction = "不良反应名称（规整）";
constexpr const char* kNewMark = "报告类型-新的";

// Yields a view only for real text; a missing cell, a number or another kind gives nullopt, so
// callers that compare marks treat all of these as "no mark". The view is not a copy, so the
// column has to outlive it.
std::optional<std::string_view> textOf(const Column& column, std::size_t row) {
  if (column.type() == ColumnType::Text) {
    if (column.isMissing(row)) return std::nullopt;
    return column.textAt(row);
  }
  if (column.type() == ColumnType::Object && column.cells()[row].isText()) return column.cells()[row].asText();
  return std::nullopt;
}

// nullopt becomes a missing cell, which keeps an absent value distinct from an empty text.
Column textColumn(const std::vector<std::optional<std::string>>& cells) {
  table::TextColumnBuilder builder;
  builder.reserve(cells.size());
  for (const auto& cell : cells) {
    if (cell) {
      builder.append(*cell);
    } else {
      builder.appendMissing();
    }
  }
  return builder.finish();
}

// A product key: exact cell values, a missing key equal to nothing.
std::optional<std::string> keyOf(const Column& column, std::size_t row) {
  if (column.isNa(row)) return std::nullopt;
  const Cell cell = column.at(row);
  // The prefix keeps the text "12" ("t12") apart from a number whose text form is "12" ("v12").
  // ReactionTests::product builds the "t" form by hand for dictionary texts, so both places have
  // to change together.
  if (cell.isText()) return "t" + cell.asText();
  return "v" + table::textForm(cell);
}

}  // namespace

// The text a test searches for: the cell's text form, without a copy for a text cell.
std::string_view reactionText(const Column& reactions, std::size_t row, std::string& scratch) {
  // The view points either into the column or into `scratch`, so both must outlive it, and a
  // second call with the same `scratch` can invalidate the first result. A missing cell in a text
  // column also takes the `scratch` path.
  if (reactions.type() == ColumnType::Text && !reactions.isMissing(row)) return reactions.textAt(row);
  scratch = reactions.text(row);
  return scratch;
}

namespace {

// Collects the texts of several rows of one product. `any`, not an emptiness test, decides on the
// separator, so an empty first text still counts as an entry. The '|' keeps a name from matching
// across the end of one row's text and the start of the next. A missing cell leaves both outputs
// untouched.
void joinInto(std::string& joined, bool& any, const Column& column, std::size_t row) {
  const Cell cell = column.at(row);
  if (cell.isNa()) return;
  if (any) joined += '|';
  joined += table::textForm(cell);
  any = true;
}

}  // namespace

// Reads each 不良反应 cell as items of the form name（count）, drops items counted fewer than `n` times
// and writes the rest back. A row with no item left is removed, not kept with an empty list, and
// so its product is absent from the result.
Table filter_adverse_effects(const Table& df, int64_t n) {
  static const text::Regex item("([^（]+)（(\\d+)）");
  const Column& cells = df.column("不良反应");
  std::vector<uint8_t> keep(df.rowCount());
  std::vector<std::optional<std::string>> rebuilt(df.rowCount());
  // Counts are compared as digit strings: a count of any length (19 digits and more) stays exact.
  const std::string least = std::to_string(n);
  for (std::size_t row = 0; row < df.rowCount(); ++row) {
    const std::string cell = cells.text(row);
    std::vector<std::string> kept;
    for (const text::Match& match : item.findAll(cell)) {
      const std::string count = text::asciiDecimal(*match.group(2));
      // The comparison works on plain digits, and a negative `n` would put a minus sign into
      // `least`; zero or less therefore keeps every item without comparing.
      if (n <= 0 || text::compareDecimal(count, least) >= 0)
        kept.push_back(std::string(*match.group(1)) + "（" + count + "）");
    }
    if (kept.empty()) continue;
    std::string joined;
    for (std::size_t i = 0; i < kept.size(); ++i) joined += (i ? "、" : "") + kept[i];
    keep[row] = 1;
    // The pattern takes everything before "（" as the name, so an item after the first carries its
    // leading "、". With n = 2, "皮疹（3）、瘙痒（1）、发热（2）" keeps "皮疹（3）" and "、发热（2）"; joining gives
    // "皮疹（3）、、发热（2）", and the doubled sign is reduced to one here.
    rebuilt[row] = text::replaceAll(joined, "、、", "、");
  }
  Table out = df.filter(keep);
  std::vector<std::optional<std::string>> values;
  for (std::size_t row = 0; row < df.rowCount(); ++row) {
    if (keep[row]) values.push_back(rebuilt[row]);
  }
  // `values` holds the kept rows in their old order, so it lines up with `out`, which was filtered
  // by the same mask.
  out.assign("不良反应", textColumn(values));
  out.resetRowLabels();
  return out;
}

// Counts how often each reaction occurs, taking one row per 报告表编码 so that a repeated report does
// not raise the counts, and lists those with at least `n2` occurrences. pageText reads the 条目 and
// 详细描述T columns of the result.
Table drug(const Table& data, int64_t n2) {
  data.position("报告表编码");
  const Table reports = table::dropDuplicates(data, {"报告表编码"});
  const std::vector<std::string> items =
      SMALL_get_list(Cell::text(std::string("use(") + kReaction + ").file"), &reports);
  std::vector<std::string> order;
  std::unordered_map<std::string, int64_t> counts;
  for (const std::string& entry : items) {
    auto [it, inserted] = counts.emplace(entry, 0);
    if (inserted) order.push_back(entry);
    ++it->second;
  }
  // `order` holds the entries as first met, and the stable sort keeps that order among equal
  // counts, so the output does not depend on the hash map's iteration order.
  std::stable_sort(order.begin(), order.end(),
                   [&](const std::string& a, const std::string& b) { return counts[a] > counts[b]; });
  std::vector<std::string> names;
  std::vector<int64_t> values;
  for (const std::string& entry : order) {
    if (counts[entry] < n2) continue;
    names.push_back(entry);
    values.push_back(counts[entry]);
  }
  Table out(names.size());
  out.append("序号", Column::int64s(std::vector<int64_t>(names.size(), 0)));
  out.append("条目", Column::texts(names));
  out.append("详细描述T", Column::int64s(values));
  out.append("逐条查看", Column::texts(std::vector<std::string>(names.size(), "逐条查看")));
  out.append("报表类型", Column::texts(std::vector<std::string>(names.size(), "逐条查看")));
  return out;
}

// Reduces a reaction to a broad keyword for the label search. The first hit in array order wins,
// not the first in the text: "肾肝损伤" gives "肝". A reaction without a keyword comes back whole.
std::string extract_keyword(std::string_view adverse_effect) {
  static const std::array<std::string_view, 8> keywords = {"疹", "痒", "肝", "肾", "白细胞", "血小板", "粒细胞", "红细胞"};
  for (std::string_view keyword : keywords) {
    if (text::contains(adverse_effect, keyword)) return std::string(keyword);
  }
  return std::string(adverse_effect);
}

// Builds one Product per key from both tables. Rows sharing a key are merged, their texts joined
// by '|'; rows with a missing key are skipped. `method` selects the key columns here and in
// keyColumn, so the two choices must stay in step.
ReactionTests::ReactionTests(const Table& df2, const Table& drugInfo, std::string method)
    : method_(std::move(method)) {
  const bool byNumber = method_ == "证号";
  {
    const Column& keys = df2.column(byNumber ? "批准文号" : "通用名称");
    const Column& lists = df2.column("不良反应");
    for (std::size_t row = 0; row < df2.rowCount(); ++row) {
      const auto key = keyOf(keys, row);
      if (!key) continue;
      Product& p = products_[*key];
      joinInto(p.history, p.historyAny, lists, row);
      // Set even when the list cell is missing. The tests need this flag because the library loop
      // below can create the same Product without any history, and an entry in products_ alone
      // would not tell the two apart.
      p.inHistory = true;
    }
  }
  const Column& keys = drugInfo.column(byNumber ? "注册证备案证" : "通用名称");
  const Column& expected = drugInfo.column("预期不良反应（历史数据）");
  const Column& label = drugInfo.column("不良反应AI");
  for (std::size_t row = 0; row < drugInfo.rowCount(); ++row) {
    const auto key = keyOf(keys, row);
    if (!key) continue;
    Product& p = products_[*key];
    joinInto(p.expected, p.expectedAny, expected, row);
    joinInto(p.label, p.labelAny, label, row);
    p.inLibrary = true;
  }
}

const ReactionTests::Product* ReactionTests::product(const Column& keys, std::size_t row) const {
  // A text key column is looked up once per distinct text.
  if (keys.type() == ColumnType::Text) {
    // The cache is tied to the dictionary's address, so a dictionary must stay alive and unchanged
    // while its lookups are in use. A column with another dictionary rebuilds the whole cache;
    // calling by turns with two such columns would lose the gain.
    if (boundDictionary_ != &keys.dictionary()) {
      boundDictionary_ = &keys.dictionary();
      boundProducts_.assign(keys.dictionary().size(), nullptr);
      for (uint32_t code = 0; code < keys.dictionary().size(); ++code) {
        auto it = products_.find("t" + std::string(keys.dictionary().at(code)));
        // The cached pointers lead into products_, which the constructor fills. Adding or removing
        // products later would call for a new cache, since a nullptr stored here means the text
        // was not found when the cache was built.
        if (it != products_.end()) boundProducts_[code] = &it->second;
      }
    }
    const uint32_t code = keys.codes()[row];
    return code == Column::kMissingCode ? nullptr : boundProducts_[code];
  }
  const auto key = keyOf(keys, row);
  if (!key) return nullptr;
  auto it = products_.find(*key);
  return it == products_.end() ? nullptr : &it->second;
}

const Column& ReactionTests::keyColumn(const Table& df) const {
  return df.column(method_ == "证号" ? "-注册证备案证" : "-产品名称");
}

// The forms that take a table look up both columns by name on each call. analyze_products uses the
// column forms instead, which resolve them once per flag.
Cell ReactionTests::is_new_adverse_reaction(const Table& df, std::size_t row) const {
  return is_new_adverse_reaction(keyColumn(df), df.column(kReaction), row);
}
Cell ReactionTests::is_non_new_adverse_reaction(const Table& df, std::size_t row) const {
  return is_non_new_adverse_reaction(keyColumn(df), df.column(kReaction), row);
}
Cell ReactionTests::not_in_expected_adverse_reaction(const Table& df, std::size_t row) const {
  return not_in_expected_adverse_reaction(keyColumn(df), df.column(kReaction), row);
}
Cell ReactionTests::not_in_ai_adverse_reaction(const Table& df, std::size_t row) const {
  return not_in_ai_adverse_reaction(keyColumn(df), df.column(kReaction), row);
}

// Returns the reaction when the product has no history or its history text does not contain it,
// else a missing cell. With the history "皮疹（3）|发热（2）", "头痛" is returned and "发热" gives missing.
// The search is for a substring, so "疹" counts as known too.
Cell ReactionTests::is_new_adverse_reaction(const Column& keys, const Column& reactions, std::size_t row) const {
  const Product* p = product(keys, row);
  if (!p || !p->inHistory) return reactions.at(row);
  std::string scratch;
  return text::contains(p->history, reactionText(reactions, row, scratch)) ? Cell() : reactions.at(row);
}

// The counterpart of is_new_adverse_reaction: for a present reaction exactly one of the two
// returns it. A product without history gives missing here and the reaction there, so a change to
// one condition has to be made in both.
Cell ReactionTests::is_non_new_adverse_reaction(const Column& keys, const Column& reactions, std::size_t row) const {
  const Product* p = product(keys, row);
  if (!p || !p->inHistory) return Cell();
  std::string scratch;
  return text::contains(p->history, reactionText(reactions, row, scratch)) ? reactions.at(row) : Cell();
}

// The blank check comes before the product lookup, so a row without a reaction stays missing
// instead of receiving kNoLibraryEntry. That marker means the product is not in the library; a
// product known from history alone also gets it, because inLibrary is tested as well as the
// pointer.
Cell ReactionTests::not_in_expected_adverse_reaction(const Column& keys, const Column& reactions,
                                                      std::size_t row) const {
  std::string scratch;
  const std::string_view reaction = text::strip(reactionText(reactions, row, scratch));
  if (reaction.empty()) return Cell();
  const Product* p = product(keys, row);
  if (!p || !p->inLibrary) return Cell::text(kNoLibraryEntry);
  return text::contains(p->expected, reaction) ? Cell() : Cell::text(std::string(reaction));
}

// Looser than the expected-reaction test: only the keyword has to occur in the label text. "皮肤瘙痒"
// is searched as "痒", so a label with "瘙痒" covers it. When nothing matches, the full reaction is
// returned, not the keyword.
Cell ReactionTests::not_in_ai_adverse_reaction(const Column& keys, const Column& reactions, std::size_t row) const {
  std::string scratch;
  const std::string_view reaction = text::strip(reactionText(reactions, row, scratch));
  if (reaction.empty()) return Cell();
  const Product* p = product(keys, row);
  if (!p || !p->inLibrary) return Cell::text(kNoLibraryEntry);
  return text::contains(p->label, extract_keyword(reaction)) ? Cell() : Cell::text(std::string(reaction));
}

Cell is_key_adverse_reaction(const Table& df, std::size_t row, const Column& keys) {
  return is_key_adverse_reaction(df.column(kReaction), row, keys);
}

// Returns the stripped reaction if it contains at least one keyword of the list, else missing.
Cell is_key_adverse_reaction(const Column& reactions, std::size_t row, const Column& keys) {
  std::string scratch;
  const std::string_view reaction = text::strip(reactionText(reactions, row, scratch));
  if (reaction.empty()) return Cell();
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const auto keyword = textOf(keys, k);
    // Raised only when the loop gets this far: an earlier matching keyword returns first, and a
    // blank reaction does not read the list at all. The row number in the message counts from 0.
    if (!keyword) throw Error("重点关注库第 " + std::to_string(k) + " 行不是文本");
    if (text::contains(reaction, *keyword)) return Cell::text(std::string(reaction));
  }
  return Cell();
}

// Scores 3 as soon as one reaction has a count of 3 or more. Counts are not added up: {皮疹: 3, 发热:
// 1} scores 3, while {皮疹: 2, 发热: 2} scores 0. A cell that is not a map scores 0.
int app_3(const Cell& counts) {
  if (counts.kind() != Cell::Kind::Map) return 0;
  for (const auto& [key, value] : counts.asMap()) {
    if (value.isNumber() && value.asFloat() >= 3) return 3;
  }
  return 0;
}

// Same scheme as app_3 with a lower bar: a single count of 1 or more scores 2.
int app_2(const Cell& counts) {
  if (counts.kind() != Cell::Kind::Map) return 0;
  for (const auto& [key, value] : counts.asMap()) {
    if (value.isNumber() && value.asFloat() >= 1) return 2;
  }
  return 0;
}

// Adds five flag columns to `df1` in place, then pivots the flagged rows per product and scores
// each row. `keyReactions` may be null; that matters only once a row with a non-blank reaction is
// met.
Table analyze_products(Table& df1, const Table& df2, const Table& biaozhun_drug_info, const std::string& method,
                       const Table* keyReactions) {
  if (method != "证号" && method != "品种") throw Error("未知的检测对象：" + method);
  const ReactionTests tests(df2, biaozhun_drug_info, method);
  const std::size_t rows = df1.rowCount();
  df1.position(kReaction);
  // Flags are texts or missing; a text column is built directly, anything else through cells.
  auto flag = [&](const std::string& name,
                  const std::function<Cell(const Column& keys, const Column& reactions, std::size_t)>& test) {
    // Handles, not references: assigning the flag moves the table's columns.
    const Column keys = df1.column(method == "证号" ? "-注册证备案证" : "-产品名称");
    const Column reactions = df1.column(kReaction);
    std::vector<Cell> cells;
    table::TextColumnBuilder texts;
    texts.reserve(rows);
    bool allText = true;
    for (std::size_t row = 0; row < rows; ++row) {
      Cell value = test(keys, reactions, row);
      // Values go into the text builder for as long as each one is text or missing. The tests can
      // hand back the original cell, so a reaction column with numbers in it can end this run at
      // some row.
      if (allText && (value.isText() || value.isMissing())) {
        if (value.isText()) {
          texts.append(value.asText());
        } else {
          texts.appendMissing();
        }
        continue;
      }
      if (allText) {
        allText = false;
        // The first other value switches to cells: the rows built so far are copied back, then
        // this value follows. If rows 0 and 1 are text and row 2 is a number, cells receives rows
        // 0 and 1 here and row 2 below, so positions still match the table.
        const Column done = texts.finish();
        cells.reserve(rows);
        for (std::size_t before = 0; before < row; ++before) cells.push_back(done.at(before));
      }
      cells.push_back(std::move(value));
    }
    df1.assign(name, allText ? texts.finish() : Column::fromCells(cells));
  };
  const std::string keyName = method == "证号" ? "-注册证备案证" : "-产品名称";
  df1.position(keyName);
  flag("疑似新的不良反应", [&](const Column& keys, const Column& reactions, std::size_t row) {
    return tests.is_new_adverse_reaction(keys, reactions, row);
  });
  flag("疑似非新的不良反应", [&](const Column& keys, const Column& reactions, std::size_t row) {
    return tests.is_non_new_adverse_reaction(keys, reactions, row);
  });
  {
    const Column* keyList = nullptr;
    flag("重点关注的不良反应", [&](const Column&, const Column& reactions, std::size_t row) {
      // The keyword table is looked up at the first non-blank reaction and then kept for the later
      // rows. A run whose reactions are all blank therefore succeeds without 药品重点关注库.
      if (!keyList) {
        std::string scratch;
        if (text::strip(reactionText(reactions, row, scratch)).empty()) return Cell();
        if (!keyReactions) throw Error("标准库中没有表 '药品重点关注库'");
        keyList = &keyReactions->column("重点关注库");
      }
      return is_key_adverse_reaction(reactions, row, *keyList);
    });
  }
  flag("不在说明书集的不良反应", [&](const Column& keys, const Column& reactions, std::size_t row) {
    return tests.not_in_ai_adverse_reaction(keys, reactions, row);
  });
  flag("不在历史库中的不良反应", [&](const Column& keys, const Column& reactions, std::size_t row) {
    return tests.not_in_expected_adverse_reaction(keys, reactions, row);
  });

  const bool byNumber = method == "证号";
  std::vector<std::string> needed = byNumber ? std::vector<std::string>{"-注册人备案人", "产品类别", "-产品名称", "-注册证备案证"}
                                             : std::vector<std::string>{"产品类别", "-产品名称"};
  for (const char* name : {"-伤害", "报告编码", kReaction, "疑似新的不良反应", "疑似非新的不良反应", "重点关注的不良反应",
                           "不在说明书集的不良反应", "不在历史库中的不良反应"})
    needed.push_back(name);
  Table rowsToCount = df1.select(needed);
  if (byNumber) {
    const Column& numbers = df1.column("-注册证备案证");
    std::vector<uint8_t> keep(rows);
    for (std::size_t row = 0; row < rows; ++row) {
      const auto value = textOf(numbers, row);
      // Only the exact placeholder text is dropped; a missing number passes this filter. Without
      // the step, reports of unrelated products would be gathered under the placeholder as if it
      // were one product.
      keep[row] = !(value && *value == "-未填写-");
    }
    rowsToCount = rowsToCount.filter(keep);
  }
  // One reaction counts once per product and report: if a report lists "皮疹" twice for the same
  // product, one row remains. The value counts below, and through them the scores, rest on this.
  rowsToCount = table::dropDuplicates(
      rowsToCount, {byNumber ? "-注册证备案证" : "-产品名称", "报告编码", kReaction});

  PivotSpec spec;
  spec.row_labels = byNumber ? std::vector<std::string>{"-注册人备案人", "产品类别", "-产品名称", "-注册证备案证"}
                             : std::vector<std::string>{"产品类别", "-产品名称"};
  spec.col_labels = std::vector<std::string>{"-伤害"};
  spec.value_cols = {"报告编码"};
  spec.agg_methods = {"nunique"};
  for (const char* name : {kReaction, "疑似新的不良反应", "疑似非新的不良反应", "重点关注的不良反应", "不在说明书集的不良反应",
                           "不在历史库中的不良反应"})
    spec.text_content.push_back({name, "ValueCounts"});
  spec.all_ratio.composition = "报告编码合计";
  Table result = TOOLS_create_pivot_tool(rowsToCount, spec).table;
  // The totals row counts every row handed to the pivot, whatever the other columns hold.
  for (std::size_t row = 0; row < result.rowCount(); ++row) {
    if (result.text(row, result.position(spec.row_labels.front())) != "合计") continue;
    for (const auto& [name, code] : spec.text_content) {
      const std::size_t at = result.position(name);
      result.set(row, at, Cell::map(ValueCounts(rowsToCount.column(name), "")));
    }
  }

  const Column& fresh = result.column("疑似新的不良反应");
  const Column& key = result.column("重点关注的不良反应");
  std::vector<int64_t> newScore(result.rowCount()), keyScore(result.rowCount()), total(result.rowCount());
  for (std::size_t row = 0; row < result.rowCount(); ++row) {
    // `fresh` and `key` refer to columns inside `result`, so all scores are worked out before the
    // first append, which can move the columns.
    newScore[row] = app_3(fresh.at(row));
    keyScore[row] = app_2(key.at(row));
    // The parts are 0 or 3 and 0 or 2, so the total is 0, 2, 3 or 5, and a new-reaction hit
    // outranks a key-reaction hit.
    total[row] = newScore[row] + keyScore[row];
  }
  result.append("新的评分", Column::int64s(newScore));
  result.append("重点关注评分", Column::int64s(keyScore));
  result.append("总评分", Column::int64s(total));
  result = table::sortBy(result, {{"总评分", false}, {"报告编码合计", false}});
  result.resetRowLabels();
  return result;
}

// Returns the number, or the message to show if the input is unusable. Surrounding blanks, one
// leading sign and full-width digits are accepted: " +３ " gives 3. Empty input, a lone sign or a
// blank between digits gives the conversion message.
std::variant<int64_t, std::string> parseSensitivity(std::string_view typed) {
  const std::string_view trimmed = text::strip(typed);
  std::size_t at = 0;
  bool negative = false;
  if (!trimmed.empty() && (trimmed[0] == '+' || trimmed[0] == '-')) {
    negative = trimmed[0] == '-';
    at = 1;
  }
  int64_t value = 0;
  bool digits = false;
  while (at < trimmed.size()) {
    std::size_t next = at;
    const std::uint32_t cp = text::decodeUtf8(trimmed, next);
    int digit = -1;
    if (cp >= '0' && cp <= '9') digit = static_cast<int>(cp - '0');
    if (cp >= 0xFF10 && cp <= 0xFF19) digit = static_cast<int>(cp - 0xFF10);
    // Checked before multiplying, so value * 10 + digit cannot overflow: the largest value let
    // through is 922337203685477579, and with a further 9 it becomes 9223372036854775799, still
    // below INT64_MAX. Input that fails the check is reported as not convertible.
    if (digit < 0 || value > (INT64_MAX - 9) / 10) {
      digits = false;
      break;
    }
    value = value * 10 + digit;
    digits = true;
    at = next;
  }
  if (!digits || at != trimmed.size()) return "无法将 '" + std::string(typed) + "' 转换为整数";
  if (negative) value = -value;
  // "0" and "-5" are valid integers and so reach this point; they get the range message instead of
  // the conversion message.
  if (value < 1) return std::string("灵敏度必须大于0");
  return value;
}

// The old list is written first because the new one is checked against its finished text. Each
// entry takes the form '皮疹':4, and entries containing "分隔符" are left out of both lists.
std::string pageText(const Table& list_new, const Table& list_old) {
  std::string old;
  for (std::size_t row = 0; row < list_old.rowCount(); ++row) {
    const std::string entry = list_old.text(row, list_old.position("条目"));
    if (text::contains(entry, "分隔符")) continue;
    old += "'" + entry + "':" + list_old.text(row, list_old.position("详细描述T")) + ",";
  }
  std::string fresh;
  for (std::size_t row = 0; row < list_new.rowCount(); ++row) {
    const std::string entry = list_new.text(row, list_new.position("条目"));
    // A new entry is dropped when its stripped text occurs anywhere in the old text, also as part
    // of a longer name: with '皮疹':4, in the old list, both "皮疹" and "疹" disappear from the new
    // one.
    if (text::contains(old, text::strip(entry))) continue;
    if (text::contains(entry, "分隔符")) continue;
    fresh += "'" + entry + "':" + list_new.text(row, list_new.position("详细描述T")) + ",";
  }
  return "\n可能是新的不良反应：\n\n{" + fresh + "}\n\n\n可能不是新的不良反应：\n\n{" + old + "}";
}

namespace {

// The history count lists of one object: one row per product key, cut at the sensitivity.
Table historyTable(const Table& df, const std::string& keyColumn, const std::string& renamed, int64_t n) {
  const Column& marks = df.column(kNewMark);
  df.position("报告编码");
  df.position(kReaction);
  df.position(keyColumn);
  std::vector<uint8_t> history(df.rowCount());
  for (std::size_t row = 0; row < df.rowCount(); ++row) {
    const auto mark = textOf(marks, row);
    // Only the exact text "新的" takes a row out of the history; a missing or different mark leaves
    // it in. The "页面" branch of process_data uses a wider rule, any mark containing "新".
    history[row] = !(mark && *mark == "新的");
  }
  const Table reports =
      table::dropDuplicates(df.select({keyColumn, "报告编码", kReaction}).filter(history), {keyColumn, "报告编码", kReaction});
  Table df2;
  if (reports.rowCount() == 0) {
    // No history: every reaction of the run counts as new.
    df2 = Table(0);
    // Both columns must exist even without rows, because the ReactionTests constructor asks for
    // them by name.
    df2.append(renamed, Column::texts({}));
    df2.append("不良反应", Column::texts({}));
    return df2;
  }
  PivotSpec spec;
  spec.row_labels = {keyColumn};
  spec.col_labels = std::vector<std::string>{};
  spec.value_cols = {kReaction};
  spec.agg_methods = {"ValueCounts"};
  df2 = TOOLS_create_pivot_tool(reports, spec).table.rename({{keyColumn, renamed}, {kReaction, "不良反应"}});
  // Has to run before the filter, which searches the cells for items written as name（count）.
  df2 = SMALL_expand_dict_like_columns(df2);
  // A product whose reactions all fall below `n` loses its row here, and ReactionTests then treats
  // it as having no history. With n = 2 and a history of only "皮疹（1）", even "皮疹" is flagged as new
  // for that product.
  df2 = filter_adverse_effects(df2, n);
  const Column lists = df2.column("不良反应");
  std::vector<std::optional<std::string>> texts;
  for (std::size_t row = 0; row < df2.rowCount(); ++row) texts.push_back(lists.text(row));
  df2.assign("不良反应", textColumn(texts));
  return df2;
}

}  // namespace

// Takes `df` by value, so the flag columns added by analyze_products stay out of the caller's
// table. A failure in the work is reported through the sink and not thrown to the caller.
void process_data(Table df, const std::string& selected_column, int64_t input_number, const StandardTables& biaozhun,
                  const DetectionSink& sink) {
  try {
    try {
      sink.progress(10, "正在准备数据...");
      std::optional<Table> result_df;
      // Looked up on demand, so the "页面" branch runs without 药品信息库, while the other two stop with
      // this error if it is absent.
      auto drugInfo = [&]() -> const Table& {
        const Table* found = findStandardTable(biaozhun, "药品信息库");
        if (!found) throw Error("标准库中没有表 '药品信息库'");
        return *found;
      };
      if (selected_column == "证号") {
        sink.progress(20, "正在处理药品证号数据...");
        const Table df2 = historyTable(df, "-注册证备案证", "批准文号", input_number);
        sink.progress(60, "正在分析药品证号...");
        result_df = analyze_products(df, df2, drugInfo(), selected_column, findStandardTable(biaozhun, "药品重点关注库"));
      } else if (selected_column == "品种") {
        sink.progress(20, "正在处理药品品种数据...");
        // Leaves one library row per 通用名称, so ReactionTests has a single expected and label text
        // for each name. The "证号" branch passes the full table, where rows with the same number
        // are joined.
        const Table unique = table::dropDuplicates(drugInfo(), {"通用名称"});
        const Table df2 = historyTable(df, "-产品名称", "通用名称", input_number);
        sink.progress(60, "正在分析药品品种...");
        result_df = analyze_products(df, df2, unique, selected_column, findStandardTable(biaozhun, "药品重点关注库"));
      } else if (selected_column == "页面") {
        sink.progress(30, "正在准备页面数据...");
        const Column& marks = df.column(kNewMark);
        std::vector<uint8_t> fresh(df.rowCount()), old(df.rowCount());
        for (std::size_t row = 0; row < df.rowCount(); ++row) {
          const auto mark = textOf(marks, row);
          // A missing mark gives false here and so counts as old; each row lands in exactly one of
          // the two tables.
          fresh[row] = mark && text::contains(*mark, "新");
          old[row] = !fresh[row];
        }
        const Table data_new = df.filter(fresh);
        const Table data_old = df.filter(old);
        sink.progress(50, "正在分析新报告...");
        const Table list_new = drug(data_new, input_number);
        sink.progress(70, "正在分析历史报告...");
        // The typed sensitivity cuts only the new list; the old one uses drug's default limit.
        const Table list_old = drug(data_old);
        sink.progress(85, "正在比对不良反应...");
        sink.showContent(pageText(list_new, list_old));
      } else {
        throw Error("未知的检测对象：" + selected_column);
      }
      sink.progress(100, "正在生成结果...");
      // Empty after the "页面" branch, which has already shown its text. `df` carries the flag
      // columns by now.
      if (result_df) sink.showResult(*result_df, df);
    } catch (const std::exception& failure) {
      const std::string error = platform::describeFailure(failure);
      sink.showError(error);
      // Comes after showError, so if showing the error throws, this reset is skipped and control
      // goes to the outer handler.
      sink.progress(0, "错误: " + error);
    }
  } catch (...) {
    // Reporting the failure failed too; the ending still follows.
  }
  // Outside both try blocks, so it runs after success, after a reported failure and after a
  // failure to report.
  sink.ending();
}

}  // namespace veltora::workbench::newadr
