// Speed of brenvo's keyword signals, drug evaluation and toolbox steps on a generated 300,000-row
// device export, cleaned as brenvo imports it and given a product structure (2,000 registration
// numbers, each with one holder, category, class and name, batches and event months): df_psur with
// the shipped and a 60-rule library, df_ror raw and normalised, the keyword risk by month,
// TOOLS_get_new on a drug export, STAT_pinzhong modes 0 and 2, the deep view, the element counts
// and the advanced find. Every result is checked once before timing.
//
// The data and the libraries go to $VELTORA_BENCH_DIR (a temporary folder when unset); with
// VELTORA_BENCH_WRITE=1 the reports and the results are also written there as CSV for
// bench/keyword_signals_pandas.py, which runs the same steps in pandas and compares.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "basicstats/cleaning/cleaning.h"
#include "basicstats/evaluation/new_reactions.h"
#include "basicstats/evaluation/pinzhong.h"
#include "basicstats/keywords/keyword_risk.h"
#include "basicstats/keywords/keyword_ror.h"
#include "basicstats/keywords/psur.h"
#include "basicstats/keywords/topics.h"
#include "basicstats/toolbox/deep_view.h"
#include "basicstats/toolbox/views.h"
#include "bench/checks.h"
#include "bench/run_folder.h"
#include "core/io/read.h"
#include "core/io/write.h"
#include "core/table/ops.h"
#include "tests/support/export_generator.h"

