#include "basicstats/cleaning/term_frequency.h"

#include <gtest/gtest.h>

#include "core/io/write.h"
#include "core/platform/error.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"

namespace veltora::basicstats {
namespace term_frequency_test {

using table::Cell;
using table::Table;
using testsupport::column;
using testsupport::I;
using testsupport::M;
using testsupport::makeTable;
using testsupport::T;

const text::Segmenter& segmenter() {
  static const text::Segmenter loaded = text::Segmenter::load(VELTORA_SEGMENTER_DATA);
  return loaded;
}

// A segmentation workbook: topK in C2, the stop words and the words to keep whole.
io::OwnFile writeSettings(const std::filesystem::path& folder, const Cell& topK, const std::vector<Cell>& stopWords,
                          const std::vector<Cell>& words) {
  const io::OwnFile file{folder, "分词配置.xlsx"};
  const std::vector<io::NamedTable> sheets = {
      {"初始化", makeTable({{"项目", {T("取词数")}}, {"说明", {T("前若干个")}}, {"值", {topK}}})},
      {"停用词", makeTable({{"停用词", stopWords}})},
      {"本地词库", makeTable({{"本地词库", words}})}};
  io::writeXlsx(file.path(), sheets);
  return file;
}

struct Outcome {
  Table result;
  std::string log;
};

Outcome run(const io::OwnFile& settings, const std::string& choice, const Table& reports) {
  Outcome outcome;
  TermFrequencyContext context;
  context.segmenter = &segmenter();
  context.log = [&outcome](const std::string& line) { outcome.log += line; };
  outcome.result = fenci(settings, T(choice), reports, context);
  return outcome;
}

std::vector<std::string> words(const Table& result) { return column(result, "index"); }

TEST(TermFrequencyTest, CountsTheChosenColumnsOfDistinctReports) {
  testing::TempFolder folder;
  const auto settings = writeSettings(folder.path(), I(10), {M(), T(" 的 ")}, {M(), T("输液泵报警")});
  const Table reports = makeTable({{"报告编码", {T("A"), T("A"), T("B"), T("C")}},
                                   {"器械故障表现", {T("输液泵报警"), T("断裂断裂断裂"), T("断裂的"), M()}},
                                   {"伤害表现", {T("疼痛"), T("x"), T("疼痛"), T("疼痛")}}});
  const Outcome outcome = run(settings, "器械故障表现，伤害表现", reports);
  EXPECT_EQ(outcome.log, "");
  const Table& result = outcome.result;
  EXPECT_EQ(result.names(), (std::vector<std::string>{"index", "0"}));
  // The second A row is not read; "的" and "nan" (an empty stop-word cell) are stop words; the added
  // word is cut whole; equal counts keep the order of first occurrence.
  EXPECT_EQ(words(result), (std::vector<std::string>{"疼痛", "输液泵报警", "断裂"}));
  EXPECT_EQ(column(result, "0"), (std::vector<std::string>{"3", "1", "1"}));
}

TEST(TermFrequencyTest, UnusableChoiceCountsTheWholeTableOnce) {
  testing::TempFolder folder;
  const auto settings = writeSettings(folder.path(), I(50), {T("的")}, {});
  const Table reports = makeTable({{"单位名称", {T("医院"), T("医院")}}, {"器械故障表现", {T("漏液"), M()}}});
  // No 报告编码: every row counts. A column the table lacks: the log line and the whole table.
  const Outcome outcome = run(settings, "器械故障表现，伤害表现", reports);
  EXPECT_EQ(outcome.log, kSegmentationFallback);
  EXPECT_EQ(words(outcome.result), (std::vector<std::string>{"医院", "漏液", "nan"}));
  EXPECT_EQ(column(outcome.result, "0"), (std::vector<std::string>{"2", "1", "1"}));
}

TEST(TermFrequencyTest, TopKLimitsAndBadSettingsFail) {
  testing::TempFolder folder;
  const Table reports = makeTable({{"报告编码", {T("A")}}, {"器械故障表现", {T("医院医院漏液")}}});
  EXPECT_EQ(run(writeSettings(folder.path(), I(0), {T("的")}, {}), "器械故障表现", reports).result.rowCount(), 0u);
  EXPECT_EQ(words(run(writeSettings(folder.path(), I(1), {T("的")}, {}), "器械故障表现", reports).result),
            std::vector<std::string>{"医院"});
  EXPECT_THROW(run(writeSettings(folder.path(), T("十"), {T("的")}, {}), "器械故障表现", reports), Error);
  EXPECT_THROW(run({folder.path(), "没有.xlsx"}, "器械故障表现", reports), Error);
  // The stop-word sheet without its column.
  const io::OwnFile broken{folder.path(), "缺列.xlsx"};
  io::writeXlsx(broken.path(), std::vector<io::NamedTable>{{"初始化", makeTable({{"a", {T("x")}}, {"b", {T("y")}}, {"c", {I(3)}}})},
                                                   {"停用词", makeTable({{"词", {T("的")}}})},
                                                   {"本地词库", makeTable({{"本地词库", {T("医院")}}})}});
  EXPECT_THROW(run(broken, "器械故障表现", reports), Error);
}

TEST(TermFrequencyTest, WordCountsKeepFirstOccurrenceOnTies) {
  const std::vector<std::string_view> sequence = {"b", "a", "c", "a", "b", "d"};
  const auto counts = get_TF(sequence, 3);
  ASSERT_EQ(counts.size(), 3u);
  EXPECT_EQ(counts[0], WordCount("b", 2));
  EXPECT_EQ(counts[1], WordCount("a", 2));
  EXPECT_EQ(counts[2], WordCount("c", 1));
  EXPECT_EQ(get_TF(sequence, 100).size(), 4u);
}

}  // namespace term_frequency_test
}  // namespace veltora::basicstats

namespace veltora::basicstats {
namespace term_frequency_test {

// Cells are joined without a separator, so two cells can form one word; a stop word removes only the
// words equal to it, not longer words that contain it.
TEST(TermFrequencyTest, JoinedCellsAndWholeWordStopWords) {
  testing::TempFolder folder;
  const auto settings = writeSettings(folder.path(), I(10), {T("医")}, {});
  const Table reports = makeTable({{"报告编码", {T("A"), T("B"), T("C")}}, {"器械故障表现", {T("医"), T("院"), T("医")}}});
  // "医院医": the first two cells give the word 医院, which the stop word 医 leaves alone.
  EXPECT_EQ(words(run(settings, "器械故障表现", reports).result), std::vector<std::string>{"医院"});
}

}  // namespace term_frequency_test
}  // namespace veltora::basicstats
