// New adverse-reaction detection by the set method: the count-list filter, the reaction frequency
// list, the reaction-set tests with their product index, the product analysis and scoring, and the
// detection run as a function of its run table, so it runs on a worker or in a test alike.
//
// Engine only. Every function runs on the caller's thread and reads only what it is given (the run
// table is the run's own copy). Failures throw veltora::Error with the user-facing cause.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "core/table/table.h"
#include "workbench/library/standard_tables.h"

namespace veltora::workbench::newadr {

// The text a library test writes when the library has no row for the product.
inline constexpr const char* kNoLibraryEntry = "标准库内无相关药品无法比对";

// Cuts every count list of 不良反应 ("皮疹（3）、瘙痒（1）") at `n`: items whose count reaches `n`
// stay, in order; a row whose list keeps nothing is left out. Other columns are copied. Rows are
// numbered afresh; no row kept gives an empty table with the same columns.
table::Table filter_adverse_effects(const table::Table& df, int64_t n);

// The reaction frequency list: per distinct 报告表编码 (its first row) the items of
// 不良反应名称（规整）, counted, most frequent first (ties in order of first occurrence), kept when
// the count reaches `n2`. Columns 序号, 条目 (the item), 详细描述T (the count), 逐条查看, 报表类型.
table::Table drug(const table::Table& data, int64_t n2 = 1);

// The first of 疹, 痒, 肝, 肾, 白细胞, 血小板, 粒细胞, 红细胞 (in this order) inside `adverse_effect`,
// or `adverse_effect` itself.
std::string extract_keyword(std::string_view adverse_effect);

// The products of the history table and the drug information library, indexed once per run: for
// each product key the "|"-joined texts the four tests search. Not synchronised (it caches the
// lookup of the report table's key texts): one thread at a time.
class ReactionTests {
 public:
  // `method` "证号" keys by -注册证备案证 (批准文号 / 注册证备案证), any other by -产品名称 (通用名称).
  ReactionTests(const table::Table& df2, const table::Table& drugInfo, std::string method);

  table::Cell is_new_adverse_reaction(const table::Table& df, std::size_t row) const;
  table::Cell is_non_new_adverse_reaction(const table::Table& df, std::size_t row) const;
  table::Cell not_in_expected_adverse_reaction(const table::Table& df, std::size_t row) const;
  table::Cell not_in_ai_adverse_reaction(const table::Table& df, std::size_t row) const;
  // The same with the report table's key column (-注册证备案证 or -产品名称) and reaction column.
  table::Cell is_new_adverse_reaction(const table::Column& keys, const table::Column& reactions, std::size_t row) const;
  table::Cell is_non_new_adverse_reaction(const table::Column& keys, const table::Column& reactions,
                                          std::size_t row) const;
  table::Cell not_in_expected_adverse_reaction(const table::Column& keys, const table::Column& reactions,
                                               std::size_t row) const;
  table::Cell not_in_ai_adverse_reaction(const table::Column& keys, const table::Column& reactions,
                                         std::size_t row) const;

 private:
  struct Product {
    std::string history, expected, label;  // "|"-joined, missing cells left out
    bool historyAny = false, expectedAny = false, labelAny = false;
    bool inHistory = false, inLibrary = false;
  };
  const Product* product(const table::Column& keys, std::size_t row) const;
  const table::Column& keyColumn(const table::Table& df) const;
  std::string method_;
  std::unordered_map<std::string, Product> products_;
  // The products of the distinct texts of the last text key column looked up (one test run).
  mutable const table::TextDictionary* boundDictionary_ = nullptr;
  mutable std::vector<const Product*> boundProducts_;
};

// The key-reaction test: the stripped reaction when it contains a keyword of the list `keys`
// (column 重点关注库, read in order), else missing. A non-text keyword that is reached throws.
table::Cell is_key_adverse_reaction(const table::Table& df, std::size_t row, const table::Column& keys);
table::Cell is_key_adverse_reaction(const table::Column& reactions, std::size_t row, const table::Column& keys);

// The text of a reaction cell as the tests search it (its text form), viewed in place when the
// cell holds text, else written into `scratch`.
std::string_view reactionText(const table::Column& reactions, std::size_t row, std::string& scratch);

// Scores of one count mapping: 3 when a count reaches 3, 2 when any count reaches 1; a cell that
// holds no mapping counts as the empty one.
int app_3(const table::Cell& counts);
int app_2(const table::Cell& counts);

// The product analysis: writes the five flag columns into `df1`, pivots per product, scores and
// sorts (总评分, then 报告编码合计, both descending). `keyReactions` is the table 药品重点关注库.
table::Table analyze_products(table::Table& df1, const table::Table& df2, const table::Table& biaozhun_drug_info,
                              const std::string& method, const table::Table* keyReactions);

// The sensitivity as typed: a whole number (sign, surrounding blanks and full-width digits allowed)
// of at least 1, or the detail of the refusal ("灵敏度必须大于0" below 1).
std::variant<int64_t, std::string> parseSensitivity(std::string_view text);

// What a detection run tells its window, in the order it happens.
struct DetectionSink {
  std::function<void(int percent, const std::string& message)> progress;
  std::function<void(const table::Table& result, const table::Table& source)> showResult;
  std::function<void(const std::string& page)> showContent;
  std::function<void(const std::string& error)> showError;
  // The ending, after success or failure: the buttons enabled, then the closing after the delay.
  std::function<void()> ending;
};

// One detection run on the run table `df` (the run's own copy, flagged in place), for the object
// "证号", "品种" or "页面". Every failure is caught and reported through the sink.
void process_data(table::Table df, const std::string& selected_column, int64_t input_number,
                  const StandardTables& biaozhun, const DetectionSink& sink);

// The page text of the object "页面" from the two frequency lists.
std::string pageText(const table::Table& list_new, const table::Table& list_old);

}  // namespace veltora::workbench::newadr
