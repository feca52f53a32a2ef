// The preparation of a sampling run's own report table: the criteria choice (custom criteria, the
// criteria workbook of the configuration folder, or the built-in device criteria), the city-name
// normalisation, and the working table with its key, time-limit assessment and merged item texts.
// Engine only: everything works on the run's copy.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/table/table.h"

namespace veltora::quality {

using RunLog = std::function<void(const std::string&)>;

// The 24 built-in device criteria (评分项, 打分标准, 满分分值; 92 points).
table::Table builtInCriteria();

struct CriteriaChoice {
  table::Table criteria;
  std::optional<table::Table> dishi;  // a new city list for the tool (read from the configuration folder)
};

// The criteria and the city list the tool holds when a run starts, and where each came from, for
// what the run says of them.
struct HeldCriteria {
  const table::Table* criteria = nullptr;  // `biaozhun`: none, a custom workbook's or an import's
  // The sheet of the configuration folder's criteria workbook an import of drug or cosmetic reports
  // took `criteria` from ("药品", "化妆品"); empty for a custom criteria workbook's.
  std::string criteriaSheet;
  const table::Table* cities = nullptr;  // `dishi`
  bool customCities = false;              // `dishi` came from a custom criteria workbook
};

// Chooses the run's criteria and normalises 市级监测机构 of `run` in place: with held criteria (at
// least one row) those and the held city list, else the criteria workbook of `configFolder` (sheet
// "器械持有人" when `run` has the column `modex`, else the first sheet; the built-in criteria when it
// cannot be read) with the workbook's city list. Logs the messages of the choice, each saying where
// the criteria and the city list came from.
CriteriaChoice chooseCriteria(table::Table& run, const HeldCriteria& held, const std::filesystem::path& configFolder,
                              const RunLog& log);

// The city rules of the configuration folder's list (`cities`) on `run`, in place; throws Error at
// the first failure, keeping what was assigned.
void normaliseCitiesFromConfig(table::Table& run, const table::Table& cities);
// The city rules of an imported list on `run`, in place; throws Error at the first failure.
void normaliseCitiesFromImport(table::Table& run, const table::Table& cities);

// The working table of a run: rows renumbered, 质量评估模式 (a copy of `group_by`), 报告时限,
// 报告时限情况, 识别代码 (the row numbers), the device time-limit rating and merged item texts (a
// unit that stops quietly at the first column it lacks), and for drug tables (报告类型-新的) the
// patient name, time limit in days, 报告类型 and the merged drug texts. A date cell that cannot be
// read, or names a date outside the span a date-time holds, gives that report no day count.
// Throws Error when `group_by` is missing, or for a drug table lacking one of the columns the drug
// texts read.
table::Table prepareWorking(const table::Table& run, const std::string& group_by);

}  // namespace veltora::quality
