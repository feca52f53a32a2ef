// holvane's criteria follow the kind of reports imported: each raw import, in every order of the
// three kinds, is followed by a sampling run that must find its criteria's items in the reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <sstream>

#include "core/io/read.h"
#include "core/io/write.h"
#include "core/platform/paths.h"
#include "core/ui/dialogs.h"
#include "quality/importing/importing_window.h"
#include "quality/sampling/sampling_run.h"
#include "tests/support/default_package.h"
#include "tests/support/export_generator.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/read_pass.h"

namespace veltora::quality {
namespace criteria_kind_test {

namespace fs = std::filesystem;
using veltora::testing::ExportKind;

fs::path u8(const std::string& text) { return platform::pathFromUtf8(text); }

const char* kindName(ExportKind kind) {
  switch (kind) {
    case ExportKind::Device: return "器械";
    case ExportKind::Drug: return "药品";
    case ExportKind::Cosmetic: return "化妆品";
  }
  return "";
}

class CriteriaKindTest : public ::testing::Test {
 protected:
  CriteriaKindTest() {
    previous = ui::installDialogs(script);
    veltora::testing::unpackDefaultPackage(config.path());
    state.peizhidir = config.path();
    state.console = &console;
    state.connectWindow([this](const std::string& line) { logged += line; }, nullptr);
    for (ExportKind kind : {ExportKind::Device, ExportKind::Drug, ExportKind::Cosmetic}) {
      const fs::path file = folder / u8(std::string(kindName(kind)) + "导出.xlsx");
      veltora::testing::writeExport(file, veltora::testing::generateExport(kind, 90, 3, {.qualityColumns = true}),
                                    veltora::testing::ExportFormat::Xlsx);
      exports[static_cast<std::size_t>(kind)] = file;
    }
  }
  ~CriteriaKindTest() override { ui::installDialogs(previous); }

  // The button's import of `file`.
  void import(const fs::path& file) {
    script->answer(std::vector<std::string>{platform::pathToUtf8(file)});
    Topentable_raw(state, random);
  }
  void import(ExportKind kind) { import(exports[static_cast<std::size_t>(kind)]); }

  // The items of the criteria sheet of the configuration folder that a kind's sampling uses.
  std::set<std::string> configItems(ExportKind kind) const {
    const fs::path workbook = config / u8(kCriteriaWorkbook);
    const table::Table sheet = kind == ExportKind::Device ? veltora::testing::readSheet(workbook, std::size_t{0})
                                                          : veltora::testing::readSheet(workbook, std::string_view(kindName(kind)));
    return itemsOf(sheet, "评分项");
  }
  static std::set<std::string> itemsOf(const table::Table& table, const std::string& column) {
    std::set<std::string> items;
    for (std::size_t row = 0; row < table.rowCount(); ++row) items.insert(table.column(column).text(row));
    return items;
  }

  // A 总体随机 sampling of the loaded reports for two experts into a folder of its own; the items of
  // the first score workbook it wrote (none when it failed).
  std::set<std::string> sample() {
    const fs::path output = folder / u8("抽样" + std::to_string(++runs));
    fs::create_directories(output);
    script->answer(platform::pathToUtf8(output));
    logged.clear();
    const Snapshot tables = state.snapshot();
    EXPECT_NE(tables.ori, nullptr);
    if (!tables.ori) return {};
    try {
      Tdoing0(state, *tables.ori, tables, {"0.5", "0.5", "1", "2", "上报单位", "总体随机"}, random);
    } catch (const std::exception& failure) {
      ADD_FAILURE() << "sampling failed: " << failure.what();
      return {};
    }
    const fs::path sheet = output / u8("●专家评分表1.xlsx");
    if (!fs::exists(sheet)) {
      ADD_FAILURE() << "no score workbook";
      return {};
    }
    std::set<std::string> items = itemsOf(veltora::testing::readSheet(sheet), "条目");
    items.erase("#####分隔符#########");  // the row between two reports
    return items;
  }

