#include "basicstats/importing/batch_filter.h"
#include "basicstats/importing/masking.h"
#include "basicstats/cleaning/cleaning.h"
#include "basicstats/importing/import.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <map>
#include <set>
#include <sstream>

#include "core/io/read.h"
#include "core/io/write.h"
#include "core/platform/error.h"
#include "core/text/regex.h"
#include "core/ui/dialogs.h"
#include "tests/support/export_generator.h"
#include "tests/support/save_losses.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::basicstats {
namespace filter_masking_test {

using table::Table;
using testsupport::column;
using testsupport::F;
using testsupport::I;
using testsupport::M;
using testsupport::makeTable;
using testsupport::T;
using Texts = std::vector<std::string>;

Table reports() {
  return makeTable({
      {"报告编码", {T("1"), T("2"), T("3"), T("4"), T("5")}},
      {"产品名称", {T("血糖仪"), T("导管"), T("血糖仪"), M(), T("X-Y")}},
      {"型号", {T("A1"), T("导管"), T("B2"), T("A1"), T("Z")}},
      {"数量", {I(1), I(2), I(3), I(4), I(5)}},
  });
}

TEST(BatchFilter, AnyListedValueInTheJoinedRowText) {
  const struct {
    const char* name;
    Table filter;
    Texts codes;
  } cases[] = {
      {"value of one column found in another", makeTable({{"产品名称", {T("导管")}}, {"型号", {M()}}}), {"2"}},
      {"missing cell: never selected", makeTable({{"产品名称", {M()}}, {"型号", {T("A1")}}}), {"1"}},
      {"headers only", makeTable({{"产品名称", {}}, {"型号", {}}}), {}},
      {"a hyphen matches the separator", makeTable({{"型号", {T("-")}}}), {"1", "2", "3", "4", "5"}},
      {"zero and repeats add nothing", makeTable({{"型号", {I(0), T("B2"), T("B2")}}}), {"3"}},
      {"across the border of two cells", makeTable({{"产品名称", {T("仪----A")}}, {"型号", {M()}}}), {"1"}},
  };
  for (const auto& c : cases) {
    const Table data = reports();
    const Table out = batchFilter(data, c.filter);
    EXPECT_EQ(column(out, "报告编码"), c.codes) << c.name;
    EXPECT_EQ(out.names(), data.names()) << c.name;
    for (std::size_t row = 0; row < out.rowCount(); ++row) EXPECT_EQ(table::textForm(out.rowLabel(row)), std::to_string(row));
  }
  EXPECT_THROW(batchFilter(reports(), makeTable({{"缺少", {T("x")}}})), Error);
  EXPECT_THROW(batchFilter(reports(), makeTable({{"数量", {T("1")}}})), Error);
  EXPECT_THROW(batchFilter(reports(), makeTable({{"型号", {T("(")}}})), Error);
  EXPECT_THROW(batchFilter(reports(), makeTable({{"型号", {T("(?<n>A)"), T("(?<n>B)")}}})), Error);
  EXPECT_THROW(TOOLS_xuanze(reports(), "/nonexistent/筛选.xls"), Error);
}

// A list split into parts finds the same rows as its one pattern: values are regular expressions
// that may span the border of two cells or anchor at the row text's start or end.
TEST(BatchFilter, PartsFindWhatTheOnePatternFinds) {
  const std::vector<Texts> lists = {{"导管", "血糖"},
                                    {"A\\d", "^----X", "Y$", "(B|Z)2?$"},
                                    {"仪----A", "-", "管.管"},
                                    {"[AB]1", "a", "导管----导管", "^----血糖仪----B2$"}};
  const Table data = reports();
  std::vector<std::string> rowTexts;
  for (std::size_t row = 0; row < data.rowCount(); ++row)
    rowTexts.push_back("----" + data.text(row, data.position("产品名称")) + "----" + data.text(row, data.position("型号")));
  for (const Texts& list : lists) {
    Texts alternatives = {"测试字段MMMMM"};
    alternatives.insert(alternatives.end(), list.begin(), list.end());
    std::string joined = alternatives[0];
    for (std::size_t index = 1; index < alternatives.size(); ++index) joined += "|" + alternatives[index];
    const text::Regex one(joined);
    for (std::size_t limit : {std::size_t{1}, std::size_t{2}, std::size_t{3}, alternatives.size()}) {
      const BatchPattern parts(alternatives, limit);
      EXPECT_EQ(parts.partCount(), (alternatives.size() + limit - 1) / limit);
      for (const std::string& rowText : rowTexts)
        EXPECT_EQ(parts.contains(rowText), one.contains(rowText)) << joined << " in " << limit << " on " << rowText;
    }
  }
  // A value that does not compile is named by itself, not inside the whole list.
  try {
    BatchPattern({"测试字段MMMMM", "导管", "(血糖", "A1"});
    ADD_FAILURE() << "no error";
  } catch (const Error& failure) {
    EXPECT_NE(std::string(failure.what()).find("(血糖"), std::string::npos);
    EXPECT_EQ(std::string(failure.what()).find("导管"), std::string::npos);
  }
}

// 20,000 registration numbers, far more than one pattern can hold, over a generated export: the
// rows whose joined text holds one of them (the numbers are plain text), and every row whose cells
// are filled when a model prefix is listed too.
TEST(BatchFilter, TwentyThousandValuesOnAGeneratedExport) {
  const Table data = testing::asRead(testing::generateExport(testing::ExportKind::Device, 2000, 8));
  const table::Column& registrations = data.column("注册证编号/曾用注册证编号");
  std::set<std::string> present;
  for (std::size_t row = 0; row < registrations.size(); ++row)
    if (!registrations.isNa(row)) present.insert(std::string(registrations.textAt(row)));
  std::vector<table::Cell> listed;
  std::size_t index = 0;
  for (const std::string& registration : present)
    if (index++ % 2 == 0) listed.push_back(T(registration));
  for (int number = 0; listed.size() < 20000; ++number) listed.push_back(T("国械注准2019" + std::to_string(4000000 + number)));
  std::vector<table::Cell> models(listed.size(), M());
  const Table filter = makeTable({{"注册证编号/曾用注册证编号", listed}, {"型号", models}});

  std::vector<std::string> values;
  for (const table::Cell& cell : listed) values.push_back(cell.asText());
  EXPECT_GT(BatchPattern(values).partCount(), 1u);
  const auto expected = [&](const Texts& extra) {
    Texts codes;
    for (std::size_t row = 0; row < data.rowCount(); ++row) {
      if (registrations.isNa(row) || data.column("型号").isNa(row)) continue;
      const std::string rowText = "----" + data.text(row, data.position("注册证编号/曾用注册证编号")) + "----" +
                                  data.text(row, data.position("型号"));
      bool found = rowText.find("测试字段MMMMM") != std::string::npos;
      for (const std::string& value : values) found = found || rowText.find(value) != std::string::npos;
      for (const std::string& value : extra) found = found || rowText.find(value) != std::string::npos;
      if (found) codes.push_back(data.text(row, data.position("报告编码")));
    }
    return codes;
  };
  const Texts selected = column(batchFilter(data, filter), "报告编码");
  EXPECT_EQ(selected, expected({}));
  EXPECT_GT(selected.size(), 100u);

  models[0] = T("XH-");
  const Table withModels = makeTable({{"注册证编号/曾用注册证编号", listed}, {"型号", models}});
  EXPECT_EQ(column(batchFilter(data, withModels), "报告编码"), expected({"XH-"}));
}

// A cleaned device export (the import's common stage) and the same rows as the export file holds them.
struct Imported {
  Table raw;
  Table cleaned;
};
Imported importedDevices(std::size_t rows, std::uint64_t seed) {
  Imported imported;
  imported.raw = testing::asRead(testing::generateExport(testing::ExportKind::Device, rows, seed));
  CleaningContext context;
  context.mode = "器械";
  imported.cleaned = CLEAN_qx(imported.raw, context);
  return imported;
}

// Registration numbers listed as they stand in the export file select the rows that carry them,
// also the old numbers whose brackets the import writes full-width ("国食药监械(准)字…" is a group in
// the pattern, and the row holds "国食药监械（准）字…"); the rows the pattern selects stay selected.
TEST(BatchFilter, NumbersCopiedFromTheExportSelectTheirRows) {
  const Imported imported = importedDevices(3000, 11);
  const std::string name = "注册证编号/曾用注册证编号";
  const table::Column& raw = imported.raw.column(name);
  std::vector<std::string> distinct;
  std::set<std::string> seen;
  for (std::size_t row = 0; row < raw.size(); ++row)
    if (!raw.isNa(row) && seen.insert(std::string(raw.textAt(row))).second) distinct.emplace_back(raw.textAt(row));
  std::vector<table::Cell> listed;
  std::set<std::string> wanted;
  std::size_t brackets = 0;
  for (std::size_t index = 0; index < distinct.size(); ++index) {
    const bool old = distinct[index].find('(') != std::string::npos;
    if (!old && index % 2 == 1) continue;
    brackets += old;
    listed.push_back(T(distinct[index]));
    wanted.insert(asImportWrites(name, distinct[index]));
  }
  ASSERT_GT(brackets, 5u) << "the generator writes old numbers with brackets";
  listed.push_back(T("国械注准2018300001\\d"));  // a pattern: the rows it selects stay selected
  const text::Regex pattern("国械注准2018300001\\d");
  Texts expected;
  std::size_t oldRows = 0;
  const table::Column& cleaned = imported.cleaned.column(name);
  for (std::size_t row = 0; row < cleaned.size(); ++row) {
    const std::string value(cleaned.textAt(row));
    if (wanted.contains(value) || pattern.contains(value)) {
      expected.push_back(imported.cleaned.text(row, imported.cleaned.position("报告编码")));
      oldRows += value.find("（准）") != std::string::npos;
    }
  }
  EXPECT_GT(oldRows, 5u);
  EXPECT_EQ(column(batchFilter(imported.cleaned, makeTable({{name, listed}})), "报告编码"), expected);
}

// An option a value sets, (?i) here, holds for the values after it however the list is split: the
// model values "xh-…$" select the rows with 型号 "XH-…" in parts of any size, as in one pattern.
TEST(BatchFilter, InlineOptionsHoldAcrossParts) {
  const Table data = importedDevices(2000, 12).cleaned;
  Texts list = {"测试字段MMMMM", "qqqq", "(?i)qqqq"};
  for (int number = 0; number < 300; ++number) list.push_back("nomatch" + std::to_string(number));
  for (int number = 100; number < 1000; ++number) list.push_back("xh-" + std::to_string(number) + "$");
  std::string joined = list[0];
  for (std::size_t index = 1; index < list.size(); ++index) joined += "|" + list[index];
  const text::Regex one(joined);
  const table::Column& models = data.column("型号");
  std::size_t kept = 0;
  for (const std::size_t limit : {std::size_t{1}, std::size_t{2}, std::size_t{150}, std::size_t{1000}}) {
    const BatchPattern parts(list, limit);
    std::size_t found = 0;
    for (std::size_t row = 0; row < models.size(); ++row) {
      const std::string text = "----" + std::string(models.textAt(row));
      const bool expected = one.contains(text);
      ASSERT_EQ(parts.contains(text), expected) << text << " in parts of " << limit;
      found += expected;
    }
    kept = found;
  }
  EXPECT_GT(kept, 1500u);
}

// A list as long as a whole workbook column, of plain registration numbers, is looked for as text in
// one pass over the rows; a value after one that sets an option ((?i)) is matched under that option
// all the same. The run reports how far it is, from 0 to 1, never going back.
TEST(BatchFilter, ALongListOfPlainValuesIsFoundInOnePass) {
  const Table data = importedDevices(2000, 13).cleaned;
  const std::string name = "注册证编号/曾用注册证编号";
  const table::Column& registrations = data.column(name);
  const table::Column& models = data.column("型号");
  std::set<std::string> present;
  for (std::size_t row = 0; row < registrations.size(); ++row)
    if (!registrations.isNa(row)) present.insert(std::string(registrations.textAt(row)));
  std::vector<table::Cell> listed;
  std::set<std::string> wanted;
  std::size_t index = 0;
  for (const std::string& registration : present) {
    if (index++ % 3 != 0) continue;
    listed.push_back(T(registration));
    wanted.insert(registration);
  }
  for (int number = 0; listed.size() < 200000; ++number) listed.push_back(T("未出现的证号" + std::to_string(number)));
  std::string model;
  for (std::size_t row = 0; row < models.size() && model.empty(); ++row)
    if (!models.isNa(row) && models.textAt(row).starts_with("XH-")) model = std::string(models.textAt(row));
  ASSERT_FALSE(model.empty());
  std::string lowered = model;
  for (char& character : lowered) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
  std::vector<table::Cell> modelValues(listed.size(), M());
  modelValues[0] = T("(?i)qqqq");
  modelValues[1] = T(lowered);
  std::vector<std::pair<double, double>> reports;
  const Table out = batchFilter(data, makeTable({{name, listed}, {"型号", modelValues}}), std::nullopt,
                                [&reports](double done, double all) { reports.emplace_back(done, all); });
  Texts expected;
  std::size_t byModel = 0;
  for (std::size_t row = 0; row < data.rowCount(); ++row) {
    if (registrations.isNa(row) || models.isNa(row)) continue;
    const std::string rowText = "----" + std::string(registrations.textAt(row)) + "----" + std::string(models.textAt(row));
    std::string text = rowText;
    for (char& character : text) character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
    const bool listedModel = text.find(lowered) != std::string::npos;
    const bool listedNumber = std::any_of(wanted.begin(), wanted.end(), [&](const std::string& value) {
      return rowText.find(value) != std::string::npos;
    });
    if (listedNumber || listedModel) {
      expected.push_back(data.text(row, data.position("报告编码")));
      byModel += listedModel;
    }
  }
  EXPECT_GT(byModel, 0u);
  EXPECT_GT(expected.size(), 100u);
  EXPECT_EQ(column(out, "报告编码"), expected);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_EQ(reports.front().first, 0);
  EXPECT_EQ(reports.back().first / reports.back().second, 1);
  for (std::size_t step = 1; step < reports.size(); ++step) {
    EXPECT_GE(reports[step].first / reports[step].second, reports[step - 1].first / reports[step - 1].second);
    EXPECT_LE(reports[step].first / reports[step].second, 1);
  }
}

// A value that backtracks without end stops the run: within the run's budget when each row stays
// under the match limit, at once when one row exceeds it; either way the error names the value at
// fault (not the start of its part) and the row's 报告编码, and no table comes back.
TEST(BatchFilter, CatastrophicValueStopsTheRunNamingIt) {
  const struct {
    const char* name;
    std::size_t letters;
    const char* cause;
    // The budget of the run: the default where it is to run out, ample where the match limit is to
    // stop the run first however slowly the machine runs.
    std::optional<std::chrono::milliseconds> budget;
  } cases[] = {{"every row under the match limit", 22, "整次筛选用时超过", std::nullopt},
               {"one row past the match limit", 30, "超出匹配限制", std::chrono::minutes(10)}};
  for (const auto& c : cases) {
    std::vector<table::Cell> codes, models, listed;
    for (int row = 0; row < 500; ++row) {
      codes.push_back(T("3201" + std::to_string(1000 + row)));
      models.push_back(T(std::string(c.letters, 'a') + "!" + std::to_string(row)));
    }
    const Table data = makeTable({{"报告编码", codes}, {"型号", models}});
    for (int index = 0; index < 20000; ++index)
      listed.push_back(T(index == 16000 ? std::string("(a+)+$") : "国械注准2019" + std::to_string(4000000 + index)));
    try {
      batchFilter(data, makeTable({{"型号", listed}}), c.budget);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& error) {
      const std::string message = error.what();
      EXPECT_THAT(message, ::testing::HasSubstr("“(a+)+$”")) << c.name;
      EXPECT_THAT(message, ::testing::HasSubstr("报告编码为 32011")) << c.name;
      EXPECT_THAT(message, ::testing::HasSubstr(c.cause)) << c.name;
      EXPECT_EQ(message.find("国械注准"), std::string::npos) << c.name;
    }
  }
}

// Values that backtrack only joined with others (alone, each needs a letter the rows lack, and
// PCRE2 gives up at once): joined with patterns, the refusal names the costly value, never a
// registration number, and the same one on every run. Joined with plain numbers, which are looked
// for as text, they stay alone and the run finds what the list holds: no row.
TEST(BatchFilter, AValueCostlyOnlyWhenJoinedIsNamedTheSameEveryTime) {
  std::vector<table::Cell> codes, models;
  for (int row = 0; row < 20; ++row) {
    codes.push_back(T("3201" + std::to_string(1000 + row)));
    models.push_back(T(std::string(40, 'x') + std::to_string(row)));
  }
  const Table data = makeTable({{"报告编码", codes}, {"型号", models}});
  const auto listOf = [](const std::string& suffix) {
    std::vector<table::Cell> listed;
    for (int index = 0; index < 20000; ++index) {
      const bool costly = index >= 15000 && index < 17800 && (index - 15000) % 400 == 0;
      listed.push_back(T(costly ? std::string("([\\s\\S]*)*Q") : "国械注准2019" + std::to_string(4000000 + index) + suffix));
    }
    return listed;
  };
  for (int run = 0; run < 2; ++run) {
    try {
      // An ample budget: the match limit stops the run, however slowly the machine runs.
      batchFilter(data, makeTable({{"型号", listOf("$")}}), std::chrono::minutes(10));
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(std::string(error.what()),
                "值“([\\s\\S]*)*Q”在报告编码为 32011000 的行上回溯过多，超出匹配限制，请简化或删去这个值");
    }
  }
  EXPECT_EQ(batchFilter(data, makeTable({{"型号", listOf("")}})).rowCount(), 0u);
}

class MaskingTest : public ::testing::Test {
 protected:
  MaskingTest() {
    previous = ui::installDialogs(script);
    context.peizhidir = folder.path();
    context.log = [this](const std::string& line) { log += line; };
    context.progress = [this](double now, double all) { progress.push_back(now / all); };
  }
  ~MaskingTest() override { ui::installDialogs(previous); }
  void configure(const std::vector<table::Cell>& drugColumns) {
    const std::vector<io::NamedTable> sheets = {{"器械", makeTable({{"要脱敏的列", {T("单位名称")}}})},
                                                {"药品", makeTable({{"要脱敏的列", drugColumns}})}};
    io::writeXls(folder / kMaskingWorkbook, sheets);
  }

