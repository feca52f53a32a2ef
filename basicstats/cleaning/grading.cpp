/*
 * Grades reports by the counts of their batch and registration, and builds a sorted digest on top
 * of those grades. withMarks fills a cell in the rows that count towards a number, countMarks
 * counts the filled cells per group, and gradeOf turns the counts into a grade. grade runs these
 * steps for both entry points: threat_class returns its two tables, while lumoread_sz also uses
 * the place of a report's grade row to set the counts beside the report. The outer join in
 * lumoread_sz repeats the keys grade groups by, so the two lists have to change together.
 */
#include "basicstats/cleaning/grading.h"

#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "basicstats/cleaning/cleaning.h"
#include "core/platform/error.h"
#include "core/table/aggregate.h"
#include "core/table/ops.h"

namespace veltora::basicstats {

using table::Cell;
using table::Column;
using table::ColumnType;
using table::Table;
using table::TextColumnBuilder;

namespace {

// countMarks tests whether a cell is filled and not what it says, so the wording of the mark has
// no effect on the counts.
constexpr const char* kMark = "标记";
constexpr const char* kDeath = "死亡";
constexpr const char* kSerious = "严重伤害";
constexpr const char* kWaiting = "待评价";
constexpr std::size_t kJoinGrain = 1 << 14;  // joined texts written per piece

// An empty cell equals no word. In a text column the missing code is tested first, because it
// stands for no text that textAt could look up; in other columns a cell that is not text is
// unequal as well.
bool textEquals(const Column& column, std::size_t row, std::string_view word) {
  if (column.type() == ColumnType::Text) return column.codes()[row] != Column::kMissingCode && column.textAt(row) == word;
  const Cell cell = column.at(row);
  return cell.isText() && cell.asText() == word;
}

// A mark column: "标记" where `marked(row)` holds, else empty.
template <class Marked>
Column markColumn(std::size_t rows, Marked marked) {
  TextColumnBuilder builder;
  builder.reserve(rows);
  // The mark gets its code once, before the loop, so the rows append a number and not a string.
  const uint32_t code = builder.code(kMark);
  for (std::size_t row = 0; row < rows; ++row) {
    if (marked(row)) {
      builder.appendCode(code);
    } else {
      builder.appendMissing();
    }
  }
  return builder.finish();
}


// A cell's text form appended to `out` ("nan" for an empty cell).
void appendText(const Column& column, std::size_t row, std::string& out) {
  // Filled text cells are appended straight from the column; numbers and empty cells go through
  // text(), which supplies their text form.
  if (column.type() == ColumnType::Text && column.codes()[row] != Column::kMissingCode) {
    out += column.textAt(row);
  } else {
    out += column.text(row);
  }
}

// The text forms of `parts` written together row by row, `separator` between them; the rows are
// written in parallel pieces.
Column joinedTexts(const std::vector<const Column*>& parts, std::string_view separator) {
  // `parts` must hold at least one column, and its columns must be as long as the first, whose
  // size sets the number of rows.
  const std::size_t rows = parts.front()->size();
  table::PackedTextsBuilder builder(rows, kJoinGrain);
  // Pieces run in parallel, so the function reads the shared columns and writes nothing but the
  // `out` it is given.
  builder.make(0, rows, [&parts, separator](std::size_t row, std::string& out) {
    for (std::size_t part = 0; part < parts.size(); ++part) {
      if (part > 0) out += separator;
      appendText(*parts[part], row, out);
    }
  });
  return builder.finish();
}

// Throws at the first absent name in the order of `names`, so the message names one column even
// when several are absent.
void requireColumns(const Table& data, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (!data.has(name)) throw Error(table::missingColumnMessage(name));
}

// The marks of 12 steps: batch key, the three counters on every row and the six conditional marks.
Table withMarks(Table data, const std::string& registration, const std::string& batch) {
  using namespace grade_col;
  const std::size_t rows = data.rowCount();
  // The batch is filled before the key is made: a report without a batch number then gets a key
  // ending in "未填写" and not "nan", and its batch cell is no longer empty when grade groups by it.
  data.assign(batch, withNotFilled(data.column(batch)));
  const Column& reg = data.column(registration);
  const Column& bat = data.column(batch);
  data.assign(kBatchKey, joinedTexts({&reg, &bat}, ""));
  const auto every = [](std::size_t) { return true; };
  // These three are marked on all rows, so counting them per group gives the number of reports in
  // the group. Batch and registration have a counter of their own because grade counts them over
  // different groupings.
  for (const char* name : {kCount, kBatchReports, kRegistrationReports}) data.assign(name, markColumn(rows, every));
  // Harm and state are copied out of the table, so the lambdas that refer to them do not depend on
  // where `data` keeps its columns while the assigns below add more.
  const Column harm = data.column(col::kHarm);
  const Column state = data.column(col::kHolderState);
  const auto serious = [&harm](std::size_t row) { return textEquals(harm, row, kSerious); };
  const auto death = [&harm](std::size_t row) { return textEquals(harm, row, kDeath); };
  const auto waiting = [&state](std::size_t row) { return textEquals(state, row, kWaiting); };
  data.assign(kSeriousBatch, markColumn(rows, serious));
  data.assign(kSeriousRegistration, markColumn(rows, serious));
  data.assign(kDeathBatch, markColumn(rows, death));
  data.assign(kDeathRegistration, markColumn(rows, death));
  data.assign(kWaitingRegistration, markColumn(rows, waiting));
  data.assign(kWaitingBatch, markColumn(rows, waiting));
  return data;
}

// Non-empty cells of each of `columns` per group.
std::vector<std::vector<int64_t>> countMarks(const Table& data, const table::GroupIndex& groups,
                                             const std::vector<std::string>& columns) {
  // Indexed as counts[position in `columns`][group]. grade reads the result by position, so the
  // order of the names it passes is part of the contract.
  std::vector<std::vector<int64_t>> counts(columns.size(), std::vector<int64_t>(groups.groupCount, 0));
  for (std::size_t index = 0; index < columns.size(); ++index) {
    const Column& column = data.column(columns[index]);
    std::vector<int64_t>& count = counts[index];
    // The loop takes the test for a filled cell as a parameter, so the column's type is looked at
    // once per column and not once per row. Rows outside the groups are passed over, whatever
    // their marks.
    const auto countRows = [&](auto filled) {
      for (std::size_t row = 0; row < data.rowCount(); ++row) {
        const uint32_t group = groups.groupOfRow[row];
        if (group != table::GroupIndex::kNoGroup && filled(row)) ++count[group];
      }
    };
    if (column.type() == ColumnType::Text) {
      const auto codes = column.codes();
      countRows([codes](std::size_t row) { return codes[row] != Column::kMissingCode; });
    } else {
      countRows([&column](std::size_t row) { return !column.isNa(row); });
    }
  }
  return counts;
}

// A whole percentage, with halves going to the even number: 1 of 3 gives 33, 1 of 8 (12.5) gives
// 12 and 3 of 8 (37.5) gives 38. An empty group gives 0 and avoids the division by zero.
int64_t percent(int64_t part, int64_t whole) {
  if (whole == 0) return 0;
  return static_cast<int64_t>(table::roundHalfEven(static_cast<double>(part) / static_cast<double>(whole) * 100.0, 0));
}

// The first step of the grading chain that holds for one batch row.
std::string gradeOf(std::string_view category, int64_t count, int64_t seriousBatch, int64_t registrationReports,
                    int64_t seriousRegistration, int64_t deathBatch) {
  // These two categories are judged by the batch, and the order of the tests decides. With 4
  // reports, one of them serious, the first test fails and the second gives "B"; the same 4
  // without a serious one pass on to "D". With 2 reports no test holds and control falls to the
  // last line.
  if (category == "无源" || category == "体外诊断试剂") {
    if (seriousBatch >= 3) return "A";
    if (count >= 3 && seriousBatch >= 1) return "B";
    if (count >= 5) return "C";
    if (count >= 3) return "D";
  } else if (category == "有源") {
    // Here the counts of the whole registration decide, so a batch of a single report gets "A"
    // when its registration has three serious ones.
    if (seriousRegistration >= 3) return "A";
    if (registrationReports >= 3 && seriousRegistration >= 1) return "B";
    if (registrationReports >= 5) return "C";
    if (registrationReports >= 3) return "D";
  }
  // Reached by other categories and by counts below the thresholds above. A death therefore shows
  // as "!A" where no letter from A to D was given: a 无源 batch with 3 serious reports and a death
  // stays "A".
  return deathBatch > 0 ? "!A" : "E";
}

// Empty and non-numeric cells become NaN, for which a >= comparison is false, so the rules in
// lumoread_sz treat them as not met without a test of their own.
double numberAt(const Column& column, std::size_t row) {
  const Cell cell = column.at(row);
  return cell.isNumber() ? cell.asFloat() : std::numeric_limits<double>::quiet_NaN();
}

// A cell that is not text gives an empty string, which matches none of the category names compared
// against it.
std::string categoryAt(const Column& column, std::size_t row) {
  const Cell cell = column.at(row);
  return cell.isText() ? cell.asText() : std::string();
}

// The grading with, for each report, the row of its batch in the sorted grade table (UINT32_MAX
// for a report in no batch), and whether every grade row has a report.
struct Grading {
  // `marked` has a row per report, `grades` a row per batch or per product without a batch.
  GradedReports graded;
  // Places refer to `grades` after its sort, so taking a grade column by this vector lines it up
  // with the rows of `marked`.
  std::vector<uint32_t> gradeRowOfReport;
  // When false, a lookup by report would lose some grade rows, and lumoread_sz has to use the
  // outer join.
  bool everyGradeHasReports = true;
};

Grading grade(const Table& reports, const std::string& registration, const std::string& batch);

}  // namespace

// Does the full grading and keeps the two tables; the places of the reports are dropped.
GradedReports threat_class(const Table& reports, const std::string& registration, const std::string& batch) {
  return grade(reports, registration, batch).graded;
}

namespace {

Grading grade(const Table& reports, const std::string& registration, const std::string& batch) {
  using namespace grade_col;
  const std::vector<std::string> productKeys = {col::kHolder, col::kCategory, col::kProduct, registration};
  Table marked = reports;
  // This one column stands for the whole set of marks. If it is present, the marks are taken from
  // the table as they are, the batch column is not filled and the check for required columns is
  // left out.
  const bool freshMarks = !marked.has(kWaitingRegistration);
  if (freshMarks) {
    requireColumns(marked, {registration, batch, col::kHolder, col::kCategory, col::kProduct, col::kHarm, col::kHolderState});
    marked = withMarks(std::move(marked), registration, batch);
  }

  // The batch key is the registration number and batch written together: with marks made here it
  // splits no group those two columns make, so the grouping leaves it out; marks found in the table
  // are grouped as they are.
  std::vector<std::string> batchKeys;
  if (!freshMarks) batchKeys.push_back(kBatchKey);
  batchKeys.insert(batchKeys.end(), productKeys.begin(), productKeys.end());
  batchKeys.push_back(batch);
  // The batch keys contain all the product keys, so products are a coarser grouping of the same
  // rows. The loop over batches below relies on this when it takes a batch's product from the
  // batch's first row.
  const table::GroupIndex batches = table::groupRows(marked, batchKeys);
  const table::GroupIndex products = table::groupRows(marked, productKeys);
  const auto batchCounts = countMarks(marked, batches, {kBatchReports, kSeriousBatch, kDeathBatch, kWaitingBatch, kCount});
  const auto productCounts =
      countMarks(marked, products, {kRegistrationReports, kWaitingRegistration, kSeriousRegistration, kDeathRegistration});

  // One row per batch, its product's counts beside it; then the products without a batch row (the
  // outer side of the join), whose batch cells are empty.
  std::vector<uint32_t> firstOfBatch(batches.groupCount, UINT32_MAX);
  std::vector<uint32_t> firstOfProduct(products.groupCount, UINT32_MAX);
  std::vector<uint8_t> productHasBatch(products.groupCount, 0);
  // The first row of a group stands for it when the key columns are taken: the rows of a group
  // agree in those columns, so one row is enough.
  for (std::size_t row = 0; row < marked.rowCount(); ++row) {
    const uint32_t group = batches.groupOfRow[row];
    if (group != table::GroupIndex::kNoGroup && firstOfBatch[group] == UINT32_MAX) firstOfBatch[group] = static_cast<uint32_t>(row);
    const uint32_t product = products.groupOfRow[row];
    if (product != table::GroupIndex::kNoGroup && firstOfProduct[product] == UINT32_MAX)
      firstOfProduct[product] = static_cast<uint32_t>(row);
  }
  // Four parallel lists with an entry per grade row. A product without a batch has kMissingRow in
  // batchRows and UINT32_MAX in batchGroups, and the steps below tell it apart by the latter.
  std::vector<uint32_t> productRows, batchRows, batchGroups, productGroups;
  for (uint32_t group = 0; group < batches.groupCount; ++group) {
    // Used as an index without a test for kNoGroup, which holds as long as a row with a batch
    // group also has a product group.
    const uint32_t product = products.groupOfRow[firstOfBatch[group]];
    productHasBatch[product] = 1;
    productRows.push_back(firstOfBatch[group]);
    batchRows.push_back(firstOfBatch[group]);
    batchGroups.push_back(group);
    productGroups.push_back(product);
  }
  for (uint32_t product = 0; product < products.groupCount; ++product) {
    // A product already listed beside one of its batches gets no further row.
    if (productHasBatch[product]) continue;
    productRows.push_back(firstOfProduct[product]);
    batchRows.push_back(Column::kMissingRow);
    batchGroups.push_back(UINT32_MAX);
    productGroups.push_back(product);
  }

  const std::size_t rows = productRows.size();
  std::vector<int64_t> registrationReports(rows), batchReports(rows), waitingRegistration(rows), waitingBatch(rows),
      seriousRegistration(rows), seriousBatch(rows), deathBatch(rows), deathRegistration(rows), count(rows);
  for (std::size_t row = 0; row < rows; ++row) {
    const uint32_t group = batchGroups[row];
    const uint32_t product = productGroups[row];
    // `which` is the position in the list passed to countMarks for the batches: 0 reports, 1
    // serious, 2 deaths, 3 waiting, 4 count. A row without a batch counts 0 throughout.
    const auto batchCount = [&](std::size_t which) { return group == UINT32_MAX ? 0 : batchCounts[which][group]; };
    registrationReports[row] = productCounts[0][product];
    // The waiting columns change their meaning here: in `marked` they hold marks, in `grades` the
    // share of waiting reports in percent. With 3 of 8 reports waiting the cell reads 38.
    waitingRegistration[row] = percent(productCounts[1][product], registrationReports[row]);
    seriousRegistration[row] = productCounts[2][product];
    deathRegistration[row] = productCounts[3][product];
    batchReports[row] = batchCount(0);
    seriousBatch[row] = batchCount(1);
    deathBatch[row] = batchCount(2);
    waitingBatch[row] = percent(batchCount(3), batchReports[row]);
    count[row] = batchCount(4);
  }

  // Taken by productRows, so a product without a batch still has its category. Its batch counts
  // are 0, which gives "E" for 无源, while 有源 can still reach A to D through the registration
  // counts.
  const Column category = marked.column(col::kCategory).take(productRows);
  TextColumnBuilder grade;
  grade.reserve(rows);
  for (std::size_t row = 0; row < rows; ++row)
    grade.append(gradeOf(categoryAt(category, row), count[row], seriousBatch[row], registrationReports[row],
                         seriousRegistration[row], deathBatch[row]));

  Table grades(rows);
  grades.append(kGrade, grade.finish());
  grades.append(kRegistrationReports, Column::int64s(registrationReports));
  grades.append(kBatchReports, Column::int64s(batchReports));
  grades.append(kWaitingRegistration, Column::int64s(waitingRegistration));
  grades.append(kWaitingBatch, Column::int64s(waitingBatch));
  for (const std::string& key : productKeys) grades.append(key, marked.column(key).take(productRows));
  // Batch and batch key are taken by batchRows and the product keys by productRows; this leaves a
  // product without a batch named but with its batch cells empty.
  grades.append(batch, marked.column(batch).take(batchRows));
  grades.append(kSeriousRegistration, Column::int64s(seriousRegistration));
  grades.append(kSeriousBatch, Column::int64s(seriousBatch));
  grades.append(kDeathBatch, Column::int64s(deathBatch));
  grades.append(kDeathRegistration, Column::int64s(deathRegistration));
  grades.append(kCount, Column::int64s(count));
  grades.append(kBatchKey, marked.column(kBatchKey).take(batchRows));

  // order[place] is the row of the unsorted table that moves to `place`. batchGroups is not
  // reordered and keeps the old numbering, so the loop below has to read it through `order`.
  const std::vector<uint32_t> order = table::sortOrder(grades, {{kGrade, true}, {kRegistrationReports, false}, {kCount, false}});
  grades = grades.take(order);
  grades.resetRowLabels();
  // Where each batch's row went.
  std::vector<uint32_t> placeOfBatch(batches.groupCount, UINT32_MAX);
  bool everyGradeHasReports = true;
  for (uint32_t place = 0; place < order.size(); ++place) {
    if (batchGroups[order[place]] == UINT32_MAX) {
      everyGradeHasReports = false;
    } else {
      // Inverts the order: if it is {2, 0, 1} and rows 0 to 2 are batches 0 to 2, batch 2 is at
      // place 0, batch 0 at place 1 and batch 1 at place 2.
      placeOfBatch[batchGroups[order[place]]] = place;
    }
  }
  std::vector<uint32_t> gradeRowOfReport(marked.rowCount(), UINT32_MAX);
  for (std::size_t row = 0; row < marked.rowCount(); ++row) {
    const uint32_t group = batches.groupOfRow[row];
    if (group != table::GroupIndex::kNoGroup) gradeRowOfReport[row] = placeOfBatch[group];
  }
  return {{std::move(marked), std::move(grades)}, std::move(gradeRowOfReport), everyGradeHasReports};
}

}  // namespace

// Returns no table when the report code column is absent, while another absent column throws. The
// counts are joined to the reports first, then come the narratives, the rule and the order of the
// rows.
std::optional<Table> lumoread_sz(const Table& reports) {
  using namespace grade_col;
  if (!reports.has(col::kReportCode)) return std::nullopt;
  Grading grading = grade(reports, col::kRegistration, col::kBatch);
  GradedReports& graded = grading.graded;

  // The marks in `marked` carry the same names as the counts in `grades`. They have to be gone
  // before the join, or a name would stand for two columns.
  std::vector<std::string> marks;
  for (const char* name : {kDeathBatch, kWaitingBatch, kDeathRegistration, kBatchReports, kWaitingRegistration,
                           kRegistrationReports, kSeriousBatch, kSeriousRegistration})
    if (graded.marked.has(name)) marks.emplace_back(name);
  // Only the columns the digest reads go through the join (an export has a hundred).
  const std::vector<std::string> read = {
      col::kReportCode, col::kEventDate, col::kReportDate, col::kUnit, col::kProduct, col::kRegistration, col::kBatch,
      col::kModel, col::kSpecText, col::kHolder, col::kClass, col::kHarm, "伤害表现", "器械故障表现", col::kUnitState,
      col::kInstitution, col::kCategory, "医疗机构类别", col::kAge, col::kAgeUnit, col::kSex, "使用过程", "事件原因分析",
      col::kCauseText, col::kFirstAction, "关联性评价", "调查情况", "具体控制措施", "未采取控制措施原因"};
  // Checked ahead of the selection, so an absent column is reported by its name.
  requireColumns(graded.marked, read);
  const Table working = graded.marked.drop(marks).select(read);
  const std::vector<std::string> gradeColumns = {kGrade, kRegistrationReports, kBatchReports, kWaitingRegistration,
                                                 kWaitingBatch, kSeriousRegistration, kSeriousBatch, kDeathBatch,
                                                 kDeathRegistration};
  Table joined;
  if (grading.everyGradeHasReports) {
    // Each report meets the one grade row of its batch: the join is a lookup.
    joined = working;
    // gradeRowOfReport has an entry per row of `marked`, and `working` keeps those rows in their
    // order, so the taken cells line up without comparing keys.
    for (const std::string& name : gradeColumns)
      joined.append(name, graded.grades.column(name).take(grading.gradeRowOfReport));
  } else {
    // Grade rows without a report (marks of an earlier grading) join as rows of their own.
    joined = table::merge(working, graded.grades,
                          {col::kHolder, col::kCategory, col::kProduct, col::kRegistration, col::kBatch},
                          table::JoinKind::Outer);
  }

  // The two narratives, each part in its text form ("nan" for an empty cell).
  const auto narrative = [&joined](const std::vector<std::string>& parts) {
    // With the four parts "a", empty, "b" and "c" the text reads "a●nan●b●c": an empty part keeps
    // its place, so the position between the separators tells which column a part came from.
    requireColumns(joined, parts);
    std::vector<const Column*> columns;
    for (const std::string& part : parts) columns.push_back(&joined.column(part));
    return joinedTexts(columns, "●");
  };
  joined.assign("上报机构描述", narrative({"使用过程", "事件原因分析", col::kCauseText, col::kFirstAction}));
  joined.assign("持有人处理描述", narrative({"关联性评价", "调查情况", "事件原因分析", "具体控制措施", "未采取控制措施原因"}));

  const std::vector<std::string> digestColumns = {
      col::kReportCode, kGrade, col::kEventDate, col::kReportDate, col::kUnit, col::kProduct, col::kRegistration,
      kRegistrationReports, col::kBatch, kBatchReports, col::kModel, col::kSpecText, col::kHolder, col::kClass,
      col::kHarm, "伤害表现", "器械故障表现", "上报机构描述", "持有人处理描述", col::kUnitState, col::kInstitution,
      col::kCategory, "医疗机构类别", col::kAge, col::kAgeUnit, col::kSex, kWaitingRegistration, kWaitingBatch,
      kSeriousRegistration, kSeriousBatch, kDeathBatch, kDeathRegistration};
  requireColumns(joined, digestColumns);
  Table digest = joined.select(digestColumns);
  // Sorted by the counts as they are (a missing count last), then by grade and registration: the
  // two sorts are worked out on the key columns alone and the table is taken once.
  const std::vector<uint32_t> byCounts =
      table::sortOrder(digest, {{kRegistrationReports, false}, {col::kRegistration, false}, {kBatchReports, false}});

  // The empty counts become 0 after byCounts has been worked out. Filled earlier, they would sort
  // as real zeros and no longer as missing.
  const std::size_t rows = digest.rowCount();
  for (const char* name : {kRegistrationReports, kBatchReports}) {
    const Column& counts = digest.column(name);
    std::vector<int64_t> filled(rows);
    for (std::size_t row = 0; row < rows; ++row) {
      const double value = numberAt(counts, row);
      filled[row] = std::isnan(value) ? 0 : static_cast<int64_t>(value);
    }
    digest.assign(name, Column::int64s(std::move(filled)));
  }

  // These references are taken once the two counts have been replaced, so batchReports reads the
  // filled values. They point into `digest`, and the loop is done with them before the rule column
  // is appended.
  const Column& product = digest.column(col::kProduct);
  const Column& category = digest.column(col::kCategory);
  const Column& seriousBatch = digest.column(kSeriousBatch);
  const Column& seriousRegistration = digest.column(kSeriousRegistration);
  const Column& batchReports = digest.column(kBatchReports);
  const Column& deathBatch = digest.column(kDeathBatch);
  // 3 is the value of a report that meets none of the conditions below.
  std::vector<int64_t> rule(rows, 3);
  for (std::size_t row = 0; row < rows; ++row) {
    const std::string kind = categoryAt(category, row);
    const double reportsOfBatch = numberAt(batchReports, row);
    if ((kind == "无源" && numberAt(seriousBatch, row) >= 1 && reportsOfBatch >= 3) ||
        (kind == "体外诊断试剂" && reportsOfBatch >= 3) || (kind == "有源" && numberAt(seriousRegistration, row) >= 3))
      rule[row] = 1;
    // The order of these steps matters. A 无源 batch with 3 reports, one of them serious, gets 1; a
    // product name containing "宫内节育" turns that into 2; a death in the batch sets 1 again, since
    // that test comes last.
    if (rule[row] == 1 && product.text(row).find("宫内节育") != std::string::npos) rule[row] = 2;
    if (numberAt(deathBatch, row) >= 1) rule[row] = 1;
  }
  digest.append(kShenzhenRule, Column::int64s(std::move(rule)));

  // The keys are laid out in the order of byCounts, so the second sort starts from the first one's
  // result, and the count order can decide between rows of equal grade and registration.
  Table gradeKeys(rows);
  for (const char* name : {kGrade, col::kRegistration}) gradeKeys.append(name, digest.column(name).take(byCounts));
  const std::vector<uint32_t> byGrade = table::sortOrder(gradeKeys, {{kGrade, true}, {col::kRegistration, true}});
  std::vector<uint32_t> order(rows);
  // byGrade holds places within byCounts, not rows of the digest, so the two are chained: byCounts
  // {2, 0, 1} and byGrade {1, 0, 2} give the rows {0, 2, 1}.
  for (std::size_t place = 0; place < rows; ++place) order[place] = byCounts[byGrade[place]];
  digest = digest.take(order);

  // The product names in their text form ("nan" for an empty cell).
  const Column& shown = digest.column(col::kProduct);
  // The names are gathered in a list of their own, because `shown` refers to the very column the
  // assign replaces.
  std::vector<std::string> names(rows);
  for (std::size_t row = 0; row < rows; ++row) names[row] = shown.text(row);
  digest.assign(col::kProduct, Column::texts(names));
  digest.resetRowLabels();
  return digest;
}

Column withNotFilled(const Column& column) {
  if (column.type() == ColumnType::Text) {
    TextColumnBuilder builder;
    builder.reserve(column.size());
    const table::TextDictionary& dict = column.dictionary();
    // Texts are carried over once per dictionary entry and the rows merely swap codes, so a long
    // column with few distinct texts costs little. The map is needed because the new builder hands
    // out its own codes.
    std::vector<uint32_t> recoded(dict.size());
    for (uint32_t code = 0; code < dict.size(); ++code) recoded[code] = builder.code(dict.at(code));
    const uint32_t notFilled = builder.code(kNotFilled);
    for (const uint32_t code : column.codes()) builder.appendCode(code == Column::kMissingCode ? notFilled : recoded[code]);
    return builder.finish();
  }
  std::vector<Cell> cells(column.size());
  // A column with no empty cell is returned as it came, without a rebuild from cells. Otherwise
  // the filled cells keep their values beside the new text: 12, empty, 7 becomes 12, "未填写", 7, a
  // mix of numbers and text.
  bool changed = false;
  for (std::size_t row = 0; row < column.size(); ++row) {
    if (column.isNa(row)) {
      cells[row] = Cell::text(kNotFilled);
      changed = true;
    } else {
      cells[row] = column.at(row);
    }
  }
  return changed ? Column::fromCells(cells) : column;
}

}  // namespace veltora::basicstats