  std::shared_ptr<ui::ScriptedDialogs> script = std::make_shared<ui::ScriptedDialogs>();
  std::shared_ptr<ui::Dialogs> previous;
  veltora::testing::TempFolder config, folder;
  std::array<fs::path, 3> exports;
  HolvaneState state;
  std::ostringstream console;
  std::string logged;
  std::mt19937_64 random{11};
  int runs = 0;
};

// Every order of the three kinds: after each import the criteria are the kind's own (the drug or
// cosmetic sheet, none for devices, whose sampling then reads the configuration folder's first
// sheet), and a sampling run writes score sheets with exactly those items.
TEST_F(CriteriaKindTest, EveryOrderOfTheThreeKindsSamplesWithItsOwnCriteria) {
  std::array<ExportKind, 3> order{ExportKind::Device, ExportKind::Drug, ExportKind::Cosmetic};
  do {
    for (ExportKind kind : order) {
      SCOPED_TRACE(::testing::Message() << "order " << kindName(order[0]) << "-" << kindName(order[1]) << "-"
                                        << kindName(order[2]) << ", import of " << kindName(kind));
      import(kind);
      const TableRef biaozhun = state.snapshot().biaozhun;
      if (kind == ExportKind::Device) {
        EXPECT_EQ(biaozhun, nullptr);
      } else {
        ASSERT_NE(biaozhun, nullptr);
        EXPECT_EQ(itemsOf(*biaozhun, "评分项"), configItems(kind));
      }
      EXPECT_EQ(sample(), configItems(kind));
      // The log says where the criteria came from: the configuration folder's workbook, its first
      // sheet or the kind's own; none of them is a table of the user's own.
      const std::string sheet = kind == ExportKind::Drug ? "的“药品”表" : kind == ExportKind::Cosmetic ? "的“化妆品”表" : "";
      EXPECT_NE(logged.find("您使用配置表文件夹中的“tolvex_质量评估.xls“" + sheet + "作为评分标准。"), std::string::npos)
          << logged;
      EXPECT_EQ(logged.find("自定义"), std::string::npos) << logged;
      EXPECT_EQ(logged.find("您使用了自己导入的配置表"), std::string::npos) << logged;
    }
  } while (std::next_permutation(order.begin(), order.end()));
}

// Criteria of a custom workbook stay through a device import (a drug or cosmetic import replaces
// them); an import that fails, and a table that is no report export, leave the criteria as they were.
TEST_F(CriteriaKindTest, CustomCriteriaAndImportsThatBringNoReportsKeepTheCriteria) {
  using testsupport::make;
  using testsupport::T;
  const table::Table custom = make({{"评分项", {T("识别代码"), T("产品名称"), T("伤害")}},
                                    {"打分标准", {T(""), T("完整"), T("准确")}},
                                    {"满分分值", {testsupport::I(0), testsupport::I(4), testsupport::I(6)}}});
  const fs::path customFile = folder / u8("自定义标准.xls");
  io::writeXls(customFile, std::vector<io::NamedTable>{{"标准", custom}, {"地市清单", make({{"地市列表", {T("南宁")}}})}});
  script->answer(platform::pathToUtf8(customFile));
  Topentable_criteria(state);
  const TableRef loaded = state.snapshot().biaozhun;
  ASSERT_NE(loaded, nullptr);
  import(ExportKind::Device);
  EXPECT_EQ(state.snapshot().biaozhun, loaded);
  EXPECT_EQ(sample(), (std::set<std::string>{"识别代码", "产品名称", "伤害"}));

  import(ExportKind::Cosmetic);
  const TableRef cosmetic = state.snapshot().biaozhun;
  ASSERT_NE(cosmetic, nullptr);
  EXPECT_EQ(itemsOf(*cosmetic, "评分项"), configItems(ExportKind::Cosmetic));
  // A cancelled choice, then a table without report codes: the cosmetic criteria stay.
  script->answer(std::vector<std::string>{});
  Topentable_raw(state, random);
  EXPECT_EQ(script->asked().back().message, "导入文件错误,请重试。\n原因：没有选择文件");
  EXPECT_EQ(state.snapshot().biaozhun, cosmetic);
  const fs::path other = folder / u8("其他表.xlsx");
  const io::NamedTable sheet{"Sheet1", make({{"名称", {T("甲"), T("乙")}}})};
  io::writeXlsx(other, std::span(&sheet, 1));
  import(other);
  EXPECT_EQ(script->asked().back().message, "\n在校验过程中，发现您导入的并非原始报告数据，请重新导入。");
  EXPECT_EQ(state.snapshot().biaozhun, cosmetic);

  // A device import after them drops the cosmetic criteria.
  import(ExportKind::Device);
  EXPECT_EQ(state.snapshot().biaozhun, nullptr);
  EXPECT_EQ(sample(), configItems(ExportKind::Device));
}

}  // namespace criteria_kind_test
}  // namespace veltora::quality