  testing::TempFolder folder;
  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  MaskingContext context;
  std::string log;
  std::vector<double> progress;
};

TEST_F(MaskingTest, EqualValuesShareACodeAndTheSavedWorkbookNumbersItsRows) {
  configure({T("产品名称"), T("型号"), T("报告编码")});
  const std::string target = (folder / "脱敏.xls").string();
  script->answer(target);
  const Table data = reports();
  const std::optional<Table> masked = TOOLS_data_masking(data, context);
  ASSERT_TRUE(masked);
  const Texts products = column(*masked, "产品名称");
  EXPECT_EQ(products[0], products[2]);
  EXPECT_NE(products[0], products[1]);
  EXPECT_EQ(products[3], "nan");  // missing stays missing
  for (const char* name : {"产品名称", "型号", "报告编码"}) {
    std::set<std::string> codes;
    const Texts values = column(*masked, name);
    for (const std::string& value : values) {
      if (value == "nan") continue;
      EXPECT_EQ(value.rfind("□", 0), 0u);
      EXPECT_EQ(value.size(), std::string("□").size() + 10);
      codes.insert(value);
    }
    std::set<std::string> originals;
    for (const std::string& value : column(data, name))
      if (value != "nan") originals.insert(value);
    EXPECT_EQ(codes.size(), originals.size()) << name;  // one distinct code per distinct value
  }
  // "导管" in two masked columns gets two codes.
  EXPECT_NE(column(*masked, "产品名称")[1], column(*masked, "型号")[1]);
  EXPECT_EQ(column(*masked, "数量"), column(data, "数量"));
  EXPECT_EQ(column(data, "产品名称")[0], "血糖仪");  // the caller's table is untouched
  ASSERT_EQ(progress.size(), 4u);
  EXPECT_DOUBLE_EQ(progress[0], 1.0 / 3);
  EXPECT_DOUBLE_EQ(progress[3], 1.0);
  EXPECT_EQ(log, "\n正在对以下列进行脱敏处理：产品名称\n正在对以下列进行脱敏处理：型号\n正在对以下列进行脱敏处理：报告编码\n脱敏操作完成。");

  // A real XLS workbook under the .xls name: sheet0, an unnamed first column numbering the rows.
  EXPECT_EQ(io::detectFormat(folder / "脱敏.xls"), io::FileFormat::Xls);
  const Table saved = veltora::testing::readSheet(folder / "脱敏.xls", "sheet0");
  EXPECT_EQ(saved.name(0), "Unnamed: 0");
  EXPECT_EQ(column(saved, "Unnamed: 0"), (Texts{"0", "1", "2", "3", "4"}));
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].title, "保存脱敏后的文件");
}

