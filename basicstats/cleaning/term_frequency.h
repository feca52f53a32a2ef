// `fenci`: the most frequent words of a report table's free text. The columns to read, how many
// words to return, the stop words and the words to keep whole come from a segmentation workbook
// (sheets "初始化", "停用词", "本地词库"). Engine only; safe on any thread with its own tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "basicstats/primitives/keyword_lists.h"
#include "core/io/own_files.h"
#include "core/table/table.h"
#include "core/text/segmenter.h"

namespace veltora::basicstats {

inline constexpr const char* kSegmentationFallback = "分词配置文件未正确设置，将对整个表格进行分词。";

struct TermFrequencyContext {
  const text::Segmenter* segmenter = nullptr;  // the loaded dictionary; the workbook's words are added to a copy
  KeywordListContext lists;                    // for list references in the column choice
  std::function<void(const std::string&)> log;  // the main window's log pane
};

using WordCount = std::pair<std::string, int64_t>;

// The `topK` most frequent words, highest count first, equal counts in order of first occurrence.
// A negative topK leaves out that many of the least frequent, as a slice does.
std::vector<WordCount> get_TF(const std::vector<std::string_view>& words, int64_t topK);

// The word counts of `ori`'s text (one row per 报告编码 when the table has it): columns "index" (the
// word) and "0" (its count). `columnChoice` names the columns as the keyword-list parser reads
// them; a choice that cannot be used writes kSegmentationFallback to the log and counts every
// column. Throws Error for a missing workbook, sheet or column of it, and a topK that is no whole
// number.
table::Table fenci(const io::OwnFile& workbook, const table::Cell& columnChoice, const table::Table& ori,
                   const TermFrequencyContext& context);

}  // namespace veltora::basicstats