namespace veltora::bench {
namespace {

using table::Cell;
using table::Column;
using table::Table;
using namespace veltora::basicstats;

// Rows asked of the generator. The device table can end up shorter, since deviceReports() cleans
// the export and drops repeated 报告编码, so code after that step uses rowCount().
constexpr std::size_t kRows = 300'000;
// Shared by withProducts() and BM_Pinzhong: both number products from 0 to kProducts - 1 and build
// the registration number in the same way, which is what lets the mode 2 codes match the reports.
constexpr std::size_t kProducts = 2'000;

// The two subfolders each get a library under the same name, kKeywordLibraryFile, so a
// KeywordContext picks a library by its directory alone. The static lambda creates them on the
// first call only.
std::filesystem::path folder() {
  static const std::filesystem::path path = [] {
    const std::filesystem::path& p = runFolder();
    std::filesystem::create_directories(p / "shipped");
    std::filesystem::create_directories(p / "rules60");
    return p;
  }();
  return path;
}

// The product structure: each report belongs to one of 2,000 registration numbers.
Table withProducts(Table reports, uint64_t seed) {
  static const char* const classes[] = {"注射器", "输液器", "导管", "敷料", "缝线", "监护仪", "血糖仪", "呼吸机", "输液泵", "手术刀"};
  // The engine is reduced with % instead of a standard distribution, because the engine's sequence
  // is fixed by the C++ standard and a distribution's is not. Each row takes two draws, product
  // then batch; adding or reordering draws changes every later row.
  std::mt19937_64 random(seed);
  std::vector<std::string> registration, holder, category, kind, name, batch, month;
  for (std::size_t row = 0; row < reports.rowCount(); ++row) {
    // Everything but the batch suffix and the month follows from this number, so a registration
    // number has the same holder, category, class and name in all its rows. Product 1234 gives
    // 国械注准202411234, 持有人34, 无源, 缝线 and 缝线34.
    const std::size_t product = random() % kProducts;
    registration.push_back("国械注准2024" + std::to_string(10000 + product));
    holder.push_back("持有人" + std::to_string(product % 300));
    category.push_back(product % 3 == 0 ? "有源" : "无源");
    kind.push_back(classes[product % 10]);
    // As 10 divides 40, product % 40 already settles the class, so there are 40 distinct names and
    // not 400. BM_DeepView checks for exactly that number.
    name.push_back(std::string(classes[product % 10]) + std::to_string(product % 40));
    batch.push_back("B" + std::to_string(product) + "-" + std::to_string(random() % 6));
    // Months cycle with the row position, not at random: row 0 is 2024-01, row 8 is 2024-09 (still
    // padded) and row 9 is 2024-10.
    month.push_back("2024-" + std::string(row % 12 < 9 ? "0" : "") + std::to_string(row % 12 + 1));
  }
  reports.assign("注册证编号/曾用注册证编号", Column::texts(registration));
  reports.assign("上市许可持有人名称", Column::texts(holder));
  reports.assign("产品类别", Column::texts(category));
  reports.assign("规整后品类", Column::texts(kind));
  reports.assign("产品名称", Column::texts(name));
  reports.assign("产品批号", Column::texts(batch));
  reports.assign("事件发生月份", Column::texts(month));
  return reports;
}

// Built on first use and kept for the whole run. The benchmarks call it before their timed loops,
// so inside a loop it only returns the finished table.
const Table& deviceReports() {
  static const Table data = [] {
    basicstats::CleaningContext context;
    context.mode = "器械";
    // The product columns are added last, after cleaning and the removal of duplicates, so the
    // cleaning never sees them and the draws are spent only on the rows that remain.
    Table cleaned = basicstats::CLEAN_qx(testing::asRead(testing::generateExport(testing::ExportKind::Device, kRows, 20261217)), context);
    cleaned = table::dropDuplicates(cleaned, {"报告编码"});
    cleaned.resetRowLabels();
    return withProducts(std::move(cleaned), 7);
  }();
  return data;
}

const Table& drugReports() {
  static const Table data = [] {
    Table prepared = testing::generatePrepared(testing::ExportKind::Drug, kRows, 20261217);
    // The export's reporter causality stands in for the unit's evaluation.
    if (!prepared.has("报告单位评价")) prepared.assign("报告单位评价", prepared.column("报告人评价"));
    // The drug cleaning keeps the reaction names in 器械故障表现.
    prepared.assign("器械故障表现", prepared.column("不良反应名称"));
    // A seed other than the device table's, so the two tables do not give their rows the same
    // sequence of products.
    return withProducts(std::move(prepared), 11);
  }();
  return data;
}

// A sheet of the default package's sources: tab-separated, a header mark such as ":n" after a name.
Table tsvSheet(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::vector<std::vector<std::string>> rows;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::size_t start = 0;
    // The loop ends after the piece with no tab behind it, so empty fields and a trailing tab are
    // kept: a line "a", tab, tab, "b" gives three cells, the middle one empty.
    for (std::size_t tab = line.find('\t'); ; tab = line.find('\t', start)) {
      cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(std::move(cells));
  }
  // The first line is the header and not a data row. The test for no lines keeps the unsigned
  // size() - 1 from wrapping round; a file with no lines gives a table without rows or columns.
  Table sheet(rows.empty() ? 0 : rows.size() - 1);
  // The header sets the width: cells beyond it are dropped, and a row that is too short is filled
  // with empty cells.
  for (std::size_t column = 0; !rows.empty() && column < rows[0].size(); ++column) {
    std::string name = rows[0][column];
    if (const auto mark = name.find(':'); mark != std::string::npos) name.resize(mark);
    std::vector<Cell> cells;
    for (std::size_t row = 1; row < rows.size(); ++row) {
      const std::string text = column < rows[row].size() ? rows[row][column] : std::string();
      // An empty field becomes a default Cell, not a text of length zero.
      cells.push_back(text.empty() ? Cell() : Cell::text(text));
    }
    sheet.append(name, Column::fromCells(cells));
  }
  return sheet;
}

// The shipped library and one of 60 device rules over the generator's terms.
void writeLibraries() {
  // context() calls this for every keyword benchmark; the flag keeps the sources from being read
  // and the workbooks from being written more than once in a run.
  static bool done = false;
  if (done) return;
  done = true;
  const std::filesystem::path shipped = VELTORA_SHIPPED_RULES;
  const std::vector<io::NamedTable> sheets = {{"药品", tsvSheet(shipped / "1-药品.tsv")},
                                              {"器械", tsvSheet(shipped / "2-器械.tsv")},
                                              {"化妆品", tsvSheet(shipped / "3-化妆品.tsv")}};
  io::writeXls(folder() / "shipped" / kKeywordLibraryFile, sheets);
  static const char* const words[] = {"破裂", "断裂", "脱落", "针头弯曲", "堵塞", "渗漏", "显示异常", "无法开机", "读数偏差", "包装破损",
                                      "出血", "感染", "过敏", "疼痛", "红肿"};
  static const char* const scopes[] = {"通用监测关键字", "无源", "有源", "通用", "导管", "注射器"};
  std::vector<Cell> number, scopeColumn, scope, places, pattern, exclusion;
  // Rule 5, for example, is number 6, scope 注射器, both places, pattern 渗漏|读数偏差 and exclusion 包装破损.
  // All the cycles divide 30, so rules k and k + 30 differ only in 序号. Where rule % 5 is 2, both
  // picks are the same word.
  for (int rule = 0; rule < 60; ++rule) {
    number.push_back(Cell::integer(rule + 1));
    scopeColumn.push_back(Cell::text("产品类别"));
    scope.push_back(Cell::text(scopes[rule % 6]));
    places.push_back(Cell::text(rule % 2 ? "器械故障表现|伤害表现" : "器械故障表现"));
    pattern.push_back(Cell::text(std::string(words[rule % 15]) + "|" + words[(rule * 7 + 3) % 15]));
    // Every fifth rule has an exclusion. With these offsets it is never one of the rule's own two
    // pattern words, so no rule excludes what it searches for.
    exclusion.push_back(rule % 5 == 0 ? Cell::text(words[(rule + 4) % 15]) : Cell());
  }
  // The row count has to agree with the loop above and with the constant term columns below, which
  // are also 60 long.
  Table device(60);
  device.append("序号", Column::fromCells(number));
  device.append("适用范围列", Column::fromCells(scopeColumn));
  device.append("适用范围", Column::fromCells(scope));
  device.append("查找位置", Column::fromCells(places));
  device.append("值", Column::fromCells(pattern));
  device.append("排除值", Column::fromCells(exclusion));
  for (const char* term : {"国家故障术语集（大类）", "国家故障术语集（小类）", "IMDRF有关术语（故障）", "国家伤害术语集（大类）",
                           "国家伤害术语集（小类）", "IMDRF有关术语（伤害）"})
    device.append(term, Column::texts(std::vector<std::string>(60, "术语")));
  // Only the device sheet is replaced; the drug and cosmetics sheets are those of the shipped
  // library.
  const std::vector<io::NamedTable> sixty = {{"药品", sheets[0].table}, {"器械", device}, {"化妆品", sheets[2].table}};
  io::writeXls(folder() / "rules60" / kKeywordLibraryFile, sixty);
  // Any value of the variable turns the writing on, as only its presence is tested. These two
  // files appear only when a benchmark that calls context() runs, not with BM_Find alone, for
  // instance.
  if (std::getenv("VELTORA_BENCH_WRITE")) {
    Table reports = deviceReports().select({"报告编码", "器械故障表现", "伤害表现", "使用过程", "事件原因分析描述", "初步处置情况", "伤害",
                                             "单位名称", "产品类别", "规整后品类", "产品名称", "注册证编号/曾用注册证编号",
                                             "上市许可持有人名称", "事件发生月份"});
    io::writeCsv(folder() / "reports.csv", reports);
    io::writeCsv(folder() / "rules60.csv", device);
  }
}

KeywordContext context(const char* library) {
  // Has to come first: the returned context only names a directory, and the library must be in it
  // before a keyword function is called.
  writeLibraries();
  KeywordContext c;
  c.peizhidir = folder() / library;
  return c;
}

void written(const Table& result, const char* name) {
  if (std::getenv("VELTORA_BENCH_WRITE")) io::writeCsv(folder() / (std::string(name) + ".csv"), result);
}

void BM_Psur(benchmark::State& state) {
  const char* library = state.range(0) ? "rules60" : "shipped";
  const KeywordContext c = context(library);
  const Table once = *df_psur(deviceReports(), "器械", {}, c).table;
  check(once.rowCount() >= 3 && once.has("总数量"), "psur");
  // Only the 60-rule result is exported; the shipped library's is checked and timed but not
  // written.
  if (state.range(0)) written(once, "psur60");
  for (auto _ : state) benchmark::DoNotOptimize(df_psur(deviceReports(), "器械", {}, c));
  state.counters["rows"] = static_cast<double>(once.rowCount());
  recordPeak(state);
}

void BM_RorRaw(benchmark::State& state) {
  const KeywordContext c = context("rules60");
  const RorRequest request{{"产品类别", "注册证编号/曾用注册证编号"}};
  const Table once = df_ror(deviceReports(), request, c);
  check(once.rowCount() > 100 && once.has("四分表"), "ror raw");
  written(once.select({"产品类别", "注册证编号/曾用注册证编号", "特定关键字", "四分表", "风险评分"}), "ror_raw");
  for (auto _ : state) benchmark::DoNotOptimize(df_ror(deviceReports(), request, c));
  state.counters["rows"] = static_cast<double>(once.rowCount());
  recordPeak(state);
}

void BM_RorNormalised(benchmark::State& state) {
  const KeywordContext c = context("rules60");
  // Unlike BM_RorRaw, this groups by four columns and sets the request's second member to 无源, the
  // 产品类别 of the 1,333 products whose number is not divisible by 3.
  const RorRequest request{{"产品类别", "规整后品类", "产品名称", "注册证编号/曾用注册证编号"}, std::string("无源")};
  const Table once = df_ror(deviceReports(), request, c);
  check(once.rowCount() > 100, "ror normalised");
  for (auto _ : state) benchmark::DoNotOptimize(df_ror(deviceReports(), request, c));
  state.counters["rows"] = static_cast<double>(once.rowCount());
  recordPeak(state);
}

void BM_KeywordRiskByMonth(benchmark::State& state) {
  const KeywordContext c = context("rules60");
  // Declared outside the block because the counter needs it after the table is gone.
  size_t rows = 0;
  {
    // Checked and let go before timing, so that the peak is that of one call.
    const Table once = df_find_all_keword_risk(deviceReports(), "事件发生月份", std::nullopt, c);
    check(once.rowCount() > 100 && once.has("风险评分"), "keyword risk");
    written(once, "keyword_risk");
    rows = once.rowCount();
  }
  for (auto _ : state) benchmark::DoNotOptimize(df_find_all_keword_risk(deviceReports(), "事件发生月份", std::nullopt, c));
  state.counters["rows"] = static_cast<double>(rows);
  recordPeak(state);
}

void BM_NewReactions(benchmark::State& state) {
  if (std::getenv("VELTORA_BENCH_WRITE"))
    io::writeCsv(folder() / "drug_reports.csv",
                 drugReports().select({"报告编码", "上市许可持有人名称", "产品类别", "产品名称", "注册证编号/曾用注册证编号",
                                       "报告类型-新的", "器械故障表现", "报告单位评价"}));
  std::size_t rows = 0;
  // The results arrive through the callback, one step at a time. Only ShowTable steps are counted,
  // a later one replacing an earlier one; if none came, rows would stay 0 and the check would
  // fail.
  TOOLS_get_new(drugReports(), "证号", [&](NewReactionStep step) {
    if (auto* shown = std::get_if<ShowTable>(&step)) {
      rows = shown->shown.rowCount();
      written(shown->shown, "new_reactions");
    }
  });
  check(rows > 1000, "new reactions");
  for (auto _ : state) TOOLS_get_new(drugReports(), "证号", [](NewReactionStep step) { benchmark::DoNotOptimize(step); });
  state.counters["rows"] = static_cast<double>(rows);
  recordPeak(state);
}

void BM_Pinzhong(benchmark::State& state) {
  const int mode = static_cast<int>(state.range(0));
  const std::string column = mode == 0 ? "器械故障表现" : "注册证编号/曾用注册证编号";
  const std::filesystem::path meddra = folder();
  // Mode 2 gets a generated term workbook, written before the first call. Its codes are the
  // reports' registration numbers: product 27 is code 国械注准202410027, PT 术语27 and SOC 系统1.
  if (mode == 2) {
    Table terms(kProducts);
    std::vector<std::string> codes, pts, socs;
    for (std::size_t product = 0; product < kProducts; ++product) {
      codes.push_back("国械注准2024" + std::to_string(10000 + product));
      pts.push_back("术语" + std::to_string(product));
      socs.push_back("系统" + std::to_string(product % 26));
    }
    terms.append("code", Column::texts(codes));
    terms.append("PT", Column::texts(pts));
    terms.append("SOC", Column::texts(socs));
    // The first two sheets hold all 2,000 terms, and "my" only the first two of them.
    const std::vector<io::NamedTable> sheets = {{"simple", terms}, {"onept", terms}, {"my", terms.take(std::vector<uint32_t>{0, 1})}};
    io::writeXlsx(meddra / kMeddraWorkbook, sheets);
  }
  const Composition once = STAT_pinzhong(deviceReports(), column, mode, meddra);
  check(once.table && once.table->rowCount() > 5, "pinzhong");
  written(*once.table, mode == 0 ? "pinzhong0" : "pinzhong2");
  for (auto _ : state) benchmark::DoNotOptimize(STAT_pinzhong(deviceReports(), column, mode, meddra));
  recordPeak(state);
}

void BM_DeepView(benchmark::State& state) {
  const DeepView once = TOOLS_deep_view(deviceReports(), {"产品名称"}, {"报告编码", "nunique"}, 0);
  // One row for each of the 40 product names made by withProducts(); change the two together.
  check(once.table.rowCount() == 40, "deep view");
  written(once.table, "deep_view");
  for (auto _ : state) benchmark::DoNotOptimize(TOOLS_deep_view(deviceReports(), {"产品名称"}, {"报告编码", "nunique"}, 0));
  recordPeak(state);
}

void BM_ElementCounts(benchmark::State& state) {
  const Cell terms = Cell::text("破裂|断裂|脱落|堵塞|渗漏|显示异常|无法开机|读数偏差|包装破损|针头弯曲");
  const Table once = TOOLS_count_elements(deviceReports(), terms, "器械故障表现");
  // One row for each of the ten terms, which are also the first ten words of the 60-rule library.
  check(once.rowCount() == 10, "element counts");
  written(once, "elements");
  for (auto _ : state) benchmark::DoNotOptimize(TOOLS_count_elements(deviceReports(), terms, "器械故障表现"));
  recordPeak(state);
}

void BM_Find(benchmark::State& state) {
  const Table once = plok("破裂|断裂", "器械故障表现|伤害表现", deviceReports());
  check(once.rowCount() > 1000, "find");
  state.counters["rows"] = static_cast<double>(once.rowCount());
  for (auto _ : state) benchmark::DoNotOptimize(plok("破裂|断裂", "器械故障表现|伤害表现", deviceReports()));
  recordPeak(state);
}

// The fixed iteration count also spares the set-up: without it the library would call the function
// again with growing counts, repeating the untimed first call and its check. The Arg values arrive
// as state.range(0), here 0 for the shipped library and 1 for the 60 rules.
BENCHMARK(BM_Psur)->ArgName("rules60")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RorRaw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RorNormalised)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_KeywordRiskByMonth)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NewReactions)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Pinzhong)->ArgName("mode")->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DeepView)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ElementCounts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace veltora::bench