// The masked workbook says what it could not keep, in the log that follows the save (the run shows
// no box of its own), and the masked cells keep their codes.
TEST_F(MaskingTest, TheLogTellsWhatTheMaskedWorkbookCouldNotKeep) {
  configure({T("报告编码")});
  for (const auto& [name, xls] : {std::pair{"长.xls", true}, std::pair{"长.xlsx", false}}) {
    SCOPED_TRACE(name);
    log.clear();
    script->answer((folder / name).string());
    ASSERT_TRUE(TOOLS_data_masking(testing::lossyTable(), context));
    const std::string done = "\n正在对以下列进行脱敏处理：报告编码\n脱敏操作完成。\n";
    ASSERT_EQ(log.substr(0, done.size()), done);
    std::vector<std::string> lines;
    std::istringstream told(log.substr(done.size()));
    for (std::string line; std::getline(told, line);) lines.push_back(line.substr(std::string("警告：").size()));
    testing::expectLossesTold(lines, "工作表“sheet0”的", xls);
    testing::expectWorkbookHolds(folder / name, xls);
  }
}

TEST_F(MaskingTest, ConfigurationErrorsLeaveTheTableAsItWas) {
  // No workbook.
  EXPECT_EQ(TOOLS_data_masking(reports(), context), std::nullopt);
  ASSERT_EQ(script->asked().size(), 1u);
  EXPECT_EQ(script->asked()[0].message, "该功能需要配置文件才能使用！");
  EXPECT_TRUE(log.empty());

  // A listed column the table lacks: stops there, nothing saved.
  configure({T("产品名称"), T("缺少"), T("型号")});
  EXPECT_EQ(TOOLS_data_masking(reports(), context), std::nullopt);
  EXPECT_EQ(script->asked().back().title, "提示");
  EXPECT_EQ(script->asked().back().message, "脱敏文件配置错误，请修改配置表。");
  EXPECT_EQ(log, "\n正在对以下列进行脱敏处理：产品名称\n正在对以下列进行脱敏处理：缺少");

  // Nothing listed: the unmasked table is offered for saving; cancelling keeps it in memory.
  configure({});
  log.clear();
  const std::optional<Table> same = TOOLS_data_masking(reports(), context);
  ASSERT_TRUE(same);
  EXPECT_EQ(column(*same, "产品名称"), column(reports(), "产品名称"));
  EXPECT_EQ(log, "\n文件未保存，但导入的数据已按要求脱敏。");
}

}  // namespace filter_masking_test
}  // namespace veltora::basicstats
