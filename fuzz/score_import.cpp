// holvane's score import: the input's first byte chooses the sampled-data workbook's extension
// (even: ".xls", odd: ".xlsx"), the rest is an expert score workbook, either an XLSX workbook's
// member list (see fuzz_support.h) or a file's bytes (CSV text), named as its content fits. Every
// score is checked against its maximum; when errors are found, the error workbook written beside
// the sampled-data workbook holds the first of them in sorted order, as many as its sheet holds,
// and the outcome counts the rest.
#include <filesystem>
#include <random>
#include <string>

#include "core/io/read.h"
#include "core/platform/error.h"
#include "fuzz/fuzz_support.h"
#include "quality/importing/score_import.h"
#include "tests/support/read_pass.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  if (size == 0) return 0;
  namespace fs = std::filesystem;
  static const fs::path folder = [] {
    const fs::path made = scratch() / "scores";
    fs::create_directories(made);
    return made;
  }();
  const std::string extension = data[0] % 2 == 0 ? ".xls" : ".xlsx";
  const fs::path scores = writeExport("scores/●专家评分表1", bytes(data + 1, size - 1));
  // The sampled-data workbook is only named: the score import reads none of it.
  const fs::path sampled = writeInput("scores/●(最终评分需导入)被抽出的所有数据" + extension, "");
  std::mt19937_64 random(11);
  quality::ScoreImport result;
  try {
    result = quality::importScores({scores, sampled}, folder, [](const std::string&) {}, random);
  } catch (const Error&) {
    return 0;
  }
  if (result.ori) touch(*result.ori);
  if (result.outcome != quality::ScoreImport::Outcome::ScoreErrors) return 0;
  touch(result.errors);
  check(result.errorWorkbook.parent_path() == folder, "the error workbook is not beside the sampled data");
  const table::Table back = veltora::testing::readSheet(result.errorWorkbook, std::string_view("字典数据"));
  check(back.rowCount() + result.leftOut == result.errors.rowCount(), "errors lost from the error workbook");
  return 0;
}
