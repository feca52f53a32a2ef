// The synthetic export generator that the reader tests and benchmarks use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "readback.h"
#include "tests/support/export_generator.h"
#include "tests/support/temp_folder.h"

namespace veltora::testing {
namespace {

using table::ColumnType;

// The code column has to come first, while the marker may stand anywhere in the header.
TEST(ExportGenerator, HeadersCarryTheMarkerAndCodeColumns) {
  struct Case {
    ExportKind kind;
    std::string code, marker;
  };
  for (const Case& kind : {Case{ExportKind::Device, "报告编码", "UDI"}, Case{ExportKind::Drug, "报告表编码", "报告类型-新的"},
                           Case{ExportKind::Cosmetic, "报告表编号", "光斑贴试验"}}) {
    const std::vector<std::string> header = exportHeader(kind.kind);
    EXPECT_EQ(header.front(), kind.code);
    EXPECT_NE(std::find(header.begin(), header.end(), kind.marker), header.end());
  }
  // Device headers repeat some names, so code that looks a column up by name has to expect two
  // positions for these.
  const std::vector<std::string> device = exportHeader(ExportKind::Device);
  for (const char* repeated : {"伤害", "报告编码", "事件原因分析"}) {
    EXPECT_EQ(std::count(device.begin(), device.end(), repeated), 2) << repeated;
  }
}

// The third argument is the seed: the same seed must give the same cells, and another seed must
// change at least one.
TEST(ExportGenerator, IsDeterministicAndRealistic) {
  for (ExportKind kind : {ExportKind::Device, ExportKind::Drug, ExportKind::Cosmetic}) {
    const table::Table first = generateExport(kind, 600, 7);
    const table::Table again = generateExport(kind, 600, 7);
    const table::Table other = generateExport(kind, 600, 8);
    ASSERT_EQ(first.rowCount(), 600u);
    bool sameAsOther = true;
    bool anyMissing = false;
    for (std::size_t column = 0; column < first.columnCount(); ++column) {
      for (std::size_t row = 0; row < first.rowCount(); ++row) {
        ASSERT_EQ(first.text(row, column), again.text(row, column));
        // A single differing cell turns this false for good, so the two seeds may still agree in
        // many places.
        sameAsOther = sameAsOther && first.text(row, column) == other.text(row, column);
        anyMissing = anyMissing || first.column(column).isMissing(row);
      }
    }
    EXPECT_FALSE(sameAsOther);
    EXPECT_TRUE(anyMissing);

    // The typed zero picks the column by position; column() also accepts a name.
    const table::Column& codes = first.column(std::size_t{0});
    // Asserted before the loop because textAt is read from this column below. Codes of 16 digits
    // or more are kept as text, not as numbers.
    ASSERT_EQ(codes.type(), ColumnType::Text);
    std::set<std::string> distinct;
    for (std::size_t row = 0; row < codes.size(); ++row) {
      const std::string code(codes.textAt(row));
      EXPECT_GE(code.size(), 16u);
      EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }));
      distinct.insert(code);
    }
    // Repeated codes are part of the data: 600 rows must hold fewer than 600 distinct codes.
    EXPECT_LT(distinct.size(), codes.size()) << "some report codes repeat";

    // Both loops stop at the first cell holding a semicolon. Columns of other types are skipped
    // and missing cells are tested first, so textAt is called on present text alone.
    bool multiValue = false;
    for (std::size_t column = 0; column < first.columnCount() && !multiValue; ++column) {
      if (first.column(column).type() != ColumnType::Text) continue;
      for (std::size_t row = 0; row < first.rowCount() && !multiValue; ++row) {
        multiValue = !first.column(column).isMissing(row) && first.column(column).textAt(row).find(';') != std::string::npos;
      }
    }
    EXPECT_TRUE(multiValue);
  }
}

