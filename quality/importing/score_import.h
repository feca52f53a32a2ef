// The import of the experts' filled score workbooks (mode 1 of the import): the chosen files sorted
// into score workbooks and sampled-data workbooks, the score workbooks run through the raw import,
// and every 评分 checked against its 满分. Engine only: the outcome is returned with what the tool
// shows and takes.
#pragma once

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/io/write.h"
#include "core/table/table.h"
#include "quality/importing/raw_import.h"

namespace veltora::quality {

struct ScoreImport {
  enum class Outcome { NoSampledData, ImportFailed, NotScoreFile, NotNumber, ScoreErrors, Passed };
  Outcome outcome = Outcome::ImportFailed;
  std::optional<table::Table> ori;                    // the combined score table (where it replaces ori)
  std::optional<table::Table> biaozhun;               // the criteria sheet a drug or cosmetic marker chose
  std::string biaozhunSheet;                          // its name in the criteria workbook
  std::vector<std::filesystem::path> sampledData;     // in selection order
  std::string message;                                // the box text of NotNumber
  std::string cause;  // why it failed (NoSampledData, ImportFailed, NotScoreFile), for the box's "原因：" line
  table::Table errors;                                // the sorted error table (ScoreErrors)
  std::filesystem::path errorWorkbook;                // where it was written (ScoreErrors)
  io::WriteReport errorWorkbookReport;                // what it could not hold as it was (ScoreErrors)
  // Errors past what the workbook's sheet holds (65,535 in an .xls sheet), not written, and the
  // sentence that says so in the box and the log; 0 and empty when all were written.
  std::size_t leftOut = 0;
  std::string leftOutNote;
};

// The name under which the sampling writes the sampled-data workbook: what the import asks for
// beside the score workbooks. It recognises the workbook by the name without the "x" of its
// extension, so that one saved as ".xls" is taken too.
inline constexpr const char* kSampledDataWorkbook = "●(最终评分需导入)被抽出的所有数据.xlsx";

// Whether a loaded table is the experts' combined score table (it has 详细描述), not report data:
// what the score import leaves loaded after 评估得分统计.
bool isScoreTable(const table::Table& table);

// A score or maximum as a number: a number cell, no value (nullopt inside), or a decimal text with
// sign, point, exponent and blanks around. False when the cell is none of these.
bool scoreNumber(const table::Cell& cell, std::optional<double>& value);

// The score error workbook beside a sampled-data workbook: the same folder and extension, the name
// with "●(最终评分需导入)被抽出的所有数据" replaced by "分数错误信息".
std::filesystem::path errorWorkbookPath(const std::filesystem::path& sampledData);

// Imports `chosen` (paths as the dialog gave them). Writes the score error workbook when scores are
// wrong (the first errors in sorted order, as many as its sheet holds); a failure of the raw import
// is ImportFailed (nothing changed). Error texts show 专家序号 and 序号 as whole numbers, or as
// their text form when no 64-bit whole number holds them. `progress` hears how far the read of the
// score files has come.
ScoreImport importScores(const std::vector<std::filesystem::path>& chosen, const std::filesystem::path& configFolder,
                         const ImportLog& log, std::mt19937_64& random, const io::TableImport::Progress& progress = {});

}  // namespace veltora::quality
