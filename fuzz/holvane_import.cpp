// holvane's import pipeline on an export's cells: the input is an export table, either an XLSX
// workbook's member list (see fuzz_support.h) or a file's bytes (CSV text), imported as the import
// button does (report codes, kind mappings, the drug digest, the unit normalisation, which finds no
// workbook of its own and goes on, the shuffle), then made into a sampling run's working table
// (key, time-limit ratings, merged item texts). The seeds are the tests' generated device, drug and
// cosmetic exports in both forms.
#include <filesystem>
#include <random>
#include <vector>

#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/platform/paths.h"
#include "fuzz/fuzz_support.h"
#include "quality/importing/raw_import.h"
#include "quality/sampling/preparation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace veltora;
  using namespace veltora::fuzz;
  // The workbooks the drug and cosmetic mappings read: the criteria (each kind's sheet the built-in
  // criteria) and the cosmetic registrants; no reporting-unit workbook.
  static const std::filesystem::path configFolder = [] {
    const std::filesystem::path folder = scratch() / "config";
    std::filesystem::create_directories(folder);
    const table::Table criteria = quality::builtInCriteria();
    const std::vector<io::NamedTable> sheets{{"器械", criteria}, {"药品", criteria}, {"化妆品", criteria}};
    io::writeXls(folder / platform::pathFromUtf8("tolvex_质量评估.xls"), sheets);
    table::Table registrants(1);
    registrants.append("中文全称", table::Column::texts({"某某化妆品有限公司"}));
    registrants.append("归属地区", table::Column::texts({"广东省"}));
    registrants.append("地市", table::Column::texts({"广州"}));
    const io::NamedTable registrantSheet{"机构列表", registrants};
    io::writeXlsx(folder / platform::pathFromUtf8(quality::kRegistrantWorkbook), std::span(&registrantSheet, 1));
    return folder;
  }();
  const auto file = writeExport("export", bytes(data, size));
  std::mt19937_64 random(7);
  quality::RawImport imported;
  try {
    imported = quality::importRawReports({file}, configFolder, [](const std::string&) {}, random);
  } catch (const Error&) {
    return 0;
  }
  touch(imported.ori);
  if (imported.ori.columnCount() == 0) return 0;
  // The evaluation object the dialog offers first for device exports, else the first column.
  const std::string group = imported.ori.has("单位名称") ? std::string("单位名称") : imported.ori.name(0);
  try {
    const table::Table working = quality::prepareWorking(imported.ori, group);
    touch(working);
    check(working.rowCount() == imported.ori.rowCount(), "the working table lost or gained reports");
  } catch (const Error&) {
    // A drug table lacking a column its texts read is refused.
  }
  return 0;
}