// The wider layouts append columns after the export's own and leave those as they are.
TEST(ExportGenerator, WiderLayoutsAppendAfterTheExportsOwnColumns) {
  struct Case {
    ExportKind kind;
    ExportOptions options;
    // Total column count expected, the export's own columns included.
    std::size_t width;
    // Name of the last column; empty where the options add nothing, and then it is not checked.
    std::string last;
  };
  const std::size_t device = exportHeader(ExportKind::Device).size();
  const std::size_t drug = exportHeader(ExportKind::Drug).size();
  // For devices the national layout gives 61 columns with or without the quality columns, while
  // the quality columns alone add six to the header. Drug and cosmetic exports keep their own
  // width under the options tried here.
  for (const Case& one : {Case{ExportKind::Device, {.nationalWidth = true}, 61, "电子邮箱"},
                          Case{ExportKind::Device, {.qualityColumns = true, .nationalWidth = true}, 61, "电子邮箱"},
                          Case{ExportKind::Device, {.qualityColumns = true}, device + 6, "审核人"},
                          Case{ExportKind::Drug, {.nationalWidth = true}, drug, ""},
                          Case{ExportKind::Cosmetic, {.qualityColumns = true, .nationalWidth = true},
                               exportHeader(ExportKind::Cosmetic).size(), ""}}) {
    const table::Table plain = generateExport(one.kind, 300, 5);
    const table::Table wide = generateExport(one.kind, 300, 5, one.options);
    ASSERT_EQ(wide.columnCount(), one.width);
    if (!one.last.empty()) {
      EXPECT_EQ(wide.names().back(), one.last);
    }
    // Runs over the plain table's columns, so the appended ones are covered by the width and last
    // name alone. Both tables use seed 5; a generator that drew its extra values ahead of the
    // export's own would shift these cells and fail here.
    for (std::size_t column = 0; column < plain.columnCount(); ++column) {
      ASSERT_EQ(wide.name(column), plain.name(column));
      for (std::size_t row = 0; row < plain.rowCount(); ++row) ASSERT_EQ(wide.text(row, column), plain.text(row, column));
    }
  }
}

// Long texts change the free-text columns only, and only where they have a value: narratives of
// the asked length, nearly all distinct, some needing quotes in a CSV file.
TEST(ExportGenerator, LongTextsFillTheFreeTextColumnsOnly) {
  struct Case {
    ExportKind kind;
    ExportOptions options;
    // Names of the columns that longTexts may rewrite for this kind.
    std::set<std::string> free;
  };
  for (const Case& one :
       {Case{ExportKind::Device, {.nationalWidth = true, .longTexts = true},
             {"使用过程", "事件原因分析描述", "初步处置情况", "调查情况", "具体控制措施", "合并用药/械情况说明"}},
        Case{ExportKind::Drug, {.longTexts = true}, {"不良反应过程描述"}},
        Case{ExportKind::Cosmetic, {.longTexts = true}, {"过程描述补充说明"}}}) {
    // The baseline differs in longTexts alone and shares the seed, so a changed cell can be put
    // down to that option.
    ExportOptions plainOptions = one.options;
    plainOptions.longTexts = false;
    const table::Table plain = generateExport(one.kind, 400, 9, plainOptions);
    const table::Table narrated = generateExport(one.kind, 400, 9, one.options);
    ASSERT_EQ(narrated.names(), plain.names());
    std::size_t changed = 0;
    for (std::size_t column = 0; column < plain.columnCount(); ++column) {
      const std::string& name = plain.name(column);
      // Headers can repeat, so just the first column of a listed name counts as free text; a later
      // one of the same name must stay unchanged.
      const bool free = one.free.count(name) > 0 && plain.positions(name).front() == column;
      // Adds one for a free column. The total is compared with the size of the set at the end, so
      // a listed name that is absent from the table fails the test.
      changed += free;
      std::set<std::string> distinct;
      std::size_t present = 0, quoted = 0, longest = 0;
      for (std::size_t row = 0; row < plain.rowCount(); ++row) {
        // Checked for free columns too: a long text may replace a value but must not fill a gap or
        // open one.
        ASSERT_EQ(narrated.column(column).isMissing(row), plain.column(column).isMissing(row)) << name;
        if (!free) {
          ASSERT_EQ(narrated.text(row, column), plain.text(row, column)) << name;
          continue;
        }
        if (narrated.column(column).isMissing(row)) continue;
        const std::string text = narrated.text(row, column);
        ++present;
        distinct.insert(text);
        // A comma, a quote or a line break is what forces quoting in a CSV field.
        quoted += text.find_first_of(",\"\n") != std::string::npos;
        std::size_t characters = 0;
        // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx): 使用 is six
        // bytes but two characters.
        for (unsigned char c : text) characters += (c & 0xC0) != 0x80;
        longest = std::max(longest, characters);
        EXPECT_GE(characters, 16u) << name;
      }
      if (!free) continue;
      // Whole-number form of a 95 percent share: 200 present values need at least 190 distinct
      // ones. A column with no values would pass here but fail the next check, which needs a
      // quoted text.
      EXPECT_GE(distinct.size() * 100, present * 95) << name << ": nearly every narrative distinct";
      EXPECT_GT(quoted, 0u) << name << ": some need quotes in a CSV file";
      // The longest text must reach 200 characters in 使用过程 and in the sole free column of a kind,
      // and 50 in the other device columns.
      EXPECT_GE(longest, name == "使用过程" || one.free.size() == 1 ? 200u : 50u) << name;
    }
    EXPECT_EQ(changed, one.free.size());
  }
}

