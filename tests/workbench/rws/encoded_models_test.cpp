// A text column coded with the data-encoding tool enters the models: the regression and the
// propensity score take the coded column of a cleaned drug export, also when the coding comes from a
// replayed trace file.
#include <gtest/gtest.h>

#include <sstream>

#include "core/platform/error.h"
#include "tests/support/export_generator.h"
#include "workbench/rws/encoding.h"
#include "workbench/rws/propensity.h"
#include "workbench/rws/regression_run.h"

namespace veltora::workbench::rws {
namespace encoded_models_test {

using table::Column;
using table::ColumnType;
using table::Table;

const EncodingRequest kSeverity{"报告类型-严重程度", "none", "一般:0\n严重:1", ""};
const EncodingRequest kSex{"性别", "none", "女:0\n男:1", ""};
// 新的 or the empty text.
const EncodingRequest kNew{"报告类型-新的", "none", "新的:1\n:0", ""};

Table cleanedDrugReports() { return veltora::testing::generatePrepared(veltora::testing::ExportKind::Drug, 900, 7); }

// 报告类型-严重程度 and 性别 coded by the tool, one after the other.
Table encoded(const Table& reports) {
  return applyEncoding(applyEncoding(reports, kSeverity).table, kSex).table;
}

// The coefficient table's numbers, row by row.
std::vector<double> numbers(const Table& result) {
  std::vector<double> out;
  for (std::size_t row = 0; row < result.rowCount(); ++row)
    for (std::size_t c = 0; c < 6; ++c) out.push_back(result.at(row, c).asFloat());
  return out;
}

TEST(EncodedModels, ACodedSeverityIsALogisticOutcomeAndATreatment) {
  const Table reports = cleanedDrugReports();
  const Table coded = encoded(reports);
  const Column& severity = coded.column("报告类型-严重程度_编码后");
  ASSERT_EQ(severity.type(), ColumnType::Int64);  // every report has a severity
  EXPECT_EQ(coded.column("性别_编码后").type(), ColumnType::Float64);  // some reports lack a sex
  // The codes are the severities' own: 严重 is 1.
  Table byHand = applyEncoding(reports, kSex).table;
  std::vector<int64_t> serious(reports.rowCount());
  for (std::size_t row = 0; row < serious.size(); ++row)
    serious[row] = reports.column("报告类型-严重程度").text(row) == "严重" ? 1 : 0;
  EXPECT_EQ(std::vector<int64_t>(severity.int64s().begin(), severity.int64s().end()), serious);
  byHand.append("严重", Column::int64s(serious));

  for (const char* method : {"newton", "bfgs", "lbfgs"}) {
    SCOPED_TRACE(method);
    const RegressionOutcome fit =
        run_regression(coded, {"logistic", "报告类型-严重程度_编码后", "年龄", {"性别_编码后"}, "500", method});
    EXPECT_NE(fit.runText.find("公式: 报告类型-严重程度_编码后 ~ 年龄 + 性别_编码后"), std::string::npos);
    EXPECT_NE(fit.runText.find("Converged:            True"), std::string::npos);
    ASSERT_EQ(fit.table.rowCount(), 3u);
    const RegressionOutcome reference = run_regression(byHand, {"logistic", "严重", "年龄", {"性别_编码后"}, "500", method});
    EXPECT_EQ(numbers(fit.table), numbers(reference.table));
  }

  // Two coded columns as the treatment and the outcome of the propensity score, stratified by age
  // (the score model takes complete rows only).
  const Table withNew = applyEncoding(coded, kNew).table;
  std::vector<std::uint8_t> aged(withNew.rowCount());
  for (std::size_t row = 0; row < aged.size(); ++row) aged[row] = !withNew.column("年龄").isMissing(row);
  Table analysed = withNew.filter(aged);
  EXPECT_EQ(analysed.column("报告类型-新的_编码后").type(), ColumnType::Int64);
  std::ostringstream console;
  std::string report;
  const Table strata = run_analysis(analysed, {"报告类型-新的_编码后", "报告类型-严重程度_编码后", {"年龄"}, "分层", "", "", "5"},
                                    {[&] { report.clear(); }, [&](const std::string& text) { report += text; }}, console);
  ASSERT_TRUE(strata.has("strata"));
  ASSERT_TRUE(strata.has("propensity_score"));
  EXPECT_NE(report.find("AUC"), std::string::npos) << report;
}

// The same codes from a saved trace replayed on a fresh copy of the reports: the same numeric
// columns, the same fit.
TEST(EncodedModels, AReplayedTraceCodesTheSameModelInputs) {
  const Table reports = cleanedDrugReports();
  const std::vector<TraceEntry> saved = parseTraceFile(traceFileText({traceEntry(kSeverity), traceEntry(kSex)}));
  Table replayed = reports;
  std::string method = "标准化";
  std::ostringstream console;
  std::vector<std::string> boxes;
  replayTrace(replayed, saved, method, console,
              {[](const EncodingRequest&) {}, [&](const std::string& title, const std::string& text) { boxes.push_back(title + text); }});
  EXPECT_TRUE(boxes.empty());
  const Table direct = encoded(reports);
  for (const char* name : {"报告类型-严重程度_编码后", "性别_编码后"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(replayed.column(name).type(), direct.column(name).type());
    for (std::size_t row = 0; row < replayed.rowCount(); ++row)
      ASSERT_EQ(replayed.column(name).text(row), direct.column(name).text(row)) << row;
  }
  const RegressionRequest request{"logistic", "报告类型-严重程度_编码后", "性别_编码后", {"年龄"}, "500", "newton"};
  EXPECT_EQ(run_regression(replayed, request).runText, run_regression(direct, request).runText);
}

}  // namespace encoded_models_test
}  // namespace veltora::workbench::rws
