// Word segmentation of a free-text column the size of a large export: 100,000 synthetic
// adverse-event narratives (seeded), cut into words and counted as the keyword-frequency tool
// counts them (every token with a character that is not white space). Also the time to load the
// dictionary. Each benchmark checks its own result: the tokens must give every text back and the
// counts must add up, so a fast wrong answer fails instead of looking good.
//
// When VELTORA_BENCH_DIR names a folder, the texts (one a line, texts.txt) and the tokens of each
// text (joined by U+0001, one text a line, tokens.txt) are written there first, for
// bench/segmenter_jieba.py to compare with python3-jieba.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/narratives.h"
#include "core/text/segmenter.h"
#include "core/text/unicode.h"

namespace veltora::text {
namespace {

constexpr std::size_t kRows = 100'000;

const std::vector<std::string>& texts() {
  static const std::vector<std::string> column = [] {
    bench::Narratives narratives(20240601);
    std::vector<std::string> result;
    result.reserve(kRows);
    for (std::size_t row = 0; row < kRows; ++row) result.push_back(narratives.next());
    return result;
  }();
  return column;
}

const Segmenter& segmenter() {
  static const Segmenter loaded = Segmenter::load(VELTORA_SEGMENTER_DATA);
  return loaded;
}

bool hasNonSpace(std::string_view token) {
  for (std::size_t offset = 0; offset < token.size();) {
    if (!isPySpace(decodeUtf8(token, offset))) return true;
  }
  return false;
}

// Writes the texts and their tokens for the comparison script, once.
void writeComparisonFiles() {
  const char* folder = std::getenv("VELTORA_BENCH_DIR");
  if (folder == nullptr || *folder == '\0') return;
  std::ofstream textsOut(std::filesystem::path(folder) / "texts.txt", std::ios::binary);
  std::ofstream tokensOut(std::filesystem::path(folder) / "tokens.txt", std::ios::binary);
  std::vector<std::string_view> tokens;
  for (const std::string& text : texts()) {
    textsOut << text << '\n';
    segmenter().cut(text, tokens);
    for (std::size_t i = 0; i < tokens.size(); ++i) tokensOut << (i > 0 ? "\x01" : "") << tokens[i];
    tokensOut << '\n';
  }
}

void BM_LoadSegmenter(benchmark::State& state) {
  std::size_t words = 0;
  for (auto _ : state) {
    const Segmenter loaded = Segmenter::load(VELTORA_SEGMENTER_DATA);
    words = loaded.wordCount();
    benchmark::DoNotOptimize(words);
  }
  if (words < 300'000) state.SkipWithError("dictionary incomplete");
  state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_LoadSegmenter)->Unit(benchmark::kMillisecond);

void BM_SegmentAndCount(benchmark::State& state) {
  static const bool written = (writeComparisonFiles(), true);
  (void)written;
  // Check once that the tokens give every text back.
  std::vector<std::string_view> tokens;
  std::size_t expectedTokens = 0;
  for (const std::string& text : texts()) {
    segmenter().cut(text, tokens);
    std::string joined;
    for (const std::string_view token : tokens) {
      joined += token;
      if (hasNonSpace(token)) ++expectedTokens;
    }
    if (joined != text) {
      state.SkipWithError("tokens do not cover the text");
      return;
    }
  }

  std::size_t characters = 0;
  for (const std::string& text : texts()) characters += codePointLength(text);
  std::size_t distinct = 0;
  for (auto _ : state) {
    std::unordered_map<std::string_view, std::int64_t> counts;
    counts.reserve(1 << 16);
    for (const std::string& text : texts()) {
      segmenter().cut(text, tokens);
      for (const std::string_view token : tokens) {
        if (hasNonSpace(token)) ++counts[token];
      }
    }
    std::size_t counted = 0;
    for (const auto& entry : counts) counted += static_cast<std::size_t>(entry.second);
    if (counted != expectedTokens) state.SkipWithError("word counts do not add up");
    distinct = counts.size();
  }
  state.counters["rows"] = benchmark::Counter(static_cast<double>(kRows), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["chars"] = benchmark::Counter(static_cast<double>(characters), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["distinct_words"] = static_cast<double>(distinct);
}
BENCHMARK(BM_SegmentAndCount)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace veltora::text
