/*
 * Counts the words in the chosen text columns of a report table, segmenting them with a dictionary
 * extended by the workbook's own words. `fenci` reduces the table to one row per report where it
 * can, reads the settings, stop words and extra words, joins the chosen cells into one string,
 * cuts it and hands the remaining words to `get_TF`. The cut words are views into that string, so
 * it has to stay unchanged until the counts, which hold their own copies, are built.
 */
#include "basicstats/cleaning/term_frequency.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/platform/error.h"
#include "core/table/ops.h"
#include "core/text/unicode.h"

namespace veltora::basicstats {

using table::Cell;
using table::Column;
using table::Table;

namespace {

int64_t topKOf(const Table& settings) {
  if (settings.rowCount() < 1 || settings.columnCount() < 3) throw Error("分词配置文件缺少取词数量（初始化 C2）");
  const Cell cell = settings.at(0, 2);
  if (cell.kind() == Cell::Kind::Int) return cell.asInt();
  if (cell.kind() == Cell::Kind::Float) {
    const double value = cell.asFloat();
    // A whole number may arrive as a float: 20.0 gives 20, while 20.5 falls through to the throw.
    // The finite test is needed because infinity equals its own floor.
    if (std::isfinite(value) && value == std::floor(value)) return static_cast<int64_t>(value);
  }
  throw Error("分词配置文件的取词数量不是整数：" + table::messageForm(cell));
}

// Every cell of each column in order, one after another, nothing between them.
std::string joinedText(const Table& data, const std::vector<std::string>& columns) {
  std::string text;
  for (const std::string& name : columns) {
    const Column& column = data.column(name);
    for (std::size_t row = 0; row < data.rowCount(); ++row) text += column.text(row);
  }
  return text;
}

}  // namespace

std::vector<WordCount> get_TF(const std::vector<std::string_view>& words, int64_t topK) {
  // Holds each word's index in `counts` rather than a pointer to its entry, since `emplace_back`
  // may move the entries.
  std::unordered_map<std::string_view, std::size_t> slot;
  std::vector<WordCount> counts;
  for (const std::string_view word : words) {
    const auto [found, added] = slot.try_emplace(word, counts.size());
    if (added) counts.emplace_back(std::string(word), 0);
    ++counts[found->second].second;
  }
  // An unstable sort could reorder ties and so change which of the tied words survive the cut
  // below.
  std::stable_sort(counts.begin(), counts.end(), [](const WordCount& a, const WordCount& b) { return a.second > b.second; });
  const int64_t size = static_cast<int64_t>(counts.size());
  // With three distinct words, a topK of 2 keeps two, 10 keeps three, -1 keeps two (3 - 1) and -5
  // keeps none, as 3 - 5 is raised to 0.
  const int64_t keep = topK >= 0 ? std::min(topK, size) : std::max<int64_t>(0, size + topK);
  counts.resize(static_cast<std::size_t>(keep));
  return counts;
}

Table fenci(const io::OwnFile& workbook, const Cell& columnChoice, const Table& ori,
            const TermFrequencyContext& context) {
  const Table reports = ori.has("报告编码") ? table::dropDuplicates(ori, {"报告编码"}) : ori;
  const int64_t topK = topKOf(io::OwnFiles::sheet(workbook, std::string("初始化")));
  const Table stopSheet = io::OwnFiles::sheet(workbook, std::string("停用词"));
  const Column& stopColumn = stopSheet.column("停用词");
  std::unordered_set<std::string> stopWords;
  // Stripped so that a stray blank in the sheet does not stop a match with the words as cut.
  for (std::size_t row = 0; row < stopSheet.rowCount(); ++row) stopWords.emplace(text::strip(stopColumn.text(row)));
  const Table dictionarySheet = io::OwnFiles::sheet(workbook, std::string("本地词库"));
  const Column& dictionaryColumn = dictionarySheet.column("本地词库");
  std::vector<std::string> userWords;
  for (std::size_t row = 0; row < dictionarySheet.rowCount(); ++row)
    if (!dictionaryColumn.isNa(row)) userWords.push_back(dictionaryColumn.text(row));
  if (!context.segmenter) throw Error("分词词典未载入");
  const text::Segmenter segmenter = context.segmenter->withWords(userWords);

  std::string text;
  bool chosen = false;
  try {
    // A single name the table lacks rejects the whole choice, not just that name.
    const std::optional<ItemList> columns = TOOLS_get_list_r0(columnChoice, &reports, context.lists);
    if (columns && std::all_of(columns->begin(), columns->end(), [&reports](const std::string& name) { return reports.has(name); })) {
      // If this throws, `text` is still empty and `chosen` still false, so the fallback starts
      // afresh.
      text = joinedText(reports, *columns);
      chosen = true;
    }
  } catch (const std::exception&) {
    // The whole table is read instead, as below.
  }
  if (!chosen) {
    if (context.log) context.log(kSegmentationFallback);
    text = joinedText(reports, reports.names());
  }

  std::vector<std::string_view> words;
  segmenter.cut(text, words);
  words.erase(std::remove_if(words.begin(), words.end(),
                             [&stopWords](std::string_view word) { return stopWords.count(std::string(word)) > 0; }),
              words.end());
  const std::vector<WordCount> counts = get_TF(words, topK);
  std::vector<std::string> kept;
  std::vector<int64_t> numbers;
  for (const auto& [word, count] : counts) {
    kept.push_back(word);
    numbers.push_back(count);
  }
  Table result(counts.size());
  result.append("index", Column::texts(kept));
  result.append("0", Column::int64s(std::move(numbers)));
  return result;
}

}  // namespace veltora::basicstats
