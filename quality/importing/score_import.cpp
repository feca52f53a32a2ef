/*
 * Sorts the chosen paths into sampled-data workbooks and expert score workbooks, runs the latter
 * through the raw import and checks each row's score against its maximum. The outcome starts as a
 * failure value and is set just before each return, so a caller reads it first and then the fields
 * that belong to it. Scores that break a rule are collected as texts, sorted, kept in full in the
 * result and written to a workbook named after the last sampled-data path. Missing score columns
 * are thrown as errors instead of becoming an outcome.
 */
#include "quality/importing/score_import.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/failure_text.h"
#include "core/platform/paths.h"
#include "core/table/render.h"

namespace veltora::quality {

namespace fs = std::filesystem;
using table::Cell;
using table::Column;
using table::Table;

namespace {

const std::string kSampledMarker = "●(最终评分需导入)被抽出的所有数据.xls";
// Carries no extension, so replacing it in a file name leaves the extension and any text around
// it: "A" + this + ".xlsx" becomes "A分数错误信息.xlsx".
const std::string kSampledName = "●(最终评分需导入)被抽出的所有数据";

// A number shown as a whole number (3.0 gives 3); other values, and numbers no 64-bit whole number
// holds (1E+300), in their text form.
std::string wholeText(const Column& column, std::size_t row) {
  if (column.isNa(row)) return column.text(row);
  const Cell cell = column.at(row);
  // The bound keeps llround within the range of its result; a NaN fails the comparison too and
  // falls through to the text form. Halves round away from zero, so 2.5 shows as 3.
  if (cell.isNumber() && std::fabs(cell.asFloat()) < 0x1p63) return std::to_string(std::llround(cell.asFloat()));
  return column.text(row);
}

}  // namespace

bool isScoreTable(const Table& table) { return table.has("详细描述"); }

// True with an empty `value` means "no score", which the caller judges against the maximum; false
// means the cell must be reported. Text of blanks alone gives false, unlike a missing cell.
bool scoreNumber(const Cell& cell, std::optional<double>& value) {
  value.reset();
  if (cell.isNa()) return true;
  if (cell.isNumber()) {
    value = cell.asFloat();
    return true;
  }
  if (!cell.isText()) return false;
  const std::string& text = cell.asText();
  const std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return false;
  // For " 3.5 " begin is 1 and the last non-blank is 3, so 3 characters are taken.
  const std::string number = text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
  // strtod would also accept "inf", "nan" and hexadecimal such as "0x10"; this filter turns them
  // away first.
  for (char ch : number) {
    if (!((ch >= '0' && ch <= '9') || ch == '.' || ch == '+' || ch == '-' || ch == 'e' || ch == 'E')) return false;
  }
  char* stop = nullptr;
  const double parsed = std::strtod(number.c_str(), &stop);
  // A text like "1-2" passes the filter, but strtod stops at the "-", so it is refused here.
  if (stop != number.c_str() + number.size()) return false;
  value = parsed;
  return true;
}

fs::path errorWorkbookPath(const fs::path& sampledData) {
  std::string name = platform::pathToUtf8(sampledData.filename());
  const std::size_t at = name.find(kSampledName);
  if (at != std::string::npos) name.replace(at, kSampledName.size(), "分数错误信息");
  return sampledData.parent_path() / platform::pathFromUtf8(name);
}

ScoreImport importScores(const std::vector<fs::path>& chosen, const fs::path& configFolder, const ImportLog& log,
                         std::mt19937_64& random, const io::TableImport::Progress& progress) {
  ScoreImport result;
  std::vector<fs::path> scoreFiles;
  for (const fs::path& path : chosen) {
    const std::string text = platform::pathToUtf8(path);
    // Tested first, so a path holding both markers counts as sampled data. A path with neither
    // marker is dropped without a message.
    if (text.find(kSampledMarker) != std::string::npos) {
      result.sampledData.push_back(path);
    } else if (text.find("●专家评分表") != std::string::npos) {
      scoreFiles.push_back(path);
    }
  }
  if (result.sampledData.empty()) {
    result.outcome = ScoreImport::Outcome::NoSampledData;
    result.cause = chosen.empty() ? "没有选择文件" : "所选文件中没有“" + std::string(kSampledDataWorkbook) + "”";
    return result;
  }
  RawImport imported;
  try {
    // Thrown inside the try so that it ends as ImportFailed, with its text as the cause.
    if (scoreFiles.empty()) throw Error("所选文件中没有专家评分表（文件名含“●专家评分表”）");
    imported = importRawReports(scoreFiles, configFolder, log, random, progress);
  } catch (const std::exception& failure) {
    result.outcome = ScoreImport::Outcome::ImportFailed;
    result.cause = platform::describeFailure(failure);
    return result;
  }
  // The row count has to be read before the next statement moves the table out of `imported`.
  if (log) log("\n数据读取成功，行数：" + std::to_string(imported.ori.rowCount()));
  result.ori = std::move(imported.ori);
  result.biaozhun = std::move(imported.biaozhun);
  result.biaozhunSheet = std::move(imported.biaozhunSheet);
  const Table& table = *result.ori;
  if (!table.has("专家序号")) {
    result.outcome = ScoreImport::Outcome::NotScoreFile;
    result.cause = "导入的表格没有列“专家序号”";
    return result;
  }
  for (const char* name : {"评分", "满分", "序号", "条目"}) {
    if (!table.has(name)) throw Error(table::missingColumnMessage(name));
  }
  const Column& score = table.column("评分");
  const Column& full = table.column("满分");
  const Column& expert = table.column("专家序号");
  const Column& serial = table.column("序号");
  const Column& item = table.column("条目");
  std::vector<std::string> errors;
  for (std::size_t row = 0; row < table.rowCount(); ++row) {
    std::optional<double> points, maximum;
    if (!scoreNumber(score.at(row), points) || !scoreNumber(full.at(row), maximum)) {
      result.outcome = ScoreImport::Outcome::NotNumber;
      // The first cell that is no number ends the check and discards the errors gathered so far.
      // The message must be built before `ori` is reset, because `expert`, `serial` and `item`
      // refer into that table.
      result.message = "因专家评分或满分值输入的不是数字，导致了程序中止，请修正：专家序号：" + wholeText(expert, row) +
                       "，报告序号：" + wholeText(serial, row) + item.text(row);
      result.ori.reset();
      return result;
    }
    // Wrong are 5 of 4, any negative score, and an empty score where the maximum is 4. An empty
    // score with a maximum of 0 or none passes.
    const bool wrong = (points && maximum && *points > *maximum) || (points && *points < 0) ||
                       (!points && maximum && *maximum > 0);
    if (wrong) {
      errors.push_back("专家序号：" + wholeText(expert, row) + "；  报告序号：" + wholeText(serial, row) + item.text(row));
    }
  }
  if (errors.empty()) {
    result.outcome = ScoreImport::Outcome::Passed;
    return result;
  }
  std::vector<std::uint32_t> order(errors.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  // Texts compare character by character, so "专家序号：10" comes before "专家序号：2". Equal texts keep
  // their row order.
  std::stable_sort(order.begin(), order.end(), [&errors](std::uint32_t a, std::uint32_t b) { return errors[a] < errors[b]; });
  std::vector<std::int64_t> numbers;
  std::vector<std::string> texts;
  for (std::uint32_t i : order) {
    // The label is the error's position before sorting, counted from 0: errors {b, a} give the
    // labels 1, 0.
    numbers.push_back(i);
    texts.push_back(errors[i]);
  }
  Table sorted(order.size());
  sorted.append("错误信息", Column::texts(texts));
  sorted.setRowLabels(Column::int64s(numbers));
  result.errors = sorted;
  result.errorWorkbook = errorWorkbookPath(result.sampledData.back());
  // The workbook keeps the sampled-data workbook's extension; errors beyond an XLS sheet make it an
  // XLSX workbook under that name, and only what no workbook sheet holds is left out and counted.
  const std::size_t room = io::kMaxXlsxRows - 1;
  // A copy, so the numbers can become a leading unnamed column and rows can be cut while
  // `result.errors` keeps every error and its labels.
  Table written = sorted;
  written.resetRowLabels();
  written.insert(0, "", Column::int64s(numbers));
  if (written.rowCount() > room) {
    result.leftOut = written.rowCount() - room;
    std::vector<std::uint32_t> first(room);
    for (std::uint32_t i = 0; i < room; ++i) first[i] = i;
    written = written.take(first);
    result.leftOutNote = "分数错误共 " + std::to_string(errors.size()) + " 条，错误信息文件只能写入前 " +
                         std::to_string(room) + " 条，其余 " + std::to_string(result.leftOut) + " 条未写入。";
  }
  const io::NamedTable sheet{"字典数据", written};
  result.errorWorkbookReport = io::writeWorkbook(result.errorWorkbook, std::span(&sheet, 1));
  result.outcome = ScoreImport::Outcome::ScoreErrors;
  return result;
}

}  // namespace veltora::quality
