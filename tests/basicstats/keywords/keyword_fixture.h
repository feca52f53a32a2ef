// Small keyword libraries and report tables for the keyword-analysis tests.
#pragma once

#include <string>
#include <vector>

#include "core/io/write.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"

namespace veltora::basicstats::keywordtest {

using table::Cell;
using table::Table;
using testsupport::M;
using testsupport::T;

// One rule row: scope, search columns, pattern, exclusion (M() for none).
struct Rule {
  std::string scope;
  std::string places;
  std::string pattern;
  // Being last with a default, the exclusion can be left out of a braced rule. The order of the
  // fields matters, as tests fill them by position.
  Cell exclusion = M();
};

inline const std::vector<std::string> kDeviceTerms = {"国家故障术语集（大类）", "国家故障术语集（小类）", "IMDRF有关术语（故障）",
                                                      "国家伤害术语集（大类）", "国家伤害术语集（小类）", "IMDRF有关术语（伤害）"};
inline const std::vector<std::string> kDrugTerms = {"SOC", "HLGT", "HLT", "PT"};

// A sheet in the library's layout; term cells read "<term>-<rule number>".
inline Table sheetOf(const std::vector<Rule>& rules, const std::vector<std::string>& terms) {
  // Each list becomes one column and gains one cell per rule, so all of them stay equally long.
  std::vector<Cell> number, scopeColumn, scope, places, pattern, exclusion;
  std::vector<std::vector<Cell>> termCells(terms.size());
  for (size_t index = 0; index < rules.size(); ++index) {
    // Numbering starts at 1, and the same number ends the term cells: the third rule has "PT-3"
    // under PT, which shows which rule a result came from.
    number.push_back(testsupport::I(static_cast<int64_t>(index + 1)));
    // Every rule names 产品类别 here, even one whose scope is a class such as 导管.
    scopeColumn.push_back(T("产品类别"));
    scope.push_back(T(rules[index].scope));
    places.push_back(T(rules[index].places));
    pattern.push_back(T(rules[index].pattern));
    exclusion.push_back(rules[index].exclusion);
    for (size_t term = 0; term < terms.size(); ++term)
      termCells[term].push_back(T(terms[term] + "-" + std::to_string(index + 1)));
  }
  testsupport::NamedCells columns = {{"序号", number},     {"适用范围列", scopeColumn}, {"适用范围", scope},
                                     {"查找位置", places}, {"值", pattern},             {"排除值", exclusion}};
  // Term columns follow the six fixed ones, in the order of the given list.
  for (size_t term = 0; term < terms.size(); ++term) columns.push_back({terms[term], termCells[term]});
  return testsupport::makeTable(columns);
}

// Writes the library workbook into `folder`.
inline void writeLibrary(const std::filesystem::path& folder, const std::vector<Rule>& device,
                         const std::vector<Rule>& drug = {}, const std::vector<Rule>& cosmetic = {}) {
  // All three sheets are written even without rules; an unused one has its headings and no rows.
  // The cosmetics sheet has no term columns.
  const std::vector<io::NamedTable> sheets = {{"药品", sheetOf(drug, kDrugTerms)},
                                              {"器械", sheetOf(device, kDeviceTerms)},
                                              {"化妆品", sheetOf(cosmetic, {})}};
  // Tests point peizhidir at this folder, so the file name must stay the one the keyword analyses
  // open.
  io::writeXls(folder / "0（范例）比例失衡关键字库.xls", sheets);
}

}  // namespace veltora::basicstats::keywordtest