TEST(ExportGenerator, WritesEachFormat) {
  const table::Table table = generateExport(ExportKind::Device, 50, 3);
  TempFolder folder;
  writeExport(folder / "d.xls", table, ExportFormat::Xls);
  writeExport(folder / "d.xlsx", table, ExportFormat::Xlsx);
  writeExport(folder / "d.csv", table, ExportFormat::Csv);
  const auto xls = io::testing::readXlsBack(folder / "d.xls");
  const auto xlsx = io::testing::readXlsxBack(folder / "d.xlsx");
  // 50 data rows and the header row make 51, so row 1 below is the table's row 0. The read-back
  // helpers put "t:" before a text cell, so the comparison also shows that the code was stored as
  // text.
  ASSERT_EQ(xls[0].rows.size(), 51u);
  ASSERT_EQ(xlsx[0].rows.size(), 51u);
  EXPECT_EQ(xls[0].rows[1][0], "t:" + table.text(0, 0));
  EXPECT_EQ(xlsx[0].rows[1][0], "t:" + table.text(0, 0));
  EXPECT_GT(std::filesystem::file_size(folder / "d.csv"), 1000u);
}

TEST(ExportGenerator, PreparedTablesCarryTheCleaningTrailColumns) {
  struct Case {
    ExportKind kind;
    std::vector<std::string> columns;  // what the trail of the kind must produce
  };
  const std::vector<std::string> common = {"是否已清洗", "报告编码", "-伤害", "-注册证备案证", "-产品名称", "-注册人备案人",
                                           "-监测机构", "-单位名称", "-性别", "年龄段", "报告年份", "事件发生年份",
                                           "报告季度", "报告超时", "新的加严重的"};
  // Both lists start as copies of the common names, and the loops below append what is particular
  // to the kind.
  std::vector<std::string> device = common, drug = common;
  for (const char* name : {"---器械数据规整---", "-持有人-品名-证号列", "器械故障表现", "-批号", "-型号", "-规格", "报告月份",
                           "敏感词", "通用故障表现"})
    device.push_back(name);
  for (const char* name : {"---药品数据规整---", "报告表编码", "不良反应名称（规整）", "产品类别", "特殊人群",
                           "不良反应发生时间减用药开始时间", "SOC", "药品分类", "最主要的一个活性成分"})
    drug.push_back(name);
  for (const Case& one : {Case{ExportKind::Device, device}, Case{ExportKind::Drug, drug}}) {
    const table::Table prepared = generatePrepared(one.kind, 200, 3);
    ASSERT_EQ(prepared.rowCount(), 200u);
    // Exactly one position is required, so a duplicated column fails just as an absent one does.
    for (const std::string& name : one.columns) EXPECT_EQ(prepared.positions(name).size(), 1u) << name;
    const table::Table again = generatePrepared(one.kind, 200, 3);
    for (std::size_t column = 0; column < prepared.columnCount(); ++column)
      for (std::size_t row = 0; row < prepared.rowCount(); ++row)
        ASSERT_EQ(prepared.text(row, column), again.text(row, column));
  }
  // Multi-value cells in the separators the presets split on.
  const table::Table drugTable = generatePrepared(ExportKind::Drug, 200, 3);
  // The separator looked for is the full-width semicolon, a different character from the ASCII one
  // that the raw export is searched for above. One joined cell is enough.
  const table::Column& names = drugTable.column("不良反应名称（规整）");
  bool joinedWide = false;
  for (std::size_t row = 0; row < names.size(); ++row)
    joinedWide = joinedWide || (!names.isNa(row) && names.text(row).find("；") != std::string::npos);
  EXPECT_TRUE(joinedWide);
  // There is no prepared form for cosmetics: the kind is refused with std::invalid_argument, not
  // with an empty table.
  EXPECT_THROW(generatePrepared(ExportKind::Cosmetic, 5), std::invalid_argument);
}

}  // namespace
}  // namespace veltora::testing
