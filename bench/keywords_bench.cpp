// The keyword-frequency tool on a free-text column the size of a large export: 100,000 synthetic
// adverse-event narratives (the texts of the segmenter benchmark) in one column of a table, cut into
// words, filtered with the shipped general stop-word list, counted, ranked, marked with a few
// keyword rules and tagged, through the tool's own engine (on_submit). The result is checked once
// against a plain count of the segmenter's tokens before timing.
//
// When VELTORA_BENCH_DIR names a folder, the texts (texts.txt, one a line), the stop words
// (stopwords.txt), the rules (rules.txt) and the result (frequencies.tsv: word, count, marks) are
// written there for bench/keywords_pandas.py.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/checks.h"
#include "bench/narratives.h"
#include "core/table/table.h"
#include "core/text/segmenter.h"
#include "workbench/tables/keyword_frequency.h"

namespace veltora::bench {
namespace {

using table::Cell;
using table::Column;
using table::Table;

constexpr std::size_t kRows = 100'000;
constexpr const char* kColumn = "不良反应过程描述";

const Table& reports() {
  static const Table table = [] {
    Narratives narratives(20240601);
    std::vector<std::string> texts;
    texts.reserve(kRows);
    for (std::size_t row = 0; row < kRows; ++row) texts.push_back(narratives.next());
    Table t(0);
    t.append("报告编码", Column::texts(std::vector<std::string>(kRows, "R")));
    t.append(kColumn, Column::texts(texts));
    return t;
  }();
  return table;
}

const text::Segmenter& segmenter() {
  static const text::Segmenter loaded = text::Segmenter::load(VELTORA_SEGMENTER_DATA);
  return loaded;
}

std::vector<std::string> stopWordList() {
  std::ifstream in(VELTORA_STOPWORDS_TSV, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + VELTORA_STOPWORDS_TSV);
  std::vector<std::string> words;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line))
    if (!line.empty()) words.push_back(line);
  return words;
}

const Table& stopSheet() {
  static const Table sheet = [] {
    Table t(0);
    t.append("stopword", Column::texts(stopWordList()));
    return t;
  }();
  return sheet;
}

const std::vector<std::string>& ruleValues() {
  static const std::vector<std::string> values = {
      "皮疹|瘙痒|荨麻疹（严重）",  "恶心|呕吐|腹泻", "头晕|头痛|意识模糊", "休克|血压下降|呼吸困难",
      "肝功能|ALT|AST",           "发热|寒战",      "水肿|红肿",          "白细胞|血小板",
  };
  return values;
}

const Table& rules() {
  static const Table t = [] {
    Table r(0);
    r.append("值", Column::texts(ruleValues()));
    return r;
  }();
  return t;
}

// Every token of the segmenter that is no stop word and not blank, counted directly.
void checkAgainstPlainCount(const Table& result) {
  std::unordered_map<std::string, int64_t> expected;
  const workbench::StopWords stop = workbench::stopWordsFromSheet(stopSheet());
  const Column& column = reports().column(kColumn);
  for (std::size_t row = 0; row < column.size(); ++row)
    for (const std::string& word : workbench::segment_text(segmenter(), column.textAt(row), stop)) ++expected[word];
  check(result.rowCount() == expected.size(), "distinct words");
  const Column& words = result.column("关键词");
  const Column& counts = result.column("频次");
  for (std::size_t row = 0; row < result.rowCount(); ++row) {
    check(counts.at(row).asInt() == expected[words.text(row)], "count of a word");
    if (row > 0) check(counts.at(row - 1).asInt() >= counts.at(row).asInt(), "ranking");
  }
}

void writeComparisonFiles(const Table& result) {
  const char* folder = std::getenv("VELTORA_BENCH_DIR");
  if (folder == nullptr || *folder == '\0') return;
  const std::filesystem::path dir(folder);
  std::ofstream texts(dir / "texts.txt", std::ios::binary);
  const Column& column = reports().column(kColumn);
  for (std::size_t row = 0; row < column.size(); ++row) texts << column.textAt(row) << '\n';
  std::ofstream stop(dir / "stopwords.txt", std::ios::binary);
  for (const std::string& word : stopWordList()) stop << word << '\n';
  std::ofstream rulesOut(dir / "rules.txt", std::ios::binary);
  for (const std::string& value : ruleValues()) rulesOut << value << '\n';
  std::ofstream out(dir / "frequencies.tsv", std::ios::binary);
  for (std::size_t row = 0; row < result.rowCount(); ++row)
    out << result.text(row, 0) << '\t' << result.text(row, 1) << '\t' << result.text(row, 2) << '\n';
}

void BM_KeywordFrequency(benchmark::State& state) {
  const Table& df = reports();
  const Table* ruleTable = state.range(0) ? &rules() : nullptr;
  std::size_t words = 0;
  {
    const std::optional<Table> once = workbench::on_submit(segmenter(), df, {kColumn}, stopSheet(), &rules());
    check(once.has_value(), "a result");
    checkAgainstPlainCount(*once);
    static const bool written = (writeComparisonFiles(*once), true);
    (void)written;
  }
  for (auto _ : state) {
    const std::optional<Table> result = workbench::on_submit(segmenter(), df, {kColumn}, stopSheet(), ruleTable);
    words = result->rowCount();
    benchmark::DoNotOptimize(words);
  }
  state.counters["rows"] = benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["distinct_words"] = static_cast<double>(words);
}
BENCHMARK(BM_KeywordFrequency)->ArgName("rules")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace veltora::bench
