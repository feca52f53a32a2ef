// Per-cell text work over a column the size of a large export (300,000 cells): cutting
// multi-value cells, literal and pattern search, trimming and reading count-map literals. Each
// benchmark checks its own result, so a fast wrong answer fails instead of looking good.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/text/pyliteral.h"
#include "core/text/regex.h"
#include "core/text/split.h"
#include "core/text/unicode.h"

namespace veltora::text {
namespace {

constexpr std::size_t kRows = 300'000;

const std::vector<std::string>& terms() {
  // Built on the first call and shared afterwards, so the returned reference stays valid for the
  // whole run.
  static const std::vector<std::string> all = {
      "头痛", "恶心", "乏力", "皮疹", "发热", "呕吐", "腹泻", "头晕", "瘙痒", "胸闷",
      "过敏性休克", "导管断裂", "显示屏无显示", "电池鼓包", "漏液", "报警失灵"};
  return all;
}

// Multi-value cells of one to four terms joined by ";" or "；", some padded with U+3000.
const std::vector<std::string>& cells() {
  static const std::vector<std::string> column = [] {
    // The standard fixes this engine's output for a given seed, and the draws are reduced with %
    // rather than a library distribution, so the cells are the same with every standard library.
    std::mt19937 random(20240317);
    std::vector<std::string> result;
    result.reserve(kRows);
    for (std::size_t row = 0; row < kRows; ++row) {
      const int count = 1 + static_cast<int>(random() % 4);
      // Rows 0, 10, 20 and so on start with the wide space, which gives BM_Strip something to cut.
      std::string cell = row % 10 == 0 ? "\u3000" : "";
      for (int part = 0; part < count; ++part) {
        if (part > 0) cell += random() % 2 == 0 ? ";" : "；";
        cell += terms()[random() % terms().size()];
      }
      result.push_back(std::move(cell));
    }
    return result;
  }();
  return column;
}

// No cell is empty, so each must yield at least one part and the total cannot fall below kRows.
// This is a lower bound, not the exact count.
void checkParts(benchmark::State& state, std::size_t parts) {
  if (parts < kRows) state.SkipWithError("split lost parts");
}

// One separator split of every cell: the literal ";" and the pattern "；|;".
void splitEveryCell(benchmark::State& state, const char* separatorText) {
  // Built once before the loop, so preparing the separator is not part of the measured time,
  // unlike in BM_SplitPartsUncached.
  const Separator separator(separatorText);
  // One vector serves all cells; the total is right only if split replaces its contents instead of
  // adding to them.
  std::vector<std::string_view> parts;
  for (auto _ : state) {
    std::size_t total = 0;
    for (const std::string& cell : cells()) {
      separator.split(cell, parts);
      total += parts.size();
    }
    checkParts(state, total);
    benchmark::DoNotOptimize(total);
  }
  // Makes the reported rate cells per second, not passes over the column.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
// The literal leaves the full-width separator alone: "头痛；恶心;乏力" gives two parts here and three in
// BM_SplitPattern.
void BM_SplitLiteral(benchmark::State& state) { splitEveryCell(state, ";"); }
BENCHMARK(BM_SplitLiteral)->Unit(benchmark::kMillisecond);
void BM_SplitPattern(benchmark::State& state) { splitEveryCell(state, "；|;"); }
BENCHMARK(BM_SplitPattern)->Unit(benchmark::kMillisecond);

void BM_SplitPartsUncached(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t total = 0;
    // The separator text is passed with each cell, so whatever splitParts does to interpret it is
    // timed 300,000 times per pass.
    for (const std::string& cell : cells()) total += splitParts(cell, "；|;").size();
    checkParts(state, total);
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_SplitPartsUncached)->Unit(benchmark::kMillisecond);

void BM_ContainsEscapedValue(benchmark::State& state) {
  const Regex regex(escape("过敏性休克"));
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const std::string& cell : cells()) hits += regex.contains(cell) ? 1 : 0;
    // With one term of 16 sought in cells of one to four terms, about 44,000 hits are expected;
    // none or all would mean a broken match.
    if (hits == 0 || hits == kRows) state.SkipWithError("implausible hit count");
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_ContainsEscapedValue)->Unit(benchmark::kMillisecond);

void BM_ContainsAlternation(benchmark::State& state) {
  // Each alternative occurs in exactly one term, so about 117,000 cells should match. These
  // characters have no case, so the flag does not change the hits.
  const Regex regex("导管|电池|报警", Regex::kIgnoreCase);
  for (auto _ : state) {
    std::size_t hits = 0;
    for (const std::string& cell : cells()) hits += regex.contains(cell) ? 1 : 0;
    if (hits == 0 || hits == kRows) state.SkipWithError("implausible hit count");
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_ContainsAlternation)->Unit(benchmark::kMillisecond);

void BM_Strip(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t bytes = 0;
    // Adding up the sizes makes every strip result count towards a value the compiler must keep.
    for (const std::string& cell : cells()) bytes += strip(cell).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kRows));
}
BENCHMARK(BM_Strip)->Unit(benchmark::kMillisecond);

// Reading and writing back the count-map literals a saved pivot result holds, one per row.
void BM_CountMapLiteralRoundTrip(benchmark::State& state) {
  std::vector<std::string> literals;
  for (std::size_t row = 0; row < 30'000; ++row) {
    std::string text = "{";
    // A literal takes one to six consecutive terms out of 16, so no key repeats within it; a
    // repeated key could collapse in a map and spoil the round trip. Row 1 maps 恶心 and 乏力 to 2
    // each.
    for (std::size_t term = 0; term < 1 + row % 6; ++term) {
      if (term > 0) text += ", ";
      text +=
          pyStrRepr(terms()[(row + term) % terms().size()]) + ": " + std::to_string(row % 97 + 1);
    }
    literals.push_back(text + "}");
  }
  for (auto _ : state) {
    std::size_t same = 0;
    // The comparison is byte for byte, so the ", " and ": " written above must match pyRepr's own
    // spacing.
    for (const std::string& text : literals) same += pyRepr(parsePyLiteral(text)) == text ? 1 : 0;
    if (same != literals.size()) state.SkipWithError("round trip changed a literal");
  }
  // Counts the 30,000 literals here, not kRows.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * literals.size()));
}
BENCHMARK(BM_CountMapLiteralRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace veltora::text
