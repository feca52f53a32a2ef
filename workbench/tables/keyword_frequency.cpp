/*
 * Counts the words of chosen table columns and ranks them. on_submit resolves the selection, calls
 * process_df and adds the drill-down tag; process_df feeds the columns one after another into a
 * single WordCounter, writes the ranked totals to a new table and lets update_df1 mark it when
 * rules are given. The counter and segment_text share the filter passes, so both agree on which
 * tokens are words. The only state held here between calls is the segmenter in programSegmenter,
 * which is guarded by a mutex.
 */
#include "workbench/tables/keyword_frequency.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

#include "core/platform/error.h"
#include "core/platform/paths.h"
#include "core/table/column.h"
#include "core/text/regex.h"
#include "core/text/segmenter.h"
#include "core/text/unicode.h"
#include "workbench/tables/helpers_mark.h"
#include "workbench/tables/pivot_spec.h"

namespace veltora::workbench {

using table::Cell;
using table::Column;
using table::Table;

// Duplicate words collapse in the set, so size() counts distinct words.
StopWords::StopWords(std::vector<std::string> words) {
  for (std::string& word : words) words_.insert(std::move(word));
}

// Hash and std::equal_to<> are both transparent, so the view is looked up directly and no
// std::string is built per token. Without is_transparent in Hash this call would not compile.
bool StopWords::contains(std::string_view token) const { return words_.find(token) != words_.end(); }

StopWords stopWordsFromSheet(const Table& sheet) {
  const std::optional<size_t> position = sheet.find(kStopWordColumn);
  if (!position) throw Error("停用词表缺少列 'stopword'");
  const Column& column = sheet.column(*position);
  std::vector<std::string> words;
  for (size_t row = 0; row < column.size(); ++row) {
    const Cell cell = column.at(row);
    if (cell.isText() && !cell.asText().empty()) words.push_back(cell.asText());
  }
  return StopWords(std::move(words));
}

const text::Segmenter& programSegmenter() {
  static std::mutex mutex;
  static std::unique_ptr<const text::Segmenter> loaded;
  const std::lock_guard<std::mutex> lock(mutex);
  // The pointer is set only after load has succeeded. If load throws, it stays null and the lock
  // is released, which is what lets the next call try again. Once set it is not replaced, so the
  // returned reference stays valid after the lock is gone.
  if (!loaded)
    loaded = std::make_unique<const text::Segmenter>(
        text::Segmenter::load(text::segmenterDataFolder(platform::programFolder())));
  return *loaded;
}

std::string stopWordSheetName(std::string_view dropDownText) {
  return std::string(dropDownText.empty() ? kNoStopWords : dropDownText);
}

std::string keywordToolUsage() {
  static constexpr std::string_view kLines[] = {
      "**********************************************",
      "中文分词与词频统计工具",
      "",
      "功能：",
      "1. 对所选列的文本进行中文分词。",
      "2. 按所选停用词库过滤分词结果。",
      "3. 统计各关键词出现的频次，并显示与器械关键词规则的匹配情况。",
      "",
      "使用方法：",
      "1. 在列表中选择需要分词的列（可多选）。",
      "2. 在下拉框中选择停用词库（可选，“无”表示不使用停用词）。",
      "3. 点击“提交”按钮，结果会在新的标签页中显示；双击关键词可查看包含它的原始行。",
      "",
      "注意：",
      "- 停用词库为资源库中的 lumo_ai.xlsx：每个工作表是一个停用词库，停用词写在 stopword 列；工作表“无”表示不使用停用词。",
      "- 未选择任何列时，程序会提示警告。",
      "- 需要中文分词组件可用。",
      "**********************************************",
  };
  // The text starts with a line break, non-empty lines are indented by four spaces, empty ones
  // stay empty, and four spaces follow the last line break.
  std::string out = "\n";
  for (std::string_view line : kLines) {
    if (!line.empty()) out += "    ";
    out += line;
    out += '\n';
  }
  return out + "    ";
}

namespace {

// Needs a non-empty token, because front() is read at once. Printable ASCII is settled by the
// first byte; a token starting with a space, a control character or a multi-byte character goes
// through strip.
bool hasNonSpace(std::string_view token) {
  // Most tokens start with a character that is plainly not white space.
  const unsigned char first = static_cast<unsigned char>(token.front());
  if (first > ' ' && first < 0x7f) return true;
  return !text::strip(token).empty();
}

// The empty check must come first, since hasNonSpace reads the first byte. The set lookup comes
// last and is skipped for blank tokens.
bool passes(std::string_view token, const StopWords& stopwords) {
  return !token.empty() && hasNonSpace(token) && !stopwords.contains(token);
}

// Totals of the tokens met so far. Each distinct token is judged by the filter once; the key texts
// live in the counter's own store, so the cells they came from may go.
class WordCounter {
 public:
  explicit WordCounter(const StopWords& stopwords) : stopwords_(stopwords) { entries_.reserve(1 << 14); }

