// The keyword-frequency tool ("中文分词(df)") without its window: free-text columns cut into words by
// the Chinese word segmenter (precise mode, unknown-word recognition on), stop words and blank
// tokens dropped, words counted, each word marked with the device keyword rules whose pattern it
// matches, and the `fenci` tag that drills down to the rows containing the word.
//
// The caller reads the stop-word sheet from the stop-word workbook and the rule table from the
// resource library and passes them in as tables; nothing here touches a file or a window.
// Stateless; the segmenter may be shared between threads. Failures a user can meet throw
// veltora::Error.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/table/table.h"

namespace veltora::text {
class Segmenter;
}

namespace veltora::workbench {

inline constexpr std::string_view kKeywordToolTitle = "选择分词列";
// The stop-word workbook in the resource-library folder, one sheet per list.
inline constexpr std::string_view kStopWordWorkbook = "lumo_ai.xlsx";
inline constexpr std::string_view kStopWordColumn = "stopword";
// The sheet that stands for no stop words: the drop-down's starting value.
inline constexpr std::string_view kNoStopWords = "无";
// The keyword rule table of the resource library whose column 值 marks the words.
inline constexpr std::string_view kKeywordRuleTable = "lumo_器械规整-SOC-关键词";
// The warning (title "警告") when 提交 is pressed with no column selected.
inline constexpr std::string_view kNoColumnWarning = "未选择任何列！";
// The console line when the tool cannot open because the segmenter's data cannot be loaded.
inline constexpr std::string_view kSegmenterMissing = "中文分词组件或工作簿读取模块未安装，无法使用中文分词工具。";

// Result columns.
inline constexpr std::string_view kKeywordColumn = "关键词";
inline constexpr std::string_view kFrequencyColumn = "频次";
inline constexpr std::string_view kMatchColumn = "匹配情况";

// A set of stop words, compared with whole tokens, exactly and case-sensitively.
class StopWords {
 public:
  StopWords() = default;
  explicit StopWords(std::vector<std::string> words);
  bool contains(std::string_view token) const;
  size_t size() const { return words_.size(); }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> words_;
};

// The stop words of one sheet of the stop-word workbook: the non-empty text cells of its column
// `stopword`, as stored (no trimming, no case folding); a cell holding a number equals no word and
// is left out. Throws Error "停用词表缺少列 'stopword'" when the sheet lacks that column.
StopWords stopWordsFromSheet(const table::Table& sheet);

// The program's segmenter (its data file under the program folder, text::segmenterDataFolder),
// loaded on first use and kept for the run; thread-safe. Throws Error naming the file when it
// cannot be loaded (the tool then prints kSegmenterMissing and opens no window); a later call tries
// again.
const text::Segmenter& programSegmenter();

// The sheet chosen by the drop-down's text: the text itself, "无" when it is empty.
std::string stopWordSheetName(std::string_view dropDownText);

// The usage text the tool prints to the console when it opens (without the final line break).
std::string keywordToolUsage();

// The words of one text that pass the filter, in text order: the segmenter's tokens that are no
// stop word and hold at least one character that is not white space. Nothing else is removed.
std::vector<std::string> segment_text(const text::Segmenter& segmenter, std::string_view text,
                                      const StopWords& stopwords);

// The keyword frequency table of `df1` without its tag: 关键词, 频次 and, when `rules` is given,
// 匹配情况. Every cell of the chosen columns, column by column and row by row, is read in its text
// form (a missing cell as "nan", a decimal as 1.0), cut and filtered with the stop words of the
// sheet `df2`; every passing token counts (twice in one cell counts 2; in two columns counts in
// both). Rows by 频次, largest first, equal counts in ascending order of the word. `rules` is the
// keyword rule table, or null when it could not be read (then no column 匹配情况). Throws Error for
// a chosen column `df1` lacks and for a sheet without the column `stopword`.
table::Table process_df(const text::Segmenter& segmenter, const table::Table& df1, const table::Table& df2,
                        const std::vector<std::string>& selected_columns, const table::Table* rules);

// Marks the frequency table `df1` with the rule table `df2`: adds 匹配情况 (empty texts) when
// missing, then for each rule row in order appends " ●" and the rule's label (the first item of
// SMALL_get_list of its 值) to every word that its 值, taken whole as a regular expression, matches
// anywhere (case-sensitive). Without a column 值 nothing is appended. A rule whose 值 is missing, no
// text, no valid pattern or a column reference stops the marking there: the marks of earlier rules
// stay and nothing is reported. Changes `df1` in place and returns it. Throws Error only when `df1`
// has no column 关键词.
table::Table& update_df1(table::Table& df1, const table::Table& df2);

// The chosen columns of a selection: the selected names in the order of `df`'s columns, whatever
// the order of the clicks; names `df` lacks are dropped.
std::vector<std::string> keywordToolColumns(const table::Table& df, const std::vector<std::string>& selected_items);

// What 提交 computes once the window has passed its selection check and closed: the frequency
// table of the chosen columns (keywordToolColumns of `selected_items`) with the stop-word sheet the
// caller read for stopWordSheetName(drop-down text), marked by `rules` (null: not readable), and
// 报表类型 "{'fenci':[<chosen columns>]}" on every row. nullopt when no selected name is a column of
// `df` (the window shows kNoColumnWarning and stays open). Throws as process_df.
std::optional<table::Table> on_submit(const text::Segmenter& segmenter, const table::Table& df,
                                      const std::vector<std::string>& selected_items, const table::Table& stopSheet,
                                      const table::Table* rules);

}  // namespace veltora::workbench