  void add(std::string_view token, int64_t times) {
    auto found = entries_.find(token);
    if (found == entries_.end()) {
      // The map key must view the copy in store_, not the caller's token, whose memory may be
      // reused by the next cut. The filter result is stored with the entry, so a repeated token
      // costs one lookup.
      const std::string& kept = store_.emplace_back(token);
      found = entries_.emplace(kept, Entry{0, passes(kept, stopwords_)}).first;
    }
    found->second.count += times;
  }

  // (word, count) of the words that pass, by count, largest first, equal counts by word.
  std::vector<std::pair<std::string_view, int64_t>> ranked() const {
    std::vector<std::pair<std::string_view, int64_t>> out;
    for (const auto& [word, entry] : entries_)
      if (entry.keep && entry.count > 0) out.emplace_back(word, entry.count);
    // The map's iteration order is unspecified, so the tie-break on the word is what makes the
    // result repeatable. Counts b=3, c=5, a=3 come out as c, a, b.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return out;
  }

 private:
  struct Entry {
    int64_t count;
    bool keep;
  };
  // Held by reference: the stop words must outlive the counter.
  const StopWords& stopwords_;
  // A deque, because emplace_back leaves references to its existing elements valid. In a vector,
  // growth would move short strings and leave the map's keys dangling. The views returned by
  // ranked() point here too, so they must not outlive the counter.
  std::deque<std::string> store_;
  std::unordered_map<std::string_view, Entry> entries_;
};

void countColumn(const text::Segmenter& segmenter, const Column& column, WordCounter& counter) {
  std::vector<std::string_view> tokens;
  // The tokens buffer is reused from cut to cut, and add consumes the views before the next cut
  // overwrites them.
  auto cutAndCount = [&](std::string_view text, int64_t times) {
    segmenter.cut(text, tokens);
    for (std::string_view token : tokens) counter.add(token, times);
  };
  if (column.type() == table::ColumnType::Text) {
    // A text that several cells share is cut once.
    const table::TextDictionary& dictionary = column.dictionary();
    // Indexed by dictionary code. With cells "x", "y", "x" and one missing, uses holds 2 for "x"
    // and 1 for "y", and missing is 1; "x" is then cut once and each of its tokens is added with
    // times 2.
    std::vector<int64_t> uses(dictionary.size(), 0);
    int64_t missing = 0;
    for (const uint32_t code : column.codes()) {
      if (code == Column::kMissingCode) {
        ++missing;
      } else {
        ++uses[code];
      }
    }
    // A dictionary entry that no cell refers to has a use count of 0 and is not cut.
    for (uint32_t code = 0; code < uses.size(); ++code)
      if (uses[code] > 0) cutAndCount(dictionary.at(code), uses[code]);
    if (missing > 0) cutAndCount("nan", missing);
    return;
  }
  // Columns of other types have no dictionary to group by here, so each cell is cut in its text
  // form and counted once.
  for (size_t row = 0; row < column.size(); ++row) cutAndCount(column.text(row), 1);
}

}  // namespace

std::vector<std::string> segment_text(const text::Segmenter& segmenter, std::string_view text,
                                      const StopWords& stopwords) {
  std::vector<std::string> words;
  for (std::string_view token : segmenter.cut(text))
    if (passes(token, stopwords)) words.emplace_back(token);
  return words;
}

Table process_df(const text::Segmenter& segmenter, const Table& df1, const Table& df2,
                 const std::vector<std::string>& selected_columns, const Table* rules) {
  const StopWords stopwords = stopWordsFromSheet(df2);
  // Looks up each name only for the exception it throws, so an unknown column fails before any
  // text is cut.
  for (const std::string& name : selected_columns) df1.position(name);
  WordCounter counter(stopwords);
  for (const std::string& name : selected_columns) countColumn(segmenter, df1.column(name), counter);

  const std::vector<std::pair<std::string_view, int64_t>> ranked = counter.ranked();
  std::vector<std::string> words;
  std::vector<int64_t> counts;
  words.reserve(ranked.size());
  counts.reserve(ranked.size());
  for (const auto& [word, count] : ranked) {
    // Copies the word, since the view in ranked points into the counter.
    words.emplace_back(word);
    counts.push_back(count);
  }
  Table out(0);
  out.append(std::string(kKeywordColumn), Column::texts(words));
  out.append(std::string(kFrequencyColumn), Column::int64s(std::move(counts)));
  // Null rules leave the match column out, while a rule table without the column 值 still gives the
  // column, with empty texts.
  if (rules) {
    out.append(std::string(kMatchColumn), Column::texts(std::vector<std::string>(out.rowCount())));
    update_df1(out, *rules);
  }
  return out;
}

Table& update_df1(Table& df1, const Table& df2) {
  const size_t rows = df1.rowCount();
  // Looked up first, so a table without the keyword column throws before anything has been
  // changed.
  const size_t keywordPosition = df1.position(kKeywordColumn);
  if (!df1.has(kMatchColumn))
    df1.append(std::string(kMatchColumn), Column::texts(std::vector<std::string>(rows)));
  const std::optional<size_t> values = df2.find("值");
  if (!values) return df1;

  const size_t matchPosition = df1.position(kMatchColumn);
  // A reference into df1, valid only until the replace below. Marks and words are therefore copied
  // out first, and marks already in the column are kept and extended.
  const Column& existing = df1.column(matchPosition);
  std::vector<std::string> marks(rows);
  for (size_t row = 0; row < rows; ++row)
    if (!existing.isMissing(row)) marks[row] = existing.text(row);
  std::vector<std::string> words(rows);
  const Column& keywords = df1.column(keywordPosition);
  for (size_t row = 0; row < rows; ++row) words[row] = keywords.text(row);

  const Column& rule = df2.column(*values);
  try {
    for (size_t r = 0; r < rule.size(); ++r) {
      const Cell value = rule.at(r);
      if (!value.isText()) break;
      const text::Regex pattern = text::Regex::cached(value.asText());
      const std::vector<std::string> items = SMALL_get_list(value, nullptr);
      const std::string mark = " ●" + (items.empty() ? std::string() : items.front());
      // Matching finishes for all rows before a mark is written, so an Error partway through
      // leaves no half-applied rule. A word hit by rules labelled A and B, in that order, ends up
      // with " ●A ●B".
      std::vector<uint8_t> hit(rows, 0);
      for (size_t row = 0; row < rows; ++row) hit[row] = pattern.contains(words[row]) ? 1 : 0;
      for (size_t row = 0; row < rows; ++row)
        if (hit[row]) marks[row] += mark;
    }
  } catch (const Error&) {
    // The marking stops at the rule that cannot be used; the marks of the rules before it stay.
  }
  // Reached also after a break or a caught Error, so the marks gathered up to then are stored.
  df1.replace(matchPosition, Column::texts(marks));
  return df1;
}

std::vector<std::string> keywordToolColumns(const Table& df, const std::vector<std::string>& selected_items) {
  const std::set<std::string, std::less<>> chosen(selected_items.begin(), selected_items.end());
  std::vector<std::string> out;
  // Walking the table's names gives table order: with columns A, B, C and the selection C, A the
  // result is A, C. The find keeps a name that occurs twice in the table from being listed, and so
  // counted, twice.
  for (const std::string& name : df.names())
    if (chosen.count(name) && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  return out;
}

std::optional<Table> on_submit(const text::Segmenter& segmenter, const Table& df,
                               const std::vector<std::string>& selected_items, const Table& stopSheet,
                               const Table* rules) {
  const std::vector<std::string> columns = keywordToolColumns(df, selected_items);
  if (columns.empty()) return std::nullopt;
  Table result = process_df(segmenter, df, stopSheet, columns, rules);
  result.append(std::string(kReportTypeColumn),
                Column::texts(std::vector<std::string>(result.rowCount(), listTag("fenci", columns))));
  return result;
}

}  // namespace veltora::workbench
